// The tuning table, and the choices the default search does not make: the spread of
// thinking time by weight, the final choice among the root candidates, and stopping a
// search once its most visited candidate cannot be overtaken.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "search/params.h"
#include "search/player.h"
#include "search_test_util.h"

using Pebbleton::MoveXY;
using Pebbleton::Sorvek::kDefaultSearchParams;
using Pebbleton::Sorvek::paramTable;
using Pebbleton::Sorvek::RootNode;
using Pebbleton::Sorvek::SearchOptions;
using Pebbleton::Sorvek::SearchParams;
using Pebbleton::Sorvek::SearchReport;
using Pebbleton::Sorvek::searchBudgetMs;
using Pebbleton::Sorvek::setParam;
using Pebbleton::Sorvek::ThinkBoard;

namespace {

TEST(ParamTable, NamesAreUniqueAndDefaultsAreTheSearchsOwn) {
    std::set<std::string> names;
    for (auto const& s : paramTable()) {
        EXPECT_TRUE(names.insert(s.name).second) << s.name;
        EXPECT_LE(s.lowest, s.defaultValue) << s.name;
        EXPECT_GE(s.highest, s.defaultValue) << s.name;
        EXPECT_EQ(Pebbleton::Sorvek::paramValue(kDefaultSearchParams, s.name), s.defaultValue) << s.name;
    }
    EXPECT_TRUE(Pebbleton::Sorvek::changedParams(SearchParams{}).empty());
    // The node total's fade is the fourth root of the quarters', exactly at the default.
    EXPECT_EQ(Pebbleton::Sorvek::totalDecay(kDefaultSearchParams), std::pow(kDefaultSearchParams.quarterDecay, 0.25));
    const std::string json = Pebbleton::Sorvek::paramTableJson();
    EXPECT_NE(json.find("{\"name\":\"quarter_decay\",\"default\":0.995,\"min\":0.95,\"max\":0.9999,\"integer\":false,"),
              std::string::npos)
        << json;
}

TEST(ParamTable, SetParamChecksNameNumberAndRange) {
    struct Case {
        const char* name;
        const char* value;
        const char* error;  // inside the reason; null for success
    };
    const Case cases[] = {
        {"quarter_explore", "3.25", nullptr},
        {"killer_plies", "2", nullptr},
        {"quarter_explore", "10", nullptr},  // the range's ends are inside
        {"quarter_explore", "0", nullptr},
        {"quarter_explore", "10.01", "outside 0 .. 10"},
        {"quarter_explore", "-1", "outside"},
        {"killer_plies", "2.5", "whole number"},
        {"quarter_explore", "", "expected a number"},
        {"quarter_explore", "2x", "expected a number"},
        {"quarter_explore", "nan", "expected a number"},
        {"quarter_exploration", "1", "unknown parameter 'quarter_exploration'"},
    };
    for (Case const& c : cases) {
        SearchParams p;
        const std::string why = setParam(&p, c.name, c.value);
        if (c.error == nullptr) {
            EXPECT_EQ(why, "") << c.name << "=" << c.value;
            EXPECT_EQ(Pebbleton::Sorvek::paramValue(p, c.name), std::stod(c.value)) << c.name;
            ASSERT_EQ(Pebbleton::Sorvek::changedParams(p).size(), std::stod(c.value) == Pebbleton::Sorvek::paramValue(kDefaultSearchParams, c.name) ? 0u : 1u);
        } else {
            EXPECT_NE(why.find(c.error), std::string::npos) << c.name << "=" << c.value << ": " << why;
            EXPECT_TRUE(Pebbleton::Sorvek::changedParams(p).empty()) << c.name << "=" << c.value;
        }
    }
    SearchParams p;
    ASSERT_EQ(setParam(&p, "quarter_decay", "0.99"), "");
    EXPECT_DOUBLE_EQ(Pebbleton::Sorvek::totalDecay(p), std::pow(0.99, 0.25));
    ASSERT_EQ(setParam(&p, "quarter_decay", "0.995"), "");
    EXPECT_EQ(Pebbleton::Sorvek::totalDecay(p), Pebbleton::Sorvek::totalDecay(kDefaultSearchParams));
}

SearchParams with(std::initializer_list<std::pair<const char*, const char*>> values) {
    SearchParams p;
    for (auto const& [name, value] : values) EXPECT_EQ(setParam(&p, name, value), "") << name;
    return p;
}

// The reserve and the low-clock divisor are the rule's own numbers; the weights share
// the time beyond the reserve by weight, and with both at 1 the rule is the even one.
TEST(SearchBudget, ParametersAndWeights) {
    const SearchParams defaults;
    const SearchParams reserve = with({{"time_reserve_ms", "1000"}, {"time_reserve_per_stone_ms", "100"}});
    const SearchParams divisor = with({{"time_low_clock_divisor", "4"}});
    const SearchParams last = with({{"time_last_stone_weight", "3"}});
    const SearchParams hammer = with({{"time_hammer_weight", "2"}});
    struct Case {
        const char* what;
        SearchParams const& p;
        int64_t timeLeft;
        int shot, end, endCount;
        uint64_t budget;
    };
    const Case cases[] = {
        {"default", defaults, 60000, 4, 7, 8, (60000 - 2000 - 200 * 6) / 6},
        {"smaller reserve", reserve, 60000, 4, 7, 8, (60000 - 1000 - 100 * 6) / 6},
        {"low clock, divisor 4", divisor, 3000, 0, 7, 8, 3000 / (4 * 8)},
        {"divisor on a full clock changes nothing", divisor, 60000, 4, 7, 8, (60000 - 2000 - 200 * 6) / 6},
        // The last end, shot 8 of colour 0: stones 8, 10, 12 weigh 1, stone 14 weighs 3.
        {"last stone weighs 3: an earlier one", last, 60000, 8, 7, 8, (60000 - 2000 - 200 * 4) / 6},
        {"last stone weighs 3: the last one", last, 60000, 14, 7, 8, 60000 - 2000 - 200},
        // Colour 1 (odd stones) holds the hammer: its stones weigh 2 in this end; the
        // later end's eight stones weigh (1 + 2) / 2 each.
        {"hammer side, one end to come", hammer, 60000, 9, 6, 8, (60000 - 2000 - 200 * 12) * 2 / (2 * 4 + 12)},
        {"other side, one end to come", hammer, 60000, 8, 6, 8, (60000 - 2000 - 200 * 12) / (4 + 12)},
        {"weighted below the reserve", last, 2000, 14, 7, 8, 2000 / 2},
    };
    for (Case const& c : cases)
        EXPECT_EQ(searchBudgetMs(c.timeLeft, c.shot, c.end, c.endCount, c.p), c.budget) << c.what;
}

// A root of three candidates with hand-set statistics: the best quarter's mean favours
// one, the visits another, and the lower bound a third.
TEST(FinalChoice, EachRulePicksItsCandidate) {
    ThinkBoard empty;
    RootNode<MoveXY> root;
    root.init();
    const MoveXY whole = MoveXY::make(16384, 16384, 0, 15);
    for (int q = 0; q < 3; ++q) root.addChild(empty, whole.part(q));
    struct Stats {
        float total, n, sum, sum2;
    };
    // 0: highest mean (0.8) but few, spread results; 1: most visited, mean 0.5;
    // 2: mean 0.7 with a tight spread.
    const Stats stats[3] = {{12, 4, 3.2f, 4.0f}, {300, 200, 100, 60}, {100, 80, 56, 39.6f}};
    for (int i = 0; i < 3; ++i) {
        auto& c = root.child[i];
        c.total = stats[i].total;
        c.best = 1;
        c.quarter[1].n = stats[i].n;
        c.quarter[1].sum = stats[i].sum;
        c.quarter[1].sum2 = stats[i].sum2;
    }
    EXPECT_EQ(Pebbleton::Sorvek::finalChoice(root, SearchParams{}), 0);
    EXPECT_EQ(Pebbleton::Sorvek::finalChoice(root, with({{"final_choice", "1"}})), 1);
    EXPECT_EQ(Pebbleton::Sorvek::finalChoice(root, with({{"final_choice", "2"}})), 2);
    // A bound of no width is the mean again.
    EXPECT_EQ(Pebbleton::Sorvek::finalChoice(root, with({{"final_choice", "2"}, {"final_lcb_width", "0"}})), 0);
}

TEST(EarlyStop, LeaderIsSafeOnlyWhenItsLeadExceedsTheShareOfWhatIsLeft) {
    ThinkBoard empty;
    RootNode<MoveXY> root;
    root.init();
    const MoveXY whole = MoveXY::make(16384, 16384, 0, 15);
    root.addChild(empty, whole.part(0));
    EXPECT_FALSE(Pebbleton::Sorvek::leaderIsSafe(root, 0, 1.0));  // a single candidate: nothing to stop for
    for (int q = 1; q < 3; ++q) root.addChild(empty, whole.part(q));
    root.child[0].total = 50;
    root.child[1].total = 150;
    root.child[2].total = 90;  // the runner-up, 60 behind
    EXPECT_TRUE(Pebbleton::Sorvek::leaderIsSafe(root, 59, 1.0));
    EXPECT_FALSE(Pebbleton::Sorvek::leaderIsSafe(root, 60, 1.0));
    EXPECT_TRUE(Pebbleton::Sorvek::leaderIsSafe(root, 100, 0.5));
    EXPECT_FALSE(Pebbleton::Sorvek::leaderIsSafe(root, 130, 0.5));
}

class NodeClock : public ::testing::Test {
  protected:
    void SetUp() override { clearSearchTables(searchtest::shared()); }
    void TearDown() override { clearSearchTables(searchtest::shared()); }
};

// On a node clock the budget is the time rule's share of the iterations left, and the
// search runs that many (whole batches); early stopping there saves iterations for later
// stones, while a fixed count per shot runs in full whatever the option says.
TEST_F(NodeClock, BudgetFromIterationsLeftAndEarlyStop) {
    Pebbleton::ClientField f;
    searchtest::fillField({.shot = 9, .end = 1, .endCount = 2,
                           .stones = {{0, 0.1, 0.3}, {1, -0.4, -0.2}, {0, 0.5, -1.0}}},
                          &f);
    f.myColor = 1;
    f.timeLeft[0] = f.timeLeft[1] = 1;  // the server's clock is not read
    SearchOptions o;
    o.workers = 1;
    o.nodeClock = 20000;
    MoveXY out;
    SearchReport rep;
    Pebbleton::Sorvek::MonteCarloPlayer::play(searchtest::shared(), f, &out, o, &rep, 2000);
    const uint64_t budget = searchBudgetMs(18000, 9, 1, 2, kDefaultSearchParams);  // 4 stones left: (18000 - 2800) / 4
    EXPECT_EQ(rep.budgetMs, budget);
    EXPECT_EQ(rep.iterations, (budget + 15) / 16 * 16);

    // Spent clock: one batch.
    Pebbleton::Sorvek::MonteCarloPlayer::play(searchtest::shared(), f, &out, o, &rep, 30000);
    EXPECT_EQ(rep.budgetMs, 0u);
    EXPECT_EQ(rep.iterations, 16u);

    o.params = with({{"early_stop", "0.05"}});
    Pebbleton::Sorvek::MonteCarloPlayer::play(searchtest::shared(), f, &out, o, &rep, 2000);
    EXPECT_LT(rep.iterations, budget);

    SearchOptions fixed;
    fixed.workers = 1;
    fixed.limit = Pebbleton::Sorvek::fixedIterations(2000, 1);
    fixed.params = o.params;
    Pebbleton::Sorvek::MonteCarloPlayer::play(searchtest::shared(), f, &out, fixed, &rep, 0);
    EXPECT_EQ(rep.iterations, 2000u);
}

}  // namespace
