// Match statistics on paired games: pentanomial counts, Elo with its interval, LOS and
// a generalised SPRT.
#pragma once
#include <cstdint>
#include <string>

namespace Pebbleton::Referee {
// Pair results from player 1's point of view: index = points player 1 took in the pair
// counted in half-points (0 = lost both, 1 = one loss and a draw, 2 = one win one loss
// or two draws, 3 = a win and a draw, 4 = won both).
struct Pentanomial { int64_t n[5] = {}; int64_t pairs() const; };
void addPair(Pentanomial* p, double pointsOfPlayer1);   // 0, 0.5, 1, 1.5 or 2
struct EloEstimate {
    double score;       // mean score per game of player 1, 0..1
    double elo, lo, hi; // logistic Elo and its 95% interval; +-infinity where unbounded
    double los;         // likelihood of superiority, 0..1
};
EloEstimate eloFromPentanomial(const Pentanomial& p);    // no pairs: score 0.5, elo 0, lo -inf, hi +inf, los 0.5
struct SprtParams { double elo0 = 0, elo1 = 5, alpha = 0.05, beta = 0.05; };
// Parses "elo0=E0 elo1=E1 [alpha=A] [beta=B]" (also with commas); false with *error otherwise.
bool parseSprt(const std::string& text, SprtParams* out, std::string* error);
enum class SprtVerdict { Continue, AcceptH0, AcceptH1 };
struct SprtState { double llr, lower, upper; SprtVerdict verdict; };
SprtState sprt(const Pentanomial& p, const SprtParams& params);
// "Elo +35.2 +/- 41.0 (95%), LOS 95.4%, LLR 1.23 [-2.94, 2.94]"
std::string formatStats(const EloEstimate& e, const SprtState* sprtOrNull, const SprtParams* paramsOrNull);
}  // namespace Pebbleton::Referee
