#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "fastsim/tables.h"

using namespace Pebbleton;
using namespace Pebbleton::FastSimulator;

namespace {
constexpr double kDV = FV_MAX / 16384;
constexpr double kDU = 1 / kALLScale;
}  // namespace

TEST(Tables, EndsAndZeros) {
    EXPECT_EQ(FVtoFR(0), 0.0);
    EXPECT_EQ(FRtoFV(0), 0.0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(V_ALLTable[0][i], 0.0);
    // About 47.40 m: the path length v^2/2a = 47.404 m shortened by the curl of the chord.
    EXPECT_NEAR(FV_FRTable[16384], 47.40, 0.03);
    EXPECT_EQ(FVtoFR(FV_MAX), FV_FRTable[16384]);
    EXPECT_EQ(FVtoFR(FV_MAX + 1), FV_FRTable[16384]);
    EXPECT_EQ(FVtoFR(1e300), FV_FRTable[16384]);
    // The last written entry of the range -> speed table lies just past 49 m.
    EXPECT_GT(FR_FVTable[kFRFVLast], FR_FVTable[kFRFVLast - 1]);
    EXPECT_EQ(FR_FVTable[kFRFVLast + 1], 0.0);
}

// A lone stone loses speed uniformly, so its path length from speed v is v^2 / 2a; the
// curl bends the path only slightly, so the straight range is a hair shorter.
TEST(Tables, RangeMatchesUniformDeceleration) {
    for (int k : {16, 512, 4096, 9000, 16384, 16387}) {
        const double v = k * kDV;
        const double path = v * v / (2 * kDecel);
        EXPECT_LE(FV_FRTable[k], path * (1 + 1e-6)) << k;
        EXPECT_GT(FV_FRTable[k], path * 0.999) << k;
    }
}

TEST(Tables, GridPointsAndMidpoints) {
    for (int k : {1, 100, 5000, 12345, 16383}) {
        EXPECT_NEAR(FVtoFR(k * kDV), FV_FRTable[k], 1e-9 * FV_FRTable[k]) << k;
        EXPECT_NEAR(FVtoFR((k + 0.5) * kDV), (FV_FRTable[k] + FV_FRTable[k + 1]) / 2,
                    1e-9 * FV_FRTable[k])
            << k;
        const double r = k * (49.0 / 16384);
        EXPECT_NEAR(FRtoFV(r), FR_FVTable[k], 1e-9 * FR_FVTable[k]) << k;
        EXPECT_NEAR(FRtoFV(r + 0.5 * (49.0 / 16384)), (FR_FVTable[k] + FR_FVTable[k + 1]) / 2,
                    1e-9 * FR_FVTable[k])
            << k;
    }
}

// Round trip to within the resolution of the range -> speed table, whose step in speed
// is about a * dR / v (coarse for slow stones, where range grows with v squared).
TEST(Tables, RangeAndSpeedAreInverse) {
    // Below about 0.27 m/s the range is inside the table's first cell, where a straight
    // line between its ends stands in for a parabola.
    double worstFirstCell = 0, worst = 0;
    for (double v = 0.01; v <= FV_MAX; v += 0.0173) {
        const double back = FRtoFV(FVtoFR(v));
        const double step = kDecel * (49.0 / 16384) / v;
        double& w = FVtoFR(v) < 49.0 / 16384 ? worstFirstCell : worst;
        w = std::max(w, std::fabs(back - v) / std::min(step, 1.0));
    }
    EXPECT_LT(worstFirstCell, 0.5);
    EXPECT_LT(worst, 0.1);
}

// Every record lies behind and to the +x side of its resting point, heads to the -x
// side of +y, and its clock is the time a uniformly decelerating stone needs to stop.
TEST(Tables, AllRecordsAreConsistent) {
    int bad = 0;
    double prevT = V_ALLTable[1][3] - kDU / kDecel;
    for (int k = 1; k < kALLSize; ++k) {
        const double* r = V_ALLTable[k];
        const double X = r[0], Y = r[1], phi = r[2], T = r[3];
        const double bearing = std::atan2(X, Y);
        const bool ok = Y > 0 && X < 0 && phi > 0 && bearing < 0 && bearing > -phi &&
                        std::fabs(T - k * kDU / kDecel) < 1e-6 &&
                        std::fabs((T - prevT) - kDU / kDecel) < 2e-9;
        if (!ok && ++bad < 5)
            ADD_FAILURE() << "record " << k << ": " << X << " " << Y << " " << phi << " " << T;
        prevT = T;
    }
    EXPECT_EQ(bad, 0);
}

// The look-ups must stay inside their tables whatever they are given.
TEST(Tables, BadArgumentsStayInsideTables) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(FVtoFR(-3), 0.0);
    EXPECT_EQ(FVtoFR(-inf), 0.0);
    EXPECT_EQ(FVtoFR(nan), FV_FRTable[16384]);
    EXPECT_EQ(FRtoFV(-3), 0.0);
    EXPECT_EQ(FRtoFV(nan), 0.0);
    EXPECT_EQ(FRtoFV(1e9), FR_FVTable[kFRFVLast]);
    EXPECT_EQ(FRtoFV(inf), FR_FVTable[kFRFVLast]);
    EXPECT_EQ(FVtoFALL(nan), V_ALLTable[0]);
    EXPECT_EQ(FVtoFALL(-1), V_ALLTable[0]);
    EXPECT_EQ(FVtoFALL(36.0), V_ALLTable[kALLSize - 1]);
    EXPECT_EQ(FVtoFALL(inf), V_ALLTable[kALLSize - 1]);
    EXPECT_EQ(FVtoFALL(10.0), V_ALLTable[static_cast<int>(10.0 * kALLScale)]);
}

// The player integrates the tables in double precision; every entry must agree with the
// extended-precision construction to a small fraction of the spacing of neighbouring
// entries (measured: a few millionths of it at worst).
TEST(Tables, AgreeWithExtendedPrecisionConstruction) {
    static double range[kFVFRSize], speed[kFRFVSize], all[kALLSize][4];
    buildV_R<long double>(range);
    buildR_V<long double>(speed);
    buildALL<long double>(all);
    auto check = [](const char* name, const double* ref, const double* got, int n, int stride) {
        double worst = 0;
        int at = -1;
        for (int k = 0; k < n; ++k) {
            const double e = std::fabs(got[k * stride] - ref[k * stride]);
            double spacing = 0;
            if (k > 0) spacing = std::fabs(ref[k * stride] - ref[(k - 1) * stride]);
            if (k + 1 < n) spacing = std::max(spacing, std::fabs(ref[(k + 1) * stride] - ref[k * stride]));
            if (e == 0) continue;
            const double q = spacing > 0 ? e / spacing : INFINITY;
            if (q > worst) worst = q, at = k;
        }
        EXPECT_LT(worst, 1e-3) << name << " entry " << at << ": " << got[at * stride] << " vs "
                               << ref[at * stride];
    };
    check("FV_FRTable", range, FV_FRTable, kFVFRSize, 1);
    check("FR_FVTable", speed, FR_FVTable, kFRFVSize, 1);
    const char* fields[4] = {"V_ALLTable X", "V_ALLTable Y", "V_ALLTable phi", "V_ALLTable T"};
    for (int f = 0; f < 4; ++f) check(fields[f], &all[0][f], &V_ALLTable[0][f], kALLSize, 4);
}
