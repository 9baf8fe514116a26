// Error rates of the referee's sequential test, by simulation: pair results drawn from a
// fixed pentanomial distribution whose mean score sits at H0 (even) or at H1, the test
// updated after every pair as the match runner does, until a verdict or a cap. The share
// of runs that accept the wrong hypothesis should be close to alpha (even) and beta (at H1).
//
//   bench_sprt [runs=20000] [seed=1]
//
// Columns: case, true mean score, runs, share accepting H0, H1, undecided at the cap,
// share accepting H1 within ten pairs, mean pairs played.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "referee/stats.h"

using namespace Pebbleton::Referee;

namespace {

struct Case {
    const char* name;
    double pdf[5];  // classes 0..4, before the shift of the mean
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
    constexpr int kCap = 100000;
    const SprtParams params{0, 5, 0.05, 0.05};
    const double s1 = 1.0 / (1.0 + std::pow(10.0, -params.elo1 / 400.0));
    // Curling pairs: mostly one win each, often both to one side, draws rare; and a
    // calmer distribution with more split pairs.
    const Case cases[] = {
        {"decisive", {0.2, 0.05, 0.5, 0.05, 0.2}},
        {"calm", {0.05, 0.1, 0.7, 0.1, 0.05}},
    };
    std::printf("%-9s %-6s %7s %7s %7s %9s %9s %10s\n", "case", "mean", "runs", "H0", "H1", "undecided", "H1<=10pr",
                "pairs");
    std::mt19937_64 rng(seed);
    for (const Case& c : cases) {
        for (const double mean : {0.5, s1}) {
            // Moving weight d from "lost both" to "won both" raises the mean score by d.
            double pdf[5] = {c.pdf[0], c.pdf[1], c.pdf[2], c.pdf[3], c.pdf[4]};
            pdf[0] -= mean - 0.5;
            pdf[4] += mean - 0.5;
            std::discrete_distribution<int> draw(pdf, pdf + 5);
            int h0 = 0, h1 = 0, undecided = 0, earlyH1 = 0;
            long long pairsPlayed = 0;
            for (int r = 0; r < runs; ++r) {
                Pentanomial p;
                SprtVerdict v = SprtVerdict::Continue;
                int k = 0;
                while (k < kCap && v == SprtVerdict::Continue) {
                    ++p.n[draw(rng)];
                    ++k;
                    v = sprt(p, params).verdict;
                }
                pairsPlayed += k;
                if (v == SprtVerdict::AcceptH1) {
                    ++h1;
                    if (k <= 10) ++earlyH1;
                } else if (v == SprtVerdict::AcceptH0) {
                    ++h0;
                } else {
                    ++undecided;
                }
            }
            const double n = runs;
            std::printf("%-9s %-6.4f %7d %7.4f %7.4f %9.4f %9.4f %10.0f\n", c.name, mean, runs, h0 / n, h1 / n,
                        undecided / n, earlyH1 / n, static_cast<double>(pairsPlayed) / n);
        }
    }
    return 0;
}
