// The match runner through the real binaries: paired games with shared errors, games at
// once, resuming a killed match, shards merged back together, the rules for the output
// folder and SPRT stopping. Deterministic players (the player on one thread with a fixed
// seed and iteration count) make whole records comparable between runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/referee/test_files.h"

using Json = nlohmann::json;

namespace {

const std::string kBuild = PEBBLETON_BUILD_DIR;
const std::string kReferee = kBuild + "/referee";
#ifdef PEBBLETON_SANITIZED
// Searched games under the sanitizers run many times slower, and on a loaded machine a
// player can then miss the referee's deadline for taking a batch; the rule-based player
// is just as deterministic and exercises the same runner paths.
const std::string kPlayer = kBuild + "/rulebot";
#else
const std::string kPlayer = kBuild + "/pebbleton --threads 1 --seed 3 --nodes 300";
#endif
// The match every comparison refers to: two pairs of one-end games.
const std::string kMatch = " --quiet --games 4 --ends 1 --seed 7 ";

using RefereeTestFiles::readFile;

std::string dirFor(const std::string& name) { return RefereeTestFiles::freshDir("runner-" + name); }

struct Outcome {
    int status;
    std::string output;
};

Outcome shell(const std::string& command) {
    // ctest runs every test in a process of its own, several at once: names carry the pid.
    const std::string out = kBuild + "/referee-test-out/runner-command-" + std::to_string(::getpid()) + ".txt";
    const int st = std::system((command + " > " + out + " 2>&1").c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, readFile(out)};
}

std::string players() { return " '" + kPlayer + "' '" + kPlayer + "'"; }

// The record's shot, end and game lines by game, without the thinking and CPU times (the
// only thing a rerun of a deterministic match changes, also in the sizes of the players'
// analysis files, which log them), and its totals likewise.
struct Games {
    std::map<int, std::vector<Json>> byGame;
    Json totals;
};

Games readGames(const std::string& dir) {
    Games g;
    std::ifstream in(dir + "/record.jsonl");
    for (std::string line; std::getline(in, line);) {
        Json j = Json::parse(line);
        const std::string type = j["type"];
        j.erase("time_ms");
        j.erase("cpu_ms");
        if (j.contains("players"))
            for (Json& p : j["players"]) {
                for (const char* key : {"think_ms", "cpu_ms", "cpu_ms_per_shot", "cpu_per_wall"}) p.erase(key);
                if (p.contains("analysis") && p["analysis"].is_object()) p["analysis"].erase("bytes");
            }
        if (type == "totals") g.totals = j;
        else if (type != "match") g.byGame[j["game"].get<int>()].push_back(j);
    }
    return g;
}

bool havePlayer() { return std::filesystem::exists(kBuild + "/pebbleton"); }

class RefereeRunner : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!havePlayer()) return;
        reference = new Games;
        const std::string dir = dirFor("reference-" + std::to_string(::getpid()));
        const Outcome r = shell(kReferee + kMatch + "--out " + dir + players());
        ASSERT_EQ(r.status, 0) << r.output;
        *reference = readGames(dir);
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(kBuild + "/referee-test-out/runner-reference-" + std::to_string(::getpid()));
        delete reference;
        reference = nullptr;
    }
    void SetUp() override {
        if (!havePlayer()) GTEST_SKIP() << "the player is not built";
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(reference->byGame.size(), 4u);
    }
    static Games* reference;
};
Games* RefereeRunner::reference = nullptr;

TEST_F(RefereeRunner, IdenticalPlayersPlayIdenticalGamesInAPair) {
    auto shots = [](const std::vector<Json>& lines) {
        std::vector<Json> out;
        for (const Json& l : lines)
            if (l["type"] == "shot") out.push_back({l["colour"], l["executed"], l["positions"]});
        return out;
    };
    for (int pair = 1; pair <= 2; ++pair) {
        const auto& first = reference->byGame.at(2 * pair - 1);
        const auto& second = reference->byGame.at(2 * pair);
        EXPECT_EQ(shots(first), shots(second)) << "pair " << pair;
        EXPECT_EQ(first.back()["score"], second.back()["score"]) << "pair " << pair;
    }
    // Each pair has errors of its own.
    EXPECT_NE(shots(reference->byGame.at(1)), shots(reference->byGame.at(3)));
    // The same colour wins both games of a pair: one win each, every pair scores 1.
    EXPECT_EQ(reference->totals["pentanomial"], Json({0, 0, 2, 0, 0})) << reference->totals;
}

TEST_F(RefereeRunner, TwoJobsPlayTheSameGamesAsOne) {
    const std::string dir = dirFor("jobs2");
    const Outcome r = shell(kReferee + kMatch + "--jobs 2 --out " + dir + players());
    ASSERT_EQ(r.status, 0) << r.output;
    const Games g = readGames(dir);
    EXPECT_EQ(g.byGame, reference->byGame);
    EXPECT_EQ(g.totals, reference->totals);
}

TEST_F(RefereeRunner, ResumeAfterAKillPlaysEveryGameOnce) {
    const std::string dir = dirFor("resume");
    const std::string pidFile = dir + ".pid";
    ASSERT_EQ(std::system(("(" + kReferee + kMatch + "--out " + dir + players() + " > /dev/null 2>&1 & echo $! > " +
                           pidFile + ")")
                              .c_str()),
              0);
    // Kill it hard once the first game is in the record.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (readFile(dir + "/record.jsonl").find("\"type\":\"game\"") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const pid_t pid = std::stoi(readFile(pidFile));
    ::kill(pid, SIGKILL);
    while (::kill(pid, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Games before = readGames(dir);
    ASSERT_GE(before.byGame.size(), 1u);
    EXPECT_LT(before.byGame.size(), 4u) << "the match ended before the kill";
    // What a run stopped in the middle of writing can leave behind: lines of a game
    // without its game line, and a line cut short.
    {
        std::ofstream out(dir + "/record.jsonl", std::ios::app);
        out << reference->byGame.at(4).front().dump() << "\n{\"type\":\"shot\",\"ga";
    }
    const Outcome r = shell(kReferee + kMatch + "--resume --out " + dir + players());
    ASSERT_EQ(r.status, 0) << r.output;
    const Games after = readGames(dir);
    EXPECT_EQ(after.byGame, reference->byGame);
    EXPECT_EQ(after.totals, reference->totals);
}

TEST_F(RefereeRunner, ShardsRunWithParallelMergeIntoTheWholeMatch) {
    if (std::system("parallel --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "GNU parallel is not installed";
    const std::string a = dirFor("shard1"), b = dirFor("shard2"), merged = dirFor("merged");
    const Outcome r = shell("parallel --halt now,fail=1 \"" + kReferee + kMatch + "--shard {}/2 --out " + kBuild +
                            "/referee-test-out/runner-shard{}" + players() + "\" ::: 1 2");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readGames(a).byGame.size(), 2u);
    // Either order of the shards gives the same record.
    const Outcome m = shell(kReferee + " merge --out " + merged + " " + b + " " + a);
    ASSERT_EQ(m.status, 0) << m.output;
    const Games g = readGames(merged);
    EXPECT_EQ(g.byGame, reference->byGame);
    EXPECT_EQ(g.totals, reference->totals);
    const Outcome again = shell(kReferee + " merge --out " + merged + " " + a + " " + b);
    EXPECT_EQ(again.status, 1) << again.output;
    EXPECT_NE(again.output.find("holds a match"), std::string::npos) << again.output;
    const Outcome twice = shell(kReferee + " merge --force --out " + merged + " " + a + " " + a);
    EXPECT_EQ(twice.status, 1) << twice.output;
}

// Every file of a folder with its contents.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(dir)) files[f.path().filename()] = readFile(f.path());
    return files;
}

// Ctrl-C or SIGTERM with two games at once. Player 1 ignores SIGTERM (it leaves at
// DISCONNECT, or by the SIGKILL a second later), player 2 ends by it: while the referee
// waits for the game on its signal's thread to let go, the other worker's game ends by
// the referee's own stop. No game it cut short is recorded (no false forfeit), and
// --resume finishes the match into the record of a run that was never stopped.
TEST(RefereeStop, AStopSignalWithTwoJobsRecordsNoGameItCutShort) {
    const std::string rulebot = kBuild + "/rulebot";
    const std::string bin = dirFor("signal-players");
    std::filesystem::create_directories(bin);
    const std::string stubborn = bin + "/stubborn.sh";
    std::ofstream(stubborn) << "#!/bin/sh\ntrap '' TERM\nexec " << rulebot << " \"$@\"\n";
    std::filesystem::permissions(stubborn, std::filesystem::perms::owner_all);
    const std::string match = kReferee + " --quiet --games 12 --ends 2 --seed 7 --jobs 2 ";
    const std::string bots = " " + stubborn + " " + rulebot;
    const std::string whole = dirFor("signal-whole");
    ASSERT_EQ(shell(match + "--out " + whole + bots).status, 0);
    const Games reference = readGames(whole);
    ASSERT_EQ(reference.byGame.size(), 12u);
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const std::string dir = dirFor("signal-" + std::to_string(sig));
        // Started directly: a background job of a shell would ignore SIGINT.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string command = "exec " + match + "--out " + dir + bots + " > /dev/null 2>&1";
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Once the first game is recorded, the next games of both workers are in flight.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (readFile(dir + "/record.jsonl").find("\"type\":\"game\"") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        const Games stopped = readGames(dir);
        EXPECT_LT(stopped.byGame.size(), 12u) << "the match ended before the signal";
        // Every game kept is the game of the uninterrupted run, without a forfeit.
        for (const auto& [game, lines] : stopped.byGame) {
            if (lines.back()["type"] == "game") {
                EXPECT_EQ(lines, reference.byGame.at(game)) << game;
            }
        }
        const Outcome r = shell(match + "--resume --out " + dir + bots);
        ASSERT_EQ(r.status, 0) << r.output;
        const Games after = readGames(dir);
        EXPECT_EQ(after.byGame, reference.byGame);
        EXPECT_EQ(after.totals, reference.totals);
    }
}

TEST(RefereeFolder, AMatchIsNeverOverwrittenByAccident) {
    const std::string drawbot = kBuild + "/drawbot";
    const std::string dir = dirFor("folder");
    const std::string cheap = kReferee + " --quiet --ends 1 --out " + dir + " ";
    // The match's own settings, where a case does not give its own (an option is given once).
    auto settings = [](const std::string& args) {
        return (args.find("--games") == std::string::npos ? "--games 4 " : "") +
               std::string(args.find("--ready-ms") == std::string::npos ? "--ready-ms 1000 " : "") + args;
    };
    const Outcome first = shell(cheap + settings(drawbot + " " + drawbot));
    ASSERT_EQ(first.status, 0) << first.output;
    const auto held = snapshot(dir);
    ASSERT_TRUE(held.count("record.jsonl"));

    struct Case {
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        {drawbot + " " + drawbot, "holds a match"},
        {"--force " + drawbot + " " + drawbot + "x", "player 2"},  // a misspelt player
        {"--force '" + std::string(PEBBLETON_FAKE_PLAYER) + " noready' " + drawbot, "READYOK"},
        // A resumed match is the match it was: every setting that decides it is kept.
        {"--resume --seed 2 " + drawbot + " " + drawbot, "differs in its --seed"},
        {"--resume --time-ms 5000 " + drawbot + " " + drawbot, "differs in its --time-ms (recorded"},
        {"--resume --time-ms2 5000 " + drawbot + " " + drawbot, "differs in its --time-ms2"},
        {"--resume --sprt elo0=0,elo1=5 " + drawbot + " " + drawbot, "differs in its --sprt (recorded none"},
        {"--resume --ready-ms 900 " + drawbot + " " + drawbot, "differs in its --ready-ms"},
        {"--resume --games 2 " + drawbot + " " + drawbot, "--games 2 is fewer than the 4 games finished"},
    };
    for (const Case& c : cases) {
        const Outcome r = shell(cheap + settings(c.args));
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_EQ(snapshot(dir), held) << c.args;
    }

    // A misspelt player does not create a folder either.
    const std::string fresh = dirFor("folder-fresh");
    EXPECT_EQ(shell(kReferee + " --out " + fresh + " " + drawbot + " " + drawbot + "x").status, 1);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // Nor does --resume where there is no match: a misspelt --out, or an empty folder.
    const Outcome missing = shell(kReferee + " --resume --out " + fresh + " " + drawbot + " " + drawbot);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("does not exist: there is no match to finish"), std::string::npos) << missing.output;
    EXPECT_FALSE(std::filesystem::exists(fresh));
    std::filesystem::create_directories(fresh);
    const Outcome empty = shell(kReferee + " --resume --out " + fresh + " " + drawbot + " " + drawbot);
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.output.find("is empty: there is no match to finish"), std::string::npos) << empty.output;
    EXPECT_TRUE(std::filesystem::is_empty(fresh));

    // --force replaces the match with working players: the record is the new one.
    const Outcome forced = shell(cheap + settings("--force --seed 9 " + drawbot + " " + drawbot));
    ASSERT_EQ(forced.status, 0) << forced.output;
    const std::string record = readFile(dir + "/record.jsonl");
    EXPECT_NE(record.find("\"seed\":9"), std::string::npos);
    EXPECT_EQ(record.find("\"seed\":1,"), std::string::npos);
}

// What the referee may delete and where it may write: with --force and merge only the
// files of the match in the folder (by name, and pictures only of that match's games),
// never a folder of someone else's files without --force, never a shard it merges.
TEST(RefereeFolder, ForceAndMergeDeleteOnlyTheRefereesOwnFiles) {
    const std::string drawbot = kBuild + "/drawbot";
    const std::string run = kReferee + " --quiet --ends 1 --ready-ms 1000 ";
    const std::string bots = " " + drawbot + " " + drawbot;
    const std::string dir = dirFor("own-files");
    ASSERT_EQ(shell(run + "--games 4 --out " + dir + bots).status, 0);
    // The user's files beside the match: names close to the referee's, and pictures of
    // games this match never had.
    const std::vector<std::string> users = {"game-notes.svg", "player1.stderr.bak", "notes.txt", "game0-end1.svg",
                                            "game5-end1.svg", "game01-end1.svg", "player3.stderr",
                                            "game9-player1.stderr", "game9-player1.analysis.jsonl",
                                            "game1-player1.analysis.json"};
    for (const std::string& f : users) std::ofstream(dir + "/" + f) << "the user's " << f;
    // What an older referee left: per-game stderr of a game of this match.
    std::ofstream(dir + "/game3-player2.stderr") << "old";
    std::ofstream(dir + "/game4-player1.analysis.jsonl") << "old";
    const Outcome forced = shell(run + "--games 2 --force --out " + dir + bots);
    ASSERT_EQ(forced.status, 0) << forced.output;
    for (const std::string& f : users) EXPECT_EQ(readFile(dir + "/" + f), "the user's " + f) << f;
    // The old match's files are gone, the new match's are there.
    for (const char* gone : {"game3-end1.svg", "game4-end1.svg", "game3-player2.stderr", "game4-player1.analysis.jsonl"})
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + gone)) << gone;
    for (const char* made : {"game1-end1.svg", "game2-end1.svg", "record.jsonl", "match.html"})
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + made)) << made;

    // Files by the names of games this match never had are the user's, even where a run
    // with more games would write them: --force and --resume with --games raised refuse
    // to go over them.
    for (const char* f : {"game3-end1.svg", "game4-player1.stderr"}) std::ofstream(dir + "/" + f) << "the user's " << f;
    for (const char* again : {"--force ", "--resume "}) {
        const Outcome raised = shell(run + "--games 4 " + again + "--out " + dir + bots);
        EXPECT_EQ(raised.status, 1) << again << raised.output;
        EXPECT_NE(raised.output.find("which the match in it did not write"), std::string::npos) << raised.output;
    }
    for (const char* f : {"game3-end1.svg", "game4-player1.stderr"}) {
        EXPECT_EQ(readFile(dir + "/" + f), std::string("the user's ") + f) << f;
        std::filesystem::remove(dir + "/" + f);
    }

    // A merge clears the same way, copies only the shard's own files, and never writes
    // into one of its shards (by any name).
    const std::string merged = dirFor("own-files-merged");
    std::filesystem::create_directories(merged);
    ASSERT_EQ(shell(run + "--games 2 --out " + merged + bots).status, 0);
    std::ofstream(merged + "/game-notes.svg") << "mine";
    // A game's analysis travels with it, like its stderr.
    std::ofstream(dir + "/game2-player1.analysis.jsonl") << "{}\n";
    const Outcome m = shell(kReferee + " merge --force --out " + merged + " " + dir);
    ASSERT_EQ(m.status, 0) << m.output;
    EXPECT_EQ(readFile(merged + "/game-notes.svg"), "mine");
    EXPECT_FALSE(std::filesystem::exists(merged + "/notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(merged + "/game5-end1.svg"));
    EXPECT_TRUE(std::filesystem::exists(merged + "/game2-end1.svg"));
    EXPECT_EQ(readFile(merged + "/game2-player1.analysis.jsonl"), "{}\n");
    const auto before = snapshot(dir);
    for (const std::string& out : {dir, dir + "/.", dir + "/../runner-own-files"}) {
        const Outcome into = shell(kReferee + " merge --force --out " + out + " " + dir + " " + merged);
        EXPECT_EQ(into.status, 1) << into.output;
        EXPECT_NE(into.output.find("is one of the shards"), std::string::npos) << into.output;
    }
    EXPECT_EQ(snapshot(dir), before);

    // A folder of someone else's files: refused, then with --force written beside them,
    // unless one of them has a name the referee writes.
    struct Case {
        std::vector<std::string> files;
        std::string args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"notes.txt"}, "", 1, "holds no match"},
        {{"notes.txt"}, "--resume ", 1, "holds no match"},
        {{"notes.txt", "game-notes.svg"}, "--force ", 0, ""},
        {{"notes.txt", "game1-end1.svg"}, "--force ", 1, "holds game1-end1.svg but no match record"},
        {{"match.html"}, "--force ", 1, "holds match.html but no match record"},
        {{"record.jsonl"}, "--force ", 1, "is not a match record"},
    };
    for (const Case& c : cases) {
        const std::string other = dirFor("other-files");
        std::filesystem::create_directories(other);
        for (const std::string& f : c.files) std::ofstream(other + "/" + f) << "the user's " << f;
        const Outcome r = shell(run + "--games 2 " + c.args + "--out " + other + bots);
        EXPECT_EQ(r.status, c.status) << c.args << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
        for (const std::string& f : c.files) EXPECT_EQ(readFile(other + "/" + f), "the user's " + f) << f;
    }
}

// A player's analysis file is its own affair: one of 1.5 MiB of junk, with a line cut
// short, is capped on a whole line and listed, and the games, the record and the page
// are whole; the one well-formed line reaches the page.
TEST(RefereeFolder, AMalformedOrOversizedAnalysisLosesNothingElse) {
    const std::string dir = dirFor("junk-analysis");
    const Outcome r = shell(kReferee + " --quiet --games 2 --ends 1 --out " + dir + " '" + std::string(PEBBLETON_FAKE_PLAYER) +
                            " junkanalysis' " + kBuild + "/rulebot");
    ASSERT_EQ(r.status, 0) << r.output;
    std::map<int, std::vector<Json>> byGame;
    std::ifstream in(dir + "/record.jsonl");
    for (std::string text; std::getline(in, text);) {
        const Json j = Json::parse(text);
        if (j.contains("game")) byGame[j["game"].get<int>()].push_back(j);
    }
    ASSERT_EQ(byGame.size(), 2u);
    for (const auto& [game, lines] : byGame) {
        EXPECT_EQ(lines.size(), 18u) << game;  // 16 shots, the end, the game
        const Json& line = lines.back();
        EXPECT_EQ(line["reason"], "normal");
        const Json& kept = line["players"][0]["analysis"];
        const std::string file = "game" + std::to_string(game) + "-player1.analysis.jsonl";
        ASSERT_TRUE(kept.is_object()) << line;
        EXPECT_EQ(kept["file"], file);
        const std::string text = readFile(dir + "/" + file);
        EXPECT_EQ(kept["bytes"].get<size_t>(), text.size());
        EXPECT_LE(text.size(), size_t{1} << 20);
        EXPECT_GT(kept["dropped"].get<size_t>(), 0u);
        EXPECT_EQ(text.back(), '\n');
        EXPECT_TRUE(line["players"][1]["analysis"].is_null());  // rulebot keeps none
    }
    const std::string page = readFile(dir + "/match.html");
    EXPECT_NE(page.find("\"an\":{\"src\":\"search\""), std::string::npos);
    EXPECT_NE(page.find("data-game=\"2\""), std::string::npos);
}

// A link planted under one of the referee's names never redirects a write, and where
// the referee reads a file (a record, a shard's files) it takes only a regular one: a
// link or a FIFO is refused at once with its name, never followed or waited on.
TEST(RefereeFolder, NoLinkIsFollowedAndOnlyRegularFilesAreRead) {
    namespace fs = std::filesystem;
    const std::string drawbot = kBuild + "/drawbot";
    const std::string bots = " " + drawbot + " " + drawbot;
    const std::string run = kReferee + " --quiet --games 2 --ends 1 --ready-ms 1000 ";
    const std::string outside = dirFor("links-outside.txt");
    std::ofstream(outside) << "mine";

    // --resume plays game 2 again over links under the names of its picture's and the
    // page's replacements: both land in the folder as regular files.
    const std::string dir = dirFor("links");
    ASSERT_EQ(shell(run + "--out " + dir + bots).status, 0);
    std::string kept;
    for (const std::string& line : [&] {
             std::vector<std::string> all;
             std::ifstream in(dir + "/record.jsonl");
             for (std::string l; std::getline(in, l);) all.push_back(l);
             return all;
         }()) {
        const Json j = Json::parse(line);
        if (j["type"] != "totals" && j.value("game", 0) != 2) kept += line + "\n";
    }
    std::ofstream(dir + "/record.jsonl") << kept;
    for (const char* planted : {"/match.html.tmp", "/game2-end1.svg.tmp"}) fs::create_symlink(outside, dir + planted);
    const Outcome resumed = shell(run + "--resume --out " + dir + bots);
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_EQ(readFile(outside), "mine");
    for (const char* made : {"/match.html", "/game2-end1.svg"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + made))) << made;
    EXPECT_EQ(readGames(dir).byGame.size(), 2u);

    // What a shard or a folder to resume holds in place of a regular file.
    const std::string shard = dirFor("links-shard");
    fs::copy(dir, shard);
    fs::remove(shard + "/match.html");
    struct Case {
        const char* name;
        const char* file;  // in the copy of the shard
        bool fifo;         // a FIFO there, else a link to a file outside
        const char* message;
    };
    const Case cases[] = {
        {"merge: a picture linked outside", "game1-end1.svg", false,
         "merge copies a shard's regular files only: " /* path */},
        {"merge: a FIFO as a game's stderr", "game2-player1.stderr", true, "game2-player1.stderr is a FIFO"},
        {"merge: a FIFO as the record", "record.jsonl", true, "record.jsonl is a FIFO, not a regular file"},
        {"resume: a FIFO as the record", "record.jsonl", true, "record.jsonl is a FIFO, not a regular file"},
        {"resume: a linked record", "record.jsonl", false, "record.jsonl is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = dirFor("links-copy");
        fs::copy(shard, copy);
        const std::string at = copy + "/" + c.file;
        fs::remove(at);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
        } else {
            fs::create_symlink(c.file == std::string("record.jsonl") ? shard + "/record.jsonl" : outside, at);
        }
        const bool merge = std::string(c.name).rfind("merge", 0) == 0;
        const std::string merged = dirFor("links-merged");
        const Outcome r = shell(merge ? kReferee + " merge --out " + merged + " " + copy
                                      : run + "--resume --out " + copy + bots);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.file), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        if (merge) {
            EXPECT_FALSE(fs::exists(merged + "/" + c.file) && readFile(merged + "/" + c.file) == "mine");
        }
    }
    EXPECT_EQ(readFile(outside), "mine");
}

// One referee per folder: while a match runs (a player slow to answer READYOK), a
// second referee, a forced one and a merge into its folder are all refused and leave
// it alone; the first finishes its match.
TEST(RefereeFolder, ASecondRefereeOnTheSameFolderIsRefused) {
    const std::string drawbot = kBuild + "/drawbot";
    const std::string dir = dirFor("locked");
    const std::string done = dir + ".status";
    std::filesystem::remove(done);
    // A player that takes two seconds to start (a game that never began would end the
    // match: no READYOK is no game).
    const std::string slow = "'sh -c \"sleep 2; exec " + drawbot + "\"' ";
    const std::string other = dirFor("locked-other");
    ASSERT_EQ(shell(kReferee + " --quiet --games 2 --ends 1 --out " + other + " " + drawbot + " " + drawbot).status,
              0);
    ASSERT_EQ(std::system(("(" + kReferee + " --quiet --games 2 --ends 1 --ready-ms 10000 --out " + dir + " " + slow +
                           drawbot + " > /dev/null 2>&1; echo $? > " + done + ") &")
                              .c_str()),
              0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(dir + "/record.jsonl") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const std::string& second :
         {kReferee + " --quiet --games 2 --ends 1 --out " + dir + " " + drawbot + " " + drawbot,
          kReferee + " --quiet --games 2 --ends 1 --force --out " + dir + " " + drawbot + " " + drawbot,
          kReferee + " merge --force --out " + dir + " " + other}) {
        const Outcome r = shell(second);
        EXPECT_EQ(r.status, 1) << second << ": " << r.output;
        EXPECT_NE(r.output.find("is in use by another referee"), std::string::npos) << second << ": " << r.output;
    }
    while (readFile(done).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(readFile(done), "0\n");
    const Games g = readGames(dir);
    EXPECT_EQ(g.byGame.size(), 2u);
    EXPECT_EQ(g.totals["games"], 2);
}

// A write that fails (here a file-size limit on the record, whose signal the referee must
// not die of) stops the match at once with a non-zero exit and its reason; the games finished before it stay whole, and --resume
// finishes the match into exactly the record of a run that never failed.
TEST(RefereeFolder, AFailedWriteStopsTheMatchAndKeepsTheFinishedGames) {
    const std::string drawbot = kBuild + "/drawbot";
    const std::string match = kReferee + " --games 10 --ends 1 --seed 4 --ready-ms 5000 ";
    const std::string bots = " " + drawbot + " " + drawbot;
    const std::string whole = dirFor("write-whole"), dir = dirFor("write-fail");
    ASSERT_EQ(shell(match + "--quiet --out " + whole + bots).status, 0);
    // About 27 KB a game of one end: the limit falls in the third game.
    const std::string out = dir + ".txt";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit limit{70000, 70000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);  // as in a shell: a write past the limit would kill
        const std::string command = match + "--out " + dir + bots + " > " + out + " 2>&1";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const std::string said = readFile(out);
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("cannot write " + dir + "/record.jsonl: File too large"), std::string::npos) << said;
    EXPECT_NE(said.find("the 2 games finished"), std::string::npos) << said;
    // Stopped at once: no game after the failed one was started.
    EXPECT_EQ(said.find("game 4:"), std::string::npos) << said;
    const Games kept = readGames(dir);  // every line whole
    ASSERT_EQ(kept.byGame.size(), 2u);
    const Games reference = readGames(whole);
    for (const auto& [game, lines] : kept.byGame) EXPECT_EQ(lines, reference.byGame.at(game)) << game;

    const Outcome resumed = shell(match + "--quiet --resume --out " + dir + bots);
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    const Games after = readGames(dir);
    EXPECT_EQ(after.byGame, reference.byGame);
    EXPECT_EQ(after.totals, reference.totals);
}

TEST(RefereeSprt, StopsEarlyOnALopsidedPairing) {
#ifdef PEBBLETON_SANITIZED
    GTEST_SKIP() << "searched games run many times slower under the sanitizers; the normal build runs this";
#endif
    if (!havePlayer()) GTEST_SKIP() << "the player is not built";
    const std::string dir = dirFor("sprt");
    const Outcome r = shell(kReferee + " --games 60 --ends 2 --jobs 2 --seed 1 --sprt 'elo0=0 elo1=200 alpha=0.1 beta=0.1 minpairs=5'"
                                   " --out " + dir + " '" + kBuild + "/pebbleton --threads 1 --seed 1 --nodes 2000' " +
                        kBuild + "/drawbot");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("SPRT: H1 accepted after"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("LLR"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Elo corrected for the stop: "), std::string::npos) << r.output;
    const Games g = readGames(dir);
    EXPECT_LT(g.byGame.size(), 60u);
    EXPECT_EQ(g.totals["sprt"]["verdict"], "H1") << g.totals;
}

}  // namespace

namespace {

TEST(RefereeBookMatch, GamesStartFromTheirEntry) {
    const std::string drawbot = kBuild + "/drawbot";
    const std::string dir = dirFor("book");
    const std::string book = dir + ".txt";
    // Pair 1: the last end of three, black two down with the hammer; pair 2: the second
    // end of two with a corner guard and a stone gone already; pair 3 wraps to entry 1.
    std::ofstream(book) << "3 3 -2 black\n2 2 0 white 1.2,8.2 -  # guard\n";
    const Outcome r = shell(kReferee + " --quiet --games 6 --ends 5 --book " + book + " --out " + dir + " " + drawbot +
                            " " + drawbot);
    ASSERT_EQ(r.status, 0) << r.output;
    const Games g = readGames(dir);
    ASSERT_EQ(g.byGame.size(), 6u);
    for (const auto& [game, lines] : g.byGame) {
        SCOPED_TRACE(game);
        const int entry = ((game + 1) / 2 - 1) % 2 + 1;
        const int startEnd = entry == 1 ? 3 : 2, firstStone = entry == 1 ? 0 : 2;
        EXPECT_EQ(lines.back()["book_entry"], entry);
        int madeUp = 0;
        Json before;  // the last made-up end
        const Json* firstShot = nullptr;
        for (const Json& l : lines) {
            if (l["type"] == "end" && l["from_book"] == true) ++madeUp, before = l;
            if (l["type"] == "shot" && !firstShot) firstShot = &l;
        }
        EXPECT_EQ(madeUp, startEnd - 1);
        if (entry == 1) {
            EXPECT_EQ(before["total"]["white"].get<int>() - before["total"]["black"].get<int>(), 2) << before;
            EXPECT_EQ(before["next_hammer"], "black") << before;
        }
        ASSERT_NE(firstShot, nullptr);
        EXPECT_EQ((*firstShot)["end"], startEnd);
        EXPECT_EQ((*firstShot)["shot"], firstStone);
        if (entry == 2) {
            // The corner guard, out of the way of a draw to the button, stays where the
            // book put it; the stone thrown before it is out of play.
            EXPECT_EQ((*firstShot)["positions"][0], Json({1.2f, 8.2f})) << *firstShot;
            EXPECT_EQ((*firstShot)["positions"][1], Json({0.0, 0.0})) << *firstShot;
        }
        // The entry's ends replace --ends: no end past the third (the extra end after a tie).
        for (const Json& l : lines) {
            if (l["type"] == "end") {
                EXPECT_LE(l["end"].get<int>(), (entry == 1 ? 3 : 2) + 1);
            }
        }
    }

    // The book rewritten under its name with as many entries: --resume refuses it, and
    // the record is left as it was.
    const std::string held = readFile(dir + "/record.jsonl");
    std::ofstream(book) << "3 3 -1 black\n2 2 0 white 1.2,8.2 -  # guard\n";
    const Outcome changed = shell(kReferee + " --quiet --games 8 --ends 5 --resume --book " + book + " --out " + dir +
                                  " " + drawbot + " " + drawbot);
    EXPECT_EQ(changed.status, 1) << changed.output;
    EXPECT_NE(changed.output.find("differs in its --book"), std::string::npos) << changed.output;
    EXPECT_EQ(readFile(dir + "/record.jsonl"), held);
}

}  // namespace
