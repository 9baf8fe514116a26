// Playing a requested shot: the frame of the rigid-body board and the execution error,
// the model of the game that both sides of a match throw with (the board layer's).
// Judging the result is the referee's own (rules/judge.h).
#pragma once

#include "board/dsfmt.h"
#include "board/move.h"
#include "rules/game.h"
#include "sheet/geometry.h"

namespace Pebbleton::Referee {

// Sheet to board frame: origin at the tee, y growing towards the back of the house.
inline double boardX(float sheetX) { return static_cast<double>(sheetX) - 2.375; }
inline double boardY(float sheetY) { return static_cast<double>(Sheet::kTeeY) - static_cast<double>(sheetY); }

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
