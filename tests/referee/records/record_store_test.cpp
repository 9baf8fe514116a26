// The record store without players: which names in a match folder are the referee's,
// and a merge that tallies under the settings the shards recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "referee/match.h"
#include "tests/referee/test_files.h"

using namespace Pebbleton::Referee;

TEST(RefereeFiles, OnlyTheRefereesNamesAreItsOwn) {
    struct Case {
        const char* name;
        FileKind kind;
    };
    // In a folder whose match has 4 games.
    const Case cases[] = {
        {"record.jsonl", FileKind::Record},
        {"match.html", FileKind::Viewer},
        {"record.jsonl.tmp", FileKind::Partial},
        {"game2-end9.svg.tmp", FileKind::Partial},
        {"game1-end1.svg", FileKind::Picture},
        {"game4-end11.svg", FileKind::Picture},
        {"game3-player2.stderr", FileKind::GameStderr},
        {"game4-player1.analysis.jsonl", FileKind::GameAnalysis},
        {"player1.stderr", FileKind::PlayerStderr},
        {"player2.stderr", FileKind::PlayerStderr},
        // The user's: other games, near misses, other extensions.
        {"game5-end1.svg", FileKind::Other},
        {"game0-end1.svg", FileKind::Other},
        {"game01-end1.svg", FileKind::Other},
        {"game1-end0.svg", FileKind::Other},
        {"game-notes.svg", FileKind::Other},
        {"game1-end1.svg.bak", FileKind::Other},
        {"game1-end1.png", FileKind::Other},
        {"game5-player1.stderr", FileKind::Other},
        {"game1-player3.stderr", FileKind::Other},
        {"game5-player1.analysis.jsonl", FileKind::Other},
        {"game1-player1.analysis.json", FileKind::Other},
        {"game1-player1.analysis.jsonl.bak", FileKind::Other},
        {"player1.stderr.bak", FileKind::Other},
        {"player3.stderr", FileKind::Other},
        {"player.stderr", FileKind::Other},
        {"record.json", FileKind::Other},
        {"notes.txt", FileKind::Other},
        {"game99999999999-end1.svg", FileKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(fileKind(c.name, 4), c.kind) << c.name;
}

// Two shards of an SPRT match that may not stop before 40 pairs (minpairs=40), 18 pairs in
// all that player 1 mostly won (every fifth split): merged, the verdict is the one the
// settings of the shards give (none yet), not the one the default minimum would give.
TEST(RefereeMerge, TalliesUnderTheRecordedSettings) {
    MatchOptions o;
    o.command[0] = "strong";
    o.command[1] = "weak";
    o.games = 36;
    o.useSprt = true;
    std::string error;
    ASSERT_TRUE(parseSprt("elo0=0 elo1=200 minpairs=40", &o.sprt, &error)) << error;
    const std::string names[2] = {"strong", "weak"};
    MergeOptions m;
    for (int shard = 1; shard <= 2; ++shard) {
        o.shardIndex = shard;
        o.shardCount = 2;
        const std::string dir = RefereeTestFiles::freshDir("merge-settings-" + std::to_string(shard));
        std::filesystem::create_directories(dir);
        std::ofstream out(dir + "/record.jsonl");
        out << matchJson(o, names, 0, "") << '\n';
        for (int pair = shard; pair <= 18; pair += 2) {
            for (int game : {2 * pair - 1, 2 * pair}) {
                GameOutcome g;
                g.game = game;
                g.pair = pair;
                g.black = (game - 1) % 2;
                const int winner = pair % 5 == 0 && game % 2 == 0 ? 1 : 0;
                g.result[winner] = 1;
                g.result[1 - winner] = -1;
                g.points[winner == g.black ? 0 : 1] = 3;
                g.shots[0] = g.shots[1] = 8;
                out << gameJson(g) << '\n';
            }
        }
        m.inputs.push_back(dir);
    }
    m.outDir = RefereeTestFiles::freshDir("merge-settings-out");
    MatchResult r;
    std::string note;
    ASSERT_TRUE(mergeRecords(m, &r, &note, &error)) << error;
    EXPECT_EQ(r.pairs.pairs(), 18);
    EXPECT_EQ(r.sprtParams.minPairs, 40);
    EXPECT_EQ(r.sprt.verdict, SprtVerdict::Continue);
    SprtParams byDefault = r.sprtParams;  // the default minimum would already decide
    byDefault.minPairs = SprtParams{}.minPairs;
    EXPECT_EQ(sprt(r.pairs, byDefault).verdict, SprtVerdict::AcceptH1);

    // A shard of the same match split three ways does not merge with one split two ways.
    o.shardIndex = 3;
    o.shardCount = 3;
    const std::string third = RefereeTestFiles::freshDir("merge-settings-3");
    std::filesystem::create_directories(third);
    std::ofstream(third + "/record.jsonl") << matchJson(o, names, 0, "") << '\n';
    MergeOptions mixed;
    mixed.inputs = {m.inputs[0], third};
    mixed.outDir = RefereeTestFiles::freshDir("merge-mixed-out");
    EXPECT_FALSE(mergeRecords(mixed, &r, &note, &error));
    EXPECT_NE(error.find("is shard 3/3, but"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(mixed.outDir + "/record.jsonl"));
}

// A game line is read only when every word in it is one the referee writes: a result or
// a reason it does not know is refused with the line's number, never taken for a draw.
TEST(RefereeRecordFile, GameLinesWithUnknownWordsAreRefused) {
    MatchOptions o;
    o.command[0] = "a";
    o.command[1] = "b";
    const std::string names[2] = {"a", "b"};
    GameOutcome g;
    g.game = g.pair = 1;
    g.result[0] = 1;
    g.result[1] = -1;
    g.shots[0] = g.shots[1] = 8;
    const std::string line = gameJson(g);
    const struct {
        const char* from;
        const char* to;
        bool readable;
    } cases[] = {
        {"", "", true},
        {"\"result\":\"win\"", "\"result\":\"won\"", false},
        {"\"result\":\"loss\"", "\"result\":\"\"", false},
        {"\"reason\":\"normal\"", "\"reason\":\"nice\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string changed = line;
        if (*c.from) {
            const size_t at = changed.find(c.from);
            ASSERT_NE(at, std::string::npos) << line;
            changed.replace(at, std::string(c.from).size(), c.to);
        }
        const std::string dir = RefereeTestFiles::freshDir("record-words");
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/record.jsonl") << matchJson(o, names, 0, "") << '\n' << changed << '\n';
        RecordFile r;
        std::string error;
        EXPECT_EQ(readRecord(dir + "/record.jsonl", &r, &error), c.readable) << error;
        if (!c.readable) {
            EXPECT_NE(error.find("line 2: a game line that cannot be read"), std::string::npos) << error;
        }
    }
}
