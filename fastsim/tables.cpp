// The tables are built by following one lone stone backwards in time from rest, in
// extended precision, with a symplectic kick-drift-kick step: going backwards the
// friction kick adds speed along the direction of travel and the curl kick pushes the
// stone away from the side it curls to.
#include "fastsim/tables.h"

#include <cmath>
#include <thread>

namespace Pebbleton::FastSimulator {

double FV_FRTable[kFVFRSize];
double FR_FVTable[kFRFVSize];
double V_ALLTable[kALLSize][4];

namespace {

using LD = long double;

constexpr LD kDecel = 12.00921630859375L;  // single-precision 12.009216
const LD kW = static_cast<LD>(kSpinRate);  // single-precision 0.066696, widened

// Step sizes of one builder: f is the speed change of a half kick, c the curl push of
// a half kick, h the length of a full step, eps the seed speed at the start.
struct StepSizes {
    LD f, c, h, eps;
};

StepSizes sizesFromHalfKick(LD f) { return {f, kW * f, 2 * f / kDecel, f / 20000}; }
StepSizes sizesFromStep(LD h) {
    const LD f = kDecel * h / 2;
    return {f, kW * f, h, f / 20000};
}

struct Stone {
    LD px = 0, py = 0, vx = 0, vy = 0;
};

// Backward half kick: undoes a forward half step of friction f and curl push c.
inline void kickBack(Stone& s, const StepSizes& k) {
    const LD n = std::hypot(s.vx, s.vy);
    const LD ux = s.vx / n, uy = s.vy / n;
    s.vx += k.f * ux - k.c * uy;
    s.vy += k.f * uy + k.c * ux;
}

// Forward half kick (friction against the motion, curl towards (u.y, -u.x)).
inline void kickForward(LD& vx, LD& vy, const StepSizes& k) {
    const LD n = std::hypot(vx, vy);
    const LD ux = vx / n, uy = vy / n;
    vx += -k.f * ux + k.c * uy;
    vy += -k.f * uy - k.c * ux;
}

// One full backward step. At rest the stone is given the seed speed along +y first,
// since the direction of a zero velocity is undefined.
inline void stepBack(Stone& s, const StepSizes& k) {
    if (s.vx == 0 && s.vy == 0) {
        s.vy = k.eps;
        s.py -= k.eps * k.h;
    } else {
        kickBack(s, k);
        s.px -= k.h * s.vx;
        s.py -= k.h * s.vy;
    }
    kickBack(s, k);
}

// The state one full step before s, recovered by a forward step from s.
inline Stone stepForward(const Stone& s, const StepSizes& k) {
    if (std::hypot(s.vx, s.vy) <= k.f) return s;
    Stone e = s;
    kickForward(e.vx, e.vy, k);
    e.px += k.h * e.vx;
    e.py += k.h * e.vy;
    if (std::hypot(e.vx, e.vy) > k.f) kickForward(e.vx, e.vy, k);
    return e;
}

}  // namespace

void initV_R() {
    const StepSizes k = sizesFromHalfKick(static_cast<LD>(FV_MAX) / 16384 / 512);
    Stone s;
    for (int i = 0; i < kFVFRSize; ++i) {
        FV_FRTable[i] = static_cast<double>(std::hypot(s.px, s.py));
        if (i + 1 == kFVFRSize) break;  // the steps after the last entry would be unused
        for (int n = 0; n < 256; ++n) stepBack(s, k);
    }
}

void initALL() {
    const StepSizes k = sizesFromStep(1.0L / 700000);
    const LD dU = 1.0L / static_cast<LD>(kALLScale);
    Stone s;
    LD t = 0;
    V_ALLTable[0][0] = V_ALLTable[0][1] = V_ALLTable[0][2] = V_ALLTable[0][3] = 0;
    for (int i = 1; i < kALLSize; ++i) {
        const LD U = i * dU;
        while (std::hypot(s.vx, s.vy) < U) {
            stepBack(s, k);
            t += k.h;
        }
        // Interpolate between the state that has just passed U and the one before it.
        const Stone e = stepForward(s, k);
        const LD sp = std::hypot(e.vx, e.vy), sn = std::hypot(s.vx, s.vy);
        const LD l = sn == sp ? 0.5L : (U - sp) / (sn - sp);
        V_ALLTable[i][0] = static_cast<double>(-((1 - l) * e.px + l * s.px));
        V_ALLTable[i][1] = static_cast<double>(-((1 - l) * e.py + l * s.py));
        V_ALLTable[i][2] = static_cast<double>(
            -((1 - l) * std::atan2(e.vx, e.vy) + l * std::atan2(s.vx, s.vy)));
        V_ALLTable[i][3] = static_cast<double>((1 - l) * (t - k.h) + l * t);
    }
}

void initR_V() {
    const StepSizes k = sizesFromStep(1.0L / 700000);
    const LD dR = 49.0L / 16384;
    // The state is kept in double precision between steps; only the kicks themselves
    // run in extended precision.
    auto toDouble = [](Stone& s) {
        s.px = static_cast<double>(s.px);
        s.py = static_cast<double>(s.py);
        s.vx = static_cast<double>(s.vx);
        s.vy = static_cast<double>(s.vy);
    };
    auto dist = [](const Stone& s) {
        return std::hypot(static_cast<double>(s.px), static_cast<double>(s.py));
    };
    Stone s;
    FR_FVTable[0] = 0;
    for (int i = 1; i <= kFRFVLast; ++i) {
        const double R = static_cast<double>(i * dR);
        while (dist(s) < R) {
            stepBack(s, k);
            toDouble(s);
        }
        Stone e = stepForward(s, k);
        toDouble(e);
        const double rp = dist(e), rn = dist(s);
        const double l = rn == rp ? 0.5 : (R - rp) / (rn - rp);
        FR_FVTable[i] = static_cast<double>((1 - l) * std::hypot(e.vx, e.vy) +
                                            l * std::hypot(s.vx, s.vy));
    }
    for (int i = kFRFVLast + 1; i < kFRFVSize; ++i) FR_FVTable[i] = 0;
}

void buildTables() {
    std::thread a(initV_R);
    std::thread b(initR_V);
    std::thread c(initALL);
    a.join();
    b.join();
    c.join();
}

}  // namespace Pebbleton::FastSimulator
