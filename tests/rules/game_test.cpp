// Referee game logic on plain positions: the rigid-body throw, scoring, the hammer, the
// free guard zone and the execution error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "physics/shot.h"
#include "rules/game.h"
#include "rules/rules.h"

using namespace Pebbleton::Referee;

namespace {

// The tee in sheet coordinates, the origin that the offsets, aims and measured distances below are
// taken from. Tests build a position around it, get a delivery from the physics helpers or set the
// result by hand, and then check the stones through the rules' own functions.
constexpr float kTeeX = 2.375f, kTeeY = 4.88f;

// The index is the throw number, so even stones belong to the side that threw first and odd ones
// to the other.
struct Placed {
    int stone;
    float dx, dy;  // offset from the tee in the sheet frame (dy > 0: towards the thrower)
};

// Stones not listed keep the zeros of the fresh position, and (0, 0) counts as not in play.
// Listing stone 2 without stone 1 is therefore fine.
Position place(std::initializer_list<Placed> stones) {
    Position p{};
    for (const Placed& s : stones) {
        p.xy[s.stone][0] = kTeeX + s.dx;
        p.xy[s.stone][1] = kTeeY + s.dy;
    }
    return p;
}

// Turns a wanted resting point into a delivery. The spin goes in twice: CreateShot needs it to
// work out the velocity, and the returned Shot must carry the same one or the stone would not come
// to rest at the point aimed for.
Shot drawTo(float x, float y, int spin) {
    _ShotVec v{};
    CreateShot(_ShotPos{x, y, static_cast<unsigned char>(spin)}, &v);
    return Shot{v.x, v.y, spin};
}

// A removed stone lies at (0, 0), about 5.43 m from the tee, so a small upper bound on this
// distance also fails when the stone has left play.
double distanceToTee(const Position& p, int i) { return std::hypot(p.xy[i][0] - kTeeX, p.xy[i][1] - kTeeY); }

}  // namespace

TEST(RefereeThrow, NoiseFreeDrawToTheTeeRestsOnTheButton) {
    for (int spin = 0; spin < 2; ++spin) {
        const Position after = simulateShot(Position{}, 0, drawTo(kTeeX, kTeeY, spin));
        const double miss = distanceToTee(after, 0);
        std::printf("draw to the tee, spin %d: rests %.4f m from it\n", spin, miss);
        EXPECT_LT(miss, 0.05) << "spin " << spin;
        for (int i = 1; i < 16; ++i) EXPECT_FALSE(inPlay(after, i));
    }
}

TEST(RefereeThrow, StonesNotStruckKeepTheirExactPlace) {
    // The two stones lie at (0.625, 8.38) and (4.275, 10.88), well to either side of the path of a
    // draw down the middle.
    const Position before = place({{0, -1.75f, 3.5f}, {1, 1.9f, 6.0f}});
    const Position after = simulateShot(before, 2, drawTo(kTeeX, kTeeY, 0));
    EXPECT_TRUE(sameStone(before, after, 0));
    EXPECT_TRUE(sameStone(before, after, 1));
    EXPECT_LT(distanceToTee(after, 2), 0.05);
}

TEST(RefereeThrow, StoneLeavingThePlayAreaIsRemoved) {
    // Thrown the wrong way, the stone crosses the back of the throwing end at once.
    const Position after = simulateShot(Position{}, 0, Shot{0.0f, 2.0f, 0});
    EXPECT_FALSE(inPlay(after, 0));
    // Removal is more than a failed inPlay: both coordinates must be exactly zero, the same mark
    // as a stone not yet thrown.
    EXPECT_EQ(after.xy[0][0], 0.0f);
    EXPECT_EQ(after.xy[0][1], 0.0f);
}

TEST(RefereeThrow, TakeOutRemovesTheStoneOnTheTee) {
    const Position before = place({{0, 0.0f, 0.0f}});
    _ShotVec v{};
    // Asserted, because without a solution the velocity in v would mean nothing and the throw
    // below would test nothing.
    ASSERT_TRUE(CreateHitShot(_ShotPos{kTeeX, kTeeY, 0}, 16.0f, &v));
    const Position after = simulateShot(before, 1, Shot{v.x, v.y, 0});
    EXPECT_FALSE(inPlay(after, 0)) << after.xy[0][0] << ", " << after.xy[0][1];
}

TEST(RefereeScore, NearestStoneRule) {
    struct Case {
        const char* what;
        std::vector<Placed> stones;
        // The colour that threw stone 0: 0 for black, 1 for white. It decides who owns the even
        // stones, so the same stone on the tee scores 1 or -1.
        int firstColour;
        // The expected score from black's side; white's points are negative.
        int black;
    };
    // In the case with stones 0, 1 and 2, black lies at 0.5 and 1.0 m and white's best at 0.75 m,
    // so one black stone counts. A stone touches the house up to 1.975 m from the tee, which is
    // why 1.9 counts and 2.0 does not.
    const Case cases[] = {
        {"empty house", {}, 0, 0},
        {"one stone of the first thrower", {{0, 0.0f, 0.0f}}, 0, 1},
        {"the same stone when white throws first", {{0, 0.0f, 0.0f}}, 1, -1},
        {"counts stones inside the opponent's best", {{0, 0.5f, 0.0f}, {2, -1.0f, 0.0f}, {1, 0.0f, 0.75f}}, 0, 1},
        {"several stones of the second thrower", {{1, 0.25f, 0.0f}, {3, -0.5f, 0.0f}, {5, 0.75f, 0.0f}, {0, 1.0f, 0.0f}},
         0, -3},
        {"tie for the nearest stone", {{0, 0.5f, 0.0f}, {1, -0.5f, 0.0f}, {2, 0.25f, 1.5f}}, 0, 0},
        {"equal to the opponent's best does not count",
         {{0, 0.25f, 0.0f}, {2, 0.75f, 0.0f}, {1, -0.75f, 0.0f}},
         0,
         1},
        {"stone touching the house edge counts", {{0, 1.9f, 0.0f}, {1, 2.0f, 0.0f}}, 0, 1},
        {"stone outside the house does not count", {{0, 2.0f, 0.0f}}, 0, 0},
        {"guards do not count", {{1, 0.0f, 3.0f}, {3, 0.5f, 4.0f}}, 1, 0},
    };
    for (const Case& c : cases) {
        Position p{};
        for (const Placed& s : c.stones) {
            p.xy[s.stone][0] = kTeeX + s.dx;
            p.xy[s.stone][1] = kTeeY + s.dy;
        }
        EXPECT_EQ(scoreEnd(p, c.firstColour), c.black) << c.what;
    }
}

TEST(RefereeScore, HammerPassesOnlyWhenItsHolderScores) {
    struct Case {
        int hammer, black, hammerAfter, pointsBlack, pointsWhite;
    };
    const Case cases[] = {
        {1, 0, 1, 0, 0},   // blank end
        {1, -2, 0, 0, 2},  // white scores with the hammer
        {1, 1, 1, 1, 0},   // black steals
        {0, 3, 1, 3, 0},   // black scores with the hammer
        {0, -1, 0, 0, 1},  // white steals
    };
    for (const Case& c : cases) {
        GameScore g{{0, 0}, c.hammer};
        closeEnd(&g, c.black);
        EXPECT_EQ(g.hammer, c.hammerAfter) << c.hammer << " " << c.black;
        EXPECT_EQ(g.points[0], c.pointsBlack);
        EXPECT_EQ(g.points[1], c.pointsWhite);
    }
    // The hammer's holder throws the last stone. With the hammer at 1, colour 0 throws stone 0 and
    // colour 1 throws stone 15; with it at 0, colour 1 starts.
    EXPECT_EQ(colourToMove(0, 1), 0);
    EXPECT_EQ(colourToMove(15, 1), 1);
    EXPECT_EQ(colourToMove(0, 0), 1);
}

TEST(RefereeScore, LevelGameGetsOneExtraEnd) {
    struct Case {
        // finishedEnd counts from 0, so 7 of 8 is the last regular end and 8 the extra one. The
        // result, ends, is the total number to play.
        int finishedEnd, regularEnds, black, white, ends;
    };
    const Case cases[] = {
        {0, 8, 0, 0, 8},  // level early on: nothing changes
        {7, 8, 2, 1, 8},  // decided after the last end
        {7, 8, 3, 3, 9},  // level after the last end: one more
        {8, 8, 3, 3, 9},  // level after the extra end: a draw, no further end
        {8, 8, 4, 3, 9},
        {0, 1, 0, 0, 2},
    };
    for (const Case& c : cases) {
        const GameScore g{{c.black, c.white}, 1};
        EXPECT_EQ(endsToPlay(c.finishedEnd, c.regularEnds, g), c.ends)
            << c.finishedEnd << " of " << c.regularEnds << " at " << c.black << ":" << c.white;
    }
}

TEST(RefereeGuardZone, OpponentGuardsAreProtectedDuringTheFirstFourStones) {
    // side1 lies 2.0 m from the tee, just outside the house, but level with the tee line and so
    // not a guard. It shows that being outside the house is not enough for protection.
    const Placed guard0{0, 0.3f, 3.0f}, guard1{1, -0.4f, 2.5f}, house1{1, 0.0f, 0.5f}, side1{1, 2.0f, 0.0f};
    struct Case {
        const char* what;
        Placed target;
        // Counted from 0: shots 0 to 3 are the first four stones, and shot 4 is the first one free
        // to remove a guard.
        int shot;
        bool gone;  // the target is out of play after the shot (otherwise moved into the house)
        bool broken;
    };
    const Case cases[] = {
        {"second thrower's guard removed by stone 2", guard1, 2, true, true},
        {"first thrower's guard removed by stone 1", guard0, 1, true, true},
        {"first thrower's guard removed by stone 3", guard0, 3, true, true},
        {"own guard removed", guard0, 2, true, false},
        {"guard removed by the fifth stone", guard1, 4, true, false},
        {"stone in the house removed", house1, 2, true, false},
        {"stone beside the house, level with the tee, removed", side1, 2, true, false},
        {"guard pushed into the house stays in play", guard1, 2, false, false},
    };
    for (const Case& c : cases) {
        const Position before = place({c.target});
        // The result of the throw is written by hand, so the rule is tested without the physics.
        // The thrown stone is left in play 2.8 m in front of the tee, so if it is gone afterwards,
        // the rule took it off.
        Position simulated = before;
        simulated.xy[c.shot][0] = kTeeX;
        simulated.xy[c.shot][1] = kTeeY + 2.8f;
        simulated.xy[c.target.stone][0] = c.gone ? 0.0f : kTeeX;
        simulated.xy[c.target.stone][1] = c.gone ? 0.0f : kTeeY;
        const StoneOutcome out = applyGuardRule(before, simulated, c.shot);
        EXPECT_EQ(out.guardRuleBroken, c.broken) << c.what;
        // A broken rule puts the target back where it lay and removes the thrown stone. Otherwise
        // the simulated position must come through unchanged for all sixteen stones.
        if (c.broken) {
            EXPECT_TRUE(sameStone(out.after, before, c.target.stone)) << c.what;
            EXPECT_FALSE(inPlay(out.after, c.shot)) << c.what;
        } else {
            for (int i = 0; i < 16; ++i) EXPECT_TRUE(sameStone(out.after, simulated, i)) << c.what;
        }
    }
}

TEST(RefereeNoise, ScaleZeroIsExactAndScaleOneSpreadsTheDrawAsModelled) {
    Pebbleton::DSFMT g;
    // A fixed seed makes the 300 draws below the same on each run, so the spread checks cannot
    // fail by chance from one run to the next.
    g.init(7);
    const Shot draw = drawTo(kTeeX, kTeeY, 0);
    const Shot exact = executeShot(draw, 0.0, &g);
    EXPECT_EQ(exact.vx, draw.vx);
    EXPECT_EQ(exact.vy, draw.vy);

    // Resting points of noisy draws: about 0.0725 m across and 0.29 m along.
    constexpr int kN = 300;
    double sx = 0, sy = 0, sxx = 0, syy = 0;
    for (int k = 0; k < kN; ++k) {
        const Shot s = executeShot(draw, 1.0, &g);
        EXPECT_EQ(s.spin, 0);
        const Position p = simulateShot(Position{}, 0, s);
        // A stone out of play would read (0, 0) and add an offset of metres to the sums, so the
        // test stops here instead.
        ASSERT_TRUE(inPlay(p, 0));
        const double dx = p.xy[0][0] - kTeeX, dy = p.xy[0][1] - kTeeY;
        sx += dx, sy += dy, sxx += dx * dx, syy += dy * dy;
    }
    const double mx = sx / kN, my = sy / kN;
    // Standard deviation as the root of the mean square less the squared mean, which keeps a
    // shared offset out of the spread; that offset is checked on its own below.
    const double across = std::sqrt(sxx / kN - mx * mx), along = std::sqrt(syy / kN - my * my);
    std::printf("noisy draws: mean (%.3f, %.3f) m from the tee, spread %.3f m across, %.3f m along\n", mx, my, across,
                along);
    EXPECT_NEAR(across, 0.0725, 0.02);
    EXPECT_NEAR(along, 0.29, 0.06);
    // With a spread of 0.29 m along, the mean of 300 draws varies by about 0.29 / sqrt(300) =
    // 0.017 m, so 0.08 m leaves ample room for chance but still catches a bias.
    EXPECT_LT(std::hypot(mx, my), 0.08);
}

// The paths the record keeps for the viewer: the same run as without them, the thrown
// stone from the throw point to its resting place, a struck stone from where it lay to
// where it left play, and nothing for stones that never moved.
TEST(RefereeThrow, PathsFollowTheMovingStonesOfTheSameRun) {
    // Stone 0 on the tee is the one to be struck. Stone 2 lies well off the line and must get no
    // path, which is why two paths are expected below, not three.
    const Position before = place({{0, 0.0f, 0.0f}, {2, -1.5f, 6.0f}});
    _ShotVec v{};
    ASSERT_TRUE(CreateHitShot(_ShotPos{kTeeX, kTeeY, 0}, 16.0f, &v));
    const Shot hit{v.x, v.y, 0};
    for (const int shot : {1, 3}) {
        ShotPath path;
        const Position after = simulateShot(before, shot, hit, 1, &path);
        // The same throw without a path to fill: recording must not alter the outcome.
        const Position plain = simulateShot(before, shot, hit);
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(sameStone(after, plain, i)) << "stone " << i;
        ASSERT_EQ(path.stones.size(), 2u);
        // The thrown stone's path comes first although its number, 1 or 3, is higher than that of
        // the struck stone 0.
        const StonePath& thrown = path.stones[0];
        const StonePath& struck = path.stones[1];
        EXPECT_EQ(thrown.stone, shot);
        EXPECT_EQ(thrown.from, 0);
        EXPECT_NEAR(thrown.xy.front()[0], 2.375, 1e-9);
        EXPECT_NEAR(thrown.xy.front()[1], 41.28, 1e-9);
        EXPECT_EQ(thrown.out, !inPlay(after, shot));
        // Once out of play, the stone's final position is (0, 0) and not where its path ended, so
        // the two are compared just for a stone that stayed.
        if (!thrown.out) {
            EXPECT_NEAR(thrown.xy.back()[0], after.xy[shot][0], 0.0006);
            EXPECT_NEAR(thrown.xy.back()[1], after.xy[shot][1], 0.0006);
        }
        EXPECT_EQ(struck.stone, 0);
        EXPECT_TRUE(struck.out);
        EXPECT_GT(struck.from, 0);  // it waited for the thrown stone
        EXPECT_NEAR(struck.xy.front()[0], kTeeX, 0.0006);
        EXPECT_NEAR(struck.xy.front()[1], kTeeY, 0.0006);
        int samples = 0;
        for (const StonePath& p : path.stones) {
            // from is the sample at which a path starts, so from plus its length is one past its
            // last sample. A path starting at 10 with 5 points covers samples 10 to 14, and no
            // path may go beyond sample kPathSamples.
            EXPECT_LE(p.from + static_cast<int>(p.xy.size()), kPathSamples + 1);
            samples += static_cast<int>(p.xy.size());
        }
        // Guards against paths that pass the checks on their end points but hold little in
        // between.
        EXPECT_GT(samples, kPathSamples / 2);
        EXPECT_GT(path.dt, 0.0);
    }
}
