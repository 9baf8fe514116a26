// Value types of the search frame: origin at the tee, x across the sheet, y towards
// the back of the house; a thrown stone starts at (0, -kThrowDistance) and travels
// towards +y. Bearings are measured from +y towards +x: bearing = atan2(vx, vy).
#pragma once
#include <cmath>
#include <cstdint>

#include "sheet/geometry.h"

namespace Pebbleton {

inline constexpr double FV_MAX = 33.74270291485257;           // top of the range table

// A stone centred short of this y lies wholly short of the hog line nearer the house,
// between it and the throw point, where every delivery that reaches the house meets it
// at 12 to 34 m/s. Normal play leaves no stone there: the slowest shot of the search's
// grid rests 1.2 m beyond the line.
inline constexpr double kShortOfHogY =
    static_cast<double>(Sheet::kTeeY) - static_cast<double>(Sheet::kHogY) - kStoneRadius;

inline constexpr double kSpinRate = 0.06669600307941437;      // |w| of a thrown stone

// Bits of a stone's flags on the search board and in the fast simulator's episodes.
// What one simulated shot did to the board.
enum ShotResult : int {
    kResultUnchanged = 0,  // thrown stone out of play, nothing else moved (or no shot)
    kResultRested = 1,     // thrown stone at rest without contact, at lastIndex
    kResultCollided = 2,   // collision, board rebuilt
};

inline constexpr int32_t kFlagColour = 1;
inline constexpr int32_t kFlagGuard = 4;      // outside the house, in front of the tee line (first 4 stones)
inline constexpr int32_t kFlagProtected = 8;  // the next thrower must not remove it from play

template <class T>
struct fPosXY {
    T x, y;
};

// A point with its polar form about the tee (r, and t measured from +x).
template <class T>
struct fPosXYRT {
    T x, y, r, t;
    fPosXYRT() = default;
    fPosXYRT(T x_, T y_) : x(x_), y(y_), r(std::hypot(x_, y_)), t(std::atan2(y_, x_)) {}
};

// A shot: initial velocity in the search frame and spin (0 or 1).
template <class T>
struct fMoveXY {
    T vx, vy;
    int32_t spin;
};

// A shot plus the size (m/s) of the region of shots around it to explore.
template <class T>
struct fRMoveXY {
    T vx, vy;
    int32_t spin;
    T wx, wy;
};

// A moving stone: position, velocity, angular velocity (rad/s).
template <class T>
struct fMStone {
    T x, y, vx, vy, w;
};

}  // namespace Pebbleton
