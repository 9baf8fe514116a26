// Whole matches through real pipes: the built player against drawbot, and players that
// misbehave, each of which must forfeit without stalling the referee.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "referee/match.h"
#include "tests/referee/test_files.h"

using namespace Pebbleton::Referee;

namespace {

const std::string kBuild = PEBBLETON_BUILD_DIR;

using RefereeTestFiles::freshDir;
using RefereeTestFiles::readFile;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

int runShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(RefereeMatch, PebbletonAgainstDrawbotOneEnd) {
    const std::string pebbleton = kBuild + "/pebbleton";
    if (!std::filesystem::exists(pebbleton)) GTEST_SKIP() << "the player is not built";
    const std::string dir = freshDir("e2e");
    const std::string out = kBuild + "/referee-test-out/e2e.txt";
    const int rc = runShell(kBuild + "/referee --games 2 --ends 1 --time-ms 8000 --seed 5 --quiet --out " + dir + " " +
                            pebbleton + " " + kBuild + "/drawbot > " + out + " 2>&1");
    const std::string table = readFile(out);
    ASSERT_EQ(rc, 0) << table;

    // A pair of games: each game one side won and the other lost, or both drew; nobody forfeited.
    std::vector<std::string> rows;
    for (const std::string& l : lines(table))
        if (l.rfind("P1 ", 0) == 0 || l.rfind("P2 ", 0) == 0) rows.push_back(l);
    ASSERT_EQ(rows.size(), 2u) << table;
    int w[2], l[2], d[2], pts[2], forfeits[2];
    for (int p = 0; p < 2; ++p) {
        char name[64];
        double ms;
        // Forfeits are the last column, after the time and CPU columns.
        ASSERT_EQ(std::sscanf(rows[p].c_str(), "P%*d %63s %d %d %d %d %lf", name, &w[p], &l[p], &d[p], &pts[p], &ms), 6)
            << rows[p];
        ASSERT_EQ(std::sscanf(rows[p].c_str() + rows[p].find_last_of(' ') + 1, "%d", &forfeits[p]), 1) << rows[p];
        EXPECT_EQ(w[p] + l[p] + d[p], 2) << rows[p];
        EXPECT_EQ(forfeits[p], 0) << table;
    }
    EXPECT_EQ(w[0], l[1]);
    EXPECT_EQ(d[0], d[1]);
    EXPECT_NE(table.find("pairs 1, "), std::string::npos) << table;

    // The match line, then per game one shot line per stone (16, or 32 when a tie forced
    // the extra end), its end lines and its game line, and the totals last.
    const std::vector<std::string> record = lines(readFile(dir + "/record.jsonl"));
    ASSERT_GE(record.size(), 2u * (16 + 2) + 2);
    EXPECT_EQ(record.front().rfind("{\"type\":\"match\",", 0), 0u) << record.front();
    EXPECT_EQ(record.back().rfind("{\"type\":\"totals\",", 0), 0u) << record.back();
    size_t k = 1;
    for (int game = 1; game <= 2; ++game) {
        int stones = 0;
        for (; k < record.size() && record[k].find("\"type\":\"shot\"") != std::string::npos; ++k, ++stones) {
            const std::string& r = record[k];
            const int shot = stones % 16;
            EXPECT_NE(r.find("\"game\":" + std::to_string(game) + ",\"pair\":1,\"end\":" +
                             std::to_string(stones / 16 + 1) + ",\"shot\":" + std::to_string(shot) + ","),
                      std::string::npos)
                << r;
            // Player 1 is black in game 1 and throws first there; white in game 2.
            const int thrower = (shot % 2 == 0) == (game == 1) ? 1 : 2;
            EXPECT_NE(r.find("\"player\":" + std::to_string(thrower)), std::string::npos) << r;
            for (const char* key : {"\"requested\":{", "\"executed\":{", "\"error\":{", "\"time_ms\":", "\"positions\":[["})
                EXPECT_NE(r.find(key), std::string::npos) << key << " in " << r;
            if (shot == 15) {
                ASSERT_LT(k + 1, record.size());
                EXPECT_NE(record[k + 1].find("\"type\":\"end\""), std::string::npos) << record[k + 1];
                ++k;
            }
        }
        EXPECT_TRUE(stones == 16 || stones == 32) << "game " << game << ": " << stones;
        ASSERT_LT(k, record.size());
        EXPECT_NE(record[k].find("{\"type\":\"game\",\"game\":" + std::to_string(game)), std::string::npos)
            << record[k];
        ++k;
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/game1-end1.svg"));
    EXPECT_NE(readFile(dir + "/game1-end1.svg").find("</svg>"), std::string::npos);
}

TEST(RefereeMatch, MisbehavingPlayersForfeitWithoutStallingTheMatch) {
    struct Case {
        const char* mode;
        int fakeSeat;  // 0: player 1 (black in game 1), 1: player 2
        int games;  // a whole pair: the fake plays both colours
        const char* reason;
        // false: its games end before play begins, count in nothing, and the match
        // ends with an error (its players keep failing to start)
        bool counted = true;
    };
    const Case cases[] = {
        {"garbage", 0, 2, "malformed reply"},
        {"nogo", 0, 2, "time ran out"},
        {"nogo", 1, 2, "time ran out"},
        {"crash", 1, 2, "exited at end 1, stone"},
        {"exit", 1, 2, "exited before READYOK", false},  // started afresh for the second game, and gone again
        {"noready", 0, 2, "no READYOK", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        MatchOptions o;
        o.command[c.fakeSeat] = std::string(PEBBLETON_FAKE_PLAYER) + " " + c.mode;
        o.command[1 - c.fakeSeat] = kBuild + "/drawbot";
        o.games = c.games;
        o.ends = 1;
        // Short enough to keep the test to seconds, long enough for drawbot on a busy machine.
        o.timeMs = 1000;
        o.readyMs = 2000;
        o.ioMs = 2000;
        o.quiet = true;
        o.outDir = freshDir(std::string("fake-") + c.mode);
        MatchResult r;
        std::string error;
        const bool ran = runMatch(o, std::cout, &r, &error);
        const PlayerTotals& fake = r.player[c.fakeSeat];
        const PlayerTotals& bot = r.player[1 - c.fakeSeat];
        EXPECT_EQ(r.gamesPlayed, c.games);
        if (c.counted) {
            ASSERT_TRUE(ran) << error;
            EXPECT_EQ(fake.losses, c.games);
            EXPECT_EQ(bot.wins, c.games);
        } else {
            EXPECT_FALSE(ran);
            EXPECT_NE(error.find("the players keep failing to start"), std::string::npos) << error;
            EXPECT_EQ(r.gamesUncounted, c.games);
            EXPECT_EQ(fake.losses + bot.wins, 0);
        }
        EXPECT_TRUE(bot.forfeits.empty());
        ASSERT_EQ(fake.forfeits.size(), static_cast<size_t>(c.games));
        for (const std::string& f : fake.forfeits) EXPECT_NE(f.find(c.reason), std::string::npos) << f;
    }
}

TEST(RefereeMatch, BadCommandLinesEndTheRefereeWithAMessage) {
    const std::string referee = kBuild + "/referee";
    const std::string drawbot = kBuild + "/drawbot";
    const std::string dir = freshDir("bad");
    // A book that is no regular file is refused before any player starts, a FIFO
    // without waiting for a writer.
    const std::string fifo = freshDir("bad-book.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"--ends 12 " + drawbot + " " + drawbot, 2, "--ends"},
        {drawbot, 2, "two player"},
        {"--out " + dir + " " + drawbot + " " + dir + "/no-such-player", 1, "cannot start"},
        {"--out " + dir + " " + kBuild + " " + drawbot, 1, "cannot start"},  // a folder, not a program
        {"--gamez=3 " + drawbot + " " + drawbot, 2, "referee: unknown option --gamez (see --help)"},
        {"--games " + drawbot + " " + drawbot, 2, "--games must be"},
        {"--book /dev/zero --out " + dir + " " + drawbot + " " + drawbot, 1,
         "referee: --book: /dev/zero is a device, not a regular file"},
        {"--book " + fifo + " --out " + dir + " " + drawbot + " " + drawbot, 1, "is a FIFO, not a regular file"},
        {"--book " + kBuild + " --out " + dir + " " + drawbot + " " + drawbot, 1, "is a folder, not a regular file"},
        {"--noise 1e308 " + drawbot + " " + drawbot, 2, "--noise must be a number from 0 to 10"},
        {"--help", 0, "usage: referee"},
        {"--version", 0, "(commit "},
    };
    for (const Case& c : cases) {
        const std::string out = kBuild + "/referee-test-out/bad.txt";
        EXPECT_EQ(runShell(referee + " " + c.args + " > " + out + " 2>&1"), c.status) << c.args;
        const std::string text = readFile(out);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        // A mistake on the command line is one line, not the whole usage.
        if (c.status == 2) {
            EXPECT_EQ(lines(text).size(), 1u) << text;
        }
    }
}

TEST(RefereeMatch, SecondPlayersTimeFollowsThePlayerAcrossColours) {
    // Both seats echo every GO they get; player 1 is black in game 1 and white in game 2.
    MatchOptions o;
    o.command[0] = std::string(PEBBLETON_FAKE_PLAYER) + " echogo";
    o.command[1] = std::string(PEBBLETON_FAKE_PLAYER) + " echogo";
    o.games = 2;
    o.ends = 1;
    o.timeMs = 90000;
    o.timeMs2 = 30000;
    o.quiet = true;
    o.outDir = freshDir("time2");
    MatchResult r;
    std::string error;
    ASSERT_TRUE(runMatch(o, std::cout, &r, &error)) << error;
    for (int p = 0; p < 2; ++p) EXPECT_EQ(r.player[p].forfeits.size(), 0u);

    // The first GO of each game comes before anyone has used time worth a second.
    std::vector<std::string> firstGo;
    for (int p = 0; p < 2; ++p) {
        const std::string player = "-player" + std::to_string(p + 1) + ".stderr";
        const std::vector<std::string> gos =
            lines(readFile(o.outDir + "/game1" + player) + readFile(o.outDir + "/game2" + player));
        ASSERT_EQ(gos.size(), 32u) << "16 stones per game, half of them each";
        for (size_t k : {size_t{0}, size_t{16}}) {
            long long black = 0, white = 0;
            ASSERT_EQ(std::sscanf(gos[k].c_str(), "GO %lld %lld", &black, &white), 2) << gos[k];
            const bool game1 = k == 0;
            // Game 1: player 1 black (90 s), player 2 white (30 s); game 2 the other way round.
            const long long wantBlack = game1 ? 90000 : 30000, wantWhite = game1 ? 30000 : 90000;
            EXPECT_NEAR(black, wantBlack, 1000) << "player " << p + 1 << ": " << gos[k];
            EXPECT_NEAR(white, wantWhite, 1000) << "player " << p + 1 << ": " << gos[k];
        }
    }
}
