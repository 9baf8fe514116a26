// Touching stones as the game's rigid-body board resolves them in one 0.01 s world
// step: contact normal and lever arms from the positions at the start of the step,
// sequential impulses with restitution above a threshold and friction between the stones,
// then the positions integrated and pushed apart by the split position correction. The
// ice's friction step between world steps converts the board's velocities to and from
// the fast simulator's instantaneous ones. Search frame; no allocation.
#pragma once
#include <algorithm>
#include <cmath>

#include "fastsim/types.h"
#include "sheet/geometry.h"

namespace Pebbleton::FastSimulator {

inline constexpr double kBoardStep = 0.01;                     // world step of the game's board
inline constexpr double kBoardHalfFriction = 0.06004608020083424;  // friction before the first step
inline constexpr double kBoardFullFriction = 0.12009216040166848;  // friction after every step
inline constexpr double kBoardCurl = static_cast<double>(0.066696f);  // sideways push per unit of friction

// The contact solver's settings for two stones: the board's stone bodies (radius 0.145,
// restitution 1, friction 12.009216 between stones) and the engine's own constants.
namespace BoardSolver {
inline constexpr int kIterations = 10;                 // velocity and position iterations per step
inline constexpr double kRestitution = 1.0;
inline constexpr double kRestitutionThreshold = 1.0;   // m/s of approach below which a contact is inelastic
inline constexpr double kFriction = static_cast<double>(12.009216f);
inline constexpr double kLinearSlop = 0.005;           // overlap the position correction leaves
inline constexpr double kBaumgarte = 0.2;              // share of the overlap corrected per iteration
inline constexpr double kMaxCorrection = 0.2;
inline constexpr double kRadius = kStoneRadius;
// Unit mass: only ratios of impulses to masses matter between equal stones.
inline constexpr double kInvInertia = 2.0 / (kRadius * kRadius);
}  // namespace BoardSolver

// A stone as the board holds it during one world step: position and the velocity the
// step integrates (rad/s for w).
struct BoardDisc {
    double x, y, vx, vy, w;
};

// A contact between two stones of a step, by their indices in the step's disc array,
// with the impulses the solver accumulated on it. The impulses are carried to the next
// step while the two still touch at its start (the engine's warm start); zero for a new
// contact.
struct BoardContact {
    int a, b;
    double normal = 0, tangent = 0;
};

// True when stones at these centres touch for the board's collision test.
inline bool boardTouching(double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, r = 2 * BoardSolver::kRadius;
    return dx * dx + dy * dy <= r * r;
}

// One friction step of size f on a board velocity, as the board applies it between
// world steps: speed lost along the motion plus a push across it by the sign of w.
// Returns false, with a zero velocity, when the step stops the stone.
inline bool boardFriction(double f, double w, double* vx, double* vy) {
    const double h = std::sqrt(*vx * *vx + *vy * *vy);
    if (!(h > f)) {
        *vx = *vy = 0;
        return false;
    }
    const double ux = *vx / h, uy = *vy / h, c = kBoardCurl * f;
    double dx = -f * ux, dy = -f * uy;
    if (w > 0) {
        dx += c * uy;
        dy -= c * ux;
    } else if (w < 0) {
        dx -= c * uy;
        dy += c * ux;
    }
    *vx += dx;
    *vy += dy;
    return true;
}

namespace Detail {

inline double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Applies impulse (px, py) at lever arms ra (of a) and rb (of b), pushing b and pulling a.
inline void applyImpulse(BoardDisc& a, BoardDisc& b, double rax, double ray, double rbx, double rby,
                         double px, double py) {
    a.vx -= px;
    a.vy -= py;
    a.w -= BoardSolver::kInvInertia * cross(rax, ray, px, py);
    b.vx += px;
    b.vy += py;
    b.w += BoardSolver::kInvInertia * cross(rbx, rby, px, py);
}

// Velocity of b relative to a at the contact point.
inline void contactVelocity(BoardDisc const& a, BoardDisc const& b, double rax, double ray, double rbx,
                            double rby, double* dvx, double* dvy) {
    *dvx = b.vx - b.w * rby - a.vx + a.w * ray;
    *dvy = b.vy + b.w * rbx - a.vy - a.w * rax;
}

}  // namespace Detail

namespace Detail {

// What a step's velocity iterations need of one contact, fixed at its start.
struct ContactFrame {
    double nx, ny, tx, ty;  // normal (from a to b) and tangent
    double rax, ray;        // lever arm of a; b's is the opposite
    double tangentMass, bias;
};

// Unit vector from (ax, ay) to (bx, by), and the distance; the engine's default normal
// for coincident centres.
inline double normalBetween(double ax, double ay, double bx, double by, double* nx, double* ny) {
    const double dx = bx - ax, dy = by - ay, d = std::sqrt(dx * dx + dy * dy);
    *nx = 1, *ny = 0;
    if (d > 1e-7) *nx = dx / d, *ny = dy / d;
    return d;
}

}  // namespace Detail

// One world step of the board for discs (n of them) with the given touching contacts
// (m of them, at most kMaxBoardContacts): the velocities are solved with sequential
// impulses, the positions integrated over kBoardStep and then corrected. Every disc
// is integrated; only those in a contact change velocity.
inline constexpr int kMaxBoardContacts = 32;
inline void boardStep(BoardDisc* disc, int n, BoardContact* contact, int m) {
    namespace S = BoardSolver;
    Detail::ContactFrame frame[kMaxBoardContacts];
    for (int k = 0; k < m; ++k) {
        BoardContact& c = contact[k];
        BoardDisc &a = disc[c.a], &b = disc[c.b];
        Detail::ContactFrame& f = frame[k];
        Detail::normalBetween(a.x, a.y, b.x, b.y, &f.nx, &f.ny);
        f.tx = f.ny, f.ty = -f.nx;
        // The contact point lies midway between the centres, so the normal impulse has
        // no lever arm and the tangent one has half the centre distance.
        f.rax = 0.5 * (b.x - a.x), f.ray = 0.5 * (b.y - a.y);
        const double rt = Detail::cross(f.rax, f.ray, f.tx, f.ty);
        f.tangentMass = 1.0 / (2.0 + S::kInvInertia * 2 * rt * rt);
        double dvx, dvy;
        Detail::contactVelocity(a, b, f.rax, f.ray, -f.rax, -f.ray, &dvx, &dvy);
        const double vRel = dvx * f.nx + dvy * f.ny;
        f.bias = vRel < -S::kRestitutionThreshold ? -S::kRestitution * vRel : 0.0;
    }
    for (int k = 0; k < m; ++k) {
        BoardContact const& c = contact[k];
        Detail::ContactFrame const& f = frame[k];
        Detail::applyImpulse(disc[c.a], disc[c.b], f.rax, f.ray, -f.rax, -f.ray,
                             c.normal * f.nx + c.tangent * f.tx, c.normal * f.ny + c.tangent * f.ty);
    }
    for (int it = 0; it < S::kIterations; ++it) {
        // Once an iteration changes no impulse by more than this, the rest change none.
        double largest = 0;
        for (int k = 0; k < m; ++k) {
            BoardContact& c = contact[k];
            Detail::ContactFrame const& f = frame[k];
            BoardDisc &a = disc[c.a], &b = disc[c.b];
            // Friction first, bounded by the normal impulse so far, then the normal impulse.
            double dvx, dvy;
            Detail::contactVelocity(a, b, f.rax, f.ray, -f.rax, -f.ray, &dvx, &dvy);
            const double vt = dvx * f.tx + dvy * f.ty;
            const double maxF = S::kFriction * c.normal;
            const double newT = std::clamp(c.tangent - f.tangentMass * vt, -maxF, maxF);
            const double lt = newT - c.tangent;
            c.tangent = newT;
            Detail::applyImpulse(a, b, f.rax, f.ray, -f.rax, -f.ray, lt * f.tx, lt * f.ty);

            Detail::contactVelocity(a, b, f.rax, f.ray, -f.rax, -f.ray, &dvx, &dvy);
            const double vn = dvx * f.nx + dvy * f.ny;
            const double newN = std::max(c.normal - 0.5 * (vn - f.bias), 0.0);
            const double ln = newN - c.normal;
            c.normal = newN;
            Detail::applyImpulse(a, b, f.rax, f.ray, -f.rax, -f.ray, ln * f.nx, ln * f.ny);
            largest = std::max(largest, std::max(std::fabs(lt), std::fabs(ln)));
        }
        if (largest < 1e-12) break;
    }

    for (int i = 0; i < n; ++i) {
        disc[i].x += kBoardStep * disc[i].vx;
        disc[i].y += kBoardStep * disc[i].vy;
    }

    // Split position correction towards an overlap of kLinearSlop; it stops once the
    // largest overlap an iteration starts from is within three slops.
    for (int it = 0; it < S::kIterations; ++it) {
        double minSeparation = 0;
        for (int k = 0; k < m; ++k) {
            BoardDisc &a = disc[contact[k].a], &b = disc[contact[k].b];
            double nx, ny;
            const double separation = Detail::normalBetween(a.x, a.y, b.x, b.y, &nx, &ny) - 2 * S::kRadius;
            minSeparation = std::min(minSeparation, separation);
            const double c = std::clamp(S::kBaumgarte * (separation + S::kLinearSlop), -S::kMaxCorrection, 0.0);
            const double p = -0.5 * c;
            a.x -= p * nx;
            a.y -= p * ny;
            b.x += p * nx;
            b.y += p * ny;
        }
        if (minSeparation >= -3 * S::kLinearSlop) break;
    }
}

}  // namespace Pebbleton::FastSimulator
