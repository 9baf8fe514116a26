// Rigid-body board runs: resting, leaving play, collisions, the curl, and a draw thrown
// with the closed-form shot velocity coming to rest on its target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "physics/b2board.h"
#include "physics/shot.h"

using namespace Pebbleton;

namespace {

constexpr double kSpin = 0.066696;

// The stone record shape the board reads: position, bearing from +y towards +x, speed, spin.
struct Stone {
    double x, y, dir, v, w;
};

Stone resting(double x, double y) { return Stone{x, y, 0.0, 0.0, 0.0}; }

// Index of the slot holding the body created at (x0, y0) (searched by tag).
int slotOfTag(const b2Board& b, int32_t t) {
    for (int i = 0; i < b.nAwake + b.nAsleep; ++i)
        if (b.tag[i] == t) return i;
    return -1;
}

// A draw thrown with CreateShot's velocity, taken into the board's frame.
Stone thrownDraw(float x, float y, unsigned char spin) {
    _ShotVec v{};
    CreateShot(_ShotPos{x, y, spin}, &v);
    const double vx = v.x;
    const double vy = -static_cast<double>(v.y);
    return Stone{0.0, -36.4, std::atan2(vx, vy), std::hypot(vx, vy), spin == 0 ? kSpin : -kSpin};
}

}  // namespace

TEST(RunToRest, ASlowStoneStopsInTheHalfStepAndRestsWhereItWas) {
    b2Board b;
    b.setAwakeStone(Stone{0.3, -1.0, 0.7, 0.05, kSpin}, 1);
    EXPECT_EQ(Simulator::runToRest(&b), 0);
    EXPECT_EQ(b.nAwake, 0);
    ASSERT_EQ(b.nAsleep, 1);
    EXPECT_EQ(b.tag[0], 1);
    EXPECT_EQ(b.body[0]->GetPosition().x, 0.3f);
    EXPECT_EQ(b.body[0]->GetPosition().y, -1.0f);
    EXPECT_EQ(b.body[0]->GetAngularVelocity(), 0.0f);
}

TEST(Step, PlayAreaLimitsAreOutOfPlay) {
    // A stone stopped by the half step keeps its position exactly, so the limit is hit exactly.
    const struct {
        float x, y;
        bool out;
    } cases[] = {
        {2.23f, -5.0f, true},   {std::nextafter(2.23f, 0.0f), -5.0f, false},
        {-2.23f, -5.0f, true},  {std::nextafter(-2.23f, 0.0f), -5.0f, false},
        {0.0f, 1.975f, true},   {0.0f, std::nextafter(1.975f, 0.0f), false},
        {0.0f, -36.545f, true}, {0.0f, std::nextafter(-36.545f, 0.0f), false},
    };
    for (const auto& c : cases) {
        b2Board b;
        b.setAwakeStone(Stone{c.x, c.y, 0.0, 0.05, 0.0}, 0);
        Simulator::runToRest(&b);
        EXPECT_EQ(b.nAwake, 0);
        EXPECT_EQ(b.nAsleep, c.out ? 0 : 1) << c.x << "," << c.y;
    }
}

TEST(Step, RemovalRefillsTheBoundarySlotFromTheRestingGroup) {
    b2Board b;
    b.setAwakeStone(Stone{2.4, -5.0, 0.0, 1.0, 0.0}, 1);  // already beyond the side line
    b.setAwakeStone(Stone{0.0, -20.0, 0.0, 3.0, 0.0}, 0);
    b.setAsleepStone(resting(-1.0, 0.0), 4);
    b.setAsleepStone(resting(1.0, 0.0), 6);
    EXPECT_FALSE(Simulator::step(&b, 0.01));
    ASSERT_EQ(b.nAwake, 1);
    ASSERT_EQ(b.nAsleep, 2);
    EXPECT_EQ(b.tag[0], 0);  // the moving stone took the freed slot
    EXPECT_EQ(b.tag[1], 6);  // the last resting stone filled the group boundary
    EXPECT_EQ(b.tag[2], 4);
    EXPECT_FLOAT_EQ(b.body[1]->GetPosition().x, 1.0f);
    EXPECT_EQ(b.body[2]->GetPosition().x, -1.0f);
}

TEST(Step, StoppedStonesMoveBehindTheMovingOnes) {
    b2Board b;
    b.setAwakeStone(Stone{-1.0, -10.0, 0.0, 0.0, 0.0}, 1);  // not moving
    b.setAwakeStone(Stone{0.0, -20.0, 0.0, 3.0, 0.0}, 0);
    b.setAwakeStone(Stone{1.0, -10.0, 0.0, 0.0, 0.0}, 1);  // not moving
    EXPECT_FALSE(Simulator::step(&b, 0.01));
    EXPECT_EQ(b.nAwake, 1);
    EXPECT_EQ(b.nAsleep, 2);
    EXPECT_EQ(b.body[0]->GetPosition().x, 0.0f);
}

TEST(RunToRest, AStruckStoneJoinsTheMovingGroupAndCarriesOn) {
    // Head-on: the thrower hands nearly all of its speed to the resting stone.
    auto fill = [](b2Board& b) {
        b.setAwakeStone(Stone{0.0, -1.5, 0.0, 7.0, 0.0}, 0);
        b.setAsleepStone(resting(1.5, -1.0), 2);  // off the line: never touched
        b.setAsleepStone(resting(0.0, 0.0), 1);
    };
    int hitAt = -1;
    for (int k = 1; k < 60 && hitAt < 0; ++k) {
        b2Board b;
        fill(b);
        Simulator::runToRest(&b, {.maxSteps = k});
        const int s = slotOfTag(b, 1);
        if (b.body[s]->GetLinearVelocity().y != 0.0f) {
            hitAt = k;
            EXPECT_LT(s, b.nAwake) << "struck stone still in the resting group";
            EXPECT_GE(slotOfTag(b, 2), b.nAwake) << "untouched stone woken";
        }
    }
    ASSERT_GT(hitAt, 0);

    b2Board b;
    fill(b);
    EXPECT_GT(Simulator::runToRest(&b), hitAt);
    EXPECT_EQ(b.nAwake, 0);
    ASSERT_EQ(b.nAsleep, 3);
    const b2Vec2 thrower = b.body[slotOfTag(b, 0)]->GetPosition();
    const b2Vec2 struck = b.body[slotOfTag(b, 1)]->GetPosition();
    const b2Vec2 aside = b.body[slotOfTag(b, 2)]->GetPosition();
    EXPECT_GT(struck.y, 0.1f);
    EXPECT_LT(thrower.y, 0.0f);
    EXPECT_EQ(aside.x, 1.5f);
    EXPECT_EQ(aside.y, -1.0f);
}

TEST(RunToRest, AKeptStoneKnockedOutEndsTheRunWhereItStands) {
    // The thrower drives a resting stone across the side line.
    auto fill = [](b2Board& b, int32_t keptTag) {
        b.setAwakeStone(Stone{1.0, -0.5, std::numbers::pi / 2, 6.0, 0.0}, 0);
        b.setAsleepStone(resting(-1.0, -0.5), 1);
        b.setAsleepStone(resting(1.8, -0.5), keptTag);
    };
    b2Board kept;
    fill(kept, 1 | b2Board::kKeepInPlay);
    EXPECT_EQ(Simulator::runToRest(&kept), 0);
    ASSERT_EQ(kept.nAwake + kept.nAsleep, 3);
    const int s = slotOfTag(kept, 1 | b2Board::kKeepInPlay);
    ASSERT_GE(s, 0);
    EXPECT_GE(kept.body[s]->GetPosition().x, 2.23f);
    EXPECT_EQ(kept.body[slotOfTag(kept, 1)]->GetPosition().x, -1.0f);
    // The thrower is caught mid-slide, short of the line.
    const b2Body* thrower = kept.body[slotOfTag(kept, 0)];
    EXPECT_LT(thrower->GetPosition().x, 2.23f);

    b2Board loose;
    fill(loose, 1);
    EXPECT_GT(Simulator::runToRest(&loose), 0);
    EXPECT_EQ(loose.nAwake, 0);
    EXPECT_EQ(loose.nAsleep, 2);  // the struck stone left and was removed
}

TEST(RunToRest, SpinBendsThePathTowardsItsSide) {
    const struct {
        double w;
        int side;
    } cases[] = {{0.0, 0}, {kSpin, 1}, {-kSpin, -1}};
    double bend[3];
    for (int i = 0; i < 3; ++i) {
        b2Board b;
        b.setAwakeStone(Stone{0.0, -36.4, 0.0, 29.0, cases[i].w}, 0);
        EXPECT_GT(Simulator::runToRest(&b), 200);
        ASSERT_EQ(b.nAsleep, 1);
        bend[i] = b.body[0]->GetPosition().x;
        if (cases[i].side == 0) EXPECT_EQ(bend[i], 0.0);
        else EXPECT_GT(bend[i] * cases[i].side, 0.5) << "w " << cases[i].w;
    }
    EXPECT_NEAR(bend[1], -bend[2], 1e-4);
}

TEST(RunToRest, StepLimitStopsARunEarly) {
    b2Board b;
    b.setAwakeStone(Stone{0.0, -36.4, 0.0, 29.0, kSpin}, 0);
    EXPECT_EQ(Simulator::runToRest(&b, {.maxSteps = 10}), 10);
    EXPECT_EQ(b.nAwake, 1);
    EXPECT_GT(b.body[0]->GetLinearVelocity().y, 25.0f);
}

TEST(RunToRest, ADrawWithTheShotVelocityRestsOnItsTarget) {
    // Sheet targets: tee, button front, wings, guards, back of the house.
    const struct {
        float x, y;
        unsigned char spin;
    } targets[] = {
        {2.375f, 4.88f, 0}, {2.375f, 4.88f, 1}, {2.375f, 5.025f, 0}, {1.155f, 5.025f, 0},
        {3.595f, 5.025f, 1}, {2.375f, 9.455f, 0}, {1.155f, 9.455f, 1}, {2.9f, 3.3f, 1}, {1.6f, 6.4f, 0},
    };
    double worst = 0.0;
    for (const auto& t : targets) {
        b2Board b;
        b.setAwakeStone(thrownDraw(t.x, t.y, t.spin), 0);
        Simulator::runToRest(&b);
        ASSERT_EQ(b.nAsleep, 1);
        BoardStone s[16];
        ASSERT_EQ(Simulator::readStones(b, s), 1);
        const double miss = std::hypot(s[0].x - (t.x - 2.375), s[0].y - (4.88 - t.y));
        worst = std::max(worst, miss);
        EXPECT_LT(miss, 0.05) << t.x << "," << t.y << " spin " << int(t.spin);
        std::printf("draw to (%.3f, %.3f) spin %d: rests %.1f mm away\n", t.x, t.y, t.spin, miss * 1000.0);
    }
    std::printf("worst draw miss: %.1f mm\n", worst * 1000.0);
}

// The sub-stepped run: one sub-step is the 0.01 s run bit for bit; with the converged
// count a hit played out again with twice as many sub-steps moves no stone by more than
// a few millimetres (the friction and curl are scaled, not applied whole per sub-step).
TEST(SubStepped, OneSubStepIsTheBoardAndTheConvergedCountHasConverged) {
    auto run = [](int subSteps, BoardStone out[16]) {
        b2Board b;
        b.setAwakeStone(Stone{0.05, -2.0, 0.0, 6.0, kSpin}, 0);
        b.setAsleepStone(resting(0.0, -1.0), 1);
        b.setAsleepStone(resting(0.2, -0.3), 3);
        if (subSteps == 0)
            Simulator::runToRest(&b);
        else
            Simulator::runToRest(&b, {.subSteps = subSteps});
        return Simulator::readStones(b, out);
    };
    BoardStone board[16], one[16], conv[16], fine[16];
    const int n = run(0, board);
    bool struck = false;  // the fixture is a hit: a resting stone was moved
    for (int k = 0; k < n; ++k)
        if (board[k].tag == 1) struck = std::hypot(board[k].x, board[k].y + 1.0) > 0.1;
    EXPECT_TRUE(struck);
    ASSERT_EQ(run(1, one), n);
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(one[k].x, board[k].x);
        EXPECT_EQ(one[k].y, board[k].y);
        EXPECT_EQ(one[k].tag, board[k].tag);
    }
    const int nc = run(Simulator::kConvergedSubSteps, conv);
    ASSERT_EQ(run(2 * Simulator::kConvergedSubSteps, fine), nc);
    for (int k = 0; k < nc; ++k) {
        int m = 0;
        while (m < nc && fine[m].tag != conv[k].tag) ++m;
        ASSERT_LT(m, nc);
        EXPECT_LT(std::hypot(fine[m].x - conv[k].x, fine[m].y - conv[k].y), 0.005) << "tag " << conv[k].tag;
    }
}

// An observer sees the board after every world step without changing the run: it is
// called once per friction step plus once for the step that left every stone resting,
// and the stones rest where they rest without it.
TEST(RunToRest, AnObserverSeesEveryStepAndChangesNothing) {
    auto setUp = [](b2Board* b) {
        b->setAwakeStone(Stone{0.05, -2.0, 0.0, 6.0, kSpin}, 0);
        b->setAsleepStone(resting(0.0, -1.0), 1);
    };
    b2Board plain, watched;
    setUp(&plain);
    setUp(&watched);
    struct Seen {
        int calls = 0;
        int lastAwake = -1;
    } seen;
    const int steps = Simulator::runToRest(&plain);
    const int watchedSteps = Simulator::runToRest(
        &watched, {.observe = [](const b2Board& b, void* c) {
                       auto* s = static_cast<Seen*>(c);
                       ++s->calls;
                       s->lastAwake = b.nAwake;
                   },
                   .context = &seen});
    EXPECT_EQ(watchedSteps, steps);
    EXPECT_EQ(seen.calls, steps + 1);
    EXPECT_EQ(seen.lastAwake, 0);
    BoardStone a[16], b[16];
    const int n = Simulator::readStones(plain, a);
    ASSERT_EQ(Simulator::readStones(watched, b), n);
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(a[k].x, b[k].x) << k;
        EXPECT_EQ(a[k].y, b[k].y) << k;
    }
}
