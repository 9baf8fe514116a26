// Cost of the reference physics: draw and hit construction, and rigid-body board runs.
#include <benchmark/benchmark.h>

#include <cmath>

#include "physics/b2board.h"
#include "physics/shot.h"

using namespace Pebbleton;

namespace {

struct Stone {
    double x, y, dir, v, w;
};

void BM_CreateShot(benchmark::State& state) {
    _ShotVec v{};
    float x = 1.5f;
    for (auto _ : state) {
        CreateShot(_ShotPos{x, 5.0f, 0}, &v);
        benchmark::DoNotOptimize(v);
        x = x > 3.0f ? 1.5f : x + 0.01f;
    }
}
BENCHMARK(BM_CreateShot);

void BM_CreateHitShot(benchmark::State& state) {
    const float weight = static_cast<float>(state.range(0));
    _ShotVec v{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(CreateHitShot(_ShotPos{2.0f, 4.5f, 1}, weight, &v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CreateHitShot)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// A lone draw from the throw point to the house: about 240 friction steps.
void BM_RunToRestDraw(benchmark::State& state) {
    for (auto _ : state) {
        b2Board b;
        b.setAwakeStone(Stone{0.0, -36.4, -0.0335, 29.56, 0.066696}, 0);
        benchmark::DoNotOptimize(Simulator::runToRest(&b));
    }
}
BENCHMARK(BM_RunToRestDraw)->Unit(benchmark::kMicrosecond);

// A fast stone into a house of 15 resting stones: the pile-up case of the fast simulator.
void BM_RunToRestPileup(benchmark::State& state) {
    for (auto _ : state) {
        b2Board b;
        b.setAwakeStone(Stone{0.05, -3.0, 0.0, 9.0, 0.066696}, 0);
        for (int i = 0; i < 15; ++i)
            b.setAsleepStone(Stone{-1.4 + 0.4 * (i % 8), -1.0 + 0.6 * (i / 8), 0.0, 0.0, 0.0}, i & 1);
        benchmark::DoNotOptimize(Simulator::runToRest(&b));
    }
}
BENCHMARK(BM_RunToRestPileup)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
