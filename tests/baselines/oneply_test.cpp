// The one-ply baseline: its clock rule, its candidate grid and its choice on small
// positions (driven through arguments, with a fake clock), and whole games under the
// referee on a short clock.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "rules/game.h"
#include "baselines/oneply.h"
#include "sheet/geometry.h"
#include "tests/referee/test_files.h"

using namespace Pebbleton::Referee;
using namespace Pebbleton::Baselines::OnePly;

namespace {

// A small grid keeps the choice tests quick; it still holds draws and take-outs of both spins.
constexpr int kSmallGrid = 400;

const std::vector<Shot>& smallGrid() {
    static const std::vector<Shot> grid = candidateGrid(kSmallGrid);
    return grid;
}

// A clock that moves on by a fixed step every time it is read.
struct SteppingClock {
    int64_t now = 0;
    int64_t step = 0;
    static int64_t read(void* self) {
        auto* c = static_cast<SteppingClock*>(self);
        return c->now += c->step;
    }
    Clock clock() { return Clock{read, this}; }
};

Choice chooseUnclocked(const Position& p, int shot, const Settings& s = {}) {
    const Plan plan = planReply(-1, 0, static_cast<int>(smallGrid().size()), s);
    return choose(p, shot, smallGrid(), plan, s, 0, Clock{}, -1);
}

// The end's score for the side that threw `shot`.
int scoreFor(const Position& p, int shot) { return ((shot & 1) ? -1 : 1) * scoreEnd(p, 0); }

Position withStone(Position p, int i, float x, float y) {
    p.xy[i][0] = x;
    p.xy[i][1] = y;
    return p;
}

}  // namespace

TEST(OnePlyClock, StonesLeftCountsThisEndAndTheRegularEndsAfter) {
    struct Case {
        int shot, end, endCount, left;
    } const cases[] = {
        {0, 0, 1, 8},  {1, 0, 1, 8},  {14, 0, 1, 1}, {15, 0, 1, 1},  {6, 0, 1, 5},
        {0, 0, 2, 16}, {15, 0, 4, 25}, {3, 1, 2, 7}, {0, 2, 2, 8},  // the extra end: its own stones only
    };
    for (const Case& c : cases)
        EXPECT_EQ(stonesLeft(c.shot, c.end, c.endCount), c.left) << c.shot << " " << c.end << " " << c.endCount;
    EXPECT_EQ(replyBudgetUs(8000, 0, 0, 1), 500000);  // half of 8 s over 8 stones
    EXPECT_EQ(replyBudgetUs(0, 0, 0, 1), 0);
}

TEST(OnePlyClock, SpendingEveryBudgetInFullNeverEmptiesTheClock) {
    // Both colours' stones of two regular ends and an extra end, each reply taking all its
    // budget: the time left stays positive to the last stone.
    for (const int64_t startMs : {200, 5000, 120000}) {
        for (int first = 0; first < 2; ++first) {
            double leftUs = static_cast<double>(startMs) * 1000;
            for (int end = 0; end < 3; ++end)
                for (int shot = first; shot < 16; shot += 2) {
                    const int64_t budget = replyBudgetUs(static_cast<int64_t>(leftUs / 1000), shot, end, 2);
                    leftUs -= static_cast<double>(budget);
                    ASSERT_GT(leftUs, 0) << startMs << " end " << end << " stone " << shot;
                }
        }
    }
}

TEST(OnePlyClock, PlanFitsTheBudget) {
    const Settings s;  // keep 12, re-rate 6: the full plan costs 1000 + 72 shots
    struct Case {
        int64_t budgetUs;
        double usPerShot;
        Plan want;
    } const cases[] = {
        {-1, 100, {1000, 12, 6}},         // no clock: the fixed grid
        {1072 * 100, 100, {1000, 12, 6}},  // exactly enough
        {536 * 100, 100, {500, 6, 6}},     // half: both shrink
        {100 * 100, 100, {100, 1, 0}},     // too few to keep two: the grid alone
        {99, 100, {0, 0, 0}},              // not one shot
    };
    for (const Case& c : cases) {
        const Plan p = planReply(c.budgetUs, c.usPerShot, 1000, s);
        EXPECT_EQ(p.grid, c.want.grid) << c.budgetUs;
        EXPECT_EQ(p.keep, c.want.keep) << c.budgetUs;
        EXPECT_EQ(p.rerateShots, c.want.rerateShots) << c.budgetUs;
        if (c.budgetUs >= 0) {
            EXPECT_LE((p.grid + p.keep * p.rerateShots) * c.usPerShot, c.budgetUs);
        }
    }
}

TEST(OnePlyClock, DeadlineCutsTheGridShort) {
    SteppingClock t{0, 1000};  // 1 ms per look at the clock
    const Settings s;
    const Plan plan = planReply(-1, 0, static_cast<int>(smallGrid().size()), s);
    const Choice c = choose(Position{}, 0, smallGrid(), plan, s, 0, t.clock(), 5000);
    EXPECT_GE(c.thrown, 1);
    EXPECT_LT(c.thrown, plan.grid);
    EXPECT_TRUE(isPossibleShot(c.shot));
    // Past the deadline before the first look: the first block of the grid still answers.
    SteppingClock late{100000, 1000};
    const Choice d = choose(Position{}, 0, smallGrid(), plan, s, 0, late.clock(), 1);
    EXPECT_EQ(d.thrown, kClockCheckEvery);
    EXPECT_EQ(d.simulated, d.thrown);  // no time to re-rate
}

TEST(OnePlyGrid, EveryPrefixIsAnEvenSubset) {
    const std::vector<Shot> grid = candidateGrid(kDefaultGridSize);
    ASSERT_EQ(grid.size(), static_cast<size_t>(kDefaultGridSize));
    // Faster than the median delivery: mostly take-outs.
    std::vector<float> speeds;
    for (const Shot& s : grid) speeds.push_back(std::hypot(s.vx, s.vy));
    std::nth_element(speeds.begin(), speeds.begin() + speeds.size() / 2, speeds.end());
    const float median = speeds[speeds.size() / 2];
    const auto fast = [median](const Shot& s) { return std::hypot(s.vx, s.vy) > median; };
    int spinAll = 0, fastAll = 0;
    for (const Shot& s : grid) spinAll += s.spin, fastAll += fast(s);
    ASSERT_GT(fastAll, 0);
    for (const size_t n : {grid.size() / 8, grid.size() / 3}) {
        int spin = 0, quick = 0;
        for (size_t k = 0; k < n; ++k) spin += grid[k].spin, quick += fast(grid[k]);
        EXPECT_NEAR(static_cast<double>(spin) / n, static_cast<double>(spinAll) / grid.size(), 0.05) << n;
        EXPECT_NEAR(static_cast<double>(quick) / n, static_cast<double>(fastAll) / grid.size(), 0.05) << n;
    }
}

TEST(OnePlyChoice, EmptyHouseDrawsIntoTheHouse) {
    const Choice c = chooseUnclocked(Position{}, 0);
    const Position after = playStone(Position{}, 0, c.shot).after;
    EXPECT_TRUE(touchesHouse(after.xy[0][0], after.xy[0][1])) << after.xy[0][0] << " " << after.xy[0][1];
    EXPECT_GT(c.value, 0.5);  // it scores a point through the execution error
    // The same seed gives the same answer; the grid is thrown in full without a clock.
    const Choice again = chooseUnclocked(Position{}, 0);
    EXPECT_EQ(again.shot.vx, c.shot.vx);
    EXPECT_EQ(again.shot.vy, c.shot.vy);
    EXPECT_EQ(c.thrown, static_cast<int>(smallGrid().size()));
}

TEST(OnePlyChoice, OpponentOnTheButtonIsRemovedOrOutscored) {
    const Position p = withStone(Position{}, 0, Pebbleton::Sheet::kCentreX, Pebbleton::Sheet::kTeeY);
    const Choice c = chooseUnclocked(p, 1);
    const Position after = playStone(p, 1, c.shot).after;
    EXPECT_TRUE(scoreFor(after, 1) > 0 || !touchesHouse(after.xy[0][0], after.xy[0][1]))
        << "score " << scoreFor(after, 1);
}

TEST(OnePlyChoice, ShotsThatBreakTheFreeGuardZoneAreRatedAsVoided) {
    // Stone 1: the other side has a centre guard just short of the house (stone 0). A shot
    // that removes it is voided: the position stays as it was, the thrown stone taken out.
    const Position p = withStone(Position{}, 0, Pebbleton::Sheet::kCentreX, 7.0f);
    const double voided = evaluate(p, 1);
    int tempting = 0;
    for (const Shot& s : smallGrid()) {
        if (!playStone(p, 1, s).guardRuleBroken || evaluate(simulateShot(p, 1, s), 1) == voided) continue;
        ++tempting;
        // A grid of this one shot: its value is the voided position's, not the one it played to.
        const Choice c = choose(p, 1, {s}, Plan{1, 1, 0}, Settings{}, 0, Clock{}, -1);
        ASSERT_EQ(c.value, voided) << s.vx << " " << s.vy << " " << s.spin;
    }
    EXPECT_GT(tempting, 0);  // the fixture holds such shots
}

TEST(OnePlyMatch, WholeGamesOnAShortClockWithoutForfeit) {
    const std::string build = PEBBLETON_BUILD_DIR;
    const std::string dir = RefereeTestFiles::freshDir("oneply");
    const std::string out = build + "/referee-test-out/oneply.txt";
    const int status = std::system((build + "/referee --games 2 --ends 1 --time-ms 3000 --seed 3 --quiet --out " + dir +
                                    " \"" + build + "/oneply --seed 2\" " + build + "/drawbot > " + out + " 2>&1")
                                       .c_str());
    const std::string table = RefereeTestFiles::readFile(out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << table;
    // Player rows: "P1 name wins losses draws points ms forfeits".
    int rows = 0;
    std::stringstream lines(table);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("P1 ", 0) != 0 && l.rfind("P2 ", 0) != 0) continue;
        ++rows;
        char name[64];
        int w, lo, d, pts, forfeits;
        double ms;
        ASSERT_EQ(std::sscanf(l.c_str(), "P%*d %63s %d %d %d %d %lf %d", name, &w, &lo, &d, &pts, &ms, &forfeits), 7)
            << l;
        EXPECT_EQ(w + lo + d, 2) << l;
        EXPECT_EQ(forfeits, 0) << table;
    }
    EXPECT_EQ(rows, 2) << table;
}

