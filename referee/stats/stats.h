// Match statistics on pairs of games (the same start and the same execution errors, colours
// swapped): pentanomial counts, the Elo difference with its 95% interval, the likelihood of
// superiority, and a sequential probability ratio test that stops a match once it has
// decided between two Elo hypotheses. Pure functions: no I/O, no clocks.
//
// Scores. A pair's result x is player 1's points in the pair divided by two, so
// x ∈ {0, 1/4, 1/2, 3/4, 1} (pentanomial index i gives x_i = i/4). With N finished pairs
// and n_i pairs in class i, the observed frequencies are p̂_i = n_i / N and
//   mean score per game   μ  = Σ p̂_i x_i
//   variance of a pair    σ² = Σ p̂_i (x_i − μ)²
//   standard error of μ   se = sqrt(σ² / N)
// Counting pairs, not games, keeps the colour advantage out of the variance: a pair where
// each side won with the hammer is a draw of the pair, not two decisive games.
//
// Elo. Logistic: E(s) = −400 · log10(1/s − 1), so E(0) = −∞ and E(1) = +∞.
//   elo = E(μ),  lo = E(μ − 1.959964 · se),  hi = E(μ + 1.959964 · se)
// with a score bound at or beyond 0 or 1 mapped to ∓∞ (the interval is then unbounded on
// that side). When σ² = 0 (every pair ended alike: all won, all lost, all split, or one
// pair only) the spread cannot be measured and the interval is undefined: its bounds are
// NaN and it prints "n/a". An Elo of ±∞ (every pair won or every pair lost) keeps its sign.
//
// LOS. Likelihood that player 1 is the stronger: Φ((μ − 1/2) / se), Φ the standard normal
// distribution function. Like the interval it needs a measured spread: with σ² = 0 it is
// undefined (reported as NaN, printed "n/a"), not 100%.
//
// SPRT. A generalised sequential probability ratio test on the pair results, in the exact
// pentanomial form engine-testing frameworks use. Each hypothesis Elo value e_k (k = 0, 1)
// becomes a score s_k = 1 / (1 + 10^(−e_k/400)). For each hypothesis the test takes the
// distribution over the five classes that makes the observed pairs most likely among all
// distributions whose mean score is s_k (the maximum-likelihood distribution under the
// constraint; a Lagrange multiplier λ_k holds the mean):
//   p_i(s) = p̂_i / (1 + λ (x_i − s)),  λ the root of  Σ p̂_i (x_i − s) / (1 + λ (x_i − s)) = 0
// on −1/(1 − s) < λ < 1/s, where every 1 + λ (x_i − s) is positive. The sum falls strictly
// from +∞ to −∞ on that interval, so the root is unique; Newton steps kept inside a
// shrinking bracket (bisecting it where a step would leave it) find it. At the root
// Σ p_i = 1 and Σ p_i x_i = s. The log-likelihood ratio of the pairs is then
//   LLR = Σ n_i ln(p_i(s1) / p_i(s0)) = Σ n_i [ln(1 + λ0 (x_i − s0)) − ln(1 + λ1 (x_i − s1))].
// Empty classes. The maximum exists only when the classes seen lie on both sides of s:
// after pairs that all split evenly (every x_i = 1/2) no distribution on the classes seen
// has the mean s1 > 1/2, so its likelihood would be 0 and the LLR −∞ after one pair. As the
// frameworks do, a class with no pair counts as 0.001 pairs (in n_i, N and p̂_i): enough
// for the hypotheses to put weight there at a price, a thousandth of a pair of evidence,
// and gone as soon as the class has a pair. With no pairs at all LLR = 0.
// The test continues while
//   ln(β / (1 − α)) < LLR < ln((1 − β) / α)
// and accepts H1 (player 1 is elo1 stronger) at or above the upper bound, H0 (elo0) at or
// below the lower one. An even run of split pairs accepts H0 only slowly (200 of them:
// LLR −2.89 with elo0 = 0, elo1 = 5), and pairs all won move the LLR by a bounded step
// each (about +0.014 a pair with elo0 = 0, elo1 = 5): each hypothesis must invent the
// losses its mean needs, and the two differ little.
// No verdict is given before minPairs pairs (1 unless set, so none is held back; the LLR
// is still reported). Simulated with bench_sprt (5000 runs a case, elo0 = 0,
// α = β = 0.05, the test checked after every pair), the share of runs accepting the wrong
// hypothesis and the mean pairs played, even match / match at elo1:
//   pair classes 0-½-1-1½-2   elo1   wrong           pairs
//   .2 .05 .5 .05 .2          5      4.9% / 5.5%     11003 / 11075
//   .05 .1 .7 .1 .05          5      4.7% / 4.4%     3873 / 3913
//   .075 0 .85 0 .075         5      4.6% / 4.9%     3885 / 3875
//   .015 0 .97 0 .015         5      5.7% / 5.5%     858 / 753
//   .075 0 .85 0 .075         50     3.8% / 5.1%     49 / 37
//   .3 .05 .3 .05 .3          200    4.1% / 4.1%     13 / 12
// Holding verdicts back until 5, 10 or 20 pairs changes none of the rows at elo1 = 5 or
// 50 (the exact LLR cannot reach a bound in so few pairs there) and only makes the test
// of hypotheses 200 Elo apart more conservative (1.7% / 1.3% from 20 pairs), so minPairs
// defaults to 1. (The approximate LLR used before needed 20: its spread, estimated from
// the first pairs, overstated the evidence.)
#pragma once
#include <cstdint>
#include <string>

namespace Pebbleton::Referee {

// Pair results from player 1's point of view: index = points player 1 took in the pair
// counted in half-points (0 = lost both, 1 = one loss and a draw, 2 = one win one loss
// or two draws, 3 = a win and a draw, 4 = won both).
struct Pentanomial {
    int64_t n[5] = {};
    int64_t pairs() const;
};

// Counts one pair; pointsOfPlayer1 is 0, 0.5, 1, 1.5 or 2 (throws std::invalid_argument
// on anything else, which is a caller's fault rather than a result).
void addPair(Pentanomial* p, double pointsOfPlayer1);

struct EloEstimate {
    double score;        // mean score per game of player 1, 0..1
    double elo;          // logistic Elo; +-infinity for a score of 1 or 0
    double lo, hi;       // its 95% interval; +-infinity where unbounded, NaN where undefined
    double los;          // likelihood of superiority, 0..1; NaN where undefined
};

// No pairs: score 0.5, elo 0, the interval and LOS undefined (NaN).
EloEstimate eloFromPentanomial(const Pentanomial& p);

struct SprtParams {
    double elo0 = 0, elo1 = 5, alpha = 0.05, beta = 0.05;
    int64_t minPairs = 1;  // no verdict before this many pairs
};

// Parses "elo0=E0 elo1=E1 [alpha=A] [beta=B]" (also with commas); false with *error otherwise.
// Needs elo0 < elo1, both within +-1000, and 0 < alpha, beta with alpha + beta < 1. Also
// takes "minpairs=K" (a whole number from 1), for matches known to be lopsided.
bool parseSprt(const std::string& text, SprtParams* out, std::string* error);

// True for a word "key=value" whose key parseSprt knows (elo0, elo1, alpha, beta, minpairs).
bool isSprtSetting(const std::string& word);

enum class SprtVerdict { Continue, AcceptH0, AcceptH1 };

struct SprtState {
    double llr, lower, upper;
    SprtVerdict verdict;
};

// The test's state after the given pairs, for params as parseSprt accepts them.
SprtState sprt(const Pentanomial& p, const SprtParams& params);

// The maximum-likelihood distribution over the five classes with mean score s (0 < s < 1)
// for class weights w (pairs per class, any scale, every one above 0): p_i as above.
void likeliestWithMean(const double w[5], double s, double p[5]);

// One simulated run of the test: pairs drawn from the class probabilities pdf (any scale)
// until the test decides or maxPairs pairs; returns the pairs played. rng is a
// SplitMix64 state, advanced by one draw a pair.
Pentanomial simulateSprt(const double pdf[5], const SprtParams& params, int64_t maxPairs, uint64_t* rng);

// The Elo difference corrected for the stopping rule: a median-unbiased estimate. A match
// stopped by the test is stopped where the luck ran one way (the test stops on a high
// score sooner than on a low one), so the score at the stop overstates the difference
// whose test ended at H1 and understates it at H0. For a true Elo e the same test (params,
// at most maxPairs pairs) is simulated `runs` times on the classes of the observed pairs
// moved to mean score s(e) (likeliestWithMean, empty classes counted as 0.001 pairs as in
// the test); F(e) is the share of those runs whose score at the stop exceeds the observed
// score, ties counted half. The estimate is the e with F(e) = 1/2: the true value at which
// the observed score is the median score at the stop. Found by bisection on -800..800 Elo
// to 0.05 Elo (-inf or +inf beyond), every e drawing the same random numbers from seed.
// NaN with no pairs. Costs runs × (about 15 + 2) simulated matches.
double medianUnbiasedElo(const Pentanomial& observed, const SprtParams& params, int64_t maxPairs, int runs,
                         uint64_t seed);

// "H0 accepted", "H1 accepted" or "continue".
std::string verdictText(SprtVerdict v);

// The statistics part of a progress line, e.g.
//   "Elo +35.2 +/- 41.0 (95%), LOS 95.4%"
//   "Elo +35.2 +/- 41.0 (95%), LOS 95.4%, LLR 1.23 [-2.94, 2.94] (elo0=0, elo1=5)"
// The +/- figure is half the interval's width in Elo; an unbounded interval prints
// "+/- inf", an undefined one "+/- n/a", an undefined LOS "LOS n/a", and an infinite Elo
// "+inf" or "-inf". The LLR part appears when sprtOrNull is
// given, the hypotheses when params is given too.
std::string formatStats(const EloEstimate& e, const SprtState* sprtOrNull, const SprtParams* params);

}  // namespace Pebbleton::Referee
