// Error rates of the referee's sequential test, by simulation: pair results drawn from a
// fixed pentanomial distribution whose mean score sits at H0 (even) or at H1, the test
// updated after every pair as the match runner does, until a verdict or a cap. The share
// of runs that accept the wrong hypothesis should be close to alpha (even) and beta (at H1).
//
//   bench_sprt [runs=5000] [seed=1]
//   bench_sprt bias [runs=400] [inner=400] [seed=1]
//
// The second form shows the bias of the Elo reported when the test stops: with elo0 = 0,
// elo1 = 30 and 62% split pairs, matches at true Elo 0, +16 and +30 run until the test
// decides; for each it gives the share accepting H1, then the maximum-likelihood Elo at
// the stop (the score's Elo) and the estimate corrected for the stopping rule
// (medianUnbiasedElo, `inner` simulated matches a step), their mean and median over all
// runs and over the runs that accepted H1, and the share of runs whose estimate lies
// above the true Elo (a median-unbiased estimate: 1/2).
//
// Columns: case, true mean score, runs, share accepting H0, H1, undecided at the cap,
// share accepting H1 within ten pairs, mean pairs played (these with the default
// minpairs); then the case's elo1 (elo0 is 0, alpha = beta = 0.05), and the share of runs
// accepting the wrong hypothesis (H1 in an even match, H0 at elo1) when no verdict is
// given before K pairs, for several K. Every K is read from the same runs: a run goes on
// until the test decides at or after the largest K, and the verdict for a smaller K is
// the first bound it reached from pair K on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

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

double eloOf(double s) { return s <= 0 ? -INFINITY : s >= 1 ? INFINITY : -400.0 * std::log10(1.0 / s - 1.0); }

double scoreOf(const Pentanomial& p) {
    double q = 0;
    for (int i = 0; i < 5; ++i) q += i * static_cast<double>(p.n[i]);
    return q / (4.0 * static_cast<double>(p.pairs()));
}

// Mean and median of the finite values, and how many are infinite.
void summary(std::vector<double> v, double* mean, double* median, int* infinite) {
    std::vector<double> finite;
    for (double x : v)
        if (std::isfinite(x)) finite.push_back(x);
    *infinite = static_cast<int>(v.size() - finite.size());
    std::sort(v.begin(), v.end());
    *median = v.empty() ? NAN : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    double sum = 0;
    for (double x : finite) sum += x;
    *mean = finite.empty() ? NAN : sum / static_cast<double>(finite.size());
}

int bias(int runs, int inner, unsigned seed) {
    const SprtParams params{0, 30, 0.05, 0.05, 1};
    constexpr int64_t kCap = 100000;
    const double split[5] = {0.19, 0.0, 0.62, 0.0, 0.19};
    std::printf("elo0=0 elo1=30, pair classes .19 0 .62 0 .19 moved to the true mean; %d runs, %d simulated a step\n",
                runs, inner);
    std::printf("%5s %6s %7s %8s | %-26s | %-26s | %-26s | %-26s | %s\n", "true", "H1", "pairs", "", "ML all: mean median",
                "ML H1: mean median", "corrected all: mean median", "corrected H1: mean median", "above true: ML corr");
    for (const double truth : {0.0, 16.0, 30.0}) {
        const double mean = 1.0 / (1.0 + std::pow(10.0, -truth / 400.0));
        double pdf[5];
        std::memcpy(pdf, split, sizeof pdf);
        pdf[0] -= mean - 0.5;
        pdf[4] += mean - 0.5;
        std::vector<double> ml, corr, mlH1, corrH1;
        int aboveMl = 0, aboveCorr = 0;
        long long pairs = 0;
        uint64_t rng = seed;
        for (int r = 0; r < runs; ++r) {
            const Pentanomial p = simulateSprt(pdf, params, kCap, &rng);
            pairs += p.pairs();
            const double e = eloOf(scoreOf(p));
            const double c = medianUnbiasedElo(p, params, kCap, inner, seed + 7919u * static_cast<unsigned>(r + 1));
            ml.push_back(e);
            corr.push_back(c);
            aboveMl += e > truth;
            aboveCorr += c > truth;
            if (sprt(p, params).verdict == SprtVerdict::AcceptH1) {
                mlH1.push_back(e);
                corrH1.push_back(c);
            }
        }
        std::printf("%+5.0f %6.3f %7.1f %8s", truth, static_cast<double>(mlH1.size()) / runs,
                    static_cast<double>(pairs) / runs, "");
        for (const auto* v : {&ml, &mlH1, &corr, &corrH1}) {
            double m, med;
            int inf;
            summary(*v, &m, &med, &inf);
            std::printf(" | %+8.1f %+8.1f (inf %3d)", m, med, inf);
        }
        std::printf(" | %.3f %.3f\n", static_cast<double>(aboveMl) / runs, static_cast<double>(aboveCorr) / runs);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "bias") == 0)
        return bias(argc > 2 ? std::atoi(argv[2]) : 400, argc > 3 ? std::atoi(argv[3]) : 400,
                    argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1u);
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
