// The tables are built by following one lone stone backwards in time from rest with a
// symplectic kick-drift-kick step: going backwards the friction kick adds speed along the
// direction of travel and the curl kick pushes the stone away from the side it curls to.
//
// The player integrates in double precision. The same steps in extended precision are
// kept as the reference the double tables are checked against: over the few million
// steps of a builder the two drift apart by far less than the spacing of the tables'
// entries, and the double builders are several times faster at start-up.
#include "fastsim/tables.h"

#include <cmath>
#include <thread>

#include "util/large_pages.h"

namespace Pebbleton::FastSimulator {

double FV_FRTable[kFVFRSize];
double FR_FVTable[kFRFVSize];
alignas(kLargePage) double V_ALLTable[kALLSize][4];
double V_ALLCoarse[kALLCoarseSize][2];

namespace {

constexpr long double kDecel = static_cast<long double>(Sheet::kDecel);
static_assert(kDecel == 12.00921630859375L);
const long double kW = static_cast<long double>(kSpinRate);  // single-precision 0.066696

// Step sizes of one builder: f is the speed change of a half kick, c the curl push of
// a half kick, h the length of a full step, eps the seed speed at the start. They are
// derived in extended precision whatever type the integration runs in.
template <class T>
struct StepSizes {
    T f, c, h, eps;
};

template <class T>
StepSizes<T> sizesFromHalfKick(long double f) {
    return {static_cast<T>(f), static_cast<T>(kW * f), static_cast<T>(2 * f / kDecel),
            static_cast<T>(f / 20000)};
}
template <class T>
StepSizes<T> sizesFromStep(long double h) {
    const long double f = kDecel * h / 2;
    return {static_cast<T>(f), static_cast<T>(kW * f), static_cast<T>(h),
            static_cast<T>(f / 20000)};
}

// Length of (x, y). The extended reference uses hypot as the construction describes; in
// double a plain square root is several times cheaper and, with speeds and distances
// far from overflow, as accurate as the tables need.
inline long double norm(long double x, long double y) { return std::hypot(x, y); }
inline double norm(double x, double y) { return std::sqrt(x * x + y * y); }

template <class T>
struct Stone {
    T px = 0, py = 0, vx = 0, vy = 0;
};

// Backward half kick of a stone whose speed is n: undoes a forward half step of friction
// f and curl push c.
template <class T>
inline void kickBack(Stone<T>& s, T n, const StepSizes<T>& k) {
    const T ux = s.vx / n, uy = s.vy / n;
    s.vx += k.f * ux - k.c * uy;
    s.vy += k.f * uy + k.c * ux;
}

// Forward half kick (friction against the motion, curl towards (u.y, -u.x)).
template <class T>
inline void kickForward(T& vx, T& vy, T n, const StepSizes<T>& k) {
    const T ux = vx / n, uy = vy / n;
    vx += -k.f * ux + k.c * uy;
    vy += -k.f * uy - k.c * ux;
}

// One full backward step; returns the stone's speed after it. At rest the stone is
// given the seed speed along +y first, since the direction of a zero velocity is
// undefined. The speed after one step is the one the next step's first kick needs, so
// callers pass it back in as speed (0 at rest).
template <class T>
inline T stepBack(Stone<T>& s, T speed, const StepSizes<T>& k) {
    if (s.vx == 0 && s.vy == 0) {
        s.vy = k.eps;
        s.py -= k.eps * k.h;
    } else {
        kickBack(s, speed, k);
        s.px -= k.h * s.vx;
        s.py -= k.h * s.vy;
    }
    kickBack(s, norm(s.vx, s.vy), k);
    return norm(s.vx, s.vy);
}

// The state one full step before s (whose speed is speed), recovered by a forward step.
template <class T>
inline Stone<T> stepForward(const Stone<T>& s, T speed, const StepSizes<T>& k) {
    if (speed <= k.f) return s;
    Stone<T> e = s;
    kickForward(e.vx, e.vy, speed, k);
    e.px += k.h * e.vx;
    e.py += k.h * e.vy;
    const T n = norm(e.vx, e.vy);
    if (n > k.f) kickForward(e.vx, e.vy, n, k);
    return e;
}

}  // namespace

template <class T>
void buildV_R(double* out) {
    const auto k = sizesFromHalfKick<T>(static_cast<long double>(FV_MAX) / 16384 / 512);
    Stone<T> s;
    T speed = 0;
    for (int i = 0; i < kFVFRSize; ++i) {
        out[i] = static_cast<double>(norm(s.px, s.py));
        if (i + 1 == kFVFRSize) break;  // the steps after the last entry would be unused
        for (int n = 0; n < 256; ++n) speed = stepBack(s, speed, k);
    }
}

template <class T>
void buildALL(double (*out)[4]) {
    const auto k = sizesFromStep<T>(1.0L / 700000);
    const long double dU = 1.0L / static_cast<long double>(kALLScale);
    Stone<T> s;
    T speed = 0, t = 0;
    out[0][0] = out[0][1] = out[0][2] = out[0][3] = 0;
    for (int i = 1; i < kALLSize; ++i) {
        const T U = static_cast<T>(i * dU);
        while (speed < U) {
            speed = stepBack(s, speed, k);
            t += k.h;
        }
        // Interpolate between the state that has just passed U and the one before it.
        const Stone<T> e = stepForward(s, speed, k);
        const T sp = norm(e.vx, e.vy), sn = speed;
        const T l = sn == sp ? T(0.5) : (U - sp) / (sn - sp);
        out[i][0] = static_cast<double>(-((1 - l) * e.px + l * s.px));
        out[i][1] = static_cast<double>(-((1 - l) * e.py + l * s.py));
        out[i][2] = static_cast<double>(
            -((1 - l) * std::atan2(e.vx, e.vy) + l * std::atan2(s.vx, s.vy)));
        out[i][3] = static_cast<double>((1 - l) * (t - k.h) + l * t);
    }
}

template <class T>
void buildR_V(double* out) {
    const auto k = sizesFromStep<T>(1.0L / 700000);
    const long double dR = 49.0L / 16384;
    // The state is kept in double precision between steps; only the kicks themselves
    // run in the builder's type.
    auto toDouble = [](Stone<T>& s) {
        s.px = static_cast<double>(s.px);
        s.py = static_cast<double>(s.py);
        s.vx = static_cast<double>(s.vx);
        s.vy = static_cast<double>(s.vy);
    };
    auto dist = [](const Stone<T>& s) {
        const double x = static_cast<double>(s.px), y = static_cast<double>(s.py);
        return sizeof(T) == sizeof(double) ? norm(x, y) : std::hypot(x, y);
    };
    Stone<T> s;
    T speed = 0;
    out[0] = 0;
    for (int i = 1; i <= kFRFVLast; ++i) {
        const double R = static_cast<double>(i * dR);
        while (dist(s) < R) {
            stepBack(s, speed, k);
            toDouble(s);
            speed = norm(s.vx, s.vy);  // of the rounded state
        }
        Stone<T> e = stepForward(s, speed, k);
        toDouble(e);
        const double rp = dist(e), rn = dist(s);
        const double l = rn == rp ? 0.5 : (R - rp) / (rn - rp);
        out[i] = static_cast<double>((1 - l) * norm(e.vx, e.vy) + l * speed);
    }
    for (int i = kFRFVLast + 1; i < kFRFVSize; ++i) out[i] = 0;
}

template void buildV_R<double>(double*);
template void buildV_R<long double>(double*);
template void buildR_V<double>(double*);
template void buildR_V<long double>(double*);
template void buildALL<double>(double (*)[4]);
template void buildALL<long double>(double (*)[4]);

void initV_R() { buildV_R<double>(FV_FRTable); }
void initR_V() { buildR_V<double>(FR_FVTable); }
void initALL() {
    buildALL<double>(V_ALLTable);
    for (int j = 0; j < kALLCoarseSize; ++j) {
        const int k = j * kALLCoarseStep < kALLSize ? j * kALLCoarseStep : kALLSize - 1;
        V_ALLCoarse[j][0] = V_ALLTable[k][0];
        V_ALLCoarse[j][1] = V_ALLTable[k][1];
    }
}

void buildTables() {
    adviseLargePages(V_ALLTable, sizeof(V_ALLTable));
    std::thread a(initV_R);
    std::thread b(initR_V);
    std::thread c(initALL);
    a.join();
    b.join();
    c.join();
}

}  // namespace Pebbleton::FastSimulator
