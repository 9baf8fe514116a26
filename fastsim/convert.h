// Conversions between a shot (initial velocity and spin) and the path of a lone stone,
// read from the trajectory tables. All positions are in the search frame; the thrown
// stone starts at (0, -kThrowDistance). Spin 0 curls towards +x, spin 1 towards -x.
#pragma once
#include <cmath>

#include "fastsim/tables.h"
#include "fastsim/types.h"

// out1 = a cos(alpha), out2 = a sin(alpha); called as (v, bearing, &vy, &vx).
inline void rotate(double a, double alpha, double* out1, double* out2) {
    *out1 = a * std::cos(alpha);
    *out2 = a * std::sin(alpha);
}

// Adds (dx, dy) turned clockwise by alpha (its bearing grows by alpha) to (x, y).
inline void rotateToAdd(double dx, double dy, double alpha, double* x, double* y) {
    const double c = std::cos(alpha), s = std::sin(alpha);
    *x += dx * c + dy * s;
    *y += -dx * s + dy * c;
}

namespace Pebbleton::FastSimulator {

// Upper bound on the look-ups of one FV_FRtoFXY walk; ordinary calls need a few dozen,
// so the bound only cuts off arguments for which the walk could never end (r = 0, NaN).
inline constexpr int kPathWalkLimit = 4096;

// For a shot of speed v and spin S: writes *ang (minus the table-frame bearing of the
// launch), and, if the path reaches beyond distance r from the launch point, *pos = the
// point of the path at that distance, relative to the launch point in the table frame.
template <int S>
void FV_FRtoFXY(double v, double r, fPosXY<double>* pos, double* ang) {
    if (!(v < FV_MAX)) v = FV_MAX;
    const double* launch = FVtoFALL(v);
    const double X0 = launch[0], Y0 = launch[1];
    *ang = S == 0 ? -launch[2] : launch[2];
    double g = FVtoFR(v) - r;
    if (g <= 0.0006) return;
    unsigned i = FVtoALLIndex(FRtoFV(g));
    double dx = 0, dy = 0;
    for (int n = 0; n < kPathWalkLimit; ++n) {
        const double* rec = V_ALLTable[i];
        dx = S == 0 ? X0 - rec[0] : rec[0] - X0;
        dy = Y0 - rec[1];
        const double dd = dx * dx + dy * dy;
        if ((0.0012 + r) * r > dd) break;
        // Beyond distance r: move the estimate back towards the launch point until it
        // lands on another record.
        unsigned j = i;
        while (j == i && ++n < kPathWalkLimit) {
            g += std::sqrt(dd) - r;
            j = FVtoALLIndex(FRtoFV(g));
        }
        i = j;
    }
    pos->x = dx;
    pos->y = dy;
}

// Writes move->vx, vy of the draw (spin from move->spin) that comes to rest at target.
template <class P, class M>
void FXYtoFMV(P const& target, M* move) {
    const double dx = target.x, dy = target.y + kThrowDistance;
    const double c = std::hypot(dx, dy);
    const double bearing = std::atan2(dx, dy);
    const double v = FRtoFV(c);
    const double* rec = FVtoFALL(v);
    const double Xs = move->spin ? -rec[0] : rec[0];
    const double phis = move->spin ? -rec[2] : rec[2];
    const double theta = bearing - std::atan2(Xs, rec[1]) - phis;
    move->vx = v * std::sin(theta);
    move->vy = v * std::cos(theta);
}

// Writes move->vx, vy of the shot of speed v (spin from move->spin) whose path passes
// through target.
template <class P, class M>
void rotateToPassPointF(P const& target, double v, M* move) {
    const double dx = target.x, dy = target.y + kThrowDistance;
    const double c = std::hypot(dx, dy);
    const double bearing = std::atan2(dx, dy);
    fPosXY<double> p{0.0, 0.0};
    double ang;
    if (move->spin)
        FV_FRtoFXY<1>(v, c, &p, &ang);
    else
        FV_FRtoFXY<0>(v, c, &p, &ang);
    rotate(v, bearing + ang - std::atan2(p.x, p.y), &move->vy, &move->vx);
}

// Writes move->vx, vy of the shot through target whose straight range exceeds the
// target's distance from the throw point by extra metres.
template <class P, class M>
void rotateToPassPointGoF(P const& target, double extra, M* move) {
    const double c = std::hypot(static_cast<double>(target.x), target.y + kThrowDistance);
    rotateToPassPointF(target, FRtoFV(extra + c), move);
}

}  // namespace Pebbleton::FastSimulator
