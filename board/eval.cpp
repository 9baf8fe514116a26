#include "board/eval.h"

#include <algorithm>
#include <cmath>

#include "board/think_board.h"

namespace Pebbleton {

double dScoreProb_EASY[17];
double dScoreProb[10][13][13];
double dWinningPercentage[11][13];
double dOpeningReward[2][17];

namespace {

// End-score distribution for the side without the hammer, s = -8 .. 8, before
// normalisation (sums to 0.8548222).
constexpr double kRawScoreProb[17] = {1e-07, 1e-06, 1e-05, 0.0005, 0.009, 0.03, 0.18, 0.34, 0.12,
                                      0.12,  0.04,  0.012, 0.003,  0.0003, 1e-05, 1e-06, 1e-07};

// Colour 0's points-based value of an end score: s + 1 for s < 0, s - 1/3 otherwise.
constexpr double kOpeningReward[17] = {-7, -6, -5, -4, -3, -2, -1, 0, -0.33333, 0.66667, 1.66667,
                                       2.66667, 3.66667, 4.66667, 5.66667, 6.66667, 7.66667};

int clampLead(int d) { return std::clamp(d, -6, 6); }
// A board loaded from an inconsistent game state can say ends to go < 0 or > 10.
int clampEnds(int e) { return std::clamp(e, 0, 10); }

}  // namespace

// The first 300 games of the self-play run behind nets/eval-c4b404caf291.bin (1,000
// iterations a shot, 8 ends, seed 101): how often the side without the hammer scored
// -8 ... 8 in its 2,433 ends (scripts/train-eval's notes, end_scores_without_hammer).
const double kPlayedEndScores[17] = {0, 0, 3, 13, 52, 178, 629, 1073, 120, 286, 58, 14, 6, 1, 0, 0, 0};

void buildEndScoreTables(double const raw[17], EndScoreTables* t) {
    // Normalise; the summation order is fixed so the values are reproducible to the bit.
    double even = 0, odd = 0;
    for (int k = 0; k < 16; k += 2) {
        even += raw[k];
        odd += raw[k + 1];
    }
    const double sum = even + odd + raw[16];
    for (int k = 0; k < 17; ++k) t->scoreProb[k] = raw[k] / sum;

    // Scores beyond +-6 are dropped, so a row sums to slightly less than 1.
    for (auto& byLead : t->scoreProbByLead)
        for (auto& row : byLead)
            for (int k = 0; k < 13; ++k) row[k] = t->scoreProb[k + 2];

    // Game over: a tie is worth 0.2 to the side without the hammer, which would throw
    // first in an extra end.
    for (int d = -6; d <= 6; ++d) t->winningPercentage[0][d + 6] = d < 0 ? 0.0 : d == 0 ? 0.2 : 1.0;
    for (int e = 1; e <= 10; ++e) {
        const double* W = t->winningPercentage[e - 1];
        for (int d = -6; d <= 6; ++d) {
            const double* P = t->scoreProbByLead[e - 1][d + 6];
            double wp = 0;
            for (int s = -6; s <= 6; ++s) {
                // The hammer passes when its holder scores (s < 0): the roles swap.
                if (s < 0)
                    wp += P[s + 6] * (1 - W[clampLead(-(d + s)) + 6]);
                else
                    wp += P[s + 6] * W[clampLead(d + s) + 6];
            }
            t->winningPercentage[e][d + 6] = wp;
        }
    }
}

void initEvaluation() {
    EndScoreTables t;
    buildEndScoreTables(kRawScoreProb, &t);
    std::copy(t.scoreProb, t.scoreProb + 17, dScoreProb_EASY);
    std::copy(&t.scoreProbByLead[0][0][0], &t.scoreProbByLead[0][0][0] + 10 * 13 * 13, &dScoreProb[0][0][0]);
    std::copy(&t.winningPercentage[0][0], &t.winningPercentage[0][0] + 11 * 13, &dWinningPercentage[0][0]);
    for (int k = 0; k < 17; ++k) {
        dOpeningReward[0][k] = kOpeningReward[k];
        dOpeningReward[1][k] = -kOpeningReward[k];
    }
}

namespace {

// The tables a reward table reads: the fixed ones, or a search's own.
struct TablesRead {
    double const* scoreProb;
    double const (*winningPercentage)[13];
};

TablesRead tablesRead(EndScoreTables const* own) {
    if (own == nullptr) return TablesRead{dScoreProb_EASY, dWinningPercentage};
    return TablesRead{own->scoreProb, own->winningPercentage};
}

double endWP(double const (*W)[13], int c, int e, int s, int d) {
    e = clampEnds(e);
    if (s >= 0) {
        // Colour 0 stole or blanked and still throws first.
        const double w = W[e][clampLead(d) + 6];
        return c == 0 ? w : 1 - w;
    }
    // Colour 1 scored; colour 0 takes the hammer, so the table speaks for colour 1.
    const double w = W[e][clampLead(-d) + 6];
    return c == 0 ? 1 - w : w;
}

}  // namespace

double getEndWP(int c, int e, int s, int d) { return endWP(dWinningPercentage, c, e, s, d); }

namespace {

// Score grid in fixed point: kUnits to the point.
constexpr int kUnits = 256;
// A leader gains nothing from scoring more than a capped amount, by its lead of 1, 2, or
// 3 and more: colour 0 to move values every score above the cap as the cap (about 1.66,
// 0.80 and 0.01 points); colour 1 to move, before the end's last stone, counts every
// score of its own above 4, 3 or 2 points as that many.
constexpr int kLeaderCap[3] = {426, 205, 3};
constexpr int kHammerLeaderCap[3] = {4 * kUnits, 3 * kUnits, 2 * kUnits};

// The rows of a search's reward table before standardisation: colour 0's (R0) and
// colour 1's (R1) value of every end score s (index s + 8): 256ths of a point of the
// opening reward with more than four ends to go, 256 · (win probability) − 128 after
// that. Returns whether the rows are points.
bool rawEndRewards(Sorvek::ThinkBoard const& board, TablesRead const& tables, double R0[17], double R1[17]) {
    int g[17];
    for (int k = 0; k < 17; ++k) g[k] = kUnits * (k - 8);

    const int m = 1 - (board.turn & 1);
    // Every lookup below holds the lead to a few points: a board's larger (or garbled)
    // lead is read as kMaxLead, which changes no value and overflows nothing.
    const int score = std::clamp(board.score, -Sorvek::kMaxLead, Sorvek::kMaxLead);
    const int lead = m == 0 ? score : -score;
    if (lead > 0) {
        if (m == 0) {
            const int cap = kLeaderCap[std::min(lead, 3) - 1];
            const int from = (cap + kUnits - 1) / kUnits;
            for (int k = 0; k < 17; ++k)
                if (k - 8 >= from) g[k] = cap;
        } else if (board.turn != 0) {
            const int cap = kHammerLeaderCap[std::min(lead, 3) - 1];
            const int upTo = (-cap - (kUnits - 1)) / kUnits;
            for (int k = 0; k < 17; ++k)
                if (k - 8 <= upTo) g[k] = -cap;
        }
    }

    const bool early = board.endsLeft > 4;
    // After an extra end a tie stands as a draw (when the search says so): half a win.
    const bool tieIsDraw = board.endsLeft == 0 && board.tieIsDraw != 0;
    for (int k = 0; k < 17; ++k) {
        const int q = g[k] / kUnits;
        const int f = g[k] - kUnits * q;
        const int n = k <= 7 ? std::max(q - 1, -8) : std::min(q + 1, 8);
        if (early) {
            R0[k] = (kUnits - f) * getOpeningEndReward(0, q) + f * getOpeningEndReward(0, n);
            R1[k] = (kUnits - f) * getOpeningEndReward(1, q) + f * getOpeningEndReward(1, n);
        } else {
            auto wp = [&](int c, int x) {
                return tieIsDraw && score + x == 0 ? 0.5 : endWP(tables.winningPercentage, c, board.endsLeft, x, score + x);
            };
            R0[k] = (kUnits - f) * wp(0, q) - kUnits / 2 + f * wp(0, n);
            R1[k] = (kUnits - f) * wp(1, q) - kUnits / 2 + f * wp(1, n);
        }
    }
    return early;
}

// The mean of row 0 under the score distribution and the factor that brings its
// deviation to 0.5.
void standardisation(double const scoreProb[17], double const R0[17], double* mu, double* o) {
    double m = 0, sq = 0;
    for (int k = 0; k < 17; ++k) m += scoreProb[k] * R0[k];
    for (int k = 0; k < 17; ++k) sq += scoreProb[k] * R0[k] * R0[k];
    const double v = sq - m * m;
    *mu = m;
    *o = 0.5 / std::sqrt(std::max(v, 1e-06));
}

}  // namespace

void setEndReward(Sorvek::ThinkBoard const& board, EndScoreTables const* own, EndReward* reward) {
    const TablesRead tables = tablesRead(own);
    double R0[17], R1[17];
    rawEndRewards(board, tables, R0, R1);
    // Standardise row 0 to mean 0 and deviation 0.5 under the score distribution; row 1
    // is its negation because R1 = -R0.
    double mu = 0, o = 1;
    standardisation(tables.scoreProb, R0, &mu, &o);
    for (int k = 0; k < 17; ++k) {
        reward->value[0][k] = (R0[k] - mu) * o;
        reward->value[1][k] = (R1[k] + mu) * o;
    }
}

WeightedLine weightedLine(double const* weight, double const* x, double const* y, int n) {
    double sw = 0, mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        sw += weight[i];
        mx += weight[i] * x[i];
        my += weight[i] * y[i];
    }
    WeightedLine line;
    if (!(sw > 0)) return line;
    mx /= sw;
    my /= sw;
    double sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sxx += weight[i] * (x[i] - mx) * (x[i] - mx);
        sxy += weight[i] * (x[i] - mx) * (y[i] - my);
    }
    line.slope = sxx > 0 ? sxy / sxx : 0;
    line.intercept = my - line.slope * mx;
    return line;
}

RewardScale rewardScale(Sorvek::ThinkBoard const& board, EndScoreTables const* own) {
    const TablesRead tables = tablesRead(own);
    double R0[17], R1[17];
    const bool early = rawEndRewards(board, tables, R0, R1);
    double mu = 0, o = 1;
    standardisation(tables.scoreProb, R0, &mu, &o);
    const int c = 1 - (board.turn & 1);  // the side to move
    RewardScale s;
    s.points = early;
    s.factor = o;
    s.offset = c == 0 ? mu : -mu;
    if (!early) {
        // The reward is 256 · (win probability) − 128 already.
        s.winProbability = {1.0 / 256, 0.5};
        return s;
    }
    // Points: the line through the win table over the reward table, each end score
    // weighted by its probability.
    double wins[17];
    const int score = std::clamp(board.score, -Sorvek::kMaxLead, Sorvek::kMaxLead);
    for (int k = 0; k < 17; ++k) wins[k] = endWP(tables.winningPercentage, c, board.endsLeft, k - 8, score + k - 8);
    s.winProbability = weightedLine(tables.scoreProb, c == 0 ? R0 : R1, wins, 17);
    return s;
}

ReadableValue readableValue(RewardScale const& s, double value) {
    ReadableValue r;
    if (!std::isfinite(value)) return r;
    const double raw = value / s.factor + s.offset;
    r.winProbability = std::clamp(s.winProbability.intercept + s.winProbability.slope * raw, 0.0, 1.0);
    if (s.points) r.expectedPoints = raw / 256;
    return r;
}

int getEndRemStones(Sorvek::ThinkBoard const& board, int c) { return (board.turn + 1 + c) / 2; }

int getGameRemStones(Sorvek::ThinkBoard const& board, int c) {
    return getEndRemStones(board, c) + 8 * board.endsLeft;
}

}  // namespace Pebbleton
