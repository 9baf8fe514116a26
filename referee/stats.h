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
// with a score bound at or beyond 0 or 1 mapped to ∓∞. When σ² = 0 (every pair ended
// alike: all won, all lost, all drawn, or one pair only) the spread cannot be measured and
// the interval is (−∞, +∞).
//
// LOS. Likelihood that player 1 is the stronger: Φ((μ − 1/2) / se), Φ the standard normal
// distribution function; with se = 0 it is 1, 0 or 1/2 as μ is above, below or at 1/2.
//
// SPRT. A generalised sequential probability ratio test on the pair results, in the form
// engine-testing frameworks use. Each hypothesis Elo value e_k (k = 0, 1) becomes a score
// s_k = 1 / (1 + 10^(−e_k/400)). With the pair scores approximately normal, the
// log-likelihood ratio of "mean score s1" against "mean score s0", the variance taken from
// the data, is
//   LLR = N · ((μ − s0)² − (μ − s1)²) / (2σ²) = N · (s1 − s0)(2μ − s0 − s1) / (2σ²)
// where N, μ and σ² are computed as above after counting each empty class as 0.001 pairs,
// so that σ² > 0 from the first pair on (one pair won gives a large but finite LLR); with
// no pairs at all LLR = 0. The test continues while
//   ln(β / (1 − α)) < LLR < ln((1 − β) / α)
// and accepts H1 (player 1 is elo1 stronger) at or above the upper bound, H0 (elo0) at or
// below the lower one. Pairs that always split evenly have a small σ², so an even match of
// such pairs reaches H0 quickly: the pair results agree that the players are alike.
// No verdict is given before minPairs pairs (20 unless set; the LLR is still reported):
// the first pairs often miss the rarer classes, σ² is then underestimated and the LLR too
// large. Simulated with bench_sprt (20000 runs each, elo0 = 0, elo1 = 5, α = β = 0.05),
// the share of runs accepting the wrong hypothesis, even match / +5 Elo match:
//   pair classes        from pair 1    from 5        from 10       from 15       from 20
//   .2 .05 .5 .05 .2    8.6% / 8.6%    5.0% / 5.0%   5.0% / 5.0%   5.0% / 4.9%   5.0% / 4.9%
//   .05 .1 .7 .1 .05    5.7% / 10.4%   4.4% / 8.6%   4.5% / 7.5%   4.6% / 5.3%   4.6% / 4.9%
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
    double elo, lo, hi;  // logistic Elo and its 95% interval; +-infinity where unbounded
    double los;          // likelihood of superiority, 0..1
};

// No pairs: score 0.5, elo 0, lo -inf, hi +inf, los 0.5.
EloEstimate eloFromPentanomial(const Pentanomial& p);

struct SprtParams {
    double elo0 = 0, elo1 = 5, alpha = 0.05, beta = 0.05;
    int64_t minPairs = 20;  // no verdict before this many pairs
};

// Parses "elo0=E0 elo1=E1 [alpha=A] [beta=B]" (also with commas); false with *error otherwise.
// Needs elo0 < elo1, both within +-1000, and 0 < alpha, beta with alpha + beta < 1. Also
// takes "minpairs=K" (a whole number from 1), for matches known to be lopsided.
bool parseSprt(const std::string& text, SprtParams* out, std::string* error);

enum class SprtVerdict { Continue, AcceptH0, AcceptH1 };


struct SprtState {
    double llr, lower, upper;
    SprtVerdict verdict;
};

// The test's state after the given pairs, for params as parseSprt accepts them.
SprtState sprt(const Pentanomial& p, const SprtParams& params);

// "H0 accepted", "H1 accepted" or "continue".
std::string verdictText(SprtVerdict v);

// The statistics part of a progress line, e.g.
//   "Elo +35.2 +/- 41.0 (95%), LOS 95.4%"
//   "Elo +35.2 +/- 41.0 (95%), LOS 95.4%, LLR 1.23 [-2.94, 2.94] (elo0=0, elo1=5)"
// The +/- figure is half the interval's width in Elo; an unbounded interval prints
// "+/- inf" and an infinite Elo "+inf" or "-inf". The LLR part appears when sprtOrNull is
// given, the hypotheses when params is given too.
std::string formatStats(const EloEstimate& e, const SprtState* sprtOrNull, const SprtParams* params);

}  // namespace Pebbleton::Referee
