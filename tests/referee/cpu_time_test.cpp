// CPU time on the record and the CPU clock: the reading of /proc stat lines and of a
// process group's total (on fixed texts and a folder standing in for /proc), a record
// written before CPU time was kept, and matches against fake players that burn a known
// CPU time on a known number of threads or processes, or sleep. Bounds are generous: the
// kernel counts CPU time in clock ticks (10 ms) and the machine may be busy.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "referee/cpu_time.h"
#include "referee/records/record.h"
#include "referee/records/record_store.h"
#include "referee/stats/report.h"
#include "tests/referee/test_files.h"

using namespace Pebbleton::Referee;

namespace {

const std::string kBuild = PEBBLETON_BUILD_DIR;
const std::string kFake = PEBBLETON_FAKE_PLAYER;

// A stat line of process pid in group pgrp with the four CPU fields given.
std::string statLine(int pid, const std::string& comm, int pgrp, int utime, int stime, int cutime, int cstime) {
    std::ostringstream s;
    s << pid << " (" << comm << ") S 1 " << pgrp << " " << pgrp << " 0 -1 4194560 100 0 0 0 " << utime << " "
      << stime << " " << cutime << " " << cstime << " 20 0 1 0 12345 1000000 200";
    return s.str();
}

}  // namespace

TEST(RefereeCpuTime, ReadsStatLines) {
    struct Case {
        std::string line;
        bool ok;
        long pgrp;
        uint64_t ticks;
    };
    const Case cases[] = {
        {statLine(42, "pebbleton", 40, 120, 7, 3, 1), true, 40, 131},
        // A name may hold spaces and parentheses: the last ')' ends it.
        {statLine(43, "a) 9 (b c", 40, 5, 0, 0, 0), true, 40, 5},
        {statLine(44, "x", 7, 0, 0, 0, 0), true, 7, 0},
        {"44 (x) S 1 7 7 0 -1 4194560 100 0 0 0 12", false, 0, 0},  // cut short before stime
        {"44 (x) S 1 7 7 0 -1 4194560 100 0 0 0 1x 2 3 4 20", false, 0, 0},
        {"44 (x) S 1 7 7 0 -1 4194560 100 0 0 0 -1 2 3 4 20", false, 0, 0},
        {"44 x S 1 7 7 0 -1 4194560 100 0 0 0 1 2 3 4 20", false, 0, 0},  // no name
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        StatTimes t;
        ASSERT_EQ(parseStatTimes(c.line, &t), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(t.pgrp, c.pgrp) << c.line;
        EXPECT_EQ(t.ticks, c.ticks) << c.line;
    }
    EXPECT_EQ(ticksToUs(131, 100), 1310000);
    EXPECT_EQ(ticksToUs(3, 1000), 3000);
    EXPECT_EQ(ticksToUs(1, 3), 333333);
    EXPECT_EQ(ticksToUs(-1, 100), -1);
}

TEST(RefereeCpuTime, SumsEveryProcessOfTheGroup) {
    const std::string root = RefereeTestFiles::freshDir("cpu-proc");
    auto add = [&root](const std::string& name, const std::string& stat) {
        std::filesystem::create_directories(root + "/" + name);
        std::ofstream(root + "/" + name + "/stat") << stat << "\n";
    };
    add("100", statLine(100, "player", 100, 50, 10, 0, 0));
    add("101", statLine(101, "worker (2)", 100, 30, 0, 25, 5));  // with a child it waited for
    add("102", statLine(102, "other", 7, 900, 900, 0, 0));        // another group
    add("103", "103 (torn");                                       // unreadable: skipped
    add("self", statLine(100, "player", 100, 1000, 0, 0, 0));     // not a process number
    std::filesystem::create_directories(root + "/104");           // gone before its stat was read
    EXPECT_EQ(groupCpuTicks(root, 100), 120);
    EXPECT_EQ(groupCpuTicks(root, 7), 1800);
    EXPECT_EQ(groupCpuTicks(root, 5), 0);
    EXPECT_EQ(groupCpuTicks(root + "/missing", 100), -1);
}

// A game line written before CPU time was kept reads with it unknown: the totals show
// none rather than zero, and the table a dash.
TEST(RefereeCpuTime, RecordsWithoutCpuTimeStillRead) {
    GameOutcome withCpu;
    withCpu.game = 1, withCpu.pair = 1, withCpu.shots[0] = withCpu.shots[1] = 8;
    withCpu.thinkMs[0] = 400, withCpu.thinkMs[1] = 800;
    withCpu.cpuMs[0] = 800, withCpu.cpuMs[1] = -1;
    Json line = Json::parse(gameJson(withCpu));
    ASSERT_EQ(line["players"][0]["cpu_ms"], 800.0);
    ASSERT_TRUE(line["players"][1]["cpu_ms"].is_null());
    GameOutcome again;
    ASSERT_TRUE(gameFromJson(line, &again));
    EXPECT_EQ(again.cpuMs[0], 800.0);
    EXPECT_LT(again.cpuMs[1], 0.0);
    for (Json& p : line["players"]) p.erase("cpu_ms");
    line["game"] = 2;
    GameOutcome old;
    ASSERT_TRUE(gameFromJson(line, &old));
    EXPECT_LT(old.cpuMs[0], 0.0);

    const std::string names[2] = {"a", "b"};
    const MatchResult r = tally({again, old}, names, MatchOptions{});
    EXPECT_DOUBLE_EQ(cpuMsPerShot(r.player[0]), 100.0);  // the first game's 800 ms over its 8 shots
    EXPECT_DOUBLE_EQ(cpuPerWall(r.player[0]), 2.0);
    EXPECT_TRUE(std::isnan(cpuMsPerShot(r.player[1])));
    std::ostringstream table;
    printResults(r, table);
    EXPECT_NE(table.str().find("CPU s/shot"), std::string::npos) << table.str();
    EXPECT_NE(table.str().find("0.100"), std::string::npos) << table.str();
}

namespace {

struct MatchRun {
    int status = -1;
    std::string output;
    std::vector<Json> lines;
};

// A two-game match of one end between two fake players, with the extra options given.
MatchRun play(const std::string& name, const std::string& options, const std::string& p1, const std::string& p2) {
    const std::string dir = RefereeTestFiles::freshDir("cpu-" + name);
    const std::string out = dir + ".txt";
    const std::string command = kBuild + "/referee --games 2 --ends 1 " + options + " --out " + dir + " '" + kFake +
                                " " + p1 + "' '" + kFake + " " + p2 + "' > " + out + " 2>&1";
    MatchRun r;
    const int st = std::system(command.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.output = RefereeTestFiles::readFile(out);
    std::ifstream in(dir + "/record.jsonl");
    for (std::string line; std::getline(in, line);) r.lines.push_back(Json::parse(line));
    return r;
}

// The shot lines of a player in a game, in order.
std::vector<Json> shotsOf(const MatchRun& r, int game, int player) {
    std::vector<Json> out;
    for (const Json& j : r.lines)
        if (j["type"] == "shot" && j["game"] == game && j["player"] == player) out.push_back(j);
    return out;
}

const Json* lineOf(const MatchRun& r, const std::string& type, int game = 0) {
    for (const Json& j : r.lines)
        if (j["type"] == type && (game == 0 || j["game"] == game)) return &j;
    return nullptr;
}

}  // namespace

// Each fake burns (or sleeps) at its first GO of a game; the record holds that shot's
// CPU time, whatever threads or processes of the player's group spent it, beside its
// wall time, and the totals and the table say what a shot cost and how many cores the
// player kept busy.
TEST(RefereeCpuTime, RecordsTheCpuTimeOfEveryShot) {
    struct Expect {
        int player;
        double cpuLo, cpuHi;  // ms of its first shot
        double wallLo;        // that shot's wall time at least, ms
        double perWallLo, perWallHi;
    };
    struct Case {
        const char* name;
        const char* modes[2];
        std::vector<Expect> expect;
    };
    const Case cases[] = {
        {"threads-and-sleep", {"burn 80 2", "sleep 200"}, {{1, 120, 230, 75, 0.3, 2.5}, {2, 0, 30, 190, 0, 0.15}}},
        {"child-process", {"forkburn 100", "echogo"}, {{1, 70, 150, 95, 0.3, 1.5}}},
    };
    for (const Case& c : cases) {
        const MatchRun r = play(c.name, "", c.modes[0], c.modes[1]);
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find("CPU/wall"), std::string::npos) << r.output;
        const Json* totals = lineOf(r, "totals");
        ASSERT_NE(totals, nullptr);
        for (const Expect& e : c.expect) {
            const std::string what = std::string(c.name) + " player " + std::to_string(e.player);
            for (int game = 1; game <= 2; ++game) {
                const std::vector<Json> shots = shotsOf(r, game, e.player);
                ASSERT_GE(shots.size(), 8u) << what;  // a blank end is a tie: one more end
                const double cpu = shots[0]["cpu_ms"], wall = shots[0]["time_ms"];
                EXPECT_GE(cpu, e.cpuLo) << what << " game " << game;
                EXPECT_LE(cpu, e.cpuHi) << what << " game " << game;
                EXPECT_GE(wall, e.wallLo) << what << " game " << game;
                double sum = 0;
                for (const Json& s : shots) sum += s["cpu_ms"].get<double>();
                const Json* g = lineOf(r, "game", game);
                ASSERT_NE(g, nullptr);
                EXPECT_NEAR((*g)["players"][e.player - 1]["cpu_ms"].get<double>(), sum, 1e-6) << what;
            }
            const Json& t = (*totals)["players"][e.player - 1];
            EXPECT_NEAR(t["cpu_ms_per_shot"].get<double>(), t["cpu_ms"].get<double>() / t["shots"].get<double>(), 1e-6)
                << what;
            EXPECT_GE(t["cpu_per_wall"].get<double>(), e.perWallLo) << what;
            EXPECT_LE(t["cpu_per_wall"].get<double>(), e.perWallHi) << what;
        }
    }
}

// Under --clock cpu a side is charged its group's CPU time: GO tells the CPU time left
// (a sleeper keeps its budget), one that burns more than its budget loses on time (with
// a wall limit that a busy machine cannot reach first), and one that sleeps loses at the
// wall-time limit, three times its budget.
TEST(RefereeCpuClock, ChargesCpuTimeWithAWallLimit) {
    struct Case {
        const char* name;
        const char* mode;
        std::string options;
        const char* forfeit;  // words of player 1's forfeit; empty: none
    };
    const Case cases[] = {
        {"keeps-budget", "sleep 200", "--time-ms 1000", ""},
        {"burns-past-budget", "burn 60 4", "--time-ms 100 --wall-factor 100", "CPU time ran out at end 1"},
        {"sleeps-past-wall-limit", "sleep 2000", "--time-ms 100", "wall-time limit (3 x the CPU budget) ran out at end 1"},
    };
    for (const Case& c : cases) {
        const MatchRun r = play(std::string("clock-") + c.name, "--clock cpu " + c.options, c.mode, "echogo");
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.output;
        ASSERT_NE(lineOf(r, "match"), nullptr);
        EXPECT_EQ((*lineOf(r, "match"))["clock"], "cpu");
        for (int game = 1; game <= 2; ++game) {
            const Json* g = lineOf(r, "game", game);
            ASSERT_NE(g, nullptr) << c.name;
            const Json& forfeit = (*g)["players"][0]["forfeit"];
            if (*c.forfeit == '\0') {
                EXPECT_TRUE(forfeit.is_null()) << c.name << ": " << forfeit;
                continue;
            }
            EXPECT_EQ((*g)["reason"], "time") << c.name;
            ASSERT_TRUE(forfeit.is_string()) << c.name;
            EXPECT_NE(forfeit.get<std::string>().find(c.forfeit), std::string::npos) << c.name << ": " << forfeit;
        }
    }
    // The sleeper's second GO in game 1 (it plays black): its 200 ms of sleep are not
    // charged, so it still has nearly all of its 1000 ms.
    const std::string err =
        RefereeTestFiles::readFile(kBuild + "/referee-test-out/cpu-clock-keeps-budget/game1-player1.stderr");
    std::istringstream lines(err);
    std::vector<long> told;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("GO ", 0) == 0) told.push_back(std::stol(line.substr(3)));
    ASSERT_GE(told.size(), 2u) << err;
    EXPECT_EQ(told[0], 1000);
    EXPECT_GE(told[1], 970);
}

// The clock decides a match: --resume refuses another one, and a record written before
// the clock was recorded was played on the wall clock.
TEST(RefereeCpuClock, DecidesTheMatchOnResume) {
    const std::string names[2] = {"a", "b"};
    MatchOptions wall, cpu, cpu5;
    cpu.cpuClock = cpu5.cpuClock = true;
    cpu5.wallFactor = 5;
    const Json wallHeader = Json::parse(matchJson(wall, names, 0, "")), cpuHeader = Json::parse(matchJson(cpu, names, 0, ""));
    Json oldHeader = wallHeader;
    oldHeader.erase("clock");
    oldHeader.erase("wall_factor");
    std::string which;
    EXPECT_TRUE(sameSettings(oldHeader, wallHeader, true, false, &which)) << which;
    EXPECT_FALSE(sameSettings(oldHeader, cpuHeader, true, false, &which));
    EXPECT_EQ(which, "--clock (recorded \"wall\", now \"cpu\")");
    EXPECT_FALSE(sameSettings(cpuHeader, Json::parse(matchJson(cpu5, names, 0, "")), true, false, &which));
    EXPECT_EQ(which, "--wall-factor (recorded 3, now 5)");
}
