// The referee's own scoring, guard test and execution error. They follow the player's
// board conventions exactly but work on a plain list of sheet positions, and they are
// kept together in this one file so that they can be swapped for the board layer's
// versions without touching the rest of the referee.
#pragma once
#include <cstdint>
#include <dSFMT.h>

#include "referee/game.h"

namespace Pebbleton::Referee {

// Board-frame limits as the player stores them (1.83 + 0.145 and a stone radius).
inline constexpr double kHouseReach = 1.975000038743019;
inline constexpr double kGuardLine = -0.14499999582767487;

// Sheet to board frame: origin at the tee, y growing towards the back of the house.
inline double boardX(float sheetX) { return static_cast<double>(sheetX) - 2.375; }
inline double boardY(float sheetY) { return static_cast<double>(4.88f) - static_cast<double>(sheetY); }

// True for a stone outside the house and wholly in front of the tee line.
bool isGuard(float sheetX, float sheetY);

// Distance-sorted house counts of the two sides of an end, as the nearest-stone rule
// needs them: r[c][0 .. n[c]-1] ascending, stones touching the house only.
struct HouseCount {
    int n[2];
    double r[2][8];
};

// Score of an end from the house counts: positive, side 0 scores; negative, side 1;
// a tie for the nearest stone scores nothing.
int countEndScore(const HouseCount& h);

// Execution error: one Gaussian error of a reference draw's resting point (0.0725 m
// across, 0.29 m along, both multiplied by scale) turned into a velocity offset in the
// board frame (vx across, vy towards the house). Consumes four draws of g.
// g must be 16-byte aligned (the library reads its state with SIMD loads).
void genRandToMoveXY(double scale, double* dvx, double* dvy, dsfmt_t* g);

// The delivery actually played: the requested one plus one execution error of the
// given scale, added in the board frame where the error model lives. Scale 0 plays the
// request exactly (the model's zero error is a few 1e-7 m/s, not exactly zero).
Shot executeShot(const Shot& requested, double scale, dsfmt_t* g);

}  // namespace Pebbleton::Referee
