// The player process layer on small shell scripts: command lines split as a shell splits
// them, a player's whole process group stopped, its main process's exit seen while a
// process it started still holds the pipe, and its standard error kept up to the cap.
#include "referee/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/referee/process_scan.h"
#include "tests/referee/test_files.h"

using namespace Pebbleton::Referee;

namespace {

TEST(RefereeCommandLine, SplitsAsAShellDoesWithoutExpanding) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"player", {"player"}},
        {"  player  -t   4 ", {"player", "-t", "4"}},
        {"'/tmp/my players/p' --seed 3", {"/tmp/my players/p", "--seed", "3"}},
        {"\"/tmp/my players/p\" x", {"/tmp/my players/p", "x"}},
        {"/tmp/my\\ players/p", {"/tmp/my players/p"}},
        {"p 'it''s' \"a\"'b'c", {"p", "its", "abc"}},
        {"p '' \"\"", {"p", "", ""}},
        {"p \"say \\\"hi\\\" \\\\ \\$HOME \\n\"", {"p", "say \"hi\" \\ $HOME \\n"}},
        {"p 'no \\ escapes \" here'", {"p", "no \\ escapes \" here"}},
        {"p $HOME *.txt ~", {"p", "$HOME", "*.txt", "~"}},
        {"p\ta\nb", {"p", "a", "b"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_TRUE(splitCommand(c.line, &words, &error)) << c.line << ": " << error;
        EXPECT_EQ(words, c.words) << c.line;
    }
    for (const char* bad : {"p 'open", "p \"open", "p \"a\\\""}) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_FALSE(splitCommand(bad, &words, &error)) << bad;
        EXPECT_NE(error.find("unterminated"), std::string::npos) << error;
    }
}

// A script in a fresh folder, started as a player; the folder collects what it writes.
struct Script {
    std::string dir;
    std::string path;
    Script(const std::string& name, const std::string& body) {
        dir = RefereeTestFiles::freshDir("process-" + name);
        std::filesystem::create_directories(dir);
        path = dir + "/player.sh";
        std::ofstream(path) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
};

TEST(RefereeChild, MainProcessExitIsSeenWhileADescendantHoldsThePipe) {
    const Script s("fork", "sleep 300 &\necho $! > \"$(dirname \"$0\")/child\"\nexit 3\n");
    Child c;
    std::string error;
    ASSERT_TRUE(startChild({s.path}, "", &c, &error)) << error;
    std::string out;
    // A generous wait: only the main process's exit ends it early.
    int r = 0;
    for (int k = 0; k < 10 && r >= 0; ++k) r = readSome(&c, &out, 20000);
    EXPECT_EQ(r, -1);
    EXPECT_FALSE(childRunning(&c));
    EXPECT_TRUE(ProcessScan::groupMembers(c.pid).size() > 0) << "the sleep is still there";
    const pid_t group = c.pid;
    stopChild(&c, 0);
    const ExitStatus e = exitStatus(c);
    EXPECT_TRUE(e.known);
    EXPECT_EQ(e.code, 3);
    EXPECT_FALSE(e.byReferee);
    EXPECT_TRUE(ProcessScan::groupMembers(group).empty());
}

TEST(RefereeChild, StoppingEndsTheWholeGroup) {
    struct Case {
        const char* name;
        std::string body;
        int exitGraceMs;
        int code, signal;
        bool byReferee;
    };
    const Case cases[] = {
        // Leaves when its input closes, as a player does.
        {"polite", "cat > /dev/null\nexit 0\n", 3000, 0, 0, false},
        // A wrapper that does not exec its program: the shell and what it runs.
        {"wrapper", "sh -c 'sleep 300'\n", 0, -1, SIGTERM, true},
        // Ignores SIGTERM, and so does the child it leaves behind: SIGKILL ends both.
        {"stubborn", "trap '' TERM\nsleep 300 &\nwait\n", 0, -1, SIGKILL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Script s(c.name, c.body);
        Child ch;
        std::string error;
        ASSERT_TRUE(startChild({s.path}, "", &ch, &error)) << error;
        // Let the script start what it starts.
        for (int k = 0; k < 200 && ProcessScan::groupMembers(ch.pid).size() < 2 && c.code != 0; ++k) usleep(10000);
        const pid_t group = ch.pid;
        stopChild(&ch, c.exitGraceMs, 300);
        const ExitStatus e = exitStatus(ch);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.signal, c.signal);
        EXPECT_EQ(e.byReferee, c.byReferee);
        EXPECT_TRUE(ProcessScan::groupMembers(group).empty());
    }
}

TEST(RefereeChild, StandardErrorIsKeptUpToTheCapAndOnlyWhenWritten) {
    const Script s("stderr", "head -c " + std::to_string(3 * kStderrCapBytes) + " /dev/zero >&2\necho done\n");
    const std::string file = s.dir + "/err";
    Child c;
    std::string error;
    ASSERT_TRUE(startChild({s.path}, file, &c, &error)) << error;
    std::string out;
    while (readSome(&c, &out, 20000) >= 0) {
    }
    EXPECT_EQ(out, "done\n");
    stopChild(&c, 1000);
    const std::string kept = RefereeTestFiles::readFile(file);
    ASSERT_GT(kept.size(), kStderrCapBytes);
    EXPECT_EQ(kept.find_first_not_of('\0'), kStderrCapBytes);
    EXPECT_NE(kept.find(std::to_string(2 * kStderrCapBytes) + " more dropped"), std::string::npos)
        << kept.substr(kStderrCapBytes);

    const Script quiet("stderr-quiet", "exit 0\n");
    ASSERT_TRUE(startChild({quiet.path}, quiet.dir + "/err", &c, &error)) << error;
    stopChild(&c, 1000);
    EXPECT_FALSE(std::filesystem::exists(quiet.dir + "/err"));
}

}  // namespace
