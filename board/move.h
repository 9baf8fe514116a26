// Shot regions of the search grid (MoveXY), the execution-error model, and
// ThinkBoard::makeMove, which plays one shot with error.
#pragma once
#include <cmath>
#include <cstdint>

#include "board/normal.h"
#include "board/think_board.h"
#include "fastsim/simulate.h"
#include "fastsim/types.h"

namespace Pebbleton {

inline constexpr double kGridUnit = 0.000189208984375;      // m/s per grid index (12.4 / 65536)
inline constexpr double kGridPerUnit = 5285.1612903225805;  // grid indices per m/s
inline constexpr double kGridVx0 = -3.1;                    // vx of x index 0
inline constexpr double kGridVy0 = 27.4;                    // vy of y index 0
static_assert(kGridUnit == 6.2 / 32768);

// A square region of the shot grid in one 64-bit word, so that table entries stay
// small and keys come from bit look-ups: bits 0-15 x, 16-31 y, 32 spin, 48-63 level
// (side 2^level grid units, centred on (x, y); level 0 is a single shot).
struct MoveXY {
    uint64_t v = 0;

    uint32_t x() const { return static_cast<uint32_t>(v & 0xffff); }
    uint32_t y() const { return static_cast<uint32_t>((v >> 16) & 0xffff); }
    uint32_t spin() const { return static_cast<uint32_t>((v >> 32) & 1); }
    uint32_t level() const { return static_cast<uint32_t>(v >> 48); }

    static MoveXY make(uint32_t x, uint32_t y, uint32_t spin, uint32_t level) {
        MoveXY m;
        m.v = (uint64_t{x} & 0xffff) | ((uint64_t{y} & 0xffff) << 16) | (uint64_t{spin & 1} << 32) |
              (uint64_t{level & 0xffff} << 48);
        return m;
    }

    // Quarter k (0: +x+y, 1: +x-y, 2: -x+y, 3: -x-y) at level - 1; a level-0 region
    // has no quarters and is returned as it is.
    MoveXY part(int k) const;

    // A uniformly random level-0 shot of the region, borders included; one g->rand().
    template <class G>
    MoveXY genNR(G* g) const {
        const uint32_t L = level();
        const uint32_t n = L >= 1 ? (1u << L) + 1 : 1u;
        const uint32_t h = L >= 1 ? 1u << (L - 1) : 0u;
        const uint32_t r = g->rand();
        return make(x() + (r & 0xffff) % n - h, y() + ((r >> 16) & 0xffff) % n - h, spin(), 0);
    }

    friend bool operator==(MoveXY a, MoveXY b) { return a.v == b.v; }
};
static_assert(sizeof(MoveXY) == 8);

// The region of a shot with extent: its grid indices (clamped into the grid) and the
// level of the highest set bit of the width wx in grid units (0 below one unit, at
// most 15, the level of the whole search root).
template <class T>
void convRMove(fRMoveXY<T> const& r, MoveXY* out);

// Key of a region for the transposition tables; a region and its spin twin differ in bit 0.
uint64_t genHash_Move(MoveXY const& m);

// Velocity error of a shot from two standard normals: a Gaussian miss of the resting
// point of a fixed reference draw (a across the line of delivery, b along it), turned
// into the change of that draw's straight-line velocity.
void execErrorFromNormals(double a, double b, double* dvx, double* dvy);

// One execution error as a velocity offset; four draws.
template <class G>
void genRandToMoveXY(double* dvx, double* dvy, G* g) {
    double a, b;
    Norm<double>::rand(&a, &b, g);
    execErrorFromNormals(a, b, dvx, dvy);
}

// Adds one fresh execution error to a shot; the spin is kept.
template <class M, class G>
void addRandToMove(M* shot, G* g) {
    double dvx, dvy;
    genRandToMoveXY(&dvx, &dvy, g);
    shot->vx += dvx;
    shot->vy += dvy;
}

// Continuous centre shot of a region (its level is ignored).
inline fMoveXY<double> centreShot(MoveXY const& m) {
    return {m.x() * kGridUnit + kGridVx0, m.y() * kGridUnit + kGridVy0, static_cast<int32_t>(m.spin())};
}

// The centre shot of a region as the reply gives it: single precision, sheet frame
// (stones travel towards -y).
inline _ShotVec sheetShot(MoveXY const& m) {
    const fMoveXY<double> c = centreShot(m);
    return {static_cast<float>(c.vx), static_cast<float>(-c.vy), static_cast<unsigned char>(c.spin)};
}

}  // namespace Pebbleton

namespace Pebbleton::Sorvek {

template <class Contacts, class G>
ShotResult ThinkBoard::makeMove(fMoveXY<double> const& shot, G* g) {
    fMoveXY<double> s = shot;
    addRandToMove(&s, g);
    return FastSimulator::simulateF<Contacts>(this, s);
}

template <class Contacts, class G>
ShotResult ThinkBoard::makeMove(MoveXY const& m, G* g) {
    return makeMove<Contacts>(centreShot(m), g);
}

}  // namespace Pebbleton::Sorvek
