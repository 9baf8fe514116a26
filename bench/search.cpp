// Search benchmark.
//
// First: a fixed set of positions searched with fixed seeds and a fixed number of
// iterations on one worker. Prints, per position, the chosen shot and node counts, and
// a signature over all of them that changes only when the search behaves differently;
// plus iterations per second.
// Then: the same positions searched for a fixed time with eight workers (iterations
// per second), and with one and with two workers to show how the search scales from
// one core to two.
// Last, a machine-independent throughput figure: the mean eight-worker rate over the
// three mid-game positions divided by the rigid-body board's rate of lone shots on an
// empty sheet, both measured in this run (the second timed around the first).
//
// The timed part also searches the mid-game positions with eight workers under the board
// contact model, beside the default model's searches, and prints its rate as a share of
// the default's on a line of its own.
//
// Usage: bench_search [--contact-model M] [seconds per timed search, default 2; 0 runs
// the fixed searches only] [batches per fixed search, default 250]
// --contact-model M runs the fixed searches with contact model M (closed-form, the
// default, or board); the signature is then that model's.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "bench/positions.h"
#include "fastsim/convert.h"
#include "fastsim/stepping.h"
#include "physics/b2board.h"
#include "search/contact_model.h"
#include "search/player.h"
#include "search/startup.h"
#include "sheet/records.h"

using Pebbleton::ClientField;
using Pebbleton::MoveXY;
using Pebbleton::Sorvek::Search;
using Pebbleton::Sorvek::SearchOptions;
using Pebbleton::Sorvek::SearchReport;
using Pebbleton::Sorvek::ThinkBoard;
using Pebbleton::Bench::Position;
using Pebbleton::Bench::boardOf;
using Pebbleton::Bench::positions;

namespace {

uint64_t fnv(uint64_t h, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xff;
        h *= 0x100000001b3ULL;
    }
    return h;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

struct Rate {
    double wall;  // iterations per second of wall time
    double cpu;   // iterations per second of CPU time of all workers
};

// One search of board with the given options.
Rate timedSearch(Search& search, ThinkBoard const& board, uint64_t timeLimit, SearchOptions const& opts) {
    MoveXY out;
    SearchReport rep;
    clearSearchTables(search);
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    Pebbleton::Sorvek::searchBoard(search, board, timeLimit, &out, opts, &rep);
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = cpuSeconds();
    return {rep.iterations / seconds(t0, t1), rep.iterations / (c1 - c0)};
}

// Lone shots per second of the rigid-body board (0.01 s steps, the referee's board):
// draws to the house and guard zone on an empty sheet, the best of three rounds of at
// least 0.2 s each.
double rigidLoneShotRate() {
    using namespace Pebbleton::FastSimulator;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> tx(-1.9, 1.9), ty(-6.0, 1.8);
    std::vector<Pebbleton::fMoveXY<double>> shots(200);
    for (auto& m : shots) {
        m.spin = static_cast<int32_t>(rng() & 1);
        FXYtoFMV(Pebbleton::fPosXY<double>{tx(rng), ty(rng)}, &m);
    }
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        size_t done = 0;
        double el = 0;
        const auto t0 = std::chrono::steady_clock::now();
        do {
            for (auto const& m : shots) {
                Pebbleton::b2Board world;
                const FMoment t{0.0, -Pebbleton::kThrowDistance, std::atan2(m.vx, m.vy), 0.0,
                                std::hypot(m.vx, m.vy), m.spin ? -Pebbleton::kSpinRate : Pebbleton::kSpinRate};
                world.setAwakeStone(t, 0);
                Pebbleton::Simulator::runToRest(&world);
            }
            done += shots.size();
            el = seconds(t0, std::chrono::steady_clock::now());
        } while (el < 0.2);
        best = std::max(best, done / el);
    }
    return best;
}

// One fixed-seed search of board on one worker for the given number of batches, from
// cleared tables; returns its wall time in seconds.
double fixedSearch(Search& search, ThinkBoard const& board, uint32_t batches, Pebbleton::ContactModel model,
                   MoveXY* out, SearchReport* rep) {
    Pebbleton::seedThreadTools(20240601, &search.tools);
    SearchOptions opts;
    opts.workers = 1;
    opts.contactModel = model;
    opts.limit.batches = batches;
    clearSearchTables(search);
    const auto t0 = std::chrono::steady_clock::now();
    Pebbleton::Sorvek::searchBoard(search, board, 0, out, opts, rep);
    return seconds(t0, std::chrono::steady_clock::now());
}

// Prints the process's peak resident memory; returns main's exit status.
int printPeakMemory() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak resident memory %.1f MB\n", ru.ru_maxrss / 1024.0);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Pebbleton::ContactModel model = Pebbleton::ContactModel::ClosedForm;
    if (argc > 2 && std::strcmp(argv[1], "--contact-model") == 0) {
        if (!Pebbleton::parseContactModel(argv[2], &model)) {
            std::fprintf(stderr, "bench_search: --contact-model: expected 'closed-form' or 'board'\n");
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    const double timed = argc > 1 ? std::atof(argv[1]) : 2.0;
    const uint32_t batches = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 250;
    const uint64_t timeLimit = static_cast<uint64_t>(timed * 1000);

    Pebbleton::startUp();
    const auto owned = std::make_unique<Search>(SearchOptions{}, 20240601);
    Search& search = *owned;

    // The first search after start-up also pages in the search tables (about 200 MB),
    // which would count against the first position's rate: an uncounted search first.
    {
        MoveXY out;
        SearchReport rep;
        fixedSearch(search, boardOf(positions().front()), batches, model, &out, &rep);
    }

    if (model != Pebbleton::ContactModel::ClosedForm)
        std::printf("contact model: %s\n", Pebbleton::contactModelName(model));
    std::printf("== fixed search: 1 worker, %u iterations per position ==\n", batches * 16);
    uint64_t signature = 0xcbf29ce484222325ULL;
    double iterations = 0, elapsed = 0;
    for (Position const& p : positions()) {
        MoveXY out;
        SearchReport rep;
        const double s = fixedSearch(search, boardOf(p), batches, model, &out, &rep);
        iterations += rep.iterations;
        elapsed += s;
        for (uint64_t v : {out.v, uint64_t(rep.iterations), uint64_t(rep.boardNodes), uint64_t(rep.moveNodes),
                           uint64_t(rep.chosen), uint64_t(rep.candidates)}) {
            signature = fnv(signature, v);
        }
        std::printf("%-14s shot x=%5u y=%5u spin=%u  candidate %2d/%2d  nodes board=%6u move=%5u  %8.0f it/s\n",
                    p.name, out.x(), out.y(), out.spin(), rep.chosen, rep.candidates, rep.boardNodes, rep.moveNodes,
                    rep.iterations / s);
    }
    std::printf("signature %016llx   overall %.0f it/s on one worker\n\n", static_cast<unsigned long long>(signature),
                iterations / elapsed);
    if (timed <= 0) return printPeakMemory();

    std::printf("== timed search: %.1f s per position ==\n", timed);
    std::printf("iterations per second of wall time, and in brackets per second of CPU time\n");
    std::printf("%-14s %22s %22s %22s %8s\n", "position", "8 workers", "1 worker", "2 workers", "2 / 1");
    Rate sum8{0, 0}, sum1{0, 0}, sum2{0, 0};
    double midGame8 = 0;  // eight-worker wall rates of the positions before "last stone"
    double boardMidGame8 = 0;  // the same under the board contact model
    const double rigidBefore = rigidLoneShotRate();
    Pebbleton::seedThreadTools(20240601, &search.tools);
    for (Position const& p : positions()) {
        const ThinkBoard board = boardOf(p);
        SearchOptions opts;
        const Rate r8 = timedSearch(search, board, timeLimit, opts);
        if (&p != &positions().back()) {
            SearchOptions boardOpts = opts;
            boardOpts.contactModel = Pebbleton::ContactModel::Board;
            boardMidGame8 += timedSearch(search, board, timeLimit, boardOpts).wall;
        }
        opts.workers = 1;
        const Rate r1 = timedSearch(search, board, timeLimit, opts);
        opts.workers = 2;
        const Rate r2 = timedSearch(search, board, timeLimit, opts);
        if (&p != &positions().back()) midGame8 += r8.wall;
        for (auto [sum, r] : {std::pair{&sum8, r8}, std::pair{&sum1, r1}, std::pair{&sum2, r2}}) {
            sum->wall += r.wall;
            sum->cpu += r.cpu;
        }
        std::printf("%-14s %10.0f (%9.0f) %10.0f (%9.0f) %10.0f (%9.0f) %8.2f\n", p.name, r8.wall, r8.cpu, r1.wall,
                    r1.cpu, r2.wall, r2.cpu, r2.wall / r1.wall);
    }
    const double n = static_cast<double>(positions().size());
    std::printf("%-14s %10.0f (%9.0f) %10.0f (%9.0f) %10.0f (%9.0f) %8.2f   (mean over positions)\n", "mean",
                sum8.wall / n, sum8.cpu / n, sum1.wall / n, sum1.cpu / n, sum2.wall / n, sum2.cpu / n,
                sum2.wall / sum1.wall);
    const double rigid = std::max(rigidBefore, rigidLoneShotRate());
    const double mid8 = midGame8 / static_cast<double>(positions().size() - 1);
    std::printf("ratio %.2f   (mean 8-worker it/s over the mid-game positions %.0f / rigid-body lone shots/s %.0f)\n",
                mid8 / rigid, mid8, rigid);
    const double boardMid8 = boardMidGame8 / static_cast<double>(positions().size() - 1);
    std::printf("board contact model: mean 8-worker it/s over the mid-game positions %.0f, %.2f of the default's\n",
                boardMid8, boardMid8 / mid8);

    std::printf("\n");
    return printPeakMemory();
}
