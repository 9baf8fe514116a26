// Trajectory tables of a lone stone under the ice model, built once at start-up and
// read-only afterwards. The tables describe a stone with w > 0 (it curls towards +x
// while travelling towards +y); the mirror image (x -> -x, angles negated) serves the
// other spin and is applied by the callers.
#pragma once
#include "fastsim/types.h"

namespace Pebbleton::FastSimulator {

inline constexpr int kFVFRSize = 16388;     // speed -> range, entries 0..16387
inline constexpr int kFRFVSize = 16392;     // range -> speed, entries 0..16387 written
inline constexpr int kFRFVLast = 16387;     // last written entry of FR_FVTable
inline constexpr int kALLSize = 262148;     // speed -> (X, Y, phi, T)
inline constexpr double kFVFRScale = 485.5568340610981;  // 16384 / FV_MAX
inline constexpr double kFRFVScale = 334.3673469387755;  // 16384 / 49
inline constexpr double kALLScale = 7334.196314825097;   // records per m/s

// Entry k: straight distance to the resting point at speed k*FV_MAX/16384.
extern double FV_FRTable[kFVFRSize];
// Entry k: speed at straight distance k*49/16384 from the resting point.
extern double FR_FVTable[kFRFVSize];
// Record k, at speed k/kALLScale, in the frame where the stone rests at the origin
// heading +y: X, Y (vector to the resting point), phi (minus the velocity's bearing),
// T (time left until it stops).
extern double V_ALLTable[kALLSize][4];

// Every kALLCoarseStep-th record's X and Y (the last record closes the table): a
// cache-sized sketch of V_ALLTable from which the simulator guesses which record it will
// need next, to fetch it early. Nothing is computed from the sketch.
inline constexpr int kALLCoarseStep = 32;
inline constexpr int kALLCoarseSize = (kALLSize - 1) / kALLCoarseStep + 2;
extern double V_ALLCoarse[kALLCoarseSize][2];

void initV_R();  // fills FV_FRTable
void initR_V();  // fills FR_FVTable
void initALL();  // fills V_ALLTable and its sketch V_ALLCoarse

// The builders with the integration in type T (double or long double), writing into out
// (an array of the table's size). The init functions use double; long double is the
// extended-precision reference that the double tables must agree with.
template <class T>
void buildV_R(double* out);
template <class T>
void buildR_V(double* out);
template <class T>
void buildALL(double (*out)[4]);
// Builds the three tables on three threads and joins them; call once before any look-up.
void buildTables();

// Straight range of a stone moving at speed v (speeds above FV_MAX read as FV_MAX;
// negative speeds have range 0).
inline double FVtoFR(double v) {
    const double c = v < FV_MAX ? v : FV_MAX;  // a NaN speed also lands on FV_MAX
    if (c <= 0.0) return 0.0;
    const double p = c * kFVFRScale;
    const int k = static_cast<int>(p);
    const double d = p - k;
    return (1.0 - d) * FV_FRTable[k] + d * FV_FRTable[k + 1];
}

// Speed of a stone whose resting point is r away, for 0 <= r < 49; a negative or NaN r
// gives 0 and ranges past the end of the table read its last written entry.
inline double FRtoFV(double r) {
    double p = r * kFRFVScale;
    if (!(p > 0.0)) return 0.0;
    if (p > kFRFVLast) p = kFRFVLast;
    const int k = static_cast<int>(p);
    const double d = p - k;
    return (1.0 - d) * FR_FVTable[k] + d * FR_FVTable[k + 1];
}

// Index of the V_ALLTable record of speed v (truncated), clamped into the table so
// that no speed, however bad, reads outside it.
inline unsigned FVtoALLIndex(double v) {
    double p = v * kALLScale;
    if (!(p > 0.0)) return 0;
    if (p > kALLSize - 1) return kALLSize - 1;
    return static_cast<unsigned>(p);
}

// The 4-double V_ALLTable record of speed v (no interpolation).
inline const double* FVtoFALL(double v) { return V_ALLTable[FVtoALLIndex(v)]; }

}  // namespace Pebbleton::FastSimulator
