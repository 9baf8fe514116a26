// Start-up cost of the trajectory tables: each builder alone on one thread, then the
// three together as the player builds them (three threads, joined in order).
#include <chrono>
#include <cstdio>

#include "fastsim/tables.h"

namespace {

template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    using namespace Pebbleton::FastSimulator;
    std::printf("%-24s %10s\n", "builder", "seconds");
    std::printf("%-24s %10.3f\n", "initV_R (speed->range)", seconds(initV_R));
    std::printf("%-24s %10.3f\n", "initR_V (range->speed)", seconds(initR_V));
    std::printf("%-24s %10.3f\n", "initALL (speed->record)", seconds(initALL));
    std::printf("%-24s %10.3f\n", "buildTables (3 threads)", seconds(buildTables));
    return 0;
}
