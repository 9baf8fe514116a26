// The rules the referee shares with the player's search board: the frame conversion,
// the guard test and the execution error. The referee calls the board layer for all of
// them so that both sides of a match judge a position the same way.
#pragma once

#include "board/dsfmt.h"
#include "board/move.h"
#include "referee/game.h"

namespace Pebbleton::Referee {

// Sheet to board frame: origin at the tee, y growing towards the back of the house.
inline double boardX(float sheetX) { return static_cast<double>(sheetX) - 2.375; }
inline double boardY(float sheetY) { return Sorvek::kTeeYSingle - static_cast<double>(sheetY); }

// True for a stone outside the house and wholly in front of the tee line.
bool isGuard(float sheetX, float sheetY);

// The delivery actually played: the requested one plus one execution error of the
// board's model with both normals multiplied by scale, added in the board frame where
// the model lives. Consumes four draws of g; scale 0 plays the request exactly and
// draws nothing (the model's zero error is a few 1e-7 m/s, not exactly zero).
Shot executeShot(const Shot& requested, double scale, DSFMT* g);

// The generator of the execution error of one stone: seeded from (seed, pair, end,
// stone) alone, so that both games of a pair, and any rerun of a game, see the same
// errors whatever was played before. end counts from 0 in the game, stone from 0 in the end.
DSFMT errorStream(uint32_t seed, int pair, int end, int stone);

}  // namespace Pebbleton::Referee
