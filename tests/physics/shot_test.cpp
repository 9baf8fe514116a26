// Draw and hit construction, and the single-precision friction step behind the trial throw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physics/shot.h"

using namespace Pebbleton;

namespace {

// Returns a value, so it uses the non-fatal EXPECT_TRUE: gtest's ASSERT macros need a function
// returning void. After a failure the caller still runs on with whatever is in v.
_ShotVec draw(float x, float y, unsigned char spin) {
    _ShotVec v{};
    EXPECT_TRUE(CreateShot(_ShotPos{x, y, spin}, &v));
    return v;
}

float speed(const _ShotVec& v) { return std::hypot(v.x, v.y); }

// Where a stone thrown with v crosses the distance of (x, y) from the throw point, found
// with the same trial world as the hit; returns the lateral miss in metres (sheet x).
double crossingMiss(_ShotVec v, float x, float y) {
    // The set starts empty, so SetShot puts the stone in slot 0, the slot read below. The result
    // is signed, so callers take its absolute value.
    b2World world(gravity);
    _SUBGAMESTATE set{};
    _ShotVec out{};
    SetShot(v, &set, &world, 2.375f, 41.28f, &out);
    // Half a friction step goes first (0.06004608 is half of 0.12009216), then a full one follows
    // every 0.01 s world step. Changing this order or the halves shifts the path and the miss.
    Friction(0.06004608f, &set);
    const double range = std::hypot(x - 2.375, 41.28 - y);
    for (int n = 0; n < 1000; ++n) {
        world.Step(0.01f, 10, 10);
        Friction(0.12009216f, &set);
        const b2Vec2 p = set.body[0]->GetPosition();
        // Takes the first sampled position past the range, without interpolating back to it. At 30
        // m/s one step covers 0.3 m, so the point may lie that far beyond the target's distance.
        if (std::hypot(p.x - 2.375, 41.28 - p.y) > range) return p.x - x;
    }
    // A stone that has not crossed within 1000 steps, 10 simulated seconds, counts as an infinite
    // miss, so it fails the upper bound on a corrected shot.
    return std::numeric_limits<double>::infinity();
}

}  // namespace

TEST(CreateShot, DrawToTheTeeAimsAgainstTheCurl) {
    const _ShotVec s0 = draw(2.375f, 4.88f, 0);
    // The tee is 36.4 m from the throw point. The velocity's slope 0.99074 / 29.5598 over that
    // distance aims about 1.22 m towards -x, and spin 0 curls the stone back towards +x.
    EXPECT_NEAR(s0.x, -0.99073976f, 2e-6f);
    EXPECT_NEAR(s0.y, -29.559774f, 2e-5f);
    EXPECT_EQ(s0.spin, 0);
    const _ShotVec s1 = draw(2.375f, 4.88f, 1);
    EXPECT_NEAR(s1.x, 0.99073976f, 2e-6f);
    EXPECT_NEAR(s1.y, -29.559774f, 2e-5f);
    EXPECT_EQ(s1.spin, 1);
    // Any non-zero flag curls to -x and comes back unchanged.
    const _ShotVec s2 = draw(2.375f, 4.88f, 2);
    EXPECT_EQ(s2.x, s1.x);
    EXPECT_EQ(s2.y, s1.y);
    EXPECT_EQ(s2.spin, 2);
}

TEST(CreateShot, MirroredTargetsWithOppositeSpinsMirrorTheVelocity) {
    const float targets[][2] = {{1.5f, 3.9f}, {2.0f, 9.455f}, {0.7f, 6.1f}, {2.375f, 5.025f}};
    for (const auto& t : targets) {
        const _ShotVec a = draw(t[0], t[1], 0);
        const _ShotVec b = draw(2.375f + (2.375f - t[0]), t[1], 1);
        EXPECT_NEAR(a.x, -b.x, 1e-5f) << t[0] << "," << t[1];
        EXPECT_NEAR(a.y, b.y, 1e-4f) << t[0] << "," << t[1];
    }
}

TEST(CreateShot, SpeedGrowsWithTheDistanceLikeAConstantDeceleration) {
    // speed^2 = 2 * 12.0092 * aim length: a draw 4x further is 2x faster.
    const _ShotVec near = draw(2.375f, 41.28f - 9.0f, 0);
    const _ShotVec far = draw(2.375f, 41.28f - 36.0f, 0);
    EXPECT_NEAR(speed(far) / speed(near), 2.0, 0.01);
}

TEST(HitWeightY, Table) {
    const struct {
        float power;
        float y;
    } cases[] = {
        {0.0f, 11.28f}, {-0.0f, 11.28f}, {0.5f, 10.9f}, {1.0f, 10.52f}, {2.0f, 9.0f},
        {3.0f, 7.48f},  {3.5f, 7.09f},   {4.0f, 6.71f}, {7.0f, 4.88f},  {10.0f, 3.05f},
        {13.0f, -1.51f}, {16.0f, -6.07f}, {20.0f, -6.07f}, {1e9f, -6.07f},
    };
    // Power runs from light to heavy while y falls, away from the throw point at 41.28. From 16
    // upwards y stays at -6.07, so even 1e9 must not extrapolate.
    for (const auto& c : cases) EXPECT_NEAR(HitWeightY(c.power), c.y, 1e-5f) << "power " << c.power;
    // The only break in the table: 7.48 just left of weight 3, 7.47 just right of it.
    EXPECT_NEAR(HitWeightY(std::nextafter(3.0f, 4.0f)), 7.47f, 1e-5f);
}

TEST(CreateHitShot, FullWeightAtTheTeeKeepsTheDrawSpeed) {
    // Weight 16 maps to y = -6.07, and a target on the centre line keeps x = 2.375, so this is the
    // draw that the hit starts from. The correction may turn it but must keep its speed.
    const _ShotVec d = draw(2.375f, -6.07f, 0);
    _ShotVec v{};
    EXPECT_TRUE(CreateHitShot(_ShotPos{2.375f, 4.88f, 0}, 16.0f, &v));
    EXPECT_NEAR(speed(v), speed(d), 1e-4);
    EXPECT_EQ(v.spin, 0);
}

TEST(CreateHitShot, TooLightLeavesTheUncorrectedDraw) {
    const _ShotVec d = draw(2.375f, 9.0f, 1);
    _ShotVec v{};
    // Weight 2 maps to y = 9.0, which stops 4.12 m short of the target at 4.88. False therefore
    // does not mean a zero velocity: the output still holds the draw.
    EXPECT_FALSE(CreateHitShot(_ShotPos{2.375f, 4.88f, 1}, 2.0f, &v));
    EXPECT_EQ(v.x, d.x);
    EXPECT_EQ(v.y, d.y);
    EXPECT_EQ(v.spin, 1);
}

TEST(CreateHitShot, CorrectionAimsTheStoneBackOntoTheTarget) {
    // The draw to the replacement point ignores how the curl carries the stone at full
    // weight; the corrected shot must cross the target's distance much closer to it.
    const struct {
        float x, y, power;
        unsigned char spin;
    } cases[] = {
        {2.375f, 4.88f, 16.0f, 0}, {1.6f, 3.9f, 16.0f, 1}, {3.1f, 6.0f, 12.0f, 0}, {2.0f, 5.5f, 8.0f, 1},
    };
    for (const auto& c : cases) {
        _ShotVec v{};
        ASSERT_TRUE(CreateHitShot(_ShotPos{c.x, c.y, c.spin}, c.power, &v));
        const float ay = HitWeightY(c.power);
        // Extends the line from the throw point through the target to the weight's y. For target
        // (1.6, 3.9) at weight 16, x = 2.375 - 0.775 * 47.35 / 37.38, about 1.393.
        const float ax = 2.375f + (c.x - 2.375f) * (ay - 41.28f) / (c.y - 41.28f);
        const double before = std::fabs(crossingMiss(draw(ax, ay, c.spin), c.x, c.y));
        const double after = std::fabs(crossingMiss(v, c.x, c.y));
        EXPECT_LT(after, 0.02) << c.x << "," << c.y;
        EXPECT_LT(after, before) << c.x << "," << c.y;
    }
}

TEST(CreateHitShot, TargetsThatAreNotFinitePointsGiveAnUnthrownStone) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x, y, power;
    } cases[] = {
        {nan, 4.88f, 16.0f}, {2.375f, nan, 16.0f}, {2.375f, nan, -1.0f}, {inf, 4.88f, -1.0f},
        {2.375f, -inf, 16.0f}, {3.0f, 41.28f, 16.0f}, {2.375f, 41.28f, 5.0f},
    };
    for (const auto& c : cases) {
        // Starts with non-zero values so that the checks prove the velocity is overwritten with
        // zero and the spin is taken from the target. The cases at y = 41.28 lie level with the
        // throw point, where scaling by the distance in y would divide by zero.
        _ShotVec v{1.0f, 1.0f, 9};
        EXPECT_FALSE(CreateHitShot(_ShotPos{c.x, c.y, 1}, c.power, &v)) << c.x << "," << c.y;
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.spin, 1);
    }
}

TEST(CreateHitShot, AFarAwayTargetEndsTheTrialInBoundedTime) {
    // A draw 10 km down the sheet would slide for minutes of simulated time.
    const _ShotVec d = draw(2.375f, -10000.0f, 0);
    _ShotVec v{};
    // With the negative weight the expected velocity is the draw to the target itself, with no
    // replacement point from the weight table. The trial fails, yet that draw must remain in the
    // output.
    EXPECT_FALSE(CreateHitShot(_ShotPos{2.375f, -10000.0f, 0}, -1.0f, &v));
    EXPECT_EQ(v.x, d.x);
    EXPECT_EQ(v.y, d.y);
}

TEST(FrictionStep, Cases) {
    const struct {
        const char* name;
        float step;
        b2Vec2 v;
        float w;
        b2Vec2 want;
    } cases[] = {
        {"step equal to the speed stops", 0.5f, {0.3f, -0.4f}, 0.066696f, {0.0f, 0.0f}},
        {"step above the speed stops", 0.12009216f, {0.0f, -0.1f}, -0.066696f, {0.0f, 0.0f}},
        {"no spin slows without turning", 0.5f, {0.6f, -0.8f}, 0.0f, {0.3f, -0.4f}},
        // Travelling -y with w > 0: a quarter turn counter-clockwise from (0, -1) is +x.
        {"positive spin bends towards +x", 1.0f, {0.0f, -3.0f}, 0.066696f, {0.06665895f, -1.9988889f}},
        {"negative spin bends towards -x", 1.0f, {0.0f, -3.0f}, -0.066696f, {-0.06665895f, -1.9988889f}},
    };
    for (const auto& c : cases) {
        // With step 1 the speed 3 drops to 2, and the spin then turns the velocity sideways:
        // 0.06665895 against 1.9988889 still has length 2.
        const b2Vec2 r = FrictionStep(c.step, c.v, c.w);
        EXPECT_NEAR(r.x, c.want.x, 1e-6f) << c.name;
        EXPECT_NEAR(r.y, c.want.y, 1e-6f) << c.name;
    }
    // The curl keeps the speed the deceleration left.
    const b2Vec2 r = FrictionStep(0.12009216f, b2Vec2(0.7f, -20.0f), 0.066696f);
    // The tolerance allows for float rounding, as neighbouring floats near 20 are about 2e-6
    // apart.
    EXPECT_NEAR(r.Length(), b2Vec2(0.7f, -20.0f).Length() - 0.12009216f, 2e-5f);
}

TEST(Friction, WalksUsedSlotsSkippingNullOnesAndStopsSpinWithTheStone) {
    b2World world(gravity);
    _SUBGAMESTATE set{};
    set.body[0] = CreateBody(&world, 1.0f, 10.0f);
    set.body[2] = CreateBody(&world, 2.0f, 10.0f);
    set.body[3] = CreateBody(&world, 3.0f, 10.0f);  // beyond count: untouched
    // The count bounds the slots to visit and is not the number of bodies: slot 1 lies below it
    // and stays null.
    set.count = 3;
    for (int i : {0, 2, 3}) {
        set.body[i]->SetLinearVelocity(b2Vec2(0.0f, -1.0f));
        set.body[i]->SetAngularVelocity(0.066696f);
    }
    // Replaces the speed set in the loop with 0.1, below the step of 0.12009216, so this stone
    // must stop while the one in slot 0 slows from 1 to about 0.88.
    set.body[2]->SetLinearVelocity(b2Vec2(0.0f, -0.1f));
    Friction(0.12009216f, &set);
    EXPECT_LT(set.body[0]->GetLinearVelocity().Length(), 0.9f);
    // Friction leaves the spin exactly as it was while the stone moves, and clears it when the
    // stone stops.
    EXPECT_EQ(set.body[0]->GetAngularVelocity(), 0.066696f);
    EXPECT_EQ(set.body[2]->GetLinearVelocity().Length(), 0.0f);
    EXPECT_EQ(set.body[2]->GetAngularVelocity(), 0.0f);
    EXPECT_EQ(set.body[3]->GetLinearVelocity().y, -1.0f);
}

TEST(SetShot, FillsSlotsUntilTheSetIsFull) {
    b2World world(gravity);
    _SUBGAMESTATE set{};
    _ShotVec out{};
    // All the stones start at the same point, which does not matter here because the world is
    // never stepped and no contact is resolved.
    for (int i = 0; i < 16; ++i) SetShot(_ShotVec{0.1f, -2.0f, 1}, &set, &world, 2.375f, 41.28f, &out);
    EXPECT_EQ(set.count, 16);
    EXPECT_EQ(out.spin, 1);
    // Spin flag 1 becomes a negative angular velocity, the sign that bends a stone towards -x in
    // the friction cases above.
    EXPECT_EQ(set.body[15]->GetAngularVelocity(), -0.066696f);
    EXPECT_EQ(set.body[15]->GetLinearVelocity().y, -2.0f);
    _ShotVec untouched{7.0f, 7.0f, 0};
    // A seventeenth throw must change neither the count nor the output, so a caller cannot rely on
    // the output being written when the set is full.
    SetShot(_ShotVec{0.1f, -2.0f, 0}, &set, &world, 2.375f, 41.28f, &untouched);
    EXPECT_EQ(set.count, 16);
    EXPECT_EQ(untouched.x, 7.0f);
}
