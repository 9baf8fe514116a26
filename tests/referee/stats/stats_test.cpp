// Match statistics against hand-computed pentanomial cases: the Elo estimate and its
// interval, the likelihood of superiority, the sequential test, its option text and the
// progress line; which games the totals count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "referee/stats/report.h"
#include "referee/stats/stats.h"

using namespace Pebbleton::Referee;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

Pentanomial penta(std::initializer_list<int64_t> counts) {
    Pentanomial p;
    int i = 0;
    for (int64_t c : counts) p.n[i++] = c;
    return p;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Infinities must match exactly, NaN (undefined) must be NaN; finite values to within tol.
void expectNear(double expected, double actual, double tol, const std::string& what) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    else if (std::isinf(expected))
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
    // Every pair alike (or none): σ² = 0, no interval and no LOS (NaN), whatever μ is.
    const std::vector<Case> cases = {
        {"empty match", penta({0, 0, 0, 0, 0}), 0.5, 0.0, kNaN, kNaN, kNaN},
        {"one pair won twice", penta({0, 0, 0, 0, 1}), 1.0, kInf, kNaN, kNaN, kNaN},
        {"one pair split evenly", penta({0, 0, 1, 0, 0}), 0.5, 0.0, kNaN, kNaN, kNaN},
        {"one pair with a win and a draw", penta({0, 0, 0, 1, 0}), 0.75, 190.8485, kNaN, kNaN, kNaN},
        {"all won", penta({0, 0, 0, 0, 10}), 1.0, kInf, kNaN, kNaN, kNaN},
        {"all lost", penta({10, 0, 0, 0, 0}), 0.0, -kInf, kNaN, kNaN, kNaN},
        {"all split", penta({0, 0, 10, 0, 0}), 0.5, 0.0, kNaN, kNaN, kNaN},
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
    // LLR = Σ n_i [ln(1 + λ0 (x_i − s0)) − ln(1 + λ1 (x_i − s1))] over the counts with each
    // empty class as 0.001 pairs, λ_k solving Σ n_i (x_i − s_k) / (1 + λ_k (x_i − s_k)) = 0.
    // Values from an independent 50-digit calculation (root by a secant solver, not by
    // bisection). With elo0 = 0, elo1 = 5: s0 = 1/2, s1 = 0.50719508.
    // All split, 200 pairs (counts .001 .001 200 .001 .001): symmetric about 1/2, so λ0 = 0
    //   and p0 = p̂; λ1 = −2.0284954 makes 1 + λ1 (x_i − s1) = 2.028843, 1.521719, 1.014595,
    //   0.507471, 0.000347, and LLR = −Σ n_i ln(1 + λ1 (x_i − s1))
    //   = −200 · ln 1.014595 − 0.001 · (ln 2.028843 + ln 1.521719 + ln 0.507471 + ln 0.000347)
    //   = −2.897941 + 0.007516 = −2.890425: 200 split pairs do not yet accept H0 (bound
    //   −2.944); 204 do (−2.948384), and 205 (−2.962874).
    // All won, 20 pairs: λ0 = 1.9998000 and λ1 = 1.9714279 give class 4 the weight
    //   p0 = 0.499925 and p1 = 0.507119, so LLR = 20 · ln(p1/p0) + (the empty classes)
    //   = 0.285752 + 0.000028 = 0.285781. Each hypothesis puts the weight its mean needs on
    //   the losses never seen; the two differ by about 0.014 a pair.
    const SprtParams even{0, 5, 0.05, 0.05};
    const SprtParams wide{0, 200, 0.05, 0.05};
    const SprtParams wideFrom5{0, 200, 0.05, 0.05, 5};
    const SprtParams wideFrom6{0, 200, 0.05, 0.05, 6};
    const SprtParams symmetric{-3, 3, 0.05, 0.05};
    const std::vector<Case> cases = {
        {"empty match", penta({0, 0, 0, 0, 0}), even, 0.0, SprtVerdict::Continue},
        {"one pair won twice", penta({0, 0, 0, 0, 1}), even, 0.014316, SprtVerdict::Continue},
        {"twenty pairs won twice", penta({0, 0, 0, 0, 20}), even, 0.285781, SprtVerdict::Continue},
        {"ten pairs lost twice", penta({10, 0, 0, 0, 0}), even, -0.144976, SprtVerdict::Continue},
        {"one pair with a win and a draw", penta({0, 0, 0, 1, 0}), even, 0.014301, SprtVerdict::Continue},
        {"one pair split evenly", penta({0, 0, 1, 0, 0}), even, -0.011282, SprtVerdict::Continue},
        {"twenty pairs split", penta({0, 0, 20, 0, 0}), even, -0.283681, SprtVerdict::Continue},
        {"200 pairs split", penta({0, 0, 200, 0, 0}), even, -2.890425, SprtVerdict::Continue},
        // Each split pair adds -0.014490: 203 still continue, 204 are the first to accept.
        {"203 pairs split", penta({0, 0, 203, 0, 0}), even, -2.933894, SprtVerdict::Continue},
        {"204 pairs split accept H0", penta({0, 0, 204, 0, 0}), even, -2.948384, SprtVerdict::AcceptH0},
        {"205 pairs split accept H0", penta({0, 0, 205, 0, 0}), even, -2.962874, SprtVerdict::AcceptH0},
        {"mixed, undecided", penta({2, 5, 10, 8, 5}), even, 0.180715, SprtVerdict::Continue},
        {"lopsided, five Elo apart", penta({0, 1, 3, 10, 36}), even, 0.714359, SprtVerdict::Continue},
        {"lopsided, 200 Elo apart, accepts H1", penta({0, 1, 3, 10, 36}), wide, 20.917446, SprtVerdict::AcceptH1},
        {"long even match accepts H0", penta({20, 80, 1800, 80, 20}), even, -5.007405, SprtVerdict::AcceptH0},
        {"even, not yet decided", penta({100, 300, 1200, 300, 100}), even, -1.181986, SprtVerdict::Continue},
        {"hypotheses either side of an even result", penta({3, 6, 12, 6, 3}), symmetric, 0.0, SprtVerdict::Continue},
        {"an even result near elo0", penta({3, 6, 12, 6, 3}), even, -0.010352, SprtVerdict::Continue},
        {"wider hypotheses, same pairs", penta({100, 300, 1200, 300, 100}), SprtParams{0, 10, 0.05, 0.05},
         -4.710465, SprtVerdict::AcceptH0},
        // Beyond a bound, but held back until minpairs pairs.
        {"four pairs lost twice", penta({4, 0, 0, 0, 0}), wideFrom5, -2.933441, SprtVerdict::Continue},
        {"five pairs lost twice, five needed", penta({5, 0, 0, 0, 0}), wideFrom5, -3.666356, SprtVerdict::AcceptH0},
        {"five pairs lost twice, six needed", penta({5, 0, 0, 0, 0}), wideFrom6, -3.666356, SprtVerdict::Continue},
        {"five pairs won twice", penta({0, 0, 0, 0, 5}), wideFrom5, 2.092407, SprtVerdict::Continue},
    };
    for (const Case& c : cases) {
        const SprtState s = sprt(c.p, c.params);
        EXPECT_NEAR(c.llr, s.llr, 1e-6) << c.name;
        EXPECT_EQ(c.verdict, s.verdict) << c.name << ": LLR " << s.llr;
        EXPECT_NEAR(-2.944439, s.lower, 1e-6) << c.name;
        EXPECT_NEAR(2.944439, s.upper, 1e-6) << c.name;
    }
    // Unequal error rates move the bounds apart: ln(0.1/0.99) and ln(0.9/0.01).
    const SprtState s = sprt(penta({0, 1, 3, 10, 36}), SprtParams{0, 200, 0.01, 0.1});
    EXPECT_NEAR(-2.292535, s.lower, 1e-6);
    EXPECT_NEAR(4.499810, s.upper, 1e-6);
    EXPECT_EQ(SprtVerdict::AcceptH1, s.verdict);
}

// The distribution each hypothesis is judged by: a distribution with the hypothesis'
// mean, and the likeliest such one: moving weight along any direction that keeps the sum
// and the mean (second differences of the classes) makes the pairs less likely.
TEST(RefereeStatsSprt, LikeliestDistributionHasTheMeanAndNoneIsLikelier) {
    struct Case {
        double w[5];
        double s;
    };
    const Case cases[] = {
        {{2, 5, 10, 8, 5}, 0.5},       {{2, 5, 10, 8, 5}, 0.507195},  {{0.001, 0.001, 200, 0.001, 0.001}, 0.507195},
        {{0.001, 0.001, 0.001, 0.001, 20}, 0.5}, {{46, 0.001, 152, 0.001, 52}, 0.528751}, {{1, 1, 1, 1, 1}, 0.1},
    };
    auto logLikelihood = [](const double w[5], const double p[5]) {
        double sum = 0;
        for (int i = 0; i < 5; ++i) sum += w[i] * std::log(p[i]);
        return sum;
    };
    for (const Case& c : cases) {
        double p[5];
        likeliestWithMean(c.w, c.s, p);
        double total = 0, mean = 0, smallest = 1;
        for (int i = 0; i < 5; ++i) {
            EXPECT_GT(p[i], 0.0);
            total += p[i];
            mean += p[i] * i / 4.0;
            smallest = std::min(smallest, p[i]);
        }
        EXPECT_NEAR(total, 1.0, 1e-12) << c.s;
        EXPECT_NEAR(mean, c.s, 1e-12) << c.s;
        const double best = logLikelihood(c.w, p);
        for (int k = 0; k < 3; ++k) {
            for (const double t : {-1e-3, 1e-3}) {
                double q[5];
                for (int i = 0; i < 5; ++i) q[i] = p[i];
                q[k] += t * smallest;
                q[k + 1] -= 2 * t * smallest;
                q[k + 2] += t * smallest;
                EXPECT_LT(logLikelihood(c.w, q), best) << "direction " << k << ", step " << t << ", s " << c.s;
            }
        }
    }
    // With s at the observed mean the observed frequencies themselves are the likeliest.
    const double w[5] = {3, 6, 12, 6, 3};
    double p[5];
    likeliestWithMean(w, 0.5, p);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(p[i], w[i] / 30.0, 1e-15);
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
        // Every pair alike: no spread, so no interval and no LOS; the Elo keeps its sign.
        {{1.0, kInf, kNaN, kNaN, kNaN}, nullptr, nullptr, "Elo +inf +/- n/a (95%), LOS n/a"},
        {{0.0, -kInf, kNaN, kNaN, kNaN}, nullptr, nullptr, "Elo -inf +/- n/a (95%), LOS n/a"},
        {{0.5, -0.0, kNaN, kNaN, kNaN}, nullptr, nullptr, "Elo +0.0 +/- n/a (95%), LOS n/a"},
        // No estimate (no pair finished yet).
        {{0.5, kNaN, kNaN, kNaN, kNaN}, nullptr, nullptr, "Elo n/a +/- n/a (95%), LOS n/a"},
        // A measured spread whose interval reaches a score of 1: unbounded, not undefined.
        {{0.9, 381.7, 300.0, kInf, 1.0}, nullptr, nullptr, "Elo +381.7 +/- inf (95%), LOS 100.0%"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, formatStats(c.e, c.sprt, c.params));

    EXPECT_EQ("H0 accepted", verdictText(SprtVerdict::AcceptH0));
    EXPECT_EQ("H1 accepted", verdictText(SprtVerdict::AcceptH1));
    EXPECT_EQ("continue", verdictText(SprtVerdict::Continue));
}

namespace {

// A game of a pair: player 1's result, and whether its play began (else a player never
// answered READYOK).
GameOutcome pairGame(int game, int p1Result, bool began) {
    GameOutcome g;
    g.game = game;
    g.pair = (game + 1) / 2;
    g.black = (game - 1) % 2;
    g.result[0] = p1Result;
    g.result[1] = p1Result == 0 ? 0 : -p1Result;
    if (began) g.shots[0] = g.shots[1] = 8;
    else g.forfeit[0] = "exited before READYOK", g.reason = Reason::NoReady;
    return g;
}

}  // namespace

// Games that ended before play began (players not started or not ready) are no evidence: a
// double forfeit is not a split pair, and a pair with such a game is not a pair.
TEST(RefereeTally, OnlyGamesWhosePlayBeganCount) {
    const std::string names[2] = {"a", "b"};
    MatchOptions o;
    const struct {
        const char* name;
        std::vector<GameOutcome> games;
        int64_t pairs;
        int uncounted, p1Wins, p1Losses;
    } cases[] = {
        {"double forfeits", {pairGame(1, -1, false), pairGame(2, -1, false)}, 0, 2, 0, 0},
        {"one game of the pair", {pairGame(1, 1, true), pairGame(2, -1, false)}, 0, 1, 1, 0},
        {"whole pairs", {pairGame(1, 1, true), pairGame(2, -1, true), pairGame(3, -1, false), pairGame(4, 1, false)}, 1, 2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MatchResult r = tally(c.games, names, o);
        EXPECT_EQ(r.pairs.pairs(), c.pairs);
        EXPECT_EQ(r.gamesUncounted, c.uncounted);
        EXPECT_EQ(r.gamesPlayed, static_cast<int>(c.games.size()));
        EXPECT_EQ(r.player[0].wins, c.p1Wins);
        EXPECT_EQ(r.player[0].losses, c.p1Losses);
        // The forfeits are listed all the same.
        EXPECT_EQ(r.player[0].forfeits.size(), static_cast<size_t>(c.uncounted));
        // Without a whole pair the progress line has no Elo, not an even one.
        EXPECT_EQ(statsText(r).rfind(c.pairs == 0 ? "Elo n/a" : "Elo ", 0), 0u) << statsText(r);
    }
}

namespace {

double eloOfPairs(const Pentanomial& p) { return eloFromPentanomial(p).elo; }

}  // namespace

// The Elo corrected for the stopping rule on simulated matches. A test of hypotheses far
// apart (elo0 = 0, elo1 = 200) decides in about a dozen pairs, so the estimate is cheap;
// matches at true +150, where the score at the stop runs high on the runs that hit H1
// early. A median-unbiased estimate lies above the true Elo in about half the runs, and
// lower than the score's Elo on the runs that accepted H1.
TEST(RefereeStatsStopCorrection, MedianUnbiasedOnSimulatedMatches) {
    const SprtParams params{0, 200, 0.05, 0.05, 1};
    const double truth = 150, mean = 1.0 / (1.0 + std::pow(10.0, -truth / 400.0));
    double pdf[5] = {0.3, 0.05, 0.3, 0.05, 0.3};
    pdf[0] -= mean - 0.5;
    pdf[4] += mean - 0.5;
    constexpr int kRuns = 40;
    int mlAbove = 0, correctedAbove = 0, h1 = 0;
    double mlH1 = 0, correctedH1 = 0;
    uint64_t rng = 11;
    for (int r = 0; r < kRuns; ++r) {
        const Pentanomial p = simulateSprt(pdf, params, 1000, &rng);
        const SprtVerdict v = sprt(p, params).verdict;
        ASSERT_NE(v, SprtVerdict::Continue);
        const double ml = eloOfPairs(p), corrected = medianUnbiasedElo(p, params, 1000, 100, 5);
        mlAbove += ml > truth;
        correctedAbove += corrected > truth;
        if (std::isinf(ml)) continue;  // every pair won: no finite score's Elo to compare
        if (v == SprtVerdict::AcceptH1) {
            ++h1;
            mlH1 += ml;
            correctedH1 += corrected;
        }
    }
    EXPECT_GE(correctedAbove, kRuns * 3 / 10);
    EXPECT_LE(correctedAbove, kRuns * 7 / 10);
    // Seeds 11 and 5: the score's Elo lies above the truth in 28 runs of 40, the corrected
    // one in 22; on the 35 runs that accepted H1 they average +224 and +201. (Conditioned
    // on accepting H1 even the corrected estimate runs high: it is unbiased over all runs.)
    EXPECT_GE(mlAbove, correctedAbove + 3) << "the score's Elo runs high here";
    ASSERT_GT(h1, 10);
    EXPECT_LT(correctedH1 / h1, mlH1 / h1 - 10);
}

// Where the test could not stop before the last pair (no verdict before it), the stopping
// rule adds nothing and the corrected estimate is the score's Elo, up to the simulation's
// noise; the same seed gives the same estimate; and a few edge cases.
TEST(RefereeStatsStopCorrection, FixedLengthMatchesAndEdges) {
    const SprtParams fixed{0, 30, 0.05, 0.05, 200};
    for (const Pentanomial& p : {penta({30, 0, 120, 0, 50}), penta({50, 5, 110, 5, 30}), penta({40, 0, 120, 0, 40})}) {
        const double ml = eloOfPairs(p);
        const double corrected = medianUnbiasedElo(p, fixed, 200, 200, 3);
        EXPECT_NEAR(corrected, ml, 4.0) << ml;
        EXPECT_EQ(corrected, medianUnbiasedElo(p, fixed, 200, 200, 3));
    }
    EXPECT_TRUE(std::isnan(medianUnbiasedElo(Pentanomial{}, fixed, 200, 100, 1)));
    // Every pair won: no score at any stop lies above it, so no true Elo makes it the
    // median (the estimate is +inf, as the score's Elo is); a single loss gives a finite one.
    const SprtParams wide{0, 200, 0.05, 0.05, 1};
    EXPECT_EQ(medianUnbiasedElo(penta({0, 0, 0, 0, 20}), wide, 1000, 100, 1), kInf);
    const double lost = medianUnbiasedElo(penta({1, 0, 0, 0, 20}), wide, 1000, 100, 1);
    EXPECT_GT(lost, 100);
    EXPECT_LT(lost, eloOfPairs(penta({1, 0, 0, 0, 20})));
}

// The report gives the corrected estimate once the test has decided, or the match has
// played every pair it was to play; not while a match was cut short without a verdict.
TEST(RefereeStatsStopCorrection, ReportLine) {
    MatchResult r;
    r.useSprt = true;
    r.sprtParams = SprtParams{0, 200, 0.05, 0.05, 1};
    r.pairs = penta({1, 0, 2, 0, 9});
    r.plannedPairs = 100;
    r.sprt = sprt(r.pairs, r.sprtParams);
    ASSERT_EQ(r.sprt.verdict, SprtVerdict::AcceptH1);
    EXPECT_EQ(stopCorrectionText(r).rfind("Elo corrected for the stop: +", 0), 0u) << stopCorrectionText(r);
    r.pairs = penta({1, 0, 2, 0, 1});
    r.sprt = sprt(r.pairs, r.sprtParams);
    ASSERT_EQ(r.sprt.verdict, SprtVerdict::Continue);
    EXPECT_EQ(stopCorrectionText(r), "");
    r.plannedPairs = 4;
    EXPECT_NE(stopCorrectionText(r), "");
    r.useSprt = false;
    EXPECT_EQ(stopCorrectionText(r), "");
}
