// Start-up cost of the trajectory tables: each builder alone on one thread, then the
// three together as the player builds them (three threads, joined in order), and for
// comparison the same builders integrating in extended precision.
#include <chrono>
#include <cstdio>

#include "fastsim/tables.h"

namespace {

using namespace Pebbleton::FastSimulator;

template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double range[kFVFRSize], speed[kFRFVSize], all[kALLSize][4];

}  // namespace

int main() {
    std::printf("%-24s %10s %14s\n", "builder", "seconds", "extended (s)");
    std::printf("%-24s %10.3f %14.3f\n", "initV_R (speed->range)", seconds(initV_R),
                seconds([] { buildV_R<long double>(range); }));
    std::printf("%-24s %10.3f %14.3f\n", "initR_V (range->speed)", seconds(initR_V),
                seconds([] { buildR_V<long double>(speed); }));
    std::printf("%-24s %10.3f %14.3f\n", "initALL (speed->record)", seconds(initALL),
                seconds([] { buildALL<long double>(all); }));
    std::printf("%-24s %10.3f\n", "buildTables (3 threads)", seconds(buildTables));
    return 0;
}
