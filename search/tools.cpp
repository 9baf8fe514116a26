#include "search/tools.h"

#include <ctime>

namespace Pebbleton {

ThreadTools thread_tools[kSearchWorkers];
ThreadTools client;

void seedThreadTools(uint64_t calendarSeconds) {
    const uint32_t t = static_cast<uint32_t>(calendarSeconds);
    // Seeding mixes in the old state (XorShift::seed reads z); starting from the zero
    // state of a fresh process every time makes the result depend on t alone.
    client = ThreadTools{};
    for (ThreadTools& tools : thread_tools) tools = ThreadTools{};
    client.xorshift.seed(t);
    client.dsfmt.init(static_cast<uint32_t>(client.xorshift.next()));
    for (uint32_t w = 0; w < kSearchWorkers; ++w) {
        const uint64_t a = client.xorshift.next();
        thread_tools[w].xorshift.seed(a * (111 + w));
        const uint64_t b = client.xorshift.next();
        thread_tools[w].dsfmt.init(static_cast<uint32_t>(b) * (111 + w));
    }
}

void seedThreadTools() { seedThreadTools(static_cast<uint64_t>(std::time(nullptr))); }

}  // namespace Pebbleton
