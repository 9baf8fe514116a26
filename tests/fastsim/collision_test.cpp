#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "boards.h"
#include "fastsim/collision.h"
#include "lone_stone.h"

using namespace Pebbleton;
using namespace Pebbleton::FastSimulator;
using PebbletonTest::makeBoard;
using PebbletonTest::sameBoard;

namespace {

double vx(double v, double dir) { return v * std::sin(dir); }
double vy(double v, double dir) { return v * std::cos(dir); }

}  // namespace

// Head-on: the struck stone takes the whole speed; the thrower keeps only the sideways
// speed that friction at the contact takes from its spin.
TEST(Collision, HeadOn) {
    struct Case {
        double w, throwerSpeed;
    } cases[] = {{0.0, 0.0}, {kSpinRate, 0.159 * 0.14499999582767487 * kSpinRate},
                 {-kSpinRate, 0.159 * 0.14499999582767487 * kSpinRate}};
    for (const Case& c : cases) {
        FMoment a{0.0, -1.0, 0.0, 2.5, 3.0, c.w};
        FMoment b{0.0, -0.71, 0.0, 0.0, 0.0, 0.0};
        collisionAw_As(&a, &b);
        EXPECT_NEAR(a.v, c.throwerSpeed, 1e-12) << c.w;
        EXPECT_NEAR(b.v, 3.0, 1e-5) << c.w;
        EXPECT_NEAR(b.dir, 0.0, 1e-3) << c.w;
        EXPECT_EQ(b.clock, 2.5);
        EXPECT_NEAR(a.w - c.w, b.w, 1e-15) << "both stones gain the same spin change";
        if (c.w == 0) {
            EXPECT_EQ(b.w, 0.0);
        }
    }
    EXPECT_NEAR(0.159 * 0.14499999582767487 * kSpinRate, 0.0015, 0.0001);
}

// Equal masses: whatever the angle and spin, the two velocities after a contact add up to
// the velocities before it (the struck stone takes the normal part, friction shares the
// tangential part between them).
TEST(Collision, MomentumIsConserved) {
    struct Case {
        double offset;  // sideways offset of the struck stone from the thrower's line
        double w1, v2, dir2, w2;
    } cases[] = {{0.0, 0.0, 0.0, 0.0, 0.0},       {0.1, kSpinRate, 0.0, 0.0, 0.0},
                 {-0.2, -kSpinRate, 0.0, 0.0, 0.0}, {0.28, kSpinRate, 0.0, 0.0, 0.0},
                 {0.05, kSpinRate, 1.5, 3.0, 0.4},  {-0.15, -kSpinRate, 0.8, -2.0, -0.3}};
    for (const Case& c : cases) {
        const double dy = std::sqrt(0.29 * 0.29 - c.offset * c.offset);
        FSMovingStone a{}, b{};
        a.x = 0.3, a.y = -2.0, a.dir = 0.02, a.v = 2.0, a.w = c.w1;
        b.x = a.x + c.offset, b.y = a.y + dy, b.dir = c.dir2, b.v = c.v2, b.w = c.w2;
        const double px = vx(a.v, a.dir) + vx(b.v, b.dir), py = vy(a.v, a.dir) + vy(b.v, b.dir);
        FSMovingStone a2 = a, b2 = b;
        if (c.v2 == 0)
            collisionAw_As(&a2, &b2);
        else
            collision2Aw(&a2, &b2);
        EXPECT_NEAR(vx(a2.v, a2.dir) + vx(b2.v, b2.dir), px, 1e-12) << c.offset;
        EXPECT_NEAR(vy(a2.v, a2.dir) + vy(b2.v, b2.dir), py, 1e-12) << c.offset;
        EXPECT_NEAR(a2.w - a.w, b2.w - (c.v2 == 0 ? 0.0 : b.w), 1e-15);
        // The stone in front never moves back into the other.
        const double beta = std::atan2(b.x - a.x, b.y - a.y);
        EXPECT_GE(b2.v * std::cos(b2.dir - beta) + 1e-12, a2.v * std::cos(a2.dir - beta));
    }
}

TEST(Collision, MeetingClampsSpeeds) {
    FSMovingStone i{}, j{};
    i.y = -0.29, i.v = 60.0, i.w = kSpinRate;  // beyond anything the tables cover
    j.v = 50.0, j.dir = M_PI, j.w = -kSpinRate;
    collision2Aw(&i, &j);
    EXPECT_EQ(i.v, FV_MAX);
    EXPECT_EQ(j.v, FV_MAX);
}

// Stepping along the tables: two steps compose into one, the remaining path ends at the
// same point however it is cut, and the end point matches an independent integration.
// The struck-from stone's new bearing skips atan2(s, 0): it must be the library's value
// bit for bit, whatever the sign and size of s, or the shots' results would drift.
TEST(Collision, BearingAcrossIsAtan2OfZeroBitForBit) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double inf = std::numeric_limits<double>::infinity();
    for (double s : {1.0, -1.0, 1e-300, -1e-300, tiny, -tiny, 1e300, -1e300, inf, -inf, 0.0, -0.0}) {
        EXPECT_EQ(std::bit_cast<uint64_t>(Detail::bearingAcross(s)), std::bit_cast<uint64_t>(std::atan2(s, 0.0))) << s;
    }
    EXPECT_TRUE(std::isnan(Detail::bearingAcross(std::numeric_limits<double>::quiet_NaN())));
}

TEST(TablePath, StepsComposeAndMatchIntegration) {
    for (double w : {kSpinRate, -kSpinRate}) {
        const double v = 3.2, dir = 0.05;
        FMoment whole{0.1, -30.0, dir, 0.0, v, w};
        stepToStop(FVtoALLIndex(v), &whole);

        FMoment cut = {0.1, -30.0, dir, 0.0, v, w};
        const unsigned k0 = FVtoALLIndex(v), k1 = FVtoALLIndex(2.0), k2 = FVtoALLIndex(0.7);
        step(k0, k1, &cut);
        EXPECT_NEAR(cut.v, 2.0, 1 / kALLScale);  // to within one record
        step(k1, k2, &cut);
        stepToStop(k2, &cut);
        EXPECT_NEAR(cut.x, whole.x, 1e-12);
        EXPECT_NEAR(cut.y, whole.y, 1e-12);
        EXPECT_NEAR(cut.clock, whole.clock, 1e-12);
        EXPECT_NEAR(whole.clock, v / 12.00921630859375, 1e-5);

        const auto ref = PebbletonTest::integrateLoneStone(0.1, -30.0, v * std::sin(dir),
                                                           v * std::cos(dir), w);
        EXPECT_NEAR(whole.x, ref.x, 5e-4) << w;
        EXPECT_NEAR(whole.y, ref.y, 5e-4) << w;
    }
}

namespace {

// An episode board with only the given stones: moving ones from slot 0, resting after.
struct Episode {
    FSBoard fsb{};
    void addMoving(double x, double y, double dir, double v, double w, int flags) {
        add(x, y, dir, v, w, flags);
        fsb.moving |= 1u << last;
        ++fsb.nMoving;
    }
    void addResting(double x, double y, int flags) {
        add(x, y, 0, 0, 0, flags);
        fsb.resting |= 1u << last;
        ++fsb.nResting;
    }
    // Every moving stone may reach every resting one and meet every other moving one.
    void link() {
        for (uint32_t m = fsb.moving; m; m &= m - 1) {
            FSMovingStone& s = fsb.stone[std::countr_zero(m)];
            s.hitRest = fsb.resting;
            s.hitMove = fsb.moving & ~(1u << std::countr_zero(m));
        }
    }
    int last = -1;

  private:
    void add(double x, double y, double dir, double v, double w, int flags) {
        FSMovingStone& s = fsb.stone[++last];
        s.x = x, s.y = y, s.dir = dir, s.v = v, s.w = w, s.flags = flags;
    }
};

}  // namespace

// Two slow stones heading for each other but stopping short: each rests exactly where
// it would alone.
TEST(EventLoop, StonesThatCannotMeetRestAlone) {
    Episode e;
    e.addMoving(0.0, -3.0, 0.0, 1.0, kSpinRate, 0);
    e.addMoving(0.0, -1.0, M_PI, 1.0, -kSpinRate, 1);
    e.link();
    FMoment a{0.0, -3.0, 0.0, 0.0, 1.0, kSpinRate}, b{0.0, -1.0, M_PI, 0.0, 1.0, -kSpinRate};
    stepToStop(FVtoALLIndex(1.0), &a);
    stepToStop(FVtoALLIndex(1.0), &b);
    auto board = makeBoard(9, {});
    ASSERT_EQ(runEpisode(&board, &e.fsb, ClosedFormEpisode{}), 2);
    ASSERT_EQ(board.onSheet[0], 1);
    ASSERT_EQ(board.onSheet[1], 1);
    EXPECT_NEAR(board.stone[0][0].x, a.x, 1e-9);
    EXPECT_NEAR(board.stone[0][0].y, a.y, 1e-9);
    EXPECT_NEAR(board.stone[1][0].x, b.x, 1e-9);
    EXPECT_NEAR(board.stone[1][0].y, b.y, 1e-9);
}

// A moving stone runs into a line of touching stones: the speed is handed down the line
// and only the last stone travels on. The stones left touching behind must not be
// thrown against each other again (that pumped them up to top speed and out of play).
TEST(EventLoop, SpeedPassesDownATouchingLine) {
    Episode e;
    e.addMoving(0.0, -1.85, 0.0, 3.0, 0.0, 0);
    for (int k = 0; k < 4; ++k) e.addResting(0.0, -1.5 + 0.29 * k, 1);
    e.link();
    auto board = makeBoard(9, {});
    ASSERT_EQ(runEpisode(&board, &e.fsb, ClosedFormEpisode{}), 2);
    ASSERT_EQ(board.onSheet[0], 1);
    ASSERT_EQ(board.onSheet[1], 4);
    const double lastY = -1.5 + 0.29 * 3;
    double farthest = -99;
    for (int k = 0; k < 4; ++k) farthest = std::max(farthest, board.stone[1][k].y);
    EXPECT_GT(farthest - lastY, 0.5 * FVtoFR(3.0));
    EXPECT_LT(farthest - lastY, FVtoFR(3.0));
    for (int k = 0; k < 4; ++k) {
        const double y = board.stone[1][k].y;
        if (y != farthest) {
            EXPECT_LT(std::fabs(std::remainder(y + 1.5, 0.29)), 0.01) << y;  // still in line
        }
    }
    EXPECT_NEAR(board.stone[0][0].y, -1.79, 0.01);
}

// A stone too slow to reach a resting stone drops it from the stones it watches; struck
// from behind by a faster one, it then does reach it, and must strike it rather than pass
// through it.
TEST(EventLoop, StoneSpedUpByAMeetingStrikesWhatItNowReaches) {
    Episode e;
    e.addMoving(0.0, -2.0, 0.0, 1.5, kSpinRate, 0);  // slow: would stop short of the target
    e.addMoving(0.0, -2.6, 0.0, 6.0, kSpinRate, 0);  // catches it up from behind
    e.addResting(0.0, -1.5, 1);
    e.link();
    ASSERT_LT(FVtoFR(1.5) + kContactDistance, 0.5);
    auto board = makeBoard(9, {});
    ASSERT_EQ(runEpisode(&board, &e.fsb, ClosedFormEpisode{}), 2);
    ASSERT_EQ(board.onSheet[0] + board.onSheet[1], 3);
    EXPECT_GT(board.stone[1][0].y, -1.4);  // the target was struck and moved on
    std::vector<fPosXYRT<double>> all;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < board.onSheet[c]; ++k) all.push_back(board.stone[c][k]);
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_GT(std::hypot(all[i].x - all[j].x, all[i].y - all[j].y), kContactDistance - 0.01)
                << i << " " << j;
}

// The rigid-body hand-over: a protected stone knocked out of play voids the shot and
// leaves the board alone, whether it was resting or already moving at the hand-over;
// otherwise the board is rebuilt from the stones left in play.
TEST(Fallback, ProtectedStoneVoidsTheShot) {
    struct Case {
        bool movingAtHandOver;
        int flags;
    };
    for (const Case c : {Case{false, 1}, Case{false, 1 | 4 | 8}, Case{true, 1}, Case{true, 1 | 4 | 8}}) {
        SCOPED_TRACE(testing::Message() << c.movingAtHandOver << " " << c.flags);
        Episode e;
        if (c.movingAtHandOver) {
            e.addMoving(0.0, -5.0, 0.0, 0.5, kSpinRate, 0);
            e.addMoving(0.0, -4.5, 0.0, 13.0, kSpinRate, c.flags);  // runs out of the back
        } else {
            e.addMoving(0.0, -5.0, 0.0, 14.0, kSpinRate, 0);
            e.addResting(0.0, -4.5, c.flags);  // knocked straight out of the back
        }
        e.addResting(1.0, 0.5, 0);
        auto board = makeBoard(13, {{0, 1.0, 0.5}, {1, 0.0, -4.5}});
        const auto before = board;
        const int r = rigidBodyFallback(&e.fsb, &board);
        if (c.flags & 8) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(sameBoard(board, before));
        } else {
            EXPECT_EQ(r, 2);
            EXPECT_EQ(board.onSheet[1], 0);
            ASSERT_EQ(board.onSheet[0], 2);  // the shooter stays near the hit, the other stone put
            EXPECT_LT(board.stone[0][1].y, -4.0);
            EXPECT_NEAR(board.stone[0][0].x, 1.0, 1e-6);
        }
    }
}
