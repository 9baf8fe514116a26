// Learned evaluation benchmark, on one thread: network evaluations per second beside
// default-policy playouts per second from the same positions, the forward pass alone
// with Eigen and as plain loops, then the search's
// iterations per second with the playout and with the learned evaluation (alone and
// mixed half and half) on the mid-game positions of bench_search, one worker each, the
// three searches of a position one after the other. The machine's load (/proc/loadavg,
// one-minute figure) is printed beside every figure: on a busy machine the figures are
// lower, the ratios within a line hold better.
//
// Usage: bench_learned WEIGHTS [seconds per search, default 2]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/positions.h"
#include "board/eval.h"
#include "board/learned_eval.h"
#include "search/player.h"
#include "search/startup.h"
#include "search/tools.h"
#include "search/uct.h"

using Pebbleton::MoveXY;
using Pebbleton::Bench::boardOf;
using Pebbleton::Bench::positions;
using Pebbleton::Sorvek::EvalNet;
using Pebbleton::Sorvek::SearchOptions;
using Pebbleton::Sorvek::SearchReport;
using Pebbleton::Sorvek::ThinkBoard;

namespace {

double load() {
    std::ifstream in("/proc/loadavg");
    double one = -1;
    in >> one;
    return one;
}

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Calls of f per second over at least half a second (f does `per` units a call).
template <class F>
double rate(F f, int per) {
    const auto t0 = std::chrono::steady_clock::now();
    long done = 0;
    double el = 0;
    do {
        for (int i = 0; i < 64; ++i) f();
        done += 64L * per;
        el = since(t0);
    } while (el < 0.5);
    return static_cast<double>(done) / el;
}

// The forward pass written out as plain loops (no Eigen), timed beside evalNetForward:
// the network uses Eigen unless this measures faster.
void plainForward(EvalNet const& net, float const* inputs, double* probs) {
    float a[Pebbleton::Sorvek::kEvalNetMaxWidth], b[Pebbleton::Sorvek::kEvalNetMaxWidth];
    std::copy(inputs, inputs + net.sizes[0], a);
    float* in = a;
    float* out = b;
    for (int l = 0; l < net.layers; ++l) {
        const int ni = net.sizes[l], no = net.sizes[l + 1];
        const float* w = net.values.data() + net.weightAt[l];
        const float* bias = net.values.data() + net.biasAt[l];
        for (int o = 0; o < no; ++o) {
            float sum = bias[o];
            for (int i = 0; i < ni; ++i) sum += w[o * ni + i] * in[i];
            out[o] = l + 1 < net.layers ? std::max(sum, 0.0f) : sum;
        }
        std::swap(in, out);
    }
    double total = 0;
    for (int k = 0; k < Pebbleton::Sorvek::kEvalNetClasses; ++k) total += probs[k] = std::exp(static_cast<double>(in[k]));
    for (int k = 0; k < Pebbleton::Sorvek::kEvalNetClasses; ++k) probs[k] /= total;
}

double searchRate(Pebbleton::Sorvek::Search& search, ThinkBoard const& board, uint64_t ms, SearchOptions const& opts) {
    MoveXY out;
    SearchReport rep;
    clearSearchTables(search);
    const auto t0 = std::chrono::steady_clock::now();
    Pebbleton::Sorvek::searchBoard(search, board, ms, &out, opts, &rep);
    return rep.iterations / since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_learned WEIGHTS [seconds per search]\n");
        return 2;
    }
    EvalNet net;
    if (const std::string why = Pebbleton::Sorvek::loadEvalNet(argv[1], &net); !why.empty()) {
        std::fprintf(stderr, "bench_learned: %s\n", why.c_str());
        return 2;
    }
    const uint64_t ms = static_cast<uint64_t>((argc > 2 ? std::atof(argv[2]) : 2.0) * 1000);
    Pebbleton::startUp();
    const auto search = std::make_unique<Pebbleton::Sorvek::Search>(SearchOptions{}, 20240601);
    long macs = 0;
    std::string shape = std::to_string(net.sizes[0]);
    for (int l = 0; l < net.layers; ++l) {
        macs += static_cast<long>(net.sizes[l]) * net.sizes[l + 1];
        shape += "-" + std::to_string(net.sizes[l + 1]);
    }

    const int mid = static_cast<int>(positions().size()) - 1;  // all but "last stone"
    ThinkBoard boards[8];
    for (int i = 0; i < mid; ++i) boards[i] = boardOf(positions()[i]);
    Pebbleton::setEndReward(boards[0], nullptr, &search->reward);
    Pebbleton::ThreadTools* tools = &search->tools.worker[0];
    double sink = 0;
    int k = 0;
    const double evals = rate([&] { sink += Pebbleton::Sorvek::evalNetValue(net, boards[k++ % mid], 0, search->reward); }, 1);
    const double l1 = load();
    const double playouts = rate([&] {
        ThinkBoard b = boards[k++ % mid];
        for (;;) {
            Pebbleton::fMoveXY<double> shot;
            Pebbleton::Sorvek::defaultPolicyShot(b, tools, Pebbleton::Sorvek::kDefaultSearchParams, &shot);
            const auto result = b.makeMove<Pebbleton::FastSimulator::ClosedFormContacts>(shot, &tools->dsfmt);
            if (b.turn == 0) break;
            b.procTurn(result);
        }
        sink += b.countEndScore();
    }, 1);
    const double l2 = load();
    float inputs[8][Pebbleton::Sorvek::kEvalNetInputs];
    for (int i = 0; i < mid; ++i) Pebbleton::Sorvek::evalNetInputs(boards[i], inputs[i]);
    double p[Pebbleton::Sorvek::kEvalNetClasses];
    const double eigen = rate([&] { Pebbleton::Sorvek::evalNetForward(net, inputs[k++ % mid], p); sink += p[3]; }, 1);
    const double l3 = load();
    const double plain = rate([&] { plainForward(net, inputs[k++ % mid], p); sink += p[3]; }, 1);
    const double l4 = load();
    std::printf("network %s: %ld multiply-adds an evaluation\n", shape.c_str(), macs);
    std::printf("forward pass alone: Eigen %.0f/s (load %.2f), plain loops %.0f/s (load %.2f): Eigen %.2f times as fast\n",
                eigen, l3, plain, l4, eigen / plain);
    std::printf("one thread: %.0f evaluations/s (load %.2f), %.0f default-policy playouts to the end of the end/s"
                " (load %.2f): an evaluation costs %.3f playouts\n",
                evals, l1, playouts, l2, playouts / evals);

    std::printf("\n== search, 1 worker, %.1f s per search: iterations per second ==\n", ms / 1000.0);
    std::printf("%-14s %12s %12s %8s %12s %8s %6s\n", "position", "playout", "learned", "ratio", "mix 0.5", "ratio",
                "load");
    Pebbleton::seedThreadTools(20240601, &search->tools);
    {
        // The first search after start-up also pages in the search tables: uncounted.
        SearchOptions opts;
        opts.workers = 1;
        searchRate(*search, boards[0], ms, opts);
    }
    for (int i = 0; i < mid; ++i) {
        SearchOptions opts;
        opts.workers = 1;
        const double base = searchRate(*search, boards[i], ms, opts);
        opts.params.evalNet = &net;
        const double learned = searchRate(*search, boards[i], ms, opts);
        opts.params.evalMix = 0.5;
        const double mixed = searchRate(*search, boards[i], ms, opts);
        std::printf("%-14s %12.0f %12.0f %8.2f %12.0f %8.2f %6.2f\n", positions()[i].name, base, learned,
                    learned / base, mixed, mixed / base, load());
    }
    return sink == 12345.678 ? 1 : 0;
}
