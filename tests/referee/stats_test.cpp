// Match statistics against hand-computed pentanomial cases: the Elo estimate and its
// interval, the likelihood of superiority, the sequential test, its option text and the
// progress line.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "referee/stats.h"

using namespace Pebbleton::Referee;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

Pentanomial penta(std::initializer_list<int64_t> counts) {
    Pentanomial p;
    int i = 0;
    for (int64_t c : counts) p.n[i++] = c;
    return p;
}

// Infinities must match exactly; finite values to within tol.
void expectNear(double expected, double actual, double tol, const std::string& what) {
    if (std::isinf(expected))
        EXPECT_EQ(expected, actual) << what;
    else
        EXPECT_NEAR(expected, actual, tol) << what;
}

}  // namespace

TEST(RefereeStatsPairs, PointsGoToTheirHalfPointClass) {
    Pentanomial p;
    for (double points : {0.0, 0.5, 1.0, 1.0, 1.5, 2.0, 2.0, 2.0}) addPair(&p, points);
    EXPECT_EQ(p.n[0], 1);
    EXPECT_EQ(p.n[1], 1);
    EXPECT_EQ(p.n[2], 2);
    EXPECT_EQ(p.n[3], 1);
    EXPECT_EQ(p.n[4], 3);
    EXPECT_EQ(p.pairs(), 8);
    // Anything else is a caller's slip and must not land in a neighbouring class.
    for (double bad : {-0.5, 0.25, 1.9, 2.5, 3.0, std::nan("")}) {
        EXPECT_THROW(addPair(&p, bad), std::invalid_argument) << bad;
    }
    EXPECT_EQ(p.pairs(), 8);
}

TEST(RefereeStatsElo, HandComputedCases) {
    struct Case {
        const char* name;
        Pentanomial p;
        double score, elo, lo, hi, los;
    };
    // Pair scores x = 0, 1/4, 1/2, 3/4, 1. Worked example, counts 2 5 10 8 5 (N = 30):
    //   μ  = (5·1/4 + 10·1/2 + 8·3/4 + 5·1) / 30 = 17.25 / 30 = 0.575
    //   σ² = (2·0.575² + 5·0.325² + 10·0.075² + 8·0.175² + 5·0.425²) / 30 = 2.39375 / 30
    //   se = sqrt(σ² / 30) = 0.0515718
    //   elo = −400·log10(0.425/0.575) = 52.5116
    //   lo  = E(0.575 − 1.959964·se) = E(0.473920) = −18.1389
    //   hi  = E(0.575 + 1.959964·se) = E(0.676079) = 127.8243
    //   LOS = Φ(0.075 / se) = Φ(1.454264) = 0.927063
    // Counts 3 6 12 6 3 (N = 30): μ = 0.5, σ² = 2.25 / 30, se = 0.05,
    //   hi = E(0.5 + 0.0979982) = 68.9888 = −lo.
    // Counts 100 300 1200 300 100 (N = 2000): σ² = 87.5 / 2000, se = 0.00467707,
    //   hi = E(0.5 + 0.00916689) = 6.3705 = −lo.
    // Counts 0 1 3 10 36 (N = 50): μ = 0.905, σ² = 1.48625 / 50, se = 0.0243824,
    //   elo = E(0.905) = 391.5700, lo = E(0.857211) = 311.3578, hi = E(0.952789) = 521.9797,
    //   LOS = Φ(16.61) = 1 to double precision.
    // Counts 1 0 0 0 1 (N = 2): σ² = 0.25, se = 0.353553, bounds −0.19 and 1.19 beyond 0..1.
    const std::vector<Case> cases = {
        {"empty match", penta({0, 0, 0, 0, 0}), 0.5, 0.0, -kInf, kInf, 0.5},
        {"one pair won twice", penta({0, 0, 0, 0, 1}), 1.0, kInf, -kInf, kInf, 1.0},
        {"one pair split evenly", penta({0, 0, 1, 0, 0}), 0.5, 0.0, -kInf, kInf, 0.5},
        {"one pair with a win and a draw", penta({0, 0, 0, 1, 0}), 0.75, 190.8485, -kInf, kInf, 1.0},
        {"all won", penta({0, 0, 0, 0, 10}), 1.0, kInf, -kInf, kInf, 1.0},
        {"all lost", penta({10, 0, 0, 0, 0}), 0.0, -kInf, -kInf, kInf, 0.0},
        {"all drawn", penta({0, 0, 10, 0, 0}), 0.5, 0.0, -kInf, kInf, 0.5},
        {"one pair lost, one won", penta({1, 0, 0, 0, 1}), 0.5, 0.0, -kInf, kInf, 0.5},
        {"mixed", penta({2, 5, 10, 8, 5}), 0.575, 52.5116, -18.1389, 127.8243, 0.927063},
        {"symmetric", penta({3, 6, 12, 6, 3}), 0.5, 0.0, -68.9888, 68.9888, 0.5},
        {"long even match", penta({100, 300, 1200, 300, 100}), 0.5, 0.0, -6.3705, 6.3705, 0.5},
        {"lopsided", penta({0, 1, 3, 10, 36}), 0.905, 391.5700, 311.3578, 521.9797, 1.0},
    };
    for (const Case& c : cases) {
        const EloEstimate e = eloFromPentanomial(c.p);
        expectNear(c.score, e.score, 1e-12, std::string(c.name) + ": score");
        expectNear(c.elo, e.elo, 1e-3, std::string(c.name) + ": elo");
        expectNear(c.lo, e.lo, 1e-3, std::string(c.name) + ": lo");
        expectNear(c.hi, e.hi, 1e-3, std::string(c.name) + ": hi");
        expectNear(c.los, e.los, 1e-6, std::string(c.name) + ": los");
    }
}

TEST(RefereeStatsElo, SwappingThePlayersMirrorsTheEstimate) {
    const EloEstimate e = eloFromPentanomial(penta({2, 5, 10, 8, 5}));
    const EloEstimate m = eloFromPentanomial(penta({5, 8, 10, 5, 2}));
    EXPECT_NEAR(m.score, 1 - e.score, 1e-12);
    EXPECT_NEAR(m.elo, -e.elo, 1e-9);
    EXPECT_NEAR(m.lo, -e.hi, 1e-9);
    EXPECT_NEAR(m.hi, -e.lo, 1e-9);
    EXPECT_NEAR(m.los, 1 - e.los, 1e-12);
}

TEST(RefereeStatsSprt, HandComputedCases) {
    struct Case {
        const char* name;
        Pentanomial p;
        SprtParams params;
        double llr;
        SprtVerdict verdict;
    };
    // LLR = N·(s1 − s0)(2μ − s0 − s1)/(2σ²) over the counts with empty classes as 0.001.
    // With elo0 = 0, elo1 = 5: s0 = 0.5, s1 = 0.50719508.
    // One pair won twice: counts .001 .001 .001 .001 1, N = 1.004,
    //   μ = (0.00025 + 0.0005 + 0.00075 + 1) / 1.004 = 0.99750996,
    //   σ² = Σ w_i (x_i − μ)² / N = 0.00186133,
    //   LLR = 1.004 · 0.00719508 · 0.98782484 / (2 · 0.00186133) = 1.91689.
    // Twenty pairs split evenly: μ = 0.5, σ² = 0.001·(2·0.25 + 2·0.0625) / 20.004 = 3.12438e-5,
    //   LLR = 20.004 · 0.00719508 · (−0.00719508) / (2 · 3.12438e-5) = −16.5728.
    const SprtParams even{0, 5, 0.05, 0.05};
    const SprtParams evenFrom5{0, 5, 0.05, 0.05, 5};
    const SprtParams symmetric{-3, 3, 0.05, 0.05};
    const std::vector<Case> cases = {
        {"empty match", penta({0, 0, 0, 0, 0}), even, 0.0, SprtVerdict::Continue},
        {"one pair won twice", penta({0, 0, 0, 0, 1}), even, 1.916885, SprtVerdict::Continue},
        // Beyond a bound, but too few pairs to trust their spread (20 by default).
        {"two pairs won twice", penta({0, 0, 0, 0, 2}), even, 7.643530, SprtVerdict::Continue},
        {"ten pairs lost twice", penta({10, 0, 0, 0, 0}), even, -193.372447, SprtVerdict::Continue},
        {"four pairs lost twice, five needed", penta({4, 0, 0, 0, 0}), evenFrom5, -30.969138, SprtVerdict::Continue},
        {"five pairs won twice, five needed", penta({0, 0, 0, 0, 5}), evenFrom5, 47.682066, SprtVerdict::AcceptH1},
        {"five pairs lost twice, five needed", penta({5, 0, 0, 0, 0}), evenFrom5, -48.373888, SprtVerdict::AcceptH0},
        {"one pair with a win and a draw", penta({0, 0, 0, 1, 0}), even, 1.899759, SprtVerdict::Continue},
        {"one pair split evenly", penta({0, 0, 1, 0, 0}), even, -0.041747, SprtVerdict::Continue},
        {"all drawn", penta({0, 0, 20, 0, 0}), even, -16.572771, SprtVerdict::AcceptH0},
        {"mixed, undecided", penta({2, 5, 10, 8, 5}), even, 0.193158, SprtVerdict::Continue},
        {"lopsided accepts H1", penta({0, 1, 3, 10, 36}), even, 4.855371, SprtVerdict::AcceptH1},
        {"long even match accepts H0", penta({20, 80, 1800, 80, 20}), even, -5.176920, SprtVerdict::AcceptH0},
        {"even, not yet decided", penta({100, 300, 1200, 300, 100}), even, -1.183296, SprtVerdict::Continue},
        {"hypotheses either side of an even result", penta({3, 6, 12, 6, 3}), symmetric, 0.0, SprtVerdict::Continue},
        {"wider hypotheses, same pairs", penta({100, 300, 1200, 300, 100}), SprtParams{0, 10, 0.05, 0.05},
         -4.731224, SprtVerdict::AcceptH0},
    };
    for (const Case& c : cases) {
        const SprtState s = sprt(c.p, c.params);
        EXPECT_NEAR(c.llr, s.llr, 1e-5) << c.name;
        EXPECT_EQ(c.verdict, s.verdict) << c.name << ": LLR " << s.llr;
        EXPECT_NEAR(-2.944439, s.lower, 1e-6) << c.name;
        EXPECT_NEAR(2.944439, s.upper, 1e-6) << c.name;
    }
    // Unequal error rates move the bounds apart: ln(0.1/0.99) and ln(0.9/0.01).
    const SprtState s = sprt(penta({0, 1, 3, 10, 36}), SprtParams{0, 5, 0.01, 0.1});
    EXPECT_NEAR(-2.292535, s.lower, 1e-6);
    EXPECT_NEAR(4.499810, s.upper, 1e-6);
    EXPECT_EQ(SprtVerdict::AcceptH1, s.verdict);
}

TEST(RefereeStatsSprt, SwappingThePlayersAndTheHypothesesNegatesTheLlr) {
    const SprtState s = sprt(penta({2, 5, 10, 8, 5}), SprtParams{-2, 7, 0.05, 0.05});
    const SprtState m = sprt(penta({5, 8, 10, 5, 2}), SprtParams{-7, 2, 0.05, 0.05});
    EXPECT_NEAR(s.llr, -m.llr, 1e-9);
}

TEST(RefereeStatsSprt, OptionText) {
    struct Good {
        const char* text;
        SprtParams want;
    };
    const std::vector<Good> good = {
        {"elo0=0 elo1=5", {0, 5, 0.05, 0.05}},
        {"elo0=-1.5,elo1=3.5", {-1.5, 3.5, 0.05, 0.05}},
        {"elo1=10, elo0=2 , alpha=0.01 beta=0.1", {2, 10, 0.01, 0.1}},
        {"  elo0=0\telo1=5  ", {0, 5, 0.05, 0.05}},
        {"elo0=0 elo1=5 minpairs=5", {0, 5, 0.05, 0.05, 5}},
    };
    for (const Good& g : good) {
        SprtParams p{};
        std::string error;
        ASSERT_TRUE(parseSprt(g.text, &p, &error)) << g.text << ": " << error;
        EXPECT_EQ(g.want.elo0, p.elo0) << g.text;
        EXPECT_EQ(g.want.elo1, p.elo1) << g.text;
        EXPECT_EQ(g.want.alpha, p.alpha) << g.text;
        EXPECT_EQ(g.want.beta, p.beta) << g.text;
        EXPECT_EQ(g.want.minPairs, p.minPairs) << g.text;
    }
    const std::vector<const char*> bad = {
        "",                              // nothing
        "elo0=0",                        // elo1 missing
        "elo1=5",                        // elo0 missing
        "elo0=5 elo1=0",                 // hypotheses the wrong way round
        "elo0=5 elo1=5",                 // nothing to tell apart
        "elo0=0 elo1=5 alpha=0",         // bounds at infinity
        "elo0=0 elo1=5 beta=1",          //
        "elo0=0 elo1=5 alpha=0.6 beta=0.5",  // bounds crossed
        "elo0=0 elo1=5 gamma=0.1",       // unknown key
        "elo0=0 elo1=5 elo1=6",          // given twice
        "elo0=0 elo1=5x",                // trailing junk
        "elo0= elo1=5",                  // empty value
        "elo0 0 elo1 5",                 // no '='
        "elo0=nan elo1=5",               // not a number to test against
        "elo0=0 elo1=1e400",             // overflows
        "elo0=0 elo1=5000",              // a score of 1 in a double
        "elo0=0 elo1=5 minpairs=0",      // a verdict before any pair
        "elo0=0 elo1=5 minpairs=2.5",    // not a count
    };
    for (const char* text : bad) {
        SprtParams p{1, 2, 0.3, 0.4};
        std::string error;
        EXPECT_FALSE(parseSprt(text, &p, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(error.find('\n'), std::string::npos) << text;
        EXPECT_EQ(1.0, p.elo0) << text << ": left untouched";
        EXPECT_EQ(0.4, p.beta) << text << ": left untouched";
    }
}

TEST(RefereeStatsFormat, ProgressLineStatistics) {
    const SprtParams params{0, 5, 0.05, 0.05};
    const SprtState decided{3.0123, -2.944439, 2.944439, SprtVerdict::AcceptH1};
    struct Case {
        EloEstimate e;
        const SprtState* sprt;
        const SprtParams* params;
        const char* want;
    };
    const std::vector<Case> cases = {
        {{0.575, 52.5116, -18.1389, 127.8243, 0.927063}, nullptr, nullptr, "Elo +52.5 +/- 73.0 (95%), LOS 92.7%"},
        {{0.4, -70.44, -120.0, -20.0, 0.01}, &decided, nullptr,
         "Elo -70.4 +/- 50.0 (95%), LOS 1.0%, LLR 3.01 [-2.94, 2.94]"},
        {{0.4, -70.44, -120.0, -20.0, 0.01}, &decided, &params,
         "Elo -70.4 +/- 50.0 (95%), LOS 1.0%, LLR 3.01 [-2.94, 2.94] (elo0=0, elo1=5)"},
        {{1.0, kInf, -kInf, kInf, 1.0}, nullptr, nullptr, "Elo +inf +/- inf (95%), LOS 100.0%"},
        {{0.0, -kInf, -kInf, kInf, 0.0}, nullptr, nullptr, "Elo -inf +/- inf (95%), LOS 0.0%"},
        {{0.5, -0.0, -kInf, kInf, 0.5}, nullptr, nullptr, "Elo +0.0 +/- inf (95%), LOS 50.0%"},
        {{0.9, 381.7, 300.0, kInf, 1.0}, nullptr, nullptr, "Elo +381.7 +/- inf (95%), LOS 100.0%"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, formatStats(c.e, c.sprt, c.params));

    EXPECT_EQ("H0 accepted", verdictText(SprtVerdict::AcceptH0));
    EXPECT_EQ("H1 accepted", verdictText(SprtVerdict::AcceptH1));
    EXPECT_EQ("continue", verdictText(SprtVerdict::Continue));
}
