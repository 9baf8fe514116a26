// The analysis log's lines: valid JSON, the facts under their names, search facts only
// where a search ran.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "client/analysis_log.h"

using nlohmann::json;
using Pebbleton::analysisLine;
using Pebbleton::GoFacts;

namespace {

// Returned by value, so a test can change its own copy without touching another's. score[1] is
// never set here, and the expected white score of 0 therefore rests on the default in GoFacts.
GoFacts searchedShot() {
    GoFacts f;
    f.end = 3;
    f.shot = 9;
    f.endCount = 8;
    f.colour = 1;
    f.score[0] = 2;
    f.hammer = 1;
    f.timeLeft[0] = 41000;
    f.timeLeft[1] = 38500;
    f.timeUsedMs = 812;
    f.source = GoSource::Search;
    f.budgetMs = 790;
    f.iterations = 4096;
    // Filled by position, so the order must match the struct. The first entry stops after its win
    // probability and leaves the rest at their defaults. The second has NaN there and goes on to
    // -0.25 expected points, 131 iterations and the two lower bounds, so between them the entries
    // cover both present and absent values.
    f.candidates = {{0.25, -30.5, 1, 12, true, 310.5, 0.75, 0.6125},
                    {-1.0, -29.0, 0, 14, false, 120.0, 0.5, std::nan(""), -0.25, 131, 0.375, 0.55}};
    f.value = 0.75;
    f.winProbability = 0.6125;
    // Slightly off the first candidate's 0.25 and -30.5, so the test can tell the shot thrown from
    // the candidate it resembles.
    f.vx = 0.262344;
    f.vy = -30.512;
    f.spin = 1;
    return f;
}

TEST(AnalysisLog, SearchedShotCarriesItsReasons) {
    const std::string line = analysisLine(searchedShot());
    ASSERT_EQ(line.back(), '\n');
    // The first newline is also the last character: one record stays on one line, which readers
    // that split the log by line depend on.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const json j = json::parse(line);
    EXPECT_EQ(j["end"], 3);
    EXPECT_EQ(j["shot"], 9);
    EXPECT_EQ(j["colour"], "white");
    EXPECT_EQ(j["score"], json({{"black", 2}, {"white", 0}}));
    EXPECT_EQ(j["hammer"], "white");
    EXPECT_EQ(j["time_left_ms"]["white"], 38500);
    EXPECT_EQ(j["budget_ms"], 790);
    EXPECT_EQ(j["time_used_ms"], 812);
    EXPECT_EQ(j["iterations"], 4096);
    ASSERT_EQ(j["candidates"].size(), 2u);
    EXPECT_EQ(j["candidates"][0]["killer"], true);
    EXPECT_EQ(j["candidates"][0]["level"], 12);
    // Visits (120.0) and iterations (131) differ on purpose, so swapping the two would fail.
    EXPECT_DOUBLE_EQ(j["candidates"][1]["visits"].get<double>(), 120.0);
    EXPECT_EQ(j["candidates"][1]["iterations"], 131);
    EXPECT_DOUBLE_EQ(j["candidates"][0]["mean"].get<double>(), 0.75);
    EXPECT_DOUBLE_EQ(j["chosen"]["vx"].get<double>(), 0.262344);
    EXPECT_EQ(j["chosen"]["spin"], 1);
    EXPECT_DOUBLE_EQ(j["chosen"]["value"].get<double>(), 0.75);
    EXPECT_EQ(j["source"], "search");
    // The readable values: null where there are none (no points in the last ends).
    EXPECT_DOUBLE_EQ(j["chosen"]["win_probability"].get<double>(), 0.6125);
    EXPECT_TRUE(j["chosen"]["expected_points"].is_null());
    EXPECT_DOUBLE_EQ(j["candidates"][0]["win_probability"].get<double>(), 0.6125);
    EXPECT_DOUBLE_EQ(j["candidates"][1]["expected_points"].get<double>(), -0.25);
    EXPECT_TRUE(j["candidates"][1]["win_probability"].is_null());
    EXPECT_DOUBLE_EQ(j["candidates"][1]["lower_bound"].get<double>(), 0.375);
    EXPECT_DOUBLE_EQ(j["candidates"][1]["lower_bound_win_probability"].get<double>(), 0.55);
    EXPECT_TRUE(j["candidates"][0]["lower_bound_win_probability"].is_null());
}

TEST(AnalysisLog, ShotsWithoutSearchHaveNoSearchFacts) {
    // Only the source is set, so the nulls, the empty list and the unknown colour come from
    // defaults.
    for (auto source : {GoSource::Opening, GoSource::Fallback}) {
        GoFacts f;
        f.source = source;
        const json j = json::parse(analysisLine(f));
        EXPECT_TRUE(j["budget_ms"].is_null());
        EXPECT_TRUE(j["chosen"]["value"].is_null());
        EXPECT_TRUE(j["candidates"].empty());
        EXPECT_EQ(j["colour"], "unknown");
    }
    // The copy still holds value 0.75 and win probability 0.6125, so the nulls below must follow
    // from the source, while the budget is still written.
    GoFacts killer = searchedShot();
    killer.source = GoSource::Killer;
    killer.candidates.clear();
    const json j = json::parse(analysisLine(killer));
    EXPECT_EQ(j["source"], "killer");
    EXPECT_EQ(j["budget_ms"], 790);
    EXPECT_TRUE(j["chosen"]["value"].is_null());  // decided without statistics
    EXPECT_TRUE(j["chosen"]["win_probability"].is_null());
}

TEST(AnalysisLog, NonFiniteStatisticsStayValidJson) {
    GoFacts f = searchedShot();
    // JSON has no notation for NaN or infinity; a bare one would make the parse below throw.
    f.candidates[1].mean = std::numeric_limits<double>::quiet_NaN();
    f.value = std::numeric_limits<double>::infinity();
    const json j = json::parse(analysisLine(f));
    EXPECT_TRUE(j["candidates"][1]["mean"].is_null());
    EXPECT_TRUE(j["chosen"]["value"].is_null());
}

TEST(AnalysisLog, ReadsTheReplyBack) {
    struct Case {
        const char* reply;
        bool ok;
        double vx, vy;
        int spin;
    };
    // A missing spin is refused, and so is text straight after it, as when two replies run
    // together.
    const Case cases[] = {
        {"BESTSHOT 0.000000 -30.500000 1", true, 0.0, -30.5, 1},
        {"BESTSHOT -0.123456 -29.000001 0", true, -0.123456, -29.000001, 0},
        {"BESTSHOT 0.1 -30.5", false, 0, 0, 0},
        {"BESTSHOT 0.1 -30.5 1BESTSHOT 0.1 -30.5 1", false, 0, 0, 0},
        {"READYOK", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Reset for each case, so no result carries over. Zero could pass for an unwritten output,
        // but each output is nonzero in some accepted case: spin in the first, vx in the second.
        double vx = 0, vy = 0;
        int spin = 0;
        EXPECT_EQ(Pebbleton::parseBestShot(c.reply, &vx, &vy, &spin), c.ok) << c.reply;
        if (!c.ok) continue;
        EXPECT_DOUBLE_EQ(vx, c.vx) << c.reply;
        EXPECT_DOUBLE_EQ(vy, c.vy) << c.reply;
        EXPECT_EQ(spin, c.spin) << c.reply;
    }
}

}  // namespace
