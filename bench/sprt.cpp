// Error rates of the referee's sequential test, by simulation: pair results drawn from a
// fixed pentanomial distribution whose mean score sits at H0 (even) or at H1, the test
// updated after every pair as the match runner does, until a verdict or a cap. The share
// of runs that accept the wrong hypothesis should be close to alpha (even) and beta (at H1).
//
//   bench_sprt [runs=5000] [seed=1]
//
// Columns: case, true mean score, runs, share accepting H0, H1, undecided at the cap,
// share accepting H1 within ten pairs, mean pairs played (these with the default
// minpairs); then the case's elo1 (elo0 is 0, alpha = beta = 0.05), and the share of runs
// accepting the wrong hypothesis (H1 in an even match, H0 at elo1) when no verdict is
// given before K pairs, for several K. Every K is read from the same runs: a run goes on
// until the test decides at or after the largest K, and the verdict for a smaller K is
// the first bound it reached from pair K on.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "referee/stats/stats.h"

using namespace Pebbleton::Referee;

namespace {

struct Case {
    const char* name;
    double pdf[5];  // classes 0..4, before the shift of the mean
    double elo1;
};

constexpr int kMinPairs[] = {1, 5, 10, 20, 40};
constexpr int kNumMinPairs = static_cast<int>(sizeof kMinPairs / sizeof kMinPairs[0]);

}  // namespace

int main(int argc, char** argv) {
    // Each test of a run solves for two likeliest distributions per pair; 5000 runs keep a
    // wrong-verdict share near 5% to +-0.6 points (95%), in 10 to 30 minutes on a shared
    // machine (the decisive case plays about 11,000 pairs a run).
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
    constexpr int kCap = 100000;
    const int64_t defaultMinPairs = SprtParams{}.minPairs;
    // Curling pairs: mostly one win each, often both to one side, draws rare; a calmer
    // distribution with more split pairs; pairs that nearly always split 1-1 (each side
    // wins with the hammer), as between close players, with no drawn games; and a test of
    // hypotheses far apart, where a few pairs can reach a bound.
    const Case cases[] = {
        {"decisive", {0.2, 0.05, 0.5, 0.05, 0.2}, 5},
        {"calm", {0.05, 0.1, 0.7, 0.1, 0.05}, 5},
        {"split85", {0.075, 0.0, 0.85, 0.0, 0.075}, 5},
        {"split97", {0.015, 0.0, 0.97, 0.0, 0.015}, 5},
        {"split85", {0.075, 0.0, 0.85, 0.0, 0.075}, 50},
        {"wide", {0.3, 0.05, 0.3, 0.05, 0.3}, 200},
    };
    std::printf("%-9s %-6s %7s %7s %7s %9s %9s %10s %5s", "case", "mean", "runs", "H0", "H1", "undecided", "H1<=10pr",
                "pairs", "elo1");
    for (const int k : kMinPairs) std::printf(" %8s%-2d", "wrong@", k);
    std::printf("\n");
    std::mt19937_64 rng(seed);
    for (const Case& c : cases) {
        const SprtParams params{0, c.elo1, 0.05, 0.05, 1};
        const double s1 = 1.0 / (1.0 + std::pow(10.0, -params.elo1 / 400.0));
        for (const double mean : {0.5, s1}) {
            // Moving weight d from "lost both" to "won both" raises the mean score by d.
            double pdf[5] = {c.pdf[0], c.pdf[1], c.pdf[2], c.pdf[3], c.pdf[4]};
            pdf[0] -= mean - 0.5;
            pdf[4] += mean - 0.5;
            std::discrete_distribution<int> draw(pdf, pdf + 5);
            const SprtVerdict wrongVerdict = mean == 0.5 ? SprtVerdict::AcceptH1 : SprtVerdict::AcceptH0;
            int h0 = 0, h1 = 0, undecided = 0, earlyH1 = 0, wrong[kNumMinPairs] = {};
            long long pairsPlayed = 0;
            for (int r = 0; r < runs; ++r) {
                Pentanomial p;
                // Verdict and its pair for each K, and for the default minpairs.
                SprtVerdict byK[kNumMinPairs];
                for (auto& v : byK) v = SprtVerdict::Continue;
                SprtVerdict v = SprtVerdict::Continue;
                int decidedAt = 0;
                int k = 0;
                while (k < kCap && (v == SprtVerdict::Continue || byK[kNumMinPairs - 1] == SprtVerdict::Continue)) {
                    ++p.n[draw(rng)];
                    ++k;
                    const SprtVerdict now = sprt(p, params).verdict;
                    if (now == SprtVerdict::Continue) continue;
                    for (int j = 0; j < kNumMinPairs; ++j)
                        if (byK[j] == SprtVerdict::Continue && k >= kMinPairs[j]) byK[j] = now;
                    if (v == SprtVerdict::Continue && k >= defaultMinPairs) {
                        v = now;
                        decidedAt = k;
                    }
                }
                pairsPlayed += v == SprtVerdict::Continue ? k : decidedAt;
                for (int j = 0; j < kNumMinPairs; ++j)
                    if (byK[j] == wrongVerdict) ++wrong[j];
                if (v == SprtVerdict::AcceptH1) {
                    ++h1;
                    if (decidedAt <= 10) ++earlyH1;
                } else if (v == SprtVerdict::AcceptH0) {
                    ++h0;
                } else {
                    ++undecided;
                }
            }
            const double n = runs;
            std::printf("%-9s %-6.4f %7d %7.4f %7.4f %9.4f %9.4f %10.0f %5g", c.name, mean, runs, h0 / n, h1 / n,
                        undecided / n, earlyH1 / n, static_cast<double>(pairsPlayed) / n, c.elo1);
            for (int j = 0; j < kNumMinPairs; ++j) std::printf(" %10.4f", wrong[j] / n);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
