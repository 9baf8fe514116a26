#include "search/tools.h"

namespace Pebbleton {

namespace {

void seedWorker(XorShift& source, uint32_t w, WorkerTools* tools) {
    const uint64_t a = source.next();
    tools->worker[w].xorshift.seed(a * (111 + w));
    const uint64_t b = source.next();
    tools->worker[w].dsfmt.init(static_cast<uint32_t>(b) * (111 + w));
}

}  // namespace

uint64_t calendarSeed(int64_t calendarSeconds) { return static_cast<uint32_t>(calendarSeconds); }

ThreadTools seedThreadTools(uint64_t t, WorkerTools* tools) {
    // Seeding mixes in the old state (XorShift::seed reads z); starting from the zero
    // state every time makes the result depend on t alone.
    ThreadTools client{};
    for (ThreadTools& w : tools->worker) w = ThreadTools{};
    client.xorshift.seed(t);
    // client's own dSFMT is never drawn from; seeding it stays for the one number it
    // takes from the stream, which every worker's seed below comes after.
    client.dsfmt.init(static_cast<uint32_t>(client.xorshift.next()));
    for (uint32_t w = 0; w < kSearchWorkers; ++w) seedWorker(client.xorshift, w, tools);
    // Workers past the default eight continue the same sequence with the same
    // multipliers, on a copy: the first eight and client stay exactly as an eight-worker
    // player leaves them.
    XorShift more = client.xorshift;
    for (uint32_t w = kSearchWorkers; w < kMaxSearchWorkers; ++w) seedWorker(more, w, tools);
    return client;
}

}  // namespace Pebbleton
