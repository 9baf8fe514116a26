// The match viewer page: the match it embeds reads back as given, no text in the record
// can end the script element that holds it, the games listed are the games with shots,
// the compact paths read back to the record's within a millimetre, the per-game
// statistics keep the sign of an infinite Elo, and a player's analysis reaches the shot
// it was for, with its candidates' rest points, whatever else its file holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "rules/game.h"
#include "referee/options.h"
#include "viewer/viewer.h"

using namespace Pebbleton::Referee;
using Json = nlohmann::json;

namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The JSON between the tags of the script element that starts with `open`.
Json embedded(const std::string& page, const std::string& open) {
    const size_t a = page.find(open);
    if (a == std::string::npos) return nullptr;
    const size_t b = page.find("</script>", a);
    return Json::parse(page.substr(a + open.size(), b - a - open.size()), nullptr, false);
}
Json summaryOf(const std::string& page) { return embedded(page, "<script type=\"application/json\" id=\"summary\">"); }
Json shotsOf(const std::string& page, int game) {
    return embedded(page, "<script type=\"application/json\" class=\"shots\" data-game=\"" + std::to_string(game) + "\">");
}

// The page of a record the viewer accepts.
std::string pageOf(const std::vector<std::string>& lines, const GameList& detail = {},
                   const AnalysisSource& analysis = {}) {
    std::string page, error;
    EXPECT_TRUE(viewerPage(lines, detail, analysis, &page, &error)) << error;
    return page;
}

// A record line of a shot of `game` whose stone 0 moved along `xy`.
std::string shotLine(int game, const std::vector<std::pair<double, double>>& xy) {
    Json positions = Json::array();
    for (int i = 0; i < 16; ++i) positions.push_back({i == 0 ? xy.back().first : 0.0, i == 0 ? xy.back().second : 0.0});
    Json path = Json::array();
    for (const auto& [x, y] : xy) path.push_back({x, y});
    const nlohmann::ordered_json j = {
        {"type", "shot"}, {"game", game}, {"pair", (game + 1) / 2}, {"end", 1}, {"shot", 0}, {"colour", "white"},
        {"player", 1}, {"requested", {{"vx", 0.1}, {"vy", -2.5}, {"spin", 1}}},
        {"executed", {{"vx", 0.12}, {"vy", -2.49}, {"spin", 1}}}, {"error", {{"vx", 0.02}, {"vy", 0.01}}},
        {"guard_rule", false}, {"time_ms", 3.5}, {"positions", positions},
        {"path", {{"dt", 0.05}, {"stones", {{{"stone", 0}, {"from", 0}, {"out", false}, {"xy", path}}}}}}};
    return j.dump();
}

std::string gameLine(int game, int winner) {
    return Json{{"type", "game"}, {"game", game}, {"pair", (game + 1) / 2}, {"black", game % 2 ? 1 : 2},
                {"winner", winner ? Json(winner) : Json(nullptr)}, {"reason", "normal"},
                {"score", {{"black", 1}, {"white", 0}}}}
        .dump();
}

}  // namespace

TEST(ViewerPage, EmbedsTheRecordSoThatNoTextInItEndsTheScript) {
    const std::string empty = pageOf({});
    const size_t scripts = count(empty, "</script");
    const size_t comments = count(empty, "<!--");
    const std::vector<std::string> hostile = {"</script><script>alert(1)</script>", "<!-- <script>", "</SCRIPT >",
                                              "@SUMMARY@ /*@VIEWER_JS@*/ <!--@SHOTS@-->", "a<b & c>d \"quoted\""};
    for (const std::string& name : hostile) {
        const Json header = {{"type", "match"}, {"players", {{{"player", 1}, {"name", name}}}}};
        const std::vector<std::string> lines = {header.dump(), "not json", "[1, 2]", R"({"type":"totals","games":0})"};
        const std::string page = pageOf(lines);
        EXPECT_EQ(count(page, "</script"), scripts) << name;
        EXPECT_EQ(count(page, "</SCRIPT"), 0u) << name;
        EXPECT_EQ(count(page, "<!--"), comments) << name;
        const Json back = summaryOf(page);
        ASSERT_TRUE(back.is_object()) << name;
        // The lines that are not JSON objects are left out; the others read back whole.
        EXPECT_EQ(back["match"]["players"][0]["name"], name);
        EXPECT_EQ(back["totals"]["type"], "totals");
    }
}

TEST(ViewerPage, CarriesTheShotsOfTheListedGamesInCompactForm) {
    const std::vector<std::pair<double, double>> xy = {{2.375, 41.28}, {2.3712345, 30.0004}, {2.4449, 4.8801}};
    std::vector<std::string> lines = {R"({"type":"match","players":[]})"};
    for (int g = 1; g <= 4; ++g) {
        lines.push_back(shotLine(g, xy));
        lines.push_back(gameLine(g, 1));
    }
    struct Case {
        std::string list;
        std::vector<int> withShots;
        std::string detail;
    };
    for (const Case& c : {Case{"", {1, 2, 3, 4}, "all"}, Case{"2-3", {2, 3}, "listed"}, Case{"4,1", {1, 4}, "listed"}}) {
        GameList list;
        std::string error;
        ASSERT_TRUE(c.list.empty() || parseGameList(c.list, &list, &error)) << error;
        const std::string page = pageOf(lines, list);
        const Json summary = summaryOf(page);
        EXPECT_EQ(summary["games"].size(), 4u) << c.list;  // every game keeps its result
        EXPECT_EQ(summary["detail"], c.detail) << c.list;
        for (int g = 1; g <= 4; ++g) {
            const Json shots = shotsOf(page, g);
            const bool want = std::find(c.withShots.begin(), c.withShots.end(), g) != c.withShots.end();
            ASSERT_EQ(shots.is_array(), want) << c.list << " game " << g;
            if (!want) continue;
            const Json& s = shots[0];
            // The path: whole millimetres, each point a step from the one before.
            const Json& mm = s["path"]["stones"][0]["mm"];
            ASSERT_EQ(mm.size(), 2 * xy.size());
            long long x = 0, y = 0;
            for (size_t k = 0; k < xy.size(); ++k) {
                x += mm[2 * k].get<long long>();
                y += mm[2 * k + 1].get<long long>();
                EXPECT_NEAR(x / 1000.0, xy[k].first, 0.0005);
                EXPECT_NEAR(y / 1000.0, xy[k].second, 0.0005);
            }
            EXPECT_NEAR(s["positions"][0][0].get<double>(), xy.back().first, 0.00005);
            EXPECT_EQ(s["positions"][1], 0);  // out of play
            EXPECT_EQ(s["executed"]["spin"], 1);
            EXPECT_FALSE(s.contains("error"));  // the page works it out
        }
    }
}

TEST(ViewerPage, AnalysisReachesItsShotWithTheCandidatesRestPoints) {
    const std::vector<std::string> lines = {R"({"type":"match","players":[]})",
                                            shotLine(1, {{2.375, 41.28}, {2.4, 5.0}}), gameLine(1, 1)};
    // Player 1's file: junk, a line for another stone, the line for stone 0 of the first
    // end (a draw, a shot no one can throw, a candidate that is not one) and a line cut
    // short. Player 2 kept none.
    const std::string good =
        R"({"end":0,"shot":0,"source":"search","budget_ms":900,"time_used_ms":812,"iterations":4096,)"
        R"("chosen":{"vx":0.872253,"vy":-29.550549,"spin":1,"win_probability":0.4595081,"expected_points":null},)"
        R"("candidates":[{"vx":0.872253,"vy":-29.550549,"spin":1,"visits":18.794727,"win_probability":0.4595081},)"
        R"({"vx":1e30,"vy":-29,"spin":0,"visits":3,"win_probability":0.1},{"vx":"fast"}]})";
    const std::string file = "not json\n[1,2]\n" + std::string(R"({"end":0,"shot":3,"source":"opening"})") + "\n" +
                             good + "\n" + R"({"end":0,"shot":0,"sou)";
    const AnalysisSource analysis = [&](int game, int player) { return game == 1 && player == 1 ? file : ""; };
    const Json shots = shotsOf(pageOf(lines, {}, analysis), 1);
    ASSERT_TRUE(shots.is_array());
    ASSERT_EQ(shots.size(), 1u);
    ASSERT_TRUE(shots[0].contains("an")) << shots[0];
    const Json& a = shots[0]["an"];
    EXPECT_EQ(a["src"], "search");
    EXPECT_EQ(a["budget"], 900);
    EXPECT_EQ(a["used"], 812);
    EXPECT_EQ(a["it"], 4096);
    EXPECT_DOUBLE_EQ(a["wp"].get<double>(), 0.4595);
    EXPECT_TRUE(a["pts"].is_null());
    ASSERT_EQ(a["c"].size(), 3u);
    // Where the draw rests on the referee's board from an empty sheet, to the millimetre.
    const Position rest = simulateShot(Position{}, 0, Shot{0.872253f, -29.550549f, 1});
    const Json& draw = a["c"][0];
    ASSERT_TRUE(draw[7].is_array()) << draw;
    EXPECT_NEAR(draw[7][0].get<double>(), rest.xy[0][0], 0.0005);
    EXPECT_NEAR(draw[7][1].get<double>(), rest.xy[0][1], 0.0005);
    EXPECT_EQ(a["rest"], draw[7]);
    EXPECT_DOUBLE_EQ(draw[3].get<double>(), 18.8);
    EXPECT_TRUE(a["c"][1][7].is_null());  // 1e30 m/s is no shot
    EXPECT_TRUE(a["c"][2][0].is_null());
    // Without analysis the shot is as before.
    EXPECT_FALSE(shotsOf(pageOf(lines), 1)[0].contains("an"));
}

// Throwing every candidate on the board is the page's dearest work: a page that keeps
// the shots of some games reads the analysis of those games and of no other.
TEST(ViewerPage, ReadsTheAnalysisOfTheGamesItKeepsOnly) {
    std::vector<std::string> lines = {R"({"type":"match","players":[]})"};
    for (int game = 1; game <= 4; ++game) {
        lines.push_back(shotLine(game, {{2.375, 41.28}, {2.4, 5.0}}));
        lines.push_back(gameLine(game, 1));
    }
    std::set<int> asked;
    const AnalysisSource analysis = [&](int game, int) {
        asked.insert(game);
        return std::string(R"({"end":0,"shot":0,"source":"search","chosen":{"vx":0.87,"vy":-29.5,"spin":1},"candidates":[]})");
    };
    const std::string page = pageOf(lines, {{2, 3}}, analysis);
    EXPECT_EQ(asked, (std::set<int>{2, 3}));
    EXPECT_TRUE(shotsOf(page, 2)[0].contains("an"));
    EXPECT_TRUE(shotsOf(page, 1).is_null());
}

TEST(ViewerPage, StatisticsAfterEachGameKeepTheSignOfAnInfiniteElo) {
    struct Case {
        int winner;  // of every game
        const char* elo;
    };
    for (const Case& c : {Case{1, "+inf"}, Case{2, "-inf"}}) {
        std::vector<std::string> lines = {R"({"type":"match","players":[],"sprt":{"elo0":0,"elo1":5,"alpha":0.05,"beta":0.05}})"};
        for (int g = 1; g <= 4; ++g) lines.push_back(gameLine(g, c.winner));
        const Json st = summaryOf(pageOf(lines))["statistics"];
        const Json& rows = st["rows"];
        ASSERT_EQ(rows.size(), 4u);
        // [game, pairs, elo, lo, hi, llr]: a pair counts from its second game.
        EXPECT_EQ(rows[0][1], 0);
        EXPECT_EQ(rows[1][1], 1);
        EXPECT_EQ(rows[3][1], 2);
        EXPECT_EQ(rows[3][2], c.elo);
        const double llr = rows[3][5].get<double>();
        EXPECT_TRUE(c.winner == 1 ? llr > 0 : llr < 0) << llr;
        EXPECT_NEAR(st["upper"].get<double>(), std::log(0.95 / 0.05), 1e-3);
    }
}

// A record edited by hand is refused with the line and the field the page cannot read,
// never by ending the referee: each row changes one field of a good record of a match
// line, a shot line and a game line (lines 1 to 3).
TEST(ViewerPage, ADamagedRecordIsRefusedWithItsLineAndField) {
    const std::vector<std::string> good = {R"({"type":"match","players":[{"player":1,"name":"a"}],"sprt":null})",
                                           shotLine(1, {{2.375, 41.28}, {2.4, 5.0}}), gameLine(1, 1)};
    std::string page, error;
    ASSERT_TRUE(viewerPage(good, {}, {}, &page, &error)) << error;
    struct Case {
        int line;              // of good, from 1
        const char* pointer;   // the field changed
        Json value;            // to this
        const char* message;   // what the refusal says
    };
    const Case cases[] = {
        {3, "/winner", "1", R"(line 3 (game): "winner" is the string "1", not 1, 2 or null)"},
        {3, "/winner", 3, R"("winner" is the number 3)"},
        {3, "/winner", 0, R"("winner" is the number 0)"},
        {3, "/game", 18446744073709551615u, R"("game" is the number 18446744073709551615)"},
        {3, "/game", "1", R"(line 3 (game): "game" is the string "1")"},
        {3, "/score/black", nullptr, R"("score.black" is null)"},
        {2, "/shot", "0", R"(line 2 (shot): "shot" is the string "0", not a stone from 0 to 15)"},
        {2, "/shot", 16, R"("shot" is the number 16)"},
        {2, "/end", "1", R"("end" is the string "1")"},
        {2, "/player", "1", R"("player" is the string "1", not 1 or 2)"},
        {2, "/requested/vx", "0.1", R"("requested.vx" is the string "0.1", not a finite number)"},
        {2, "/requested", "fast", R"("requested" is the string "fast")"},
        // What a noise too large for any finite shot once left in a record.
        {2, "/executed/vx", nullptr, R"(line 2 (shot): "executed.vx" is null, not a finite number)"},
        {2, "/positions/0", "2.4,5.0", R"("positions[0]" is the string "2.4,5.0", not a point [x, y])"},
        {2, "/positions/3/1", "5", R"("positions[3][1]" is the string "5")"},
        {2, "/positions", "none", R"("positions" is the string "none")"},
        {2, "/path", nullptr, R"(line 2 (shot): "path" is null, not an object)"},
        {2, "/path/stones/0/xy", Json::array(), R"("path.stones[0].xy" is an empty array, not an array of points)"},
        {2, "/path/stones/0/xy/1", Json::array({1}), R"("path.stones[0].xy[1]" is an array, not a point)"},
        {2, "/path/stones/0/out", 0, R"("path.stones[0].out" is the number 0, not true or false)"},
        {2, "/path/stones", Json::object(), R"("path.stones" is an object, not an array)"},
        {2, "/type", 5, R"(line 2: "type" is the number 5, not a string)"},
        {1, "/sprt", Json{{"elo0", "0"}}, R"(line 1 (match): "sprt.elo0" is the string "0")"},
        {1, "/players/0/name", 7, R"("players[0].name" is the number 7, not a string)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = good;
        Json j = Json::parse(lines[c.line - 1]);
        j[Json::json_pointer(c.pointer)] = c.value;
        lines[c.line - 1] = j.dump();
        error.clear();
        EXPECT_FALSE(viewerPage(lines, {}, {}, &page, &error)) << c.pointer;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.pointer << " gave: " << error;
    }
    // A missing field of a stone's path, which the page needs.
    Json shot = Json::parse(good[1]);
    shot["path"]["stones"][0].erase("xy");
    EXPECT_FALSE(viewerPage({good[0], shot.dump(), good[2]}, {}, {}, &page, &error));
    EXPECT_NE(error.find(R"("path.stones[0].xy" is missing)"), std::string::npos) << error;
}

// The page rebuilt from a folder: the record is read only when it is a regular file, a
// damaged one is refused with its line and field, and a link planted under the page's
// temporary name is replaced, never written through.
TEST(ViewerFolder, ReadsARegularRecordAndWritesNoLink) {
    namespace fs = std::filesystem;
    const std::string root = std::string(PEBBLETON_BUILD_DIR) + "/referee-test-out/viewer-folder";
    fs::remove_all(root);
    fs::create_directories(root + "/match");
    const std::string dir = root + "/match";
    const std::string record = dir + "/record.jsonl";
    const std::string good = std::string(R"({"type":"match","players":[]})") + "\n" +
                             shotLine(1, {{2.375, 41.28}, {2.4, 5.0}}) + "\n" + gameLine(1, 1) + "\n";
    auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string error;

    // A link under match.html.tmp to a file outside the folder: the page lands in the
    // folder as a regular file, the outside file keeps its text.
    write(root + "/outside.txt", "mine");
    write(record, good);
    fs::create_symlink(root + "/outside.txt", dir + "/match.html.tmp");
    ASSERT_TRUE(writeViewer(dir, &error)) << error;
    EXPECT_EQ(read(root + "/outside.txt"), "mine");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + "/match.html")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/match.html.tmp")));
    EXPECT_NE(read(dir + "/match.html").find("data-game=\"1\""), std::string::npos);

    // Records that are no regular file are refused at once, a FIFO without waiting for
    // a writer.
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* message;
    };
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0644), 0); }, "is a FIFO, not a regular file"},
        {"link", [&] { fs::create_symlink(root + "/outside.txt", record); }, "is a symbolic link"},
        {"folder", [&] { fs::create_directory(record); }, "is a folder, not a regular file"},
        {"damaged", [&] { write(record, R"({"type":"match"})" "\n" R"({"type":"game","game":1,"winner":"1"})" "\n"); },
         "record.jsonl line 2 (game): \"winner\" is the string \"1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(record);
        c.make();
        error.clear();
        EXPECT_FALSE(writeViewer(dir, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    fs::remove_all(root);
}

TEST(ViewerOptions, ReadsTheGamesToReplay) {
    struct Case {
        std::vector<const char*> argv;
        bool ok;
        GameList games;
        std::string out = {};
    };
    const std::vector<Case> cases = {
        {{"view", "dir"}, true, {}},
        {{"view", "dir", "--games", "1-40,77"}, true, {{1, 40}, {77, 77}}},
        {{"view", "--games=5", "dir"}, true, {{5, 5}}},
        {{"view", "dir", "--games", "40-1"}, false, {}},
        {{"view", "dir", "--games", "0"}, false, {}},
        {{"view", "dir", "--games", "1,,2"}, false, {}},
        {{"view", "dir", "--games", "x"}, false, {}},
        {{"view", "dir", "--games"}, false, {}},
        {{"view", "dir", "other"}, false, {}},
        {{"view"}, false, {}},
        {{"view", "dir", "--jobs", "2"}, false, {}},
        {{"view", "dir", "--games", "3", "--out", "p.html"}, true, {{3, 3}}, "p.html"},
        {{"view", "--out=p.html", "dir"}, true, {}, "p.html"},
        {{"view", "dir", "--out"}, false, {}},
        {{"view", "dir", "--out="}, false, {}},
    };
    for (const Case& c : cases) {
        ViewOptions o;
        std::string error;
        const ParseOutcome r = parseViewOptions(static_cast<int>(c.argv.size()), c.argv.data(), &o, &error);
        EXPECT_EQ(r == ParseOutcome::Run, c.ok) << c.argv.back() << ": " << error;
        if (c.ok) {
            EXPECT_EQ(o.dir, "dir");
            EXPECT_EQ(o.detail, c.games) << c.argv.back();
            EXPECT_EQ(o.out, c.out) << c.argv.back();
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    EXPECT_TRUE(inGameList({}, 12));
    EXPECT_TRUE(inGameList({{1, 40}, {77, 77}}, 77));
    EXPECT_FALSE(inGameList({{1, 40}, {77, 77}}, 41));
}

// A page of some games never replaces the match's page.
TEST(ViewerOptions, APageOfSomeGamesHasANameOfItsOwn) {
    EXPECT_EQ(viewPagePath("d", {}, ""), "d/match.html");
    EXPECT_EQ(viewPagePath("d", {{1, 40}, {77, 77}}, ""), "d/match-games-1-40_77.html");
    EXPECT_EQ(viewPagePath("d", {{5, 5}}, "x/p.html"), "x/p.html");
}
