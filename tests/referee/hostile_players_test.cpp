// Players that try to escape or stall the referee, as small scripts written into the
// test's folder: each row names the game's expected reason, the forfeit's words and how
// the player's main process ended; after every match no process of any player's group
// is left. The referee's own end by a signal stops its players too.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/referee/process_scan.h"
#include "tests/referee/test_files.h"

using Json = nlohmann::json;

namespace {

const std::string kBuild = PEBBLETON_BUILD_DIR;

// What every scripted player shares (bash, which starts in milliseconds): it notes its
// process group in the folder's pids file, answers ISREADY, runs go at every GO and
// leaves at DISCONNECT. A script defines go and then calls play.
const char* const kPrelude = R"(#!/bin/bash
here=$(dirname "$0")
read -r _ _ _ _ group _ < /proc/$$/stat
echo "$group" >> "$here/pids"
think_forever() { sleep 300; }
play() {
    while IFS= read -r -d '' m; do
        case $m in
            ISREADY*) printf READYOK ;;
            GO*) go ;;
            DISCONNECT*) exit 0 ;;
        esac
    done
}
)";

struct Player {
    std::string dir;
    std::string command;  // the player's command line
};

// Writes a player (the prelude and its script) or a bare shell script; more files by name.
Player writePlayer(const std::string& name, const std::string& script, const std::string& shell,
                   const std::vector<std::pair<std::string, std::string>>& more = {}) {
    Player p;
    p.dir = RefereeTestFiles::freshDir("hostile-" + name);
    std::filesystem::create_directories(p.dir);
    auto write = [&p](const std::string& file, const std::string& text) {
        std::ofstream(p.dir + "/" + file) << text;
        std::filesystem::permissions(p.dir + "/" + file, std::filesystem::perms::owner_all);
    };
    for (const auto& [file, text] : more) write(file, text);
    if (!script.empty()) {
        write("player.sh", kPrelude + script);
        p.command = p.dir + "/player.sh";
    } else {
        write("player.sh", "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/pids\"\n" + shell);
        p.command = p.dir + "/player.sh";
    }
    return p;
}

std::vector<pid_t> groupsOf(const Player& p) {
    std::vector<pid_t> out;
    std::ifstream in(p.dir + "/pids");
    for (long g; in >> g;) out.push_back(static_cast<pid_t>(g));
    return out;
}

std::vector<Json> gameLines(const std::string& dir) {
    std::vector<Json> out;
    std::ifstream in(dir + "/record.jsonl");
    for (std::string line; std::getline(in, line);) {
        const Json j = Json::parse(line, nullptr, false);
        if (j.is_object() && j.value("type", "") == "game") out.push_back(j);
    }
    return out;
}

int run(const std::string& command, std::string* output) {
    const std::string out = kBuild + "/referee-test-out/hostile-" + std::to_string(::getpid()) + ".txt";
    const int st = std::system((command + " > " + out + " 2>&1").c_str());
    *output = RefereeTestFiles::readFile(out);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(RefereeHostilePlayers, ForfeitAndLeaveNothingBehind) {
    const std::string fake = PEBBLETON_FAKE_PLAYER;
    const Json normal = {{"code", 0}, {"signal", nullptr}, {"stopped_by_referee", false}};
    auto code = [](int c) { return Json{{"code", c}, {"signal", nullptr}, {"stopped_by_referee", false}}; };
    auto stopped = [](const char* sig) { return Json{{"code", nullptr}, {"signal", sig}, {"stopped_by_referee", true}}; };
    auto killed = [](const char* sig) { return Json{{"code", nullptr}, {"signal", sig}, {"stopped_by_referee", false}}; };
    struct Case {
        const char* name;
        std::string script;  // a player's go and the call of play, or
        std::string shell;   // a shell script
        int timeMs;
        const char* reason;   // the game line's reason
        const char* forfeit;  // words of the hostile player's forfeit; empty: none
        Json exit;            // how its main process ended
        std::vector<std::pair<std::string, std::string>> more = {};
        int readyMs = 3000;
        // The referee's exit: 1 when no game began (nothing to count).
        int status = 0;
    };
    const Case cases[] = {
        {"forked-child-holds-stdout", "go() { sleep 300 & exit 5; }\nplay\n", "", 20000, "crash",
         "exited at end 1, stone", code(5)},
        {"wrapper-without-exec", "", "bash \"$(dirname \"$0\")/inner.sh\"\n", 300, "time", "time ran out",
         stopped("SIGTERM"), {{"inner.sh", std::string(kPrelude) + "go() { think_forever; }\nplay\n"}}},
        {"ignores-sigterm", "trap '' TERM\ngo() { sleep 300 & think_forever; }\nplay\n", "", 300, "time",
         "time ran out", stopped("SIGKILL")},
        {"reply-cut-short", "go() { printf 'BESTSHOT 0.05 -29.3'; think_forever; }\nplay\n", "", 20000, "malformed",
         "then quiet for 1000 ms: \"BESTSHOT 0.05 -29.3\"", stopped("SIGTERM")},
        {"reply-cut-short-by-its-end", "go() { printf 'BESTSHOT 0.05 -29.3\\n'; think_forever; }\nplay\n", "", 20000,
         "malformed", "ended: \"BESTSHOT 0.05 -29.3\"", stopped("SIGTERM")},
        // A reply begun but not ended when the clock runs out is late, not malformed,
        // whether the player paused in it or was still writing it.
        {"reply-cut-short-at-the-deadline", "go() { printf 'BESTSHOT 0.05'; think_forever; }\nplay\n", "", 300,
         "time", "while its reply was still arriving: \"BESTSHOT 0.05\"",
         stopped("SIGTERM")},
        {"reply-still-arriving-at-the-deadline",
         "go() { printf 'BESTSHOT 0.0'; while :; do printf 5; sleep 0.05; done; }\nplay\n", "", 1000, "time",
         "while its reply was still arriving: \"BESTSHOT 0.05555", stopped("SIGTERM")},
        {"not-a-number", "go() { printf 'BESTSHOT nan -29.3 0'; think_forever; }\nplay\n", "", 20000, "malformed",
         "malformed reply", stopped("SIGTERM")},
        {"infinite", "go() { printf 'BESTSHOT 0.05 -inf 0'; think_forever; }\nplay\n", "", 20000, "malformed",
         "malformed reply", stopped("SIGTERM")},
        // Blank lines without end: past the reply's 1 KiB cap at once, not at the clock's end.
        {"endless-blank-output", "go() { yes ''; }\nplay\n", "", 60000, "malformed", "malformed reply",
         stopped("SIGTERM")},
        // Finite, but far beyond any shot on the sheet.
        {"huge-velocity", "go() { printf 'BESTSHOT 1e30 -1e30 0'; think_forever; }\nplay\n", "", 20000, "malformed",
         "malformed reply", stopped("SIGTERM")},
        // The compiled fake players, each started through a wrapper that execs it.
        {"garbage", "", "exec " + fake + " garbage\n", 1000, "malformed", "malformed reply", stopped("SIGTERM")},
        {"nogo", "", "exec " + fake + " nogo\n", 300, "time", "time ran out", stopped("SIGTERM")},
        {"crash", "", "exec " + fake + " crash\n", 1000, "crash", "exited at end 1, stone", code(4)},
        // Thinks between its reply and reading on: every wait for it to read counts on its
        // clock (1.5 s a stone on a 4 s clock), which runs out.
        {"thinks-before-reading", "go() { printf 'BESTSHOT 0.05 -29.3 0'; sleep 1.5; }\nplay\n", "", 4000, "time",
         "while its input went unread", stopped("SIGTERM")},
        // Its own SIGKILL (as the out-of-memory killer's would be) is not the referee's.
        {"kills-itself", "go() { kill -KILL $$; }\nplay\n", "", 20000, "crash", "exited at end 1, stone",
         killed("SIGKILL")},
        {"exit", "", "exec " + fake + " exit\n", 1000, "no_readyok", "exited before READYOK", code(3), {}, 3000, 1},
        {"noready", "", "exec " + fake + " noready\n", 1000, "no_readyok", "no READYOK", stopped("SIGTERM"), {}, 500, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Player p = writePlayer(c.name, c.script, c.shell, c.more);
        const std::string out = p.dir + "/match";
        std::string text;
        // The hostile player is player 1: black in game 1, white in game 2.
        const int status = run(kBuild + "/referee --quiet --games 2 --ends 1 --ready-ms " + std::to_string(c.readyMs) +
                                   " --time-ms " + std::to_string(c.timeMs) + " --out " + out + " " + p.command + " " + kBuild +
                                   "/drawbot",
                               &text);
        ASSERT_EQ(status, c.status) << text;
        if (c.status != 0) {
            EXPECT_NE(text.find("the players keep failing to start"), std::string::npos) << text;
        }
        const std::vector<Json> games = gameLines(out);
        ASSERT_EQ(games.size(), 2u) << text;
        for (const Json& g : games) {
            SCOPED_TRACE(g.dump());
            EXPECT_EQ(g["reason"], c.reason);
            const Json& hostile = g["players"][0];
            if (*c.forfeit) {
                ASSERT_TRUE(hostile["forfeit"].is_string());
                EXPECT_NE(hostile["forfeit"].get<std::string>().find(c.forfeit), std::string::npos);
                EXPECT_EQ(g["winner"], 2);
            } else {
                EXPECT_TRUE(hostile["forfeit"].is_null());
            }
            EXPECT_EQ(hostile["exit"], c.exit);
            EXPECT_EQ(g["players"][1]["exit"], normal);
        }
        const std::vector<pid_t> groups = groupsOf(p);
        EXPECT_GE(groups.size(), 2u) << "one process group a game at least";
        // The watchdog acts once the referee is gone: give it a moment.
        for (int k = 0; k < 250; ++k) {
            bool left = false;
            for (pid_t group : groups) left = left || !ProcessScan::groupMembers(group).empty();
            if (!left) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (pid_t group : groups) EXPECT_EQ(ProcessScan::groupMembers(group), std::vector<pid_t>{}) << group;
    }
}

// A player that leaves a process behind in a session of its own as it exits: the process
// is orphaned at once and becomes the referee's (the referee is the subreaper), and once
// it has ended the referee reaps it after the game, instead of keeping a zombie until the
// match is over. Every player looks for the processes of earlier games among the
// referee's zombies as it starts.
TEST(RefereeHostilePlayers, ProcessesThatEscapedTheirGroupAreReaped) {
    const Player p = writePlayer("escapes-and-ends",
                                 "for e in $(cat \"$here/escaped\" 2>/dev/null); do\n"
                                 "  read -r _ _ state ppid _ < /proc/$e/stat 2>/dev/null || continue\n"
                                 "  [ \"$state\" = Z ] && [ \"$ppid\" = \"$PPID\" ] && echo $e >> \"$here/zombies\"\n"
                                 "done\n"
                                 "while IFS= read -r -d '' m; do\n"
                                 "  case $m in\n"
                                 "    ISREADY*) printf READYOK ;;\n"
                                 "    GO*) printf 'BESTSHOT 0.05 -29.3 0' ;;\n"
                                 "    DISCONNECT*) ( setsid sh -c 'echo $$ >> \"$0\"' \"$here/escaped\" & ); sleep 0.1; exit 0 ;;\n"
                                 "  esac\n"
                                 "done\n",
                                 "");
    const std::string out = p.dir + "/match";
    std::string text;
    ASSERT_EQ(run(kBuild + "/referee --quiet --games 6 --ends 1 --time-ms 20000 --out " + out + " " + p.command + " " +
                      kBuild + "/drawbot",
                  &text),
              0)
        << text;
    ASSERT_EQ(gameLines(out).size(), 6u) << text;
    std::ifstream escaped(p.dir + "/escaped");
    size_t n = 0;
    for (long e; escaped >> e;) ++n;
    EXPECT_GE(n, 6u) << "one escaped process a game at least";
    EXPECT_EQ(RefereeTestFiles::readFile(p.dir + "/zombies"), "") << "zombies of the referee from earlier games";
}

// Players that cannot be started, or stop starting in the middle of a match (the program
// removed): games that end before play begins are recorded with their forfeits but counted in
// nothing, so no verdict comes of them, and after four in a row the match stops with
// the reason and exit 1, its games kept for --resume.
TEST(RefereeHostilePlayers, PlayersThatKeepFailingToStartStopTheMatch) {
    const std::string drawbot = kBuild + "/drawbot";
    // Its third start (the probe, game 1, game 2) is its last: it removes itself.
    const Player removed = writePlayer("removed", "",
                                       "n=$(cat \"$(dirname \"$0\")/starts\" 2>/dev/null || echo 0)\n"
                                       "echo $((n + 1)) > \"$(dirname \"$0\")/starts\"\n"
                                       "[ \"$n\" -ge 2 ] && rm -f \"$0\"\n"
                                       "exec " + drawbot + "\n");
    const struct {
        const char* name;
        std::string players;
        size_t recorded;     // game lines
        const char* reason;  // in the referee's error
        Json lastExit;       // player 1's exit in the last game: null when it never started, {} unchecked
    } cases[] = {
        {"both exit at once", "/bin/false /bin/false", 4, "(game 4: P1 ", Json::object()},
        {"removed after two games", removed.command + " " + drawbot, 6, "P1 could not be started", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = RefereeTestFiles::freshDir(std::string("hostile-keep-failing-") + c.name);
        std::string text;
        const int status = run(kBuild + "/referee --games 40 --ends 1 --ready-ms 2000 --sprt elo0=0,elo1=200 --out '" +
                                   out + "' " + c.players,
                               &text);
        EXPECT_EQ(status, 1) << text;
        EXPECT_NE(text.find("the players keep failing to start: the last 4 games ended before play began"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(text.find("accepted"), std::string::npos) << text;
        const std::vector<Json> games = gameLines(out);
        ASSERT_EQ(games.size(), c.recorded);
        if (!c.lastExit.is_object()) {
            EXPECT_EQ(games.back()["players"][0]["exit"], c.lastExit);
        }
        EXPECT_EQ(games.back()["reason"], "no_readyok");
    }
}

TEST(RefereeHostilePlayers, TheRefereeStoppedByASignalStopsItsPlayers) {
    // SIGINT and SIGTERM run the referee's handler; SIGKILL and SIGQUIT run nothing of
    // it, and its watchdog stops the players' groups.
    for (int sig : {SIGINT, SIGTERM, SIGKILL, SIGQUIT}) {
        SCOPED_TRACE(sig);
        // Thinks forever with a child of its own, and ignores SIGTERM.
        const Player p = writePlayer("signal-" + std::to_string(sig),
                                     "trap '' TERM\ngo() { sleep 300 & think_forever; }\nplay\n", "");
        const std::string out = p.dir + "/match";
        // Started directly, not as a background job of a shell, which would ignore SIGINT.
        const std::vector<std::string> args = {kBuild + "/referee", "--quiet", "--games", "2", "--ends", "1",
                                               "--time-ms", "60000", "--out", out, p.command, kBuild + "/drawbot"};
        const pid_t referee = ::fork();
        if (referee == 0) {
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1), ::dup2(null, 2);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would dump one
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ASSERT_GT(referee, 0);
        // Wait until the game's player has started thinking (its child is there).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<pid_t> groups;
        while (std::chrono::steady_clock::now() < deadline) {
            groups = groupsOf(p);
            if (!groups.empty() && ProcessScan::groupMembers(groups.back()).size() >= 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(groups.empty());
        ASSERT_GE(ProcessScan::groupMembers(groups.back()).size(), 2u);
        ::kill(referee, sig);
        int status = 0;
        for (int k = 0; k < 1500 && ::waitpid(referee, &status, WNOHANG) == 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        if (::waitpid(referee, &status, WNOHANG) == 0) ::kill(referee, SIGKILL), ::waitpid(referee, &status, 0);
        // The watchdog acts once the referee is gone: give it a moment.
        for (int k = 0; k < 250; ++k) {
            bool left = false;
            for (pid_t group : groups) left = left || !ProcessScan::groupMembers(group).empty();
            if (!left) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (pid_t group : groups) EXPECT_EQ(ProcessScan::groupMembers(group), std::vector<pid_t>{}) << group;
    }
}

}  // namespace

namespace {

TEST(RefereePlayerCommand, APathWithASpaceStartsWhenQuotedAndAnOpenQuoteIsAnError) {
    const std::string dir = RefereeTestFiles::freshDir("player command") + "/my players";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kBuild + "/drawbot", dir + "/drawbot");
    const std::string out = dir + "/match";
    std::string text;
    // The shell below hands the referee each player as one argument, quotes inside.
    const std::string quoted = "\"'" + dir + "/drawbot'\"";
    EXPECT_EQ(run(kBuild + "/referee --quiet --games 2 --ends 1 --out '" + out + "' " + quoted + " " + quoted, &text),
              0)
        << text;
    EXPECT_EQ(gameLines(out).size(), 2u);
    EXPECT_EQ(run(kBuild + "/referee --quiet --out '" + out + "-2' \"'" + dir + "/drawbot\" " + kBuild + "/drawbot",
                  &text),
              2);
    EXPECT_NE(text.find("player 1: unterminated single quote"), std::string::npos) << text;
}

}  // namespace
