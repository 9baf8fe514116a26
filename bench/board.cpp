// Cost of playing one shot on a search board (execution error plus fast simulation,
// board copy and turn advance as in a playout) and of rebuilding the reward table.
#include <benchmark/benchmark.h>

#include <vector>

#include "board/eval.h"
#include "board/killer.h"
#include "board/dsfmt.h"
#include "board/move.h"
#include "board/think_board.h"
#include "search/startup.h"

using namespace Pebbleton;
using Pebbleton::Sorvek::ThinkBoard;

namespace {

struct Placed {
    int c;
    double x, y;
};

ThinkBoard position(std::vector<Placed> const& stones, int turn) {
    ThinkBoard b;
    b.turn = turn;
    b.endsLeft = 3;
    for (auto const& s : stones) b.pushStone(s.c, s.x, s.y);
    if (!stones.empty()) b.rebuildState(turn);
    b.endScore = b.countEndScore();
    return b;
}

// 0: empty sheet; 1: one stone on the button; 2: a guard and two stones in the house;
// 3: a crowded house with guards (eight stones).
ThinkBoard fixedPosition(int k) {
    switch (k) {
        case 0: return position({}, 15);
        case 1: return position({{0, 0.1, 0.2}}, 14);
        case 2: return position({{0, 0.3, -3.2}, {0, -0.4, 0.3}, {1, 0.2, 0.9}}, 12);
        default:
            return position({{0, 0.3, -3.2}, {0, -0.4, 0.3}, {0, 0.6, -0.2}, {0, -1.0, 1.1},
                             {1, 0.2, 0.9}, {1, -0.2, -2.8}, {1, 0.0, -0.5}, {1, 1.2, 0.4}},
                            6);
    }
}

// Shots drawn from the whole search root (both spins), as the tree's grid leaves are.
void BM_MakeMoveGrid(benchmark::State& state) {
    const ThinkBoard root = fixedPosition(static_cast<int>(state.range(0)));
    DSFMT g;
    g.init(12345);
    std::vector<MoveXY> shots;
    for (int i = 0; i < 1024; ++i)
        shots.push_back(MoveXY::make(16384, 16384, i & 1, 15).part(i % 4).genNR(&g));
    size_t i = 0;
    for (auto _ : state) {
        ThinkBoard b = root;
        const ShotResult r = b.makeMove(shots[i++ & 1023], &g);
        b.procTurn(r);
        benchmark::DoNotOptimize(b);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeMoveGrid)->DenseRange(0, 3);

// The node killer shots of the position, in turn.
void BM_MakeMoveKiller(benchmark::State& state) {
    const ThinkBoard root = fixedPosition(static_cast<int>(state.range(0)));
    struct Slot {
        KillerMove killer;
        float n, sum, sum2;
    } slots[8];
    const int n = pushKiller(slots, root);
    std::vector<fMoveXY<double>> shots;
    for (int k = 0; k < n; ++k) {
        fMoveXY<double> s{0, 0, 0};
        genKiller(root, slots[k].killer, &s);
        shots.push_back(s);
    }
    DSFMT g;
    g.init(777);
    size_t i = 0;
    for (auto _ : state) {
        ThinkBoard b = root;
        const ShotResult r = b.makeMove(shots[i++ % shots.size()], &g);
        b.procTurn(r);
        benchmark::DoNotOptimize(b);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeMoveKiller)->DenseRange(0, 3);

// Execution error alone (four draws, two logarithms, sine, cosine, hypot, roots).
void BM_ExecutionError(benchmark::State& state) {
    DSFMT g;
    g.init(1);
    for (auto _ : state) {
        fMoveXY<double> s{0.1, 30.0, 0};
        addRandToMove(&s, &g);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ExecutionError);

// Reward table rebuild: points-based (early game) and winning-percentage based.
void BM_SetEndReward(benchmark::State& state) {
    ThinkBoard b = fixedPosition(2);
    b.endsLeft = static_cast<int>(state.range(0));
    b.score = 1;
    EndReward reward;
    for (auto _ : state) {
        setEndReward(b, nullptr, &reward);
        benchmark::DoNotOptimize(reward);
    }
}
BENCHMARK(BM_SetEndReward)->Arg(6)->Arg(2);

}  // namespace

int main(int argc, char** argv) {
    startUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
