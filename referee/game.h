// Game logic of the referee on plain positions: throwing one stone with the rigid-body
// board, the free guard zone, end scoring and the hammer. No processes, no clock.
#pragma once
#include <cstdint>

#include "referee/path.h"

namespace Pebbleton::Referee {

// The sixteen stones of an end in the sheet frame; stone i is the i-th thrown. A stone
// not yet thrown or out of play sits at (0, 0), exactly as the protocol sends it.
struct Position {
    float xy[16][2];
};

// A delivery in the sheet frame (vy < 0 towards the house), spin 0 or 1.
struct Shot {
    float vx;
    float vy;
    int spin;
};

inline bool sameStone(const Position& a, const Position& b, int i) {
    return a.xy[i][0] == b.xy[i][0] && a.xy[i][1] == b.xy[i][1];
}

// True when stone i lies inside the play area.
bool inPlay(const Position& p, int i);

// Throws stone `shot` (0-15) with velocity v from the throw point among the stones of
// `before` that are in play and runs the board until every stone rests. Stones that
// leave the play area end at (0, 0); stones that never moved keep their exact values.
// subSteps > 1 runs the board with that many sub-steps per 0.01 s step (a measuring
// reference; matches use 1). With path, also samples the moving stones' paths (the run
// is the same).
Position simulateShot(const Position& before, int shot, const Shot& v, int subSteps = 1, ShotPath* path = nullptr);

struct StoneOutcome {
    Position after;
    bool guardRuleBroken;  // the free guard zone voided the shot
};

// Stones 0-3 of an end may not remove an opponent's guard from play: if one does, the
// position before the shot is restored and the thrown stone is taken out.
StoneOutcome applyGuardRule(const Position& before, const Position& simulated, int shot);

// simulateShot followed by applyGuardRule; path as for simulateShot (the run before the
// rule is applied).
StoneOutcome playStone(const Position& before, int shot, const Shot& v, int subSteps = 1, ShotPath* path = nullptr);

// Score of a finished end for black (positive) or white (negative), given which colour
// threw first in the end (it owns the even-numbered stones).
int scoreEnd(const Position& p, int firstColour);

// Running state of one game between the two colours (0 black, 1 white).
struct GameScore {
    int32_t points[2];
    int32_t hammer;  // colour holding the hammer in the end to be played
};

inline GameScore newGameScore() { return GameScore{{0, 0}, 1}; }

// Colour that throws stone `shot` of an end in which `hammer` holds the last stone.
inline int colourToMove(int shot, int hammer) { return (shot & 1) ? hammer : 1 - hammer; }

// Adds an end's score (positive: black) and passes the hammer when its holder scored;
// a blank end or a steal leaves the hammer where it is.
void closeEnd(GameScore* g, int blackScore);

// Ends the game runs to, checked after end `finishedEnd` (from 0): regularEnds, or one
// extra end when the score is level after the last regular end. A tie after the extra
// end stands as a draw.
int endsToPlay(int finishedEnd, int regularEnds, const GameScore& g);

}  // namespace Pebbleton::Referee
