// Every baseline program reads -g the same way: 0 plays no game (nothing is read, nothing
// answered), anything but a whole number of 0 or more is refused before the game starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/referee/test_files.h"

namespace {

struct Finished {
    int status = -1;
    std::string out, err;
};

// Runs the program of the build folder with the arguments, "ISREADY" on its standard input.
Finished run(const std::string& program, const std::string& args) {
    const std::string build = PEBBLETON_BUILD_DIR;
    const std::string dir = RefereeTestFiles::freshDir("baseline-command-line");
    const std::string out = dir + ".out", err = dir + ".err";
    const int status = std::system(("printf 'ISREADY\\0' | " + build + "/" + program + " " + args + " > " + out +
                                    " 2> " + err)
                                       .c_str());
    Finished r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = RefereeTestFiles::readFile(out);
    r.err = RefereeTestFiles::readFile(err);
    return r;
}

TEST(BaselineCommandLine, GameLimit) {
    const char* programs[] = {"drawbot", "rulebot", "oneply --grid 16", "twoply --grid 16 --reply-grid 16",
                              "degenerate --policy parker"};
    struct Case {
        const char* args;
        int status;
        const char* out;  // the whole standard output
        const char* err;  // held in standard error
    };
    const Case cases[] = {
        {"-g 0", 0, "", ""},
        {"-g 1", 0, "READYOK", ""},
        {"-g -1", 2, "", "-g: expected a number of games (0 or more), got '-1'"},
        {"-g 2x", 2, "", "-g: expected a number of games (0 or more), got '2x'"},
    };
    for (const char* program : programs) {
        for (const Case& c : cases) {
            const Finished r = run(program, c.args);
            const std::string line = std::string(program) + " " + c.args;
            EXPECT_EQ(r.status, c.status) << line << ": " << r.err;
            EXPECT_EQ(r.out, c.out) << line;
            EXPECT_NE(r.err.find(c.err), std::string::npos) << line << ": " << r.err;
        }
    }
}

// The table-read programs list their options, -g among them, and refuse unknown ones.
TEST(BaselineCommandLine, HelpAndUnknownOptions) {
    for (const char* program : {"drawbot", "rulebot", "oneply", "twoply"}) {
        const Finished help = run(program, "--help");
        EXPECT_EQ(help.status, 0) << program;
        EXPECT_NE(help.out.find("\n  -g N "), std::string::npos) << program << ": " << help.out;
        const Finished unknown = run(program, "--bogus");
        EXPECT_EQ(unknown.status, 2) << program;
        EXPECT_EQ(unknown.out, "") << program;
        EXPECT_EQ(unknown.err, std::string(program) + ": unknown option '--bogus' (see --help)\n") << program;
    }
}

}  // namespace
