// Evaluation tables: the end-score distribution, winning percentages by ends to go and
// lead, the points-based opening reward, and the reward table of the current search.
// Colours are board colours (0 throws first in the end, 1 holds the hammer); an end
// score s is from colour 0's side. All tables but dTmpEndReward are built once by
// initEvaluation() before any search thread starts; dTmpEndReward is rewritten before
// each search and only read while its workers run.
#pragma once

namespace Pebbleton {

namespace Sorvek {
struct ThinkBoard;
}

extern double dScoreProb_EASY[17];          // [s + 8], s = -8 .. 8; normalised by initEvaluation
extern double dScoreProb[10][13][13];       // [ends to go][lead + 6][s + 6]
extern double dWinningPercentage[11][13];   // [ends to go][lead + 6]: side without the hammer wins
extern double dOpeningReward[2][17];        // [colour][s + 8]
extern double dTmpEndReward[2][17];         // [colour][s + 8], standardised per search

// Builds every start-up table (idempotent: starts again from the raw distribution).
void initEvaluation();
// The same from another end-score distribution: 17 weights of the scores -8 ... 8 of the
// side without the hammer (normalised here). Like initEvaluation, only while no search runs.
void initEvaluationFrom(double const raw[17]);
// The ends as the player's own self-play games scored them (counts, for --end-scores played).
extern const double kPlayedEndScores[17];

// Probability that colour c wins after an end scored s (colour 0's view), with d colour
// 0's new lead and e ends still to play.
double getEndWP(int c, int e, int s, int d);
inline double getOpeningEndReward(int c, int s) { return dOpeningReward[c][s + 8]; }
inline double getTmpEndReward(int c, int s) { return dTmpEndReward[c][s + 8]; }

// Rewrites dTmpEndReward for a search from this position; the int is not used.
void setTmpEndReward(Sorvek::ThinkBoard const& board, int);

// Stones colour c still throws, the one about to be thrown included: in this end, and
// in the whole game.
int getEndRemStones(Sorvek::ThinkBoard const& board, int c);
int getGameRemStones(Sorvek::ThinkBoard const& board, int c);

}  // namespace Pebbleton
