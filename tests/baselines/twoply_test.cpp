// The two-ply baseline: its plan under a budget, its targeted shots and its choice on
// small positions (driven through arguments, with a fake clock), and whole matches under
// the referee: on a short clock without forfeit, and against the one-ply player at a
// fixed small budget, which it must win.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "rules/game.h"
#include "baselines/twoply.h"
#include "sheet/geometry.h"
#include "tests/referee/test_files.h"

using namespace Pebbleton::Referee;
using namespace Pebbleton::Baselines;
using namespace Pebbleton::Baselines::TwoPly;
namespace Sheet = Pebbleton::Sheet;

namespace {

// Small grids and plans keep the choice tests quick.
const std::vector<Shot>& grid() {
    static const std::vector<Shot> g = OnePly::candidateGrid(144);
    return g;
}
const std::vector<Shot>& replyGrid() {
    static const std::vector<Shot> g = OnePly::candidateGrid(64);
    return g;
}

Settings small() {
    Settings s;
    s.grid = static_cast<int>(grid().size());
    s.replyGrid = static_cast<int>(replyGrid().size());
    s.keep = 6;
    s.rerateShots = 3;
    s.extend = 3;
    s.extendShots = 2;
    return s;
}

Choice chooseUnclocked(const Position& p, int shot, const Settings& s) {
    int trials = 0;
    const std::vector<Shot> targets = targetedShots(p, shot, &trials);
    const Plan plan = planReply(-1, 0, static_cast<int>(targets.size()), s);
    return choose(p, shot, targets, grid(), replyGrid(), plan, s, 0, OnePly::Clock{}, -1);
}

// A clock that moves on by a fixed step every time it is read.
struct SteppingClock {
    int64_t now = 0;
    int64_t step = 0;
    static int64_t read(void* self) {
        auto* c = static_cast<SteppingClock*>(self);
        return c->now += c->step;
    }
    OnePly::Clock clock() { return OnePly::Clock{read, this}; }
};

Position withStone(Position p, int i, float x, float y) {
    p.xy[i][0] = x;
    p.xy[i][1] = y;
    return p;
}

// Player rows of the referee's table: "P1 name wins losses draws points ms forfeits".
struct Row {
    int wins = 0, losses = 0, draws = 0, forfeits = 0;
};

// Runs the referee; returns its output, failing the test on a non-zero exit.
std::string runReferee(const std::string& name, const std::string& args, Row rows[2]) {
    const std::string build = PEBBLETON_BUILD_DIR;
    const std::string dir = RefereeTestFiles::freshDir(name);
    const std::string out = build + "/referee-test-out/" + name + ".txt";
    const int status =
        std::system((build + "/referee " + args + " --quiet --out " + dir + " > " + out + " 2>&1").c_str());
    const std::string table = RefereeTestFiles::readFile(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << table;
    std::stringstream lines(table);
    int found = 0;
    for (std::string l; std::getline(lines, l);) {
        int player = 0;
        char who[64];
        double points = 0, ms = 0;
        Row r;
        if (std::sscanf(l.c_str(), "P%d %63s %d %d %d %lf %lf %d", &player, who, &r.wins, &r.losses, &r.draws,
                        &points, &ms, &r.forfeits) == 8 &&
            (player == 1 || player == 2)) {
            rows[player - 1] = r;
            ++found;
        }
    }
    EXPECT_EQ(found, 2) << table;
    return table;
}

}  // namespace

TEST(TwoPlyPlan, ShrinksTheReplyFirstThenTheGridThenDropsTheSecondPly) {
    const Settings s;  // grid 1024, keep 12 x 6, extend 5 x 3 with a reply grid of 256
    const int targets = 40;
    const Plan full = planReply(-1, 0, targets, s);
    EXPECT_EQ(full.grid, s.grid);
    EXPECT_EQ(full.replyGrid, s.replyGrid);
    EXPECT_EQ(full.extend, s.extend);
    const double fullCost = planCost(full, targets);
    EXPECT_EQ(fullCost, 40 + 1024 + 72 + 15 * (40 + 256 + 2));
    struct Case {
        double share;  // of the full plan's cost
        int grid, replyGrid, extend, extendShots;
    } const cases[] = {
        {1.0, 1024, 256, 5, 3},
        {0.7, 1024, 128, 5, 3},  // the reply grid halves
        {0.45, 512, 64, 5, 3},   // the reply grid at its floor, then the grid halves
        {0.2, 256, 64, 2, 3},    // the grid at its floor, then fewer extended
        {0.05, 187, 0, 0, 0},    // no second ply fits: the one-ply plan, shrunk to what is left
    };
    const double usPerShot = 100;
    for (const Case& c : cases) {
        const int64_t budget = static_cast<int64_t>(c.share * fullCost * usPerShot);
        const Plan p = planReply(budget, usPerShot, targets, s);
        EXPECT_EQ(p.grid, c.grid) << c.share;
        EXPECT_EQ(p.replyGrid, c.replyGrid) << c.share;
        EXPECT_EQ(p.extend, c.extend) << c.share;
        EXPECT_EQ(p.extendShots, c.extendShots) << c.share;
        EXPECT_LE(planCost(p, targets) * usPerShot, static_cast<double>(budget)) << c.share;
    }
    // Not one shot affordable: nothing planned beyond the targets the clock check cuts.
    EXPECT_EQ(planReply(10, usPerShot, targets, s).grid, 0);
}

TEST(TwoPlyTargets, AimAtTheStonesInPlay) {
    int trials = -1;
    // Empty sheet: the tee, fourteen open spots and two centre guards, both spins; no trial throws.
    const std::vector<Shot> empty = targetedShots(Position{}, 0, &trials);
    EXPECT_EQ(empty.size(), 2u * (1 + 14 + 2));
    EXPECT_EQ(trials, 0);

    // White to throw stone 3: black's stone 0 on the tee, black's stone 2 a guard, white's
    // stone 1 in the house on a spot of the outer ring, which closes that spot. Take-outs
    // (2) and a tap per black stone in play, a freeze to the one in the house, and a guard
    // in front of stone 1, both spins each.
    Position p = withStone(Position{}, 0, Sheet::kCentreX, Sheet::kTeeY);
    p = withStone(p, 2, Sheet::kCentreX + 0.3f, 8.5f);
    p = withStone(p, 1, Sheet::kCentreX - 1.2f, Sheet::kTeeY);
    const std::vector<Shot> shots = targetedShots(p, 3, &trials);
    EXPECT_EQ(trials, 2 * 3 * 2);
    EXPECT_EQ(shots.size(), 2u * (1 + 13 + 2) + 2 * 3 * 2 + 2 + 2);
    bool removes = false, freezes = false;
    for (const Shot& s : shots) {
        ASSERT_TRUE(isPossibleShot(s));
        const Position after = simulateShot(p, 3, s);
        removes |= !touchesHouse(after.xy[0][0], after.xy[0][1]) && inPlay(after, 3);
        // Rests in front of the stone on the tee, touching or nearly, and leaves it there.
        freezes |= sameStone(p, after, 0) && after.xy[3][1] > Sheet::kTeeY &&
                   std::hypot(after.xy[3][0] - Sheet::kCentreX, after.xy[3][1] - Sheet::kTeeY) < 0.45;
    }
    EXPECT_TRUE(removes);
    EXPECT_TRUE(freezes);
}

TEST(TwoPlyChoice, TheSecondPlySeesTheOpponentsLastStone) {
    const Settings s = small();
    // Stone 14 on an empty sheet: one ply draws to the button and counts a point; the
    // opponent's last stone answers, so after the reply the point is gone.
    Settings onePly = s;
    onePly.extend = 0;
    const Choice one = chooseUnclocked(Position{}, 14, onePly);
    EXPECT_EQ(one.stage, 2);
    EXPECT_GT(one.value, 0.5);
    const Choice two = chooseUnclocked(Position{}, 14, s);
    EXPECT_EQ(two.stage, 3);
    EXPECT_EQ(two.extended, s.extend);
    EXPECT_LT(two.value, 0.5);
    // Without re-rating the best exact candidates get the second ply.
    Settings exactOnly = s;
    exactOnly.rerateShots = 0;
    const Choice exact = chooseUnclocked(Position{}, 14, exactOnly);
    EXPECT_EQ(exact.stage, 3);
    EXPECT_LT(exact.value, 0.5);
    // The last stone of the end has no reply.
    EXPECT_EQ(chooseUnclocked(Position{}, 15, s).stage, 2);
    // Seeded: the same inputs give the same shot.
    const Choice again = chooseUnclocked(Position{}, 14, s);
    EXPECT_EQ(again.shot.vx, two.shot.vx);
    EXPECT_EQ(again.shot.vy, two.shot.vy);
    EXPECT_EQ(again.shot.spin, two.shot.spin);
    EXPECT_EQ(again.value, two.value);
}

TEST(TwoPlyChoice, ALateClockSkipsTheLaterStages) {
    const Settings s = small();
    int trials = 0;
    const std::vector<Shot> targets = targetedShots(Position{}, 4, &trials);
    const Plan plan = planReply(-1, 0, static_cast<int>(targets.size()), s);
    // Past the deadline before the first look: the first block of candidates answers.
    SteppingClock late{100000, 1000};
    const Choice c = choose(Position{}, 4, targets, grid(), replyGrid(), plan, s, 0, late.clock(), 1);
    EXPECT_EQ(c.candidates, OnePly::kClockCheckEvery);
    EXPECT_LE(c.stage, 2);
    EXPECT_EQ(c.extended, 0);
    EXPECT_TRUE(isPossibleShot(c.shot));
    // No candidate at all: a draw to the tee.
    const Choice none = choose(Position{}, 4, {}, grid(), replyGrid(), Plan{0, 0, 0, 0, 0, 0}, s, 0,
                               OnePly::Clock{}, -1);
    EXPECT_EQ(none.stage, 0);
    EXPECT_EQ(none.shot.vx, OnePly::drawToTee().vx);
}

TEST(TwoPlyMatch, WholeGamesOnAShortClockWithoutForfeit) {
    // 1.5 s a side for a whole end: about 90 ms a stone, where even the first ply shrinks.
    const std::string build = PEBBLETON_BUILD_DIR;
    Row rows[2];
    const std::string table = runReferee("twoply-clock", "--games 2 --ends 1 --time-ms 1500 --seed 5 \"" + build +
                                                             "/twoply --seed 2\" \"" + build + "/oneply\"",
                                         rows);
    for (const Row& r : rows) EXPECT_EQ(r.wins + r.losses + r.draws, 2) << table;
    EXPECT_EQ(rows[0].forfeits, 0) << table;
}

TEST(TwoPlyMatch, BeatsOnePlyAtAFixedSmallBudget) {
#ifdef PEBBLETON_SANITIZED
    GTEST_SKIP() << "a strength check: too slow under the sanitizers";
#endif
    // Both at a small fixed budget, with a clock so long that it never cuts a plan short:
    // every game is the same at any load. Four pairs of two ends, seed 7: twoply won all
    // eight games (12 pairs: 18-6, points 55-33). Games of one end tell the two apart
    // far less: the hammer decides most of them.
    const std::string build = PEBBLETON_BUILD_DIR;
    Row rows[2];
    const std::string table = runReferee(
        "twoply-vs-oneply",
        "--games 8 --ends 2 --time-ms 600000 --seed 7 --jobs 2 \"" + build +
            "/twoply --grid 256 --keep 6 --rerate 4 --extend 3 --extend-shots 2 --reply-grid 64\" \"" + build +
            "/oneply --grid 256 --keep 6 --rerate 4\"",
        rows);
    EXPECT_EQ(rows[0].forfeits + rows[1].forfeits, 0) << table;
    EXPECT_GT(2 * rows[0].wins + rows[0].draws, 2 * rows[1].wins + rows[1].draws) << table;
}
