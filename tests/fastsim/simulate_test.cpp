#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "boards.h"
#include "fastsim/convert.h"
#include "fastsim/simulate.h"
#include "lone_stone.h"

using namespace Pebbleton;
using namespace Pebbleton::FastSimulator;
using Pebbleton::Sorvek::ThinkBoard;
using PebbletonTest::makeBoard;
using PebbletonTest::PlacedStone;
using PebbletonTest::sameBoard;

namespace {

fMoveXY<double> drawTo(double x, double y, int spin) {
    fMoveXY<double> m{0, 0, spin};
    FXYtoFMV(fPosXY<double>{x, y}, &m);
    return m;
}

// The point of a shot's path at straight distance r from the throw point.
fPosXY<double> pathPoint(fMoveXY<double> const& m, double r) {
    fPosXY<double> p{0, 0};
    double ang;
    const double v = std::hypot(m.vx, m.vy);
    if (m.spin)
        FV_FRtoFXY<1>(v, r, &p, &ang);
    else
        FV_FRtoFXY<0>(v, r, &p, &ang);
    double x = 0, y = -kThrowDistance;
    rotateToAdd(p.x, p.y, std::atan2(m.vx, m.vy) - ang, &x, &y);
    return {x, y};
}

}  // namespace

// On an empty sheet the stone rests where a lone stone rests, or leaves play (result 0,
// board untouched) — also for speeds beyond the tables and for shots that are not numbers.
TEST(SimulateF, EmptySheet) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        fMoveXY<double> shot;
        int result;
    } cases[] = {
        {"draw to the tee", drawTo(0, 0, 0), 1},
        {"draw to the side, spin 1", drawTo(1.2, -3.0, 1), 1},
        {"through the back", {0.0, 33.0, 0}, 0},
        {"out of the side", {2.5, 30.0, 0}, 0},
        {"at the end of the tables", {0.0, 1 / kALLScale * (kALLSize - 1), 0}, 0},
        {"far beyond the tables", {2.0, 80.0, 1}, 0},
        {"not a number", {nan, 30.0, 0}, 0},
        {"infinite", {0.0, inf, 1}, 0},
    };
    for (const Case& c : cases) {
        ThinkBoard b = makeBoard(15, {});
        const ThinkBoard before = b;
        ASSERT_EQ(simulateF(&b, c.shot), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_TRUE(sameBoard(b, before)) << c.name;
            continue;
        }
        ASSERT_EQ(b.onSheet[0], 1) << c.name;
        EXPECT_EQ(b.onSheet[1], 0) << c.name;
        EXPECT_EQ(b.lastIndex, 0) << c.name;
        const auto lone = PebbletonTest::integrateLoneStone(0, -kThrowDistance, c.shot.vx, c.shot.vy,
                                                            c.shot.spin ? -kSpinRate : kSpinRate);
        EXPECT_NEAR(b.stone[0][0].x, lone.x, 1e-3) << c.name;
        EXPECT_NEAR(b.stone[0][0].y, lone.y, 1e-3) << c.name;
    }
}

// A colour never has more than eight stones in play: a ninth throw is void.
TEST(SimulateF, FullColourIsVoid) {
    ThinkBoard b = makeBoard(9, {});
    for (int k = 0; k < 8; ++k) b.pushStone(0, -1.8 + 0.45 * k, 1.0);
    b.rebuildState(9);
    const ThinkBoard before = b;
    EXPECT_EQ(simulateF(&b, drawTo(0, 0, 0)), 0);
    EXPECT_EQ(simulateF(&b, fMoveXY<double>{0.0, 31.0, 1}), 0);
    EXPECT_TRUE(sameBoard(b, before));
}

// A shot whose straight range falls short of the nearest stone's line never looks at the
// stones, even when it stops overlapping one; a little more weight and it does.
TEST(SimulateF, ShortShotsSkipTheStones) {
    struct Case {
        double targetY;
        int result;
    } cases[] = {{-0.26, 1}, {-0.05, 2}};
    for (const Case& c : cases) {
        ThinkBoard b = makeBoard(9, {{1, 0.0, 0.0}});
        ASSERT_EQ(simulateF(&b, drawTo(0, c.targetY, 0)), c.result) << c.targetY;
        ASSERT_EQ(b.onSheet[1], 1);
        if (c.result == 1) {
            EXPECT_EQ(b.stone[1][0].y, 0.0);
            EXPECT_NEAR(b.stone[0][0].y, c.targetY, 1e-3);
        } else {
            EXPECT_GT(b.stone[1][0].y, 0.0);
        }
    }
}

// Passing beside a stone: just wide of contact the stone rests exactly where it would on
// an empty sheet; a little closer it clips the stone.
TEST(SimulateF, NearMissesAndClips) {
    const fMoveXY<double> shot = drawTo(0.2, 0.5, 1);
    ThinkBoard empty = makeBoard(9, {});
    ASSERT_EQ(simulateF(&empty, shot), 1);
    const fPosXY<double> p = pathPoint(shot, 31.0);
    struct Case {
        double offset;
        int result;
    } cases[] = {{0.30, 1}, {-0.30, 1}, {0.25, 2}, {-0.25, 2}};
    for (const Case& c : cases) {
        for (bool secondStone : {false, true}) {
            ThinkBoard b = makeBoard(9, {{1, p.x + c.offset, p.y}});
            if (secondStone) {
                b.pushStone(1, -1.5, 1.5);
                b.rebuildState(9);
            }
            ASSERT_EQ(simulateF(&b, shot), c.result) << c.offset << " " << secondStone;
            if (c.result == 1) {
                EXPECT_NEAR(b.stone[0][0].x, empty.stone[0][0].x, 1e-9);
                EXPECT_NEAR(b.stone[0][0].y, empty.stone[0][0].y, 1e-9);
                EXPECT_EQ(b.stone[1][secondStone ? 1 : 0].x, p.x + c.offset);
            }
        }
    }
}

// Thrown stone already within 0.0006 of the only stone's edge: contact at once; the
// struck stone takes the speed straight on.
TEST(SimulateF, ContactAtRelease) {
    const double sy = -kThrowDistance + 0.29 + 0.0003;
    ThinkBoard b = makeBoard(9, {{1, 0.0, sy}});
    ASSERT_EQ(simulateF(&b, fMoveXY<double>{0.0, 3.0, 0}), 2);
    ASSERT_EQ(b.onSheet[0], 1);
    ASSERT_EQ(b.onSheet[1], 1);
    EXPECT_NEAR(b.stone[0][0].y, -kThrowDistance, 0.01);
    EXPECT_NEAR(b.stone[1][0].y - sy, FVtoFR(3.0), 0.01);
}

// Knocking out a guard while it is protected voids the shot; once protection is over the
// same shot removes it. One guard (one-stone path) or a guard and a house stone.
TEST(SimulateF, ProtectedGuards) {
    const PlacedStone guard{1, 0.1, -5.0}, house{0, 1.0, 0.5};
    for (int turn : {13, 9}) {
        for (bool withHouse : {false, true}) {
            ThinkBoard b = withHouse ? makeBoard(turn, {guard, house}) : makeBoard(turn, {guard});
            ASSERT_EQ(b.stoneFlags[1][0] & 8, turn > 11 ? 8 : 0);
            const ThinkBoard before = b;
            fMoveXY<double> shot{0, 0, 0};
            rotateToPassPointGoF(fPosXY<double>{guard.x, guard.y}, 10.0, &shot);
            const int r = simulateF(&b, shot);
            if (turn > 11) {
                EXPECT_EQ(r, 0) << withHouse;
                EXPECT_TRUE(sameBoard(b, before)) << withHouse;
            } else {
                EXPECT_EQ(r, 2) << withHouse;
                EXPECT_EQ(b.onSheet[1], 0) << withHouse;
                EXPECT_EQ(b.onSheet[0], withHouse ? 2 : 1) << withHouse;
            }
        }
    }
}

// A pile-up that the event loop cannot settle within its pass limit is finished by the
// rigid-body board, whose positions are single precision.
TEST(SimulateF, PileUpEndsOnRigidBodies) {
    ThinkBoard b = makeBoard(5, {
                                    {0, 0.32398320410433157, -0.095080589868716148},
                                    {0, -0.29958635231833497, 0.22480830842220145},
                                    {0, -0.25600074183682897, 0.66677640871186372},
                                    {0, -0.2376344713504398, -0.96872033225165266},
                                    {0, 0.60843351964034187, -0.79135691033501343},
                                    {0, -0.66711313366628722, -0.9083797717031491},
                                    {1, -0.68820023110836592, 0.28226420646827211},
                                    {1, 0.78184705657480169, -0.38034452120236273},
                                    {1, 0.64451259229541935, 0.80208247566040702},
                                });
    ASSERT_EQ(simulateF(&b, fMoveXY<double>{-0.72524399075639034, 31.227125928737976, 0}), 2);
    int n = 0;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < b.onSheet[c]; ++k, ++n) {
            const double x = b.stone[c][k].x, y = b.stone[c][k].y;
            EXPECT_EQ(x, static_cast<float>(x));
            EXPECT_EQ(y, static_cast<float>(y));
            EXPECT_TRUE(inPlay(x, y));
        }
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 10);
}

// A struck stone that strikes another passes the speed on: the second stone must leave
// its place, while the stone nobody touched keeps its exact place and polar form.
TEST(SimulateF, StrikesPassDownAChain) {
    const PlacedStone first{1, 0.0, -2.0}, second{1, 0.02, -1.0}, aside{0, 1.5, 1.0};
    ThinkBoard b = makeBoard(9, {first, second, aside});
    fMoveXY<double> shot{0, 0, 0};
    rotateToPassPointGoF(fPosXY<double>{first.x, first.y}, 3.0, &shot);
    ASSERT_EQ(simulateF(&b, shot), 2);
    const fPosXYRT<double> untouched(aside.x, aside.y);
    bool asideFound = false;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < b.onSheet[c]; ++k) {
            const fPosXYRT<double>& s = b.stone[c][k];
            EXPECT_GT(std::hypot(s.x - second.x, s.y - second.y), 0.1) << "second stone left behind";
            const fPosXYRT<double> fresh(s.x, s.y);
            EXPECT_EQ(s.r, fresh.r);
            EXPECT_EQ(s.t, fresh.t);
            if (s.x == untouched.x && s.y == untouched.y) asideFound = c == 0;
        }
    EXPECT_TRUE(asideFound);
}
