/*
 * Checks the opening play in three layers: zoning of single stones, the aggression of an end's
 * plan, and the fixed shots the rules choose from both. The rule tests chain the calls as play()
 * does: a plan is set or carried over, SetArea sorts the thrown stones by zone and side, and
 * OpenningBook either sends one reply through the sink or sends nothing. Expected replies are
 * built with CreateShot and CreateHitShot and compared as whole strings, so what is pinned is the
 * choice of target, spin and weight, not the physics.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/opening.h"
#include "harness.h"

using Pebbleton::AREASTATE;
using Pebbleton::ENDPLAN;
using Pebbleton::GAMESTATE;

TEST(Zones, StoneState) {
    // Ordered comparisons with NaN are false, so a NaN coordinate fits no band. The table expects
    // zone 12 for it, the same as for a stone off the sheet.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y;
        int zone;
    };
    // y picks the row and x the column within it: at y 4.88 the zones run 3, 4, 5 from left to
    // right, at y 8.0 they run 9, 10, 11. The limits must stay double. Against a float limit,
    // 1.765f would compare equal, and the result would hang on whether the test is strict instead
    // of on the value being just below 1.765.
    const Case cases[] = {
        {2.375f, 4.88f, 4},
        {3.2f, 4.5f, 5},
        {1.5f, 3.5f, 0},
        {2.375f, 3.5f, 1},
        {3.2f, 6.0f, 8},
        // Band limits: single-precision coordinates against double limits.
        {1.765f, 4.88f, 3},  // 1.7649999857 is left of 1.765
        {2.985f, 4.88f, 4},  // 2.9849998951 is still centre
        {2.375f, 4.27f, 1},  // 4.2699999809 is in the back row
        {2.375f, 5.49f, 4},  // 5.4899997711 is in the middle row
        {1.2f, 8.0f, 9},
        {2.375f, 8.0f, 10},
        {3.5f, 8.0f, 11},
        {0.545f, 6.0f, 9},  // 0.5450000167 > 0.545: a guard
        {0.5f, 8.0f, 12},
        {4.3f, 8.0f, 12},
        {2.375f, 2.0f, 12},  // behind the house
        {0.0f, 0.0f, 12},
        {nan, 4.88f, 12},
        {2.375f, nan, 12},
        {inf, 8.0f, 12},
        {2.375f, -inf, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(GetStoneState(c.x, c.y), c.zone);
    }
}

// A stone is the mover's own when its index has the same parity as the shot number. With shot 3,
// stone 1 is own and stones 0 and 2 are the opponent's.
TEST(Zones, AreaCountsOwnAndOpponentStonesByParity) {
    GAMESTATE g{};
    g.shot = 3;
    g.stone[0][0] = 2.375f, g.stone[0][1] = 4.88f;  // opponent, zone 4
    g.stone[1][0] = 1.2f, g.stone[1][1] = 8.0f;     // own, zone 9
    g.stone[2][0] = 0.0f, g.stone[2][1] = 0.0f;     // opponent, zone 12
    // These coordinates would be zone 10 for a thrown stone. Index 3 is not below shot 3, so its
    // zone must read 12 and it must enter neither count, which is why ownCount[12] stays 0 below.
    g.stone[3][0] = 2.375f, g.stone[3][1] = 8.0f;   // not thrown yet
    AREASTATE a;
    SetArea(&a, &g);
    EXPECT_EQ(a.zone[0], 4);
    EXPECT_EQ(a.zone[1], 9);
    EXPECT_EQ(a.zone[2], 12);
    EXPECT_EQ(a.zone[3], 12);
    EXPECT_EQ(a.ownCount[9], 1);
    EXPECT_EQ(a.oppCount[4], 1);
    EXPECT_EQ(a.oppCount[12], 1);
    EXPECT_EQ(a.ownCount[12], 0);
    for (int shot : {-4, 0, 40}) {  // out-of-range shot numbers stay within the stones
        // The same AREASTATE is reused, so the totals hold only if SetArea clears the counts on
        // every call: three stones were counted before, and shot -4 must bring the sum back to 0.
        // Shot 40 must stop at the sixteen stones, each counted once.
        g.shot = shot;
        SetArea(&a, &g);
        int total = 0;
        for (int z = 0; z < 13; ++z) total += a.ownCount[z] + a.oppCount[z];
        EXPECT_EQ(total, shot <= 0 ? 0 : 16);
    }
}

TEST(Plan, AggressionFromEndHammerAndLead) {
    struct Case {
        int end, shot;
        bool whiteMoves;
        int blackMinusWhite;  // spread over the finished ends
        int aggression;
    };
    // The score is stored as black minus white, but the plan depends on the mover's side of it. At
    // end 5, shot 1, a score of 2 gives 12 when white moves, being two behind, and 11 when black
    // moves, being two ahead.
    const Case cases[] = {
        {0, 0, false, 0, 12}, {2, 0, false, -2, 12}, {1, 0, false, 1, 11},  {1, 0, false, -3, 11},
        {0, 1, true, 0, 12},  {2, 1, true, -1, 11},  {4, 0, false, -5, 11}, {3, 1, true, 4, 11},
        {5, 0, false, -2, 14}, {5, 0, true, -1, 12}, {5, 0, false, 2, 11},  {5, 1, false, -3, 13},
        {5, 1, true, 2, 12},  {5, 1, false, 2, 11},  {6, 0, false, -3, 14}, {6, 1, false, -2, 13},
        {6, 0, false, 0, 12}, {6, 1, false, -1, 12}, {6, 1, false, 0, 11},  {6, 0, true, -1, 11},
        {7, 0, false, 0, 14}, {7, 0, false, -2, 14}, {8, 0, false, -1, 13}, {9, 0, false, 1, 11},
        {9, 0, false, -3, 11}, {7, 1, true, 2, 14},  {7, 1, false, -1, 13}, {7, 1, false, 0, 11},
        // End numbers beyond the ten recorded ends and below zero.
        {12, 1, false, -3, 14}, {-2, 0, false, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "end " << c.end << " shot " << c.shot << " lead " << c.blackMinusWhite);
        GAMESTATE g{};
        g.end = c.end;
        g.shot = c.shot;
        g.moverColor = c.whiteMoves;
        // The lead sits in end 0; a later pair of ends cancels out, so both signs are summed.
        const int ends = c.end < 0 ? 0 : c.end > 10 ? 10 : c.end;
        // Guards the table itself: with no finished end there is nowhere to store a lead, so a row
        // with end 0 or below must have a lead of 0.
        ASSERT_TRUE(ends >= 1 || c.blackMinusWhite == 0);
        if (ends >= 1) g.endScore[0] = c.blackMinusWhite;
        if (ends >= 3) g.endScore[1] = 2, g.endScore[2] = -2;
        ENDPLAN p{};
        SetEndPlan(&p, &g);
        EXPECT_EQ(p.aggression, c.aggression);
    }
    // Unfinished ends do not count, and huge scores do not overflow.
    GAMESTATE g{};
    g.end = 7;
    g.endScore[7] = 5;
    // Two such scores add up to 4294967294. A sum that wrapped in 32 bits would be -2, for which
    // the table row with end 7, shot 0 and black to move gives 14 instead of the 11 expected here.
    g.endScore[0] = 2147483647;
    g.endScore[1] = 2147483647;
    ENDPLAN p{};
    SetEndPlan(&p, &g);
    EXPECT_EQ(p.aggression, 11);
}

namespace {

// One position and the reply the rules must give to it. The rows rely on aggregate initialization,
// so the order of the fields matters.
struct RuleCase {
    const char* name;
    int shot, end;
    int blackMinusWhite;  // finished ends, for shots 0 and 1
    int aggression;       // plan carried over, for shots 2 and 3
    // In throwing order, as many as the shot number. Parity gives the side: for shot 2 the first
    // stone is the mover's own and the second the opponent's. A missing entry would stay at 0, 0
    // and count as a stone out of play.
    std::vector<std::pair<float, float>> stones;
    std::string expected;  // empty: the rules leave the shot to the search
};

// Runs one position through the rules and returns the reply, or an empty string when none was
// sent.
std::string play(const RuleCase& c) {
    GAMESTATE g{};
    g.shot = c.shot;
    g.end = c.end;
    // Colours alternate, with white on odd shots. A blackMinusWhite of 3 at shot 1 therefore means
    // that the mover is three behind.
    g.moverColor = (c.shot % 2) != 0;
    if (c.blackMinusWhite != 0) g.endScore[0] = c.blackMinusWhite;
    for (size_t i = 0; i < c.stones.size(); ++i) {
        g.stone[i][0] = c.stones[i].first;
        g.stone[i][1] = c.stones[i].second;
    }
    ENDPLAN plan{c.aggression};
    AREASTATE area;
    // Only the first shot of each side computes the plan, replacing the aggression given in the
    // row. Later shots use the row's value as the plan carried over. SetArea comes after the
    // stones are placed because OpenningBook reads its zones and counts.
    if (c.shot == 0 || c.shot == 1) SetEndPlan(&plan, &g);
    SetArea(&area, &g);
    std::vector<std::string> replies;
    const ReplySink sink = [&](const char* d, size_t n) { replies.emplace_back(d, n); };
    const bool sent = OpenningBook(&plan, &area, &g, sink);
    // The return value must agree with the sink: true exactly when a reply went out. A caller that
    // trusted a wrong value would answer twice or not at all. EXPECT is used because ASSERT
    // returns without a value and cannot compile in a function returning a string.
    EXPECT_EQ(sent, !replies.empty());
    EXPECT_LE(replies.size(), 1u);
    return replies.empty() ? std::string() : replies[0];
}

}  // namespace

TEST(OpeningRules, FixedShots) {
    const auto tee = std::make_pair(2.375f, 4.88f);
    const auto out = std::make_pair(0.0f, 0.0f);
    const auto centreGuard = std::make_pair(2.375f, 8.0f);
    const std::string centreGuardShot = drawText(2.375f, 9.455f, 0);
    const std::string buttonShot = drawText(2.375f, 5.025f, 0);
    const std::string sideGuardShot = drawText(1.155f, 9.455f, 0);
    // Several targets are offsets from a stone. For the freeze on a stone at 3.2, 4.5 the target
    // is 3.2 - 0.0725 = 3.1275 and 4.5 + 0.145 = 4.645. A row using off() and one using the plain
    // numbers must give the same text. Neighbouring rows often differ in one input to pin a
    // threshold: a tee stone 0.3 from the guard's line gets weight 11 with an offset, one 0.5 away
    // a direct hit with weight 16.
    const RuleCase cases[] = {
        {"first stone, end 0, tied", 0, 0, 0, 0, {}, centreGuardShot},
        {"first stone, end 7, tied", 0, 7, 0, 0, {}, centreGuardShot},
        {"first stone, end 3", 0, 3, 0, 0, {}, buttonShot},
        {"opponent on the tee, hammer", 1, 0, 0, 0, {tee}, hitText(off(2.375f, -0.0725), 4.88f, 0, 16)},
        {"opponent right of the tee: freeze", 1, 0, 0, 0, {{3.2f, 4.5f}},
         drawText(off(3.2f, -0.0725), off(4.5f, 0.145), 0)},
        {"freeze target", 1, 0, 0, 0, {{3.2f, 4.5f}}, drawText(3.1275f, 4.645f, 0)},
        {"opponent left, back row: freeze", 1, 0, 0, 0, {{1.5f, 3.5f}},
         drawText(off(1.5f, 0.0725), off(3.5f, 0.145), 1)},
        {"opponent right of the tee, plain end", 1, 3, 0, 0, {{3.2f, 4.5f}}, hitText(3.2f, 4.5f, 1, 16)},
        {"opponent side guard", 1, 0, 0, 0, {{1.2f, 8.0f}}, drawText(off(1.2f, 0.0725), 4.735f, 1)},
        {"opponent centre guard, trailing late", 1, 5, 3, 0, {centreGuard}, sideGuardShot},
        {"opponent on the tee, trailing late", 1, 5, 3, 0, {tee}, sideGuardShot},
        {"opponent out of play, plain end", 1, 3, 0, 0, {out}, drawText(1.155f, 5.025f, 0)},
        {"opponent out of play, end 0", 1, 0, 0, 0, {out}, sideGuardShot},
        {"both out of play, aggressive", 2, 0, 0, 12, {out, out}, centreGuardShot},
        {"both out of play, plain", 2, 0, 0, 11, {out, out}, buttonShot},
        {"own centre guard, stone on the tee 0.3 left", 2, 0, 0, 12, {{2.675f, 8.0f}, tee},
         hitText(off(2.375f, -0.0725), 4.88f, 0, 11)},
        {"own centre guard, stone on the tee 0.5 right", 2, 0, 0, 12, {{1.875f, 8.0f}, tee},
         hitText(2.375f, 4.88f, 1, 16)},
        {"own centre guard in line with the tee stone", 2, 0, 0, 12, {centreGuard, tee}, ""},
        {"own centre guard in line, stone behind the tee", 2, 0, 0, 12, {centreGuard, {2.375f, 4.7f}},
         drawText(off(2.375f, 0.0725), 4.735f, 1)},
        {"own stone out, opponent on the tee", 2, 0, 0, 12, {out, {2.5f, 4.88f}}, hitText(2.5f, 4.88f, 1, 16)},
        {"own stone out, opponent centre guard", 2, 0, 0, 12, {out, centreGuard},
         drawText(off(0.0f, 0.0725), 4.735f, 1)},
        {"own on the tee, opponent behind", 2, 0, 0, 12, {tee, {2.375f, 3.5f}}, ""},
        {"own on the tee, opponent centre guard", 2, 0, 0, 12, {tee, centreGuard}, drawText(1.765f, 4.88f, 0)},
        {"two centre guards close together", 2, 0, 0, 12, {centreGuard, {2.5f, 9.0f}},
         drawText(off(2.375f, -0.0725), 4.735f, 0)},
        {"three stones out of play", 3, 0, 0, 12, {out, out, out}, sideGuardShot},
        {"own stone alone on the tee", 3, 0, 0, 12, {out, tee, out}, drawText(1.765f, 4.88f, 0)},
        {"take out across the house", 3, 0, 0, 12, {out, {3.2f, 4.5f}, {1.5f, 4.9f}}, hitText(1.5f, 4.9f, 0, 16)},
        {"guard beside own stone", 3, 0, 0, 12, {out, {3.2f, 4.5f}, centreGuard},
         drawText(off(3.2f, -0.29), 9.455f, 1)},
        {"no stone out, aggressive: wide guard", 3, 0, 0, 13, {{2.375f, 3.5f}, {1.5f, 4.9f}, {3.5f, 8.0f}},
         drawText(3.595f, 9.455f, 1)},
        {"no stone out, plain: hide", 3, 0, 0, 12, {{2.375f, 3.5f}, {1.5f, 4.9f}, {3.5f, 8.0f}},
         drawText(off(1.5f, 0.0725), 4.735f, 1)},
        {"no stone out, same column", 3, 0, 0, 12, {{1.5f, 3.5f}, {1.5f, 4.9f}, {3.5f, 8.0f}}, ""},
        {"fifth stone", 4, 0, 0, 12, {tee, tee, tee, tee}, ""},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty expected text is a real check: it fails if the rules send any shot where the
        // search should decide.
        EXPECT_EQ(play(c), c.expected);
    }
}

// A stone wholly short of the hog line lies on every delivery: the rules leave such a
// position to the search instead of throwing a named shot into it. A stone on the line or
// just past it is an ordinary guard.
TEST(OpeningRules, StoneOnTheDeliveryGoesToTheSearch) {
    const auto parked = std::make_pair(2.375f, 41.276f);  // 4 mm in front of the throw point
    const auto beside = std::make_pair(2.3755f, 41.2715f);
    const auto upThePath = std::make_pair(2.6f, 38.0f);
    // y falls from the throw point towards the house, so a larger y is further short. The limit
    // lies between 11.4, still treated as a guard below, and this 11.5.
    const auto shortOfHog = std::make_pair(2.375f, 11.5f);
    const auto tee = std::make_pair(2.375f, 4.88f);
    const auto out = std::make_pair(0.0f, 0.0f);
    // The blocking stone is tried as the opponent's and as the mover's own, at shots 1 to 3 and in
    // an early and a late end, since neither side nor plan may bring back a fixed shot. The last
    // two rows keep the check from reaching too far: both guards get the usual draw, at x 2.375 +
    // 0.0725 = 2.4475.
    const RuleCase cases[] = {
        {"opponent parked at the throw point", 1, 0, 0, 0, {parked}, ""},
        {"opponent parked beside it, late end", 1, 7, 0, 0, {beside}, ""},
        {"own stone parked, opponent on the tee", 2, 0, 0, 12, {parked, tee}, ""},
        {"opponent's stone 3 m up the path", 2, 0, 0, 12, {tee, upThePath}, ""},
        {"own stone short of the hog line", 3, 0, 0, 12, {out, shortOfHog, out}, ""},
        {"stone just past the hog line: a guard", 1, 0, 0, 0, {{2.375f, 11.1f}},
         drawText(off(2.375f, 0.0725), 4.735f, 1)},
        {"stone on the hog line: a guard", 1, 0, 0, 0, {{2.375f, 11.4f}},
         drawText(off(2.375f, 0.0725), 4.735f, 1)},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c), c.expected);
    }
}
