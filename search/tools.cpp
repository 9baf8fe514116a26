#include "search/tools.h"

#include <ctime>

namespace Pebbleton {

ThreadTools thread_tools[kMaxSearchWorkers];
ThreadTools client;

namespace {

void seedWorker(XorShift& source, uint32_t w) {
    const uint64_t a = source.next();
    thread_tools[w].xorshift.seed(a * (111 + w));
    const uint64_t b = source.next();
    thread_tools[w].dsfmt.init(static_cast<uint32_t>(b) * (111 + w));
}

}  // namespace

void seedThreadTools(uint64_t calendarSeconds) { seedThreadToolsFrom(static_cast<uint32_t>(calendarSeconds)); }

void seedThreadToolsFrom(uint64_t t) {
    // Seeding mixes in the old state (XorShift::seed reads z); starting from the zero
    // state of a fresh process every time makes the result depend on t alone.
    client = ThreadTools{};
    for (ThreadTools& tools : thread_tools) tools = ThreadTools{};
    client.xorshift.seed(t);
    // client's own dSFMT is never drawn from; seeding it stays for the one number it
    // takes from the stream, which every worker's seed below comes after.
    client.dsfmt.init(static_cast<uint32_t>(client.xorshift.next()));
    for (uint32_t w = 0; w < kSearchWorkers; ++w) seedWorker(client.xorshift, w);
    // Workers past the default eight continue the same sequence with the same
    // multipliers, on a copy: the first eight and client stay exactly as an eight-worker
    // player leaves them.
    XorShift more = client.xorshift;
    for (uint32_t w = kSearchWorkers; w < kMaxSearchWorkers; ++w) seedWorker(more, w);
}

void seedThreadTools() { seedThreadTools(static_cast<uint64_t>(std::time(nullptr))); }

}  // namespace Pebbleton
