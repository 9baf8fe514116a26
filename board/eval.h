// Evaluation tables: the end-score distribution, winning percentages by ends to go and
// lead, the points-based opening reward, and the reward table of one search.
// Colours are board colours (0 throws first in the end, 1 holds the hammer); an end
// score s is from colour 0's side. The tables here are built once by initEvaluation()
// before any search thread starts; each search keeps its own reward table (EndReward),
// written before its workers run and only read while they do.
#pragma once
#include <limits>

namespace Pebbleton {

namespace Sorvek {
struct ThinkBoard;
}

extern double dScoreProb_EASY[17];          // [s + 8], s = -8 .. 8; normalised by initEvaluation
extern double dScoreProb[10][13][13];       // [ends to go][lead + 6][s + 6]
extern double dWinningPercentage[11][13];   // [ends to go][lead + 6]: side without the hammer wins
extern double dOpeningReward[2][17];        // [colour][s + 8]

// Builds every start-up table (idempotent: starts again from the raw distribution).
void initEvaluation();

// The tables of another end-score distribution than the fixed one, which a search that
// uses it keeps as its own: as dScoreProb_EASY, dScoreProb and dWinningPercentage.
struct EndScoreTables {
    double scoreProb[17];
    double scoreProbByLead[10][13][13];
    double winningPercentage[11][13];
};
// Builds *t from raw: 17 weights of the scores -8 ... 8 of the side without the hammer
// (normalised here). From the fixed distribution it gives the fixed tables to the bit.
void buildEndScoreTables(double const raw[17], EndScoreTables* t);
// The ends as the player's own self-play games scored them (counts, for --end-scores played).
extern const double kPlayedEndScores[17];

// Probability that colour c wins after an end scored s (colour 0's view), with d colour
// 0's new lead and e ends still to play.
double getEndWP(int c, int e, int s, int d);
inline double getOpeningEndReward(int c, int s) { return dOpeningReward[c][s + 8]; }

// The reward table of a search: what every end score s is worth to colour c from the
// position searched, standardised.
struct EndReward {
    double value[2][17] = {};  // [colour][s + 8]
    double at(int c, int s) const { return value[c][s + 8]; }
};

// Writes *reward for a search from board, from the end-score tables own (null: the
// fixed tables).
void setEndReward(Sorvek::ThinkBoard const& board, EndScoreTables const* own, EndReward* reward);

// A line y = intercept + slope · x.
struct WeightedLine {
    double slope = 0, intercept = 0;
};

// The weighted least-squares line through the n points (x[i], y[i]) with weights
// weight[i] (a flat line at the weighted mean of y when every x is the same; slope and
// intercept 0 when the weights sum to nothing).
WeightedLine weightedLine(double const* weight, double const* x, double const* y, int n);

// How a search's values read for the side to move on a board: a value v is the reward
// table's entry, (raw − offset) · factor with raw that side's reward before
// standardisation, so raw = v / factor + offset. raw is 256ths of a point with more than
// four ends to go, else 256 · (win probability) − 128.
struct RewardScale {
    bool points = false;
    double factor = 1, offset = 0;
    // The win probability as a line of raw: exact when raw is a win probability; in
    // points, the weighted least-squares line through the win table over the reward
    // table, each end score weighted by its probability.
    WeightedLine winProbability{1.0 / 256, 0.5};
};

// The scale of the reward table setEndReward writes for board from own (without writing it).
RewardScale rewardScale(Sorvek::ThinkBoard const& board, EndScoreTables const* own);

// A search value for people: the side to move's win probability (clamped to 0 .. 1) and,
// where the search counts points, the points it expects from the end (else NaN). Both
// NaN for a value that is not finite.
struct ReadableValue {
    double winProbability = std::numeric_limits<double>::quiet_NaN();
    double expectedPoints = std::numeric_limits<double>::quiet_NaN();
};
ReadableValue readableValue(RewardScale const& scale, double value);

// Stones colour c still throws, the one about to be thrown included: in this end, and
// in the whole game.
int getEndRemStones(Sorvek::ThinkBoard const& board, int c);
int getGameRemStones(Sorvek::ThinkBoard const& board, int c);

}  // namespace Pebbleton
