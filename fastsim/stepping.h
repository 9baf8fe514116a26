// A stone's state and its stepping along the trajectory tables: a lone path moved from one
// table record to another, with the records fetched ahead of use. Search frame; the
// stepping templates run on FMoment and on the episode board's stones alike.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

#include "fastsim/tables.h"
#include "fastsim/types.h"

namespace Pebbleton::FastSimulator {

// The deceleration kDecel and its inverse kInvDecel: sheet/geometry.h.

// Cosine and sine of the last angle a stone's path was turned by, keyed on that exact
// angle. Along one lone path the angle (dir plus the record's phi) nearly always comes out
// bit for bit the same from one step to the next, so most steps skip the sine and cosine;
// any other angle, including the first, simply computes them, so results never depend on
// the cache.
struct TurnCache {
    double alpha = std::numeric_limits<double>::quiet_NaN();  // never equal to an angle
    double c = 0, s = 0;
};

// A stone at one moment. w > 0 follows the tables as tabulated, w <= 0 their mirror.
struct FMoment {
    double x, y;
    double dir;  // bearing of the velocity
    double clock;
    double v;
    double w;
    TurnCache turn{};
};

// Mirror sign of a stone's path: the tables describe w > 0.
template <class S>
inline double pathSign(S const& s) {
    return s.w > 0 ? 1.0 : -1.0;
}

// rotateToAdd on the stone's own position, with the cosine and sine of alpha taken from
// the stone's turn cache when alpha is the angle it last turned by.
inline TurnCache const& turnBy(TurnCache& tc, double alpha) {
    if (!(alpha == tc.alpha)) {
        tc.alpha = alpha;
        tc.c = std::cos(alpha);
        tc.s = std::sin(alpha);
    }
    return tc;
}

template <class S>
inline void turnStone(double dx, double dy, double alpha, S* s) {
    TurnCache const& tc = turnBy(s->turn, alpha);
    s->x += dx * tc.c + dy * tc.s;
    s->y += -dx * tc.s + dy * tc.c;
}

// Moves a stone along its path from its current record k to rest.
template <class S>
inline void stepToStop(unsigned k, S* s) {
    if (k > kALLSize - 1) k = kALLSize - 1;
    const double* r = V_ALLTable[k];
    const double m = pathSign(*s);
    turnStone(m * r[0], r[1], s->dir + m * r[2], s);
    s->clock += r[3];
    s->v = 0;
}

// Moves a stone along its path from record k1 to record k2 (k2 < k1: forwards in time).
template <class S>
inline void step(unsigned k1, unsigned k2, S* s) {
    if (k1 > kALLSize - 1) k1 = kALLSize - 1;
    if (k2 > kALLSize - 1) k2 = kALLSize - 1;
    const double* r1 = V_ALLTable[k1];
    const double* r2 = V_ALLTable[k2];
    const double m = pathSign(*s);
    const double dT = r1[3] - r2[3];
    turnStone(m * (r1[0] - r2[0]), r1[1] - r2[1], s->dir + m * r1[2], s);
    s->dir += m * (r1[2] - r2[2]);
    s->clock += dT;
    s->v -= dT * kDecel;
}

// Touches the cache line of the V_ALLTable record k ahead of its use: a stone's next
// record lies anywhere in the 8 MB table, and waiting for it is most of a step's cost.
inline void prefetchRecord(unsigned k) {
    if (k > kALLSize - 1) k = kALLSize - 1;
    __builtin_prefetch(V_ALLTable[k]);
}

// Touches the record stone s reads once it has run dt more seconds along its path (the
// one a step or an advance by dt ends on).
template <class S>
inline void fetchRecordAfter(S const& s, double dt) {
    prefetchRecord(FVtoALLIndex(s.v - dt * kDecel));
}

// X and Y of record k read from the sketch V_ALLCoarse: close enough (well under a
// micrometre) to tell which record a later step will need.
inline void sketchXY(unsigned k, double* X, double* Y) {
    if (k > kALLSize - 1) k = kALLSize - 1;
    const unsigned j = k / kALLCoarseStep;
    const double d = static_cast<double>(k - j * kALLCoarseStep) / kALLCoarseStep;
    *X = V_ALLCoarse[j][0] + d * (V_ALLCoarse[j + 1][0] - V_ALLCoarse[j][0]);
    *Y = V_ALLCoarse[j][1] + d * (V_ALLCoarse[j + 1][1] - V_ALLCoarse[j][1]);
}

// Where step(k1, k2, s) will take stone s, guessed from the sketch, so that work that
// depends on the new position can be started before record k2 arrives. Leaves the
// turn cache holding the step's angle, which the step itself then reuses.
template <class S>
inline void guessStep(unsigned k1, unsigned k2, S* s, double* x, double* y) {
    if (k1 > kALLSize - 1) k1 = kALLSize - 1;
    const double* r1 = V_ALLTable[k1];
    double X2, Y2;
    sketchXY(k2, &X2, &Y2);
    const double m = pathSign(*s);
    TurnCache const& tc = turnBy(s->turn, s->dir + m * r1[2]);
    const double dx = m * (r1[0] - X2), dy = r1[1] - Y2;
    *x = s->x + dx * tc.c + dy * tc.s;
    *y = s->y - dx * tc.s + dy * tc.c;
}

}  // namespace Pebbleton::FastSimulator
