#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fastsim/convert.h"
#include "lone_stone.h"

using namespace Pebbleton;
using namespace Pebbleton::FastSimulator;
using PebbletonTest::integrateLoneStone;

namespace {
constexpr double kThrowY = -kThrowDistance;
double spinRate(int spin) { return spin ? -kSpinRate : kSpinRate; }
}  // namespace

TEST(Rotate, TurnsClockwiseByAlpha) {
    double vy, vx;
    rotate(2.0, M_PI / 6, &vy, &vx);  // speed 2 on bearing 30 degrees
    EXPECT_NEAR(vx, 1.0, 1e-12);
    EXPECT_NEAR(vy, std::sqrt(3.0), 1e-12);
    double x = 1, y = 1;
    rotateToAdd(0, 2, M_PI / 2, &x, &y);  // +y turned a quarter clockwise is +x
    EXPECT_NEAR(x, 3, 1e-12);
    EXPECT_NEAR(y, 1, 1e-12);
}

// A draw aimed with FXYtoFMV and then integrated forward without the tables rests on
// its target (measured within 0.01 mm), for both spins; the two spins give mirror-image
// velocities on the centre line.
TEST(Draw, RestsOnTarget) {
    struct Case {
        double x, y;
    } cases[] = {{0, 0}, {0.8, -1.2}, {-1.5, 1.0}, {0.3, -6.0}, {-2.0, 1.8}};
    for (const Case& t : cases) {
        for (int spin : {0, 1}) {
            fMoveXY<double> m{0, 0, spin};
            FXYtoFMV(fPosXY<double>{t.x, t.y}, &m);
            const auto rest = integrateLoneStone(0, kThrowY, m.vx, m.vy, spinRate(spin));
            EXPECT_LT(std::hypot(rest.x - t.x, rest.y - t.y), 0.0005)
                << t.x << "," << t.y << " spin " << spin << " rests at " << rest.x << ","
                << rest.y;
        }
    }
    fMoveXY<double> m0{0, 0, 0}, m1{0, 0, 1};
    FXYtoFMV(fPosXY<double>{0, 0}, &m0);
    FXYtoFMV(fPosXY<double>{0, 0}, &m1);
    EXPECT_DOUBLE_EQ(m0.vx, -m1.vx);
    EXPECT_DOUBLE_EQ(m0.vy, m1.vy);
    EXPECT_LT(m0.vx, 0);  // spin 0 curls to +x, so it starts out to -x
}

// A shot through a point: the integrated path passes the point, and is faster than the
// draw to it by the extra range asked for.
TEST(PassThrough, PathCrossesTarget) {
    struct Case {
        double x, y, extra;
    } cases[] = {{0, 0, 5.0}, {0.5, -0.5, 0.8}, {-1.2, 1.0, 5.0}, {1.6, -3.0, 0.8}};
    for (const Case& t : cases) {
        for (int spin : {0, 1}) {
            fMoveXY<double> hit{0, 0, spin}, draw{0, 0, spin};
            rotateToPassPointGoF(fPosXY<double>{t.x, t.y}, t.extra, &hit);
            FXYtoFMV(fPosXY<double>{t.x, t.y}, &draw);
            const auto path =
                integrateLoneStone(0, kThrowY, hit.vx, hit.vy, spinRate(spin), t.x, t.y);
            EXPECT_LT(path.nearest, 0.001) << t.x << "," << t.y << " spin " << spin;
            EXPECT_GT(std::hypot(hit.vx, hit.vy), std::hypot(draw.vx, draw.vy));
            EXPECT_NEAR(std::hypot(path.x, path.y - kThrowY),
                        std::hypot(t.x, t.y - kThrowY) + t.extra, 0.001);
            EXPECT_NE(std::atan2(hit.vx, hit.vy), std::atan2(draw.vx, draw.vy));
        }
    }
    fRMoveXY<double> strong{0, 0, 1, 0, 0};
    rotateToPassPointF(fPosXY<double>{0.4, 0.6}, 33.0, &strong);
    EXPECT_NEAR(std::hypot(strong.vx, strong.vy), 33.0, 1e-12);
    const auto path = integrateLoneStone(0, kThrowY, strong.vx, strong.vy, -kSpinRate, 0.4, 0.6);
    EXPECT_LT(path.nearest, 0.001);
}

TEST(PointOnPath, ShortPathsAndFastShots) {
    // A path that ends before distance r writes only the angle.
    fPosXY<double> p{7, 7};
    double ang = 0;
    FV_FRtoFXY<0>(2.0, FVtoFR(2.0) - 0.0005, &p, &ang);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 7);
    EXPECT_EQ(ang, -FVtoFALL(2.0)[2]);
    FV_FRtoFXY<1>(2.0, 30.0, &p, &ang);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(ang, FVtoFALL(2.0)[2]);

    // Speeds above the table's range read as FV_MAX.
    fPosXY<double> a{0, 0}, b{0, 0};
    double angA, angB;
    FV_FRtoFXY<1>(50.0, 36.4, &a, &angA);
    FV_FRtoFXY<1>(FV_MAX, 36.4, &b, &angB);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(angA, angB);
    EXPECT_NEAR(std::hypot(a.x, a.y), 36.4, 0.001);
}

// Arguments for which the walk along the path has no end point must still return.
TEST(PointOnPath, DegenerateArgumentsTerminate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    fPosXY<double> p{0, 0};
    double ang;
    FV_FRtoFXY<0>(10.0, 0.0, &p, &ang);  // a target on the throw point
    FV_FRtoFXY<0>(nan, 5.0, &p, &ang);
    FV_FRtoFXY<1>(10.0, nan, &p, &ang);
    fMoveXY<double> m{0, 0, 0};
    rotateToPassPointGoF(fPosXY<double>{0, kThrowY}, 5.0, &m);
    EXPECT_TRUE(std::isfinite(m.vx) && std::isfinite(m.vy));
}
