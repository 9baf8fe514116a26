// Game logic of the referee on plain positions: throwing one stone with the rigid-body
// board, then judging it (rules/judge.h), and the running score and hammer of a game.
// No processes, no clock.
#pragma once
#include <cstdint>

#include "rules/judge.h"
#include "rules/path.h"

namespace Pebbleton::Referee {

// Throws stone `shot` (0-15) with velocity v from the throw point among the stones of
// `before` that are in play and runs the board until every stone rests. Stones that
// leave the play area end at (0, 0); stones that never moved keep their exact values.
// subSteps > 1 runs the board with that many sub-steps per 0.01 s step (a measuring
// reference; matches use 1). With path, also samples the moving stones' paths (the run
// is the same).
Position simulateShot(const Position& before, int shot, const Shot& v, int subSteps = 1, ShotPath* path = nullptr);

// simulateShot followed by applyGuardRule; path as for simulateShot (the run before the
// rule is applied).
StoneOutcome playStone(const Position& before, int shot, const Shot& v, int subSteps = 1, ShotPath* path = nullptr);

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
