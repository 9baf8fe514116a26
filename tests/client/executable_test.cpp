// Runs the built player as the server does: a child process on pipes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/analysis_log.h"
#include "harness.h"

namespace {

// Generous: start-up builds large tables, several times slower in the sanitizer builds on
// a busy machine. This guards against a player that never ends, not against a slow one.
constexpr int kExitTimeoutMs = 120000;

struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
};

// nonBlockingInput: the player's standard input is a non-blocking pipe, as some servers
// hand it over.
Child spawn(const std::vector<std::string>& args, bool nonBlockingInput = false) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    if (nonBlockingInput && fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK) != 0) return {};
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        signal(SIGPIPE, SIG_DFL);  // as a server starts it, not with the test's SIG_IGN
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    c.in = in[1];
    c.out = out[0];
    c.err = err[0];
    return c;
}

void send(const Child& c, const std::string& bytes) {
    ASSERT_EQ(write(c.in, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads until n bytes have arrived, the stream ends, or the time is up.
std::string readBytes(int fd, size_t n, int timeoutMs = kExitTimeoutMs) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

std::string readToEnd(int fd) { return readBytes(fd, static_cast<size_t>(-1)); }

// Exit status, or -1 when the child is still running after the timeout (it is then killed).
int waitExit(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitTimeoutMs);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10000);
    }
}

const std::string kPlayer = PEBBLETON_BUILD_DIR "/pebbleton";
// The learned evaluation's test network (tests/board/learned_eval), without the extension.
const std::string kFixture = PEBBLETON_SOURCE_DIR "/tests/board/learned_eval/eval-fixture";

class Executable : public ::testing::Test {
protected:
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

}  // namespace

TEST_F(Executable, PlaysOneGameAndWritesTheTally) {
    Child c = spawn({kPlayer, "-g", "1"});
    ASSERT_GT(c.pid, 0);
    send(c, std::string("isready\0", 8));
    EXPECT_EQ(readBytes(c.out, 7), "READYOK");

    std::string position = "POSITION";
    for (int i = 0; i < 32; ++i) position += " 0";
    send(c, batch({"NEWGAME A B", "SETSTATE 0 0 8 0", position, "GO 60000 60000"}));
    const std::string guard = drawText(2.375f, 9.455f, 0);  // first stone of the game
    EXPECT_EQ(readBytes(c.out, guard.size()), guard);

    send(c, std::string("GAMEOVER WIN\0", 13));
    EXPECT_EQ(readToEnd(c.out), "");
    EXPECT_EQ(readToEnd(c.err),
              "b game w : 1 l : 0 dw : 0 dl : 0\n"
              "w game w : 0 l : 0 dw : 0 dl : 0\n"
              "all    w : 1 l : 0 dw : 0 dl : 0\n");
    EXPECT_EQ(waitExit(c.pid), 0);
    for (int fd : {c.in, c.out, c.err}) close(fd);
}

TEST_F(Executable, ClosedInputEndsThePlayer) {
    Child c = spawn({kPlayer});
    ASSERT_GT(c.pid, 0);
    close(c.in);
    EXPECT_EQ(waitExit(c.pid), 0);
    EXPECT_EQ(readToEnd(c.out), "");
    EXPECT_EQ(readToEnd(c.err),
              "b game w : 0 l : 0 dw : 0 dl : 0\n"
              "w game w : 0 l : 0 dw : 0 dl : 0\n"
              "all    w : 0 l : 0 dw : 0 dl : 0\n");
    close(c.out);
    close(c.err);
}

// On a non-blocking input an empty pipe is not the end of input: a first message that
// arrives a second after start-up is still answered.
TEST_F(Executable, NonBlockingInputWaitsForTheServer) {
    Child c = spawn({kPlayer}, true);
    ASSERT_GT(c.pid, 0);
    usleep(1000000);
    send(c, std::string("ISREADY\0", 8));
    EXPECT_EQ(readBytes(c.out, 7), "READYOK");
    send(c, std::string("DISCONNECT\0", 11));
    EXPECT_EQ(waitExit(c.pid), 0);
    for (int fd : {c.in, c.out, c.err}) close(fd);
}

// A server that stops reading our replies must not kill the player: it goes on to the end
// of its input and exits normally with its tally.
TEST_F(Executable, ClosedOutputDoesNotKillThePlayer) {
    Child c = spawn({kPlayer});
    ASSERT_GT(c.pid, 0);
    close(c.out);
    send(c, std::string("ISREADY\0", 8));
    send(c, std::string("GAMEOVER LOSE\0", 14));
    close(c.in);
    EXPECT_EQ(waitExit(c.pid), 0);
    EXPECT_EQ(readToEnd(c.err),
              "b game w : 0 l : 1 dw : 0 dl : 0\n"
              "w game w : 0 l : 0 dw : 0 dl : 0\n"
              "all    w : 0 l : 1 dw : 0 dl : 0\n");
    close(c.err);
}

// A mid-end shot goes to the multi-threaded search; the reply must be one well-formed
// "BESTSHOT" with finite numbers. The sanitizer builds run this through the real binary.
TEST_F(Executable, AnswersASearchedShotExactlyOnce) {
    Child c = spawn({kPlayer});
    ASSERT_GT(c.pid, 0);
    send(c, std::string("ISREADY\0", 8));
    EXPECT_EQ(readBytes(c.out, 7), "READYOK");

    // Shot 5 of end 2: a stone of each side in the house and a guard.
    std::string position = "POSITION 2.5 5.1 2.2 4.6 2.4 8.9";
    for (int i = 6; i < 32; ++i) position += " 0";
    send(c, batch({"NEWGAME A B", "SETSTATE 5 2 8 1", position, "GO 3000 3000", "DISCONNECT"}));
    const std::string reply = readToEnd(c.out);
    EXPECT_EQ(waitExit(c.pid), 0);

    float vx = 0, vy = 0;
    int spin = -1, used = 0;
    ASSERT_EQ(std::sscanf(reply.c_str(), "BESTSHOT %f %f %d%n", &vx, &vy, &spin, &used), 3) << reply;
    EXPECT_EQ(static_cast<size_t>(used), reply.size()) << "more than one reply: " << reply;
    EXPECT_TRUE(std::isfinite(vx) && std::isfinite(vy)) << reply;
    EXPECT_LT(vy, 0.0f);
    EXPECT_TRUE(spin == 0 || spin == 1);
    for (int fd : {c.in, c.out, c.err}) close(fd);
}

// A server that closes the player's input while it searches on a clock of a day: the
// search stops (it would take an hour), the reply is sent and the player exits.
TEST_F(Executable, ClosedInputStopsASearchOnTheClock) {
    Child c = spawn({kPlayer});
    ASSERT_GT(c.pid, 0);
    std::string position = "POSITION 2.5 5.1 2.2 4.6 2.4 8.9";
    for (int i = 6; i < 32; ++i) position += " 0";
    send(c, batch({"ISREADY", "NEWGAME A B", "SETSTATE 5 2 8 1", position, "GO 99999999999 99999999999"}));
    EXPECT_EQ(readBytes(c.out, 7), "READYOK");
    close(c.in);
    const std::string reply = readToEnd(c.out);
    EXPECT_EQ(waitExit(c.pid), 0);
    EXPECT_EQ(reply.rfind("BESTSHOT ", 0), 0u) << reply;
    EXPECT_EQ(reply.find("BESTSHOT", 1), std::string::npos) << reply;
    close(c.out);
    close(c.err);
}

namespace {

struct Finished {
    int status;
    std::string out, err;
};

// Starts the player with args, writes input (if any) and keeps standard input open
// otherwise: a player that reads it instead of finishing shows up as a timeout.
Finished runPlayer(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), kPlayer);
    Child c = spawn(args);
    if (c.pid <= 0) return {-3, "", ""};
    if (!input.empty()) send(c, input);
    Finished f;
    f.out = readToEnd(c.out);
    f.err = readToEnd(c.err);
    f.status = waitExit(c.pid);
    for (int fd : {c.in, c.out, c.err}) close(fd);
    return f;
}

// A scratch folder for log files, removed with its files afterwards.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char name[] = "/tmp/pebbleton-log-XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~ScratchDir() {
        for (const char* f : {"/pebble-games.jsonl", "/threads.jsonl", "/fifo"}) unlink((path + f).c_str());
        rmdir(path.c_str());
    }
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

std::string readFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

// Help, version and every mistake end at once, before the player reads anything: one
// text on standard output (exit 0) or one line on standard error (exit 2).
TEST_F(Executable, CommandLinesThatEndBeforePlay) {
    const ScratchDir special;  // a folder holding a FIFO that nobody opens
    ASSERT_FALSE(special.path.empty());
    ASSERT_EQ(mkfifo((special.path + "/fifo").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // expected at the start of standard output
        const char* err;  // expected inside the one line of standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: ", nullptr},
        {{"-g", "3", "--help"}, 0, "Usage: ", nullptr},
        {{"--version"}, 0, "pebbleton 1.", nullptr},
        {{"--threads", "0"}, 2, nullptr, "--threads"},
        {{"--threads", "65", "-g", "1"}, 2, nullptr, "--threads"},
        {{"--nodes", "many"}, 2, nullptr, "--nodes"},
        {{"--seed"}, 2, nullptr, "--seed: missing value"},
        {{"-g"}, 2, nullptr, "-g: missing value"},
        {{"-g", "x"}, 2, nullptr, "-g"},
        {{"--colour", "red"}, 2, nullptr, "unknown option"},
        {{"1"}, 2, nullptr, "unexpected argument"},
        {{"--log", "/nonexistent-folder/pebble-games.jsonl"}, 2, nullptr, "cannot open"},
        {{"--log", "/dev/stdout"}, 2, nullptr, "standard output"},
        {{"--list-params"}, 0, "quarter_decay ", nullptr},
        {{"--list-params=json"}, 0, "[\n{\"name\":\"quarter_decay\"", nullptr},
        {{"--param", "no_such_number=1"}, 2, nullptr, "unknown parameter"},
        {{"--param", "quarter_explore=-1"}, 2, nullptr, "outside"},
        {{"--node-clock", "-5"}, 2, nullptr, "--node-clock"},
        {{"--profile", "weak"}, 2, nullptr, "unknown profile"},
        // A weights file that cannot be used stops the player before READYOK, naming it.
        {{"--eval", "learned", "--weights", "/nonexistent-folder/eval.bin"}, 2, nullptr,
         "--weights: cannot open '/nonexistent-folder/eval.bin'"},
        {{"--eval", "learned", "--weights", kFixture + ".json"}, 2, nullptr, "eval-fixture.json': not a weights file"},
        // Only regular files, refused at once: no endless read, no wait for a FIFO's other end.
        {{"--eval", "learned", "--weights", "/dev/zero"}, 2, nullptr, "'/dev/zero' is not a regular file"},
        {{"--eval", "learned", "--weights", special.path}, 2, nullptr, "' is a directory"},
        {{"--eval", "learned", "--weights", special.path + "/fifo"}, 2, nullptr, "fifo' is not a regular file"},
        {{"--log", "/dev/null"}, 2, nullptr, "'/dev/null' is not a regular file"},
        {{"--log", special.path}, 2, nullptr, "cannot open"},
        {{"--log", special.path + "/fifo"}, 2, nullptr, "cannot open"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        const Finished f = runPlayer(c.args);
        EXPECT_EQ(f.status, c.status) << line;
        if (c.out != nullptr) {
            EXPECT_EQ(f.out.rfind(c.out, 0), 0u) << line << ": " << f.out;
            EXPECT_EQ(f.err, "") << line;
        } else {
            EXPECT_EQ(f.out, "") << line;
            EXPECT_EQ(f.err.rfind("pebbleton: ", 0), 0u) << line << ": " << f.err;
            EXPECT_NE(f.err.find(c.err), std::string::npos) << line << ": " << f.err;
            EXPECT_EQ(f.err.find('\n'), f.err.size() - 1) << line << ": not one line: " << f.err;
        }
    }
    EXPECT_NE(runPlayer({"--version"}).out.find("(commit "), std::string::npos);
}

// -g 0 plays no game: the player ends before reading anything. A FIFO named for the
// server's analysis file is quietly not written: the player answers as usual.
TEST_F(Executable, NoGamesAndAnAnalysisFileThatIsNoFile) {
    const Finished none = runPlayer({"-g", "0"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");

    const ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("REFEREE_ANALYSIS_FILE", fifo.c_str(), 1);
    const Finished f = runPlayer({"-g", "1"}, batch({"ISREADY", "NEWGAME A B", "GAMEOVER WIN"}));
    unsetenv("REFEREE_ANALYSIS_FILE");
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.out, "READYOK");
}

namespace {

// One game: an opening request, then two searched ones, then its end. Fits one read.
std::string oneGameOfRequests() {
    std::string empty = "POSITION";
    for (int i = 0; i < 32; ++i) empty += " 0";
    std::string mid = "POSITION 2.5 5.1 2.2 4.6 2.4 8.9";
    for (int i = 6; i < 32; ++i) mid += " 0";
    std::string late = "POSITION 2.5 5.1 2.2 4.6 2.4 8.9 2.0 5.5 2.8 4.9 2.3 7.5 2.6 6.0";
    for (int i = 14; i < 32; ++i) late += " 0";
    return batch({"ISREADY", "NEWGAME A B", "SETSTATE 0 0 8 0", empty, "GO 60000 60000",
                  "SETSTATE 5 2 8 1", mid, "GO 30000 30000", "SETSTATE 7 2 8 1", late, "GO 29000 29000",
                  "GAMEOVER WIN"});
}

std::vector<std::string> bestShots(std::string replies) {
    std::vector<std::string> shots;
    const std::string ready = "READYOK";
    if (replies.rfind(ready, 0) == 0) replies.erase(0, ready.size());
    for (size_t at = 0; at < replies.size();) {
        const size_t next = replies.find("BESTSHOT", at + 1);
        shots.push_back(replies.substr(at, next - at));
        at = next;
    }
    return shots;
}

}  // namespace

// With one worker, a seed and a fixed iteration count, the same requests get the same
// replies, bit for bit; the log (appended, its name containing "-g") gets one JSON line
// per request whose searched shots are the replies. The match runner's command line.
TEST_F(Executable, SeededFixedSearchRepeatsItsRepliesAndLogsThem) {
    const ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string log = dir.path + "/pebble-games.jsonl";
    const std::vector<std::string> args = {"--log", log, "--threads", "1", "--seed", "7", "--nodes", "4000", "-g", "1"};
    const Finished first = runPlayer(args, oneGameOfRequests());
    const Finished second = runPlayer(args, oneGameOfRequests());
    ASSERT_EQ(first.status, 0) << first.err;  // -g 1: stops after the game
    ASSERT_EQ(second.status, 0) << second.err;
    const std::vector<std::string> shots = bestShots(first.out);
    ASSERT_EQ(shots.size(), 3u) << first.out;
    EXPECT_EQ(first.out, second.out);
    // Standard error carries the tally alone.
    EXPECT_EQ(lines(first.err).size(), 3u) << first.err;

    const std::vector<std::string> logged = lines(readFile(log));
    ASSERT_EQ(logged.size(), 6u);  // two runs appended
    for (size_t i = 0; i < logged.size(); ++i) {
        const nlohmann::json j = nlohmann::json::parse(logged[i], nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << logged[i];
        const std::string& reply = shots[i % 3];
        double vx = 0, vy = 0;
        int spin = -1;
        ASSERT_TRUE(Pebbleton::parseBestShot(reply, &vx, &vy, &spin)) << reply;
        EXPECT_DOUBLE_EQ(j["chosen"]["vx"].get<double>(), vx) << logged[i];
        EXPECT_DOUBLE_EQ(j["chosen"]["vy"].get<double>(), vy) << logged[i];
        EXPECT_EQ(j["chosen"]["spin"], spin) << logged[i];
        if (i % 3 == 0) {
            EXPECT_EQ(j["source"], "opening") << logged[i];
            continue;
        }
        EXPECT_EQ(j["source"], "search") << logged[i];
        EXPECT_EQ(j["iterations"], 4000) << logged[i];
        EXPECT_FALSE(j["candidates"].empty()) << logged[i];
        EXPECT_TRUE(j["chosen"]["value"].is_number()) << logged[i];
        const double wp = j["chosen"]["win_probability"].get<double>();
        EXPECT_TRUE(wp >= 0 && wp <= 1) << logged[i];
        EXPECT_TRUE(j["chosen"]["expected_points"].is_number()) << logged[i];  // 8 ends: points
    }

    // A file named by a server in REFEREE_ANALYSIS_FILE gets the same lines, and the
    // replies do not change.
    const std::string named = dir.path + "/threads.jsonl";
    ::setenv("REFEREE_ANALYSIS_FILE", named.c_str(), 1);
    const Finished third = runPlayer({"--threads", "1", "--seed", "7", "--nodes", "4000", "-g", "1"}, oneGameOfRequests());
    ::unsetenv("REFEREE_ANALYSIS_FILE");
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(third.out, first.out);
    const std::vector<std::string> kept = lines(readFile(named));
    ASSERT_EQ(kept.size(), 3u);
    for (size_t i = 0; i < kept.size(); ++i) {
        nlohmann::json a = nlohmann::json::parse(kept[i]), b = nlohmann::json::parse(logged[i]);
        for (nlohmann::json* j : {&a, &b})
            for (const char* key : {"time_used_ms", "budget_ms", "time_left_ms"}) j->erase(key);
        EXPECT_EQ(a, b);
    }
}

// The learned evaluation plays through the real binary, seeded searches repeat their
// replies with it as without it, alone and mixed with the playout.
TEST_F(Executable, LearnedEvaluationPlaysAGame) {
    for (const char* mix : {"1", "0.5"}) {
        const std::vector<std::string> args = {"--threads", "1", "--seed", "7", "--nodes", "400", "--eval", "learned",
                                               "--weights", kFixture + ".bin", "--eval-mix", mix, "-g", "1"};
        const Finished first = runPlayer(args, oneGameOfRequests());
        const Finished second = runPlayer(args, oneGameOfRequests());
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(bestShots(first.out).size(), 3u) << first.out;
        EXPECT_EQ(first.out, second.out) << mix;
    }
}

// Fixed iterations are rounded up to whole batches of 16 for every worker: 100 on three
// workers is three batches each.
TEST_F(Executable, FixedIterationsRoundUpToBatchesOfEveryWorker) {
    const ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string log = dir.path + "/threads.jsonl";
    const Finished f = runPlayer({"--threads", "3", "--nodes", "100", "--log", log, "-g", "1"}, oneGameOfRequests());
    ASSERT_EQ(f.status, 0) << f.err;
    const std::vector<std::string> logged = lines(readFile(log));
    ASSERT_EQ(logged.size(), 3u);
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(nlohmann::json::parse(logged[i])["iterations"], 144) << logged[i];
}

// The contact model reaches the search through the real binary: every log line names
// the model its playouts used, the default one without the option.
TEST_F(Executable, ContactModelOptionReachesTheSearch) {
    const ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    for (const char* model : {"board", "closed-form"}) {
        const std::string log = dir.path + "/" + model + ".jsonl";
        std::vector<std::string> args = {"--threads", "1", "--nodes", "100", "--log", log, "-g", "1"};
        if (std::string(model) == "board") args.insert(args.begin(), {"--contact-model", "board"});
        const Finished f = runPlayer(args, oneGameOfRequests());
        ASSERT_EQ(f.status, 0) << f.err;
        EXPECT_EQ(bestShots(f.out).size(), 3u) << f.out;
        const std::vector<std::string> logged = lines(readFile(log));
        ASSERT_EQ(logged.size(), 3u);
        for (const std::string& l : logged) EXPECT_EQ(nlohmann::json::parse(l)["contact_model"], model) << l;
    }
}

namespace {

// oneGameOfRequests with every clock in its "GO" requests replaced by ms.
std::string withClocks(std::string requests, const std::string& ms) {
    for (size_t at = 0; (at = requests.find("GO ", at)) != std::string::npos; at += 3) {
        const size_t end = requests.find('\0', at);
        requests.replace(at, end - at, "GO " + ms + " " + ms);
    }
    return requests;
}

}  // namespace

// On a node clock the player counts its own iterations and never reads the server's
// clock: the same seed gives the same replies whatever the requests say about time (so
// whatever the machine's load). The log says how many iterations were left and what
// each search was given, and lists the parameters given.
TEST_F(Executable, NodeClockRepliesDoNotDependOnTheServersClock) {
    const ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string log = dir.path + "/node-clock.jsonl";
    const std::vector<std::string> args = {"--log", log, "--threads", "1", "--seed", "7", "--node-clock", "6000",
                                           "--param", "quarter_explore=2", "-g", "1"};
    const Finished first = runPlayer(args, oneGameOfRequests());
    const Finished second = runPlayer(args, withClocks(oneGameOfRequests(), "700"));
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_EQ(bestShots(first.out).size(), 3u) << first.out;
    EXPECT_EQ(first.out, second.out);

    const std::vector<std::string> logged = lines(readFile(log));
    ASSERT_EQ(logged.size(), 6u);
    int64_t left = 6000;
    for (size_t i = 0; i < 3; ++i) {
        const nlohmann::json j = nlohmann::json::parse(logged[i]);
        EXPECT_EQ(j["node_clock_left"], left) << logged[i];
        EXPECT_EQ(j["params"], nlohmann::json({{"quarter_explore", 2.0}})) << logged[i];
        EXPECT_TRUE(j["budget_ms"].is_null()) << logged[i];
        if (i == 0) continue;  // the opening book's shot costs nothing
        const int64_t budget = j["budget_iterations"];
        EXPECT_GT(budget, 0) << logged[i];
        EXPECT_EQ(j["iterations"], (budget + 15) / 16 * 16) << logged[i];
        left -= j["iterations"].get<int64_t>();
    }
    for (size_t i = 0; i < 3; ++i) {
        const nlohmann::json a = nlohmann::json::parse(logged[i]), b = nlohmann::json::parse(logged[i + 3]);
        for (const char* key : {"node_clock_left", "budget_iterations", "iterations", "candidates", "chosen"})
            EXPECT_EQ(a[key], b[key]) << key << ": " << logged[i] << " / " << logged[i + 3];
    }
}

// --cpu-clock reaches the time rule: with four workers, a CPU clock's 8000 ms left gives
// each search the budget 2000 ms on a wall clock would (fixed iterations keep the runs
// short; the budget is still computed and logged), and without the option 8000 ms are
// read as they are.
TEST_F(Executable, CpuClockSharesTheTimeLeftAmongTheWorkers) {
    const ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const auto budgets = [&](std::vector<std::string> extra, const char* ms) {
        const std::string log = dir.path + "/" + std::to_string(extra.size()) + "-" + ms + ".jsonl";
        std::vector<std::string> args = {"--threads", "4", "--nodes", "64", "--seed", "3", "--log", log, "-g", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Finished f = runPlayer(args, withClocks(oneGameOfRequests(), ms));
        EXPECT_EQ(f.status, 0) << f.err;
        std::vector<int64_t> out;
        for (const std::string& l : lines(readFile(log))) {
            const nlohmann::json j = nlohmann::json::parse(l);
            if (!j["budget_ms"].is_null()) out.push_back(j["budget_ms"].get<int64_t>());
        }
        return out;
    };
    const std::vector<int64_t> cpu = budgets({"--cpu-clock"}, "8000");
    ASSERT_EQ(cpu.size(), 2u);  // the two searched requests
    EXPECT_EQ(cpu, budgets({}, "2000"));
    EXPECT_NE(cpu, budgets({}, "8000"));
}

// The strong profile reaches the search, and an option after it overrides its part.
TEST_F(Executable, ProfileReachesTheSearch) {
    const ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const struct {
        std::vector<std::string> args;
        const char* model;
    } cases[] = {
        {{"--profile", "strong"}, "board"},
        {{"--profile", "strong", "--contact-model", "closed-form"}, "closed-form"},
    };
    for (auto const& c : cases) {
        const std::string log = dir.path + "/profile-" + c.model + ".jsonl";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--threads", "1", "--nodes", "100", "--log", log, "-g", "1"});
        const Finished f = runPlayer(args, oneGameOfRequests());
        ASSERT_EQ(f.status, 0) << f.err;
        const std::vector<std::string> logged = lines(readFile(log));
        ASSERT_EQ(logged.size(), 3u);
        for (const std::string& l : logged) EXPECT_EQ(nlohmann::json::parse(l)["contact_model"], c.model) << l;
    }
}

namespace {

// One line of the output, newline included ("" when it ends or the time is up first).
std::string readLine(int fd) {
    std::string line;
    while (line.empty() || line.back() != '\n') {
        const std::string b = readBytes(fd, 1);
        if (b.empty()) return "";
        line += b;
    }
    return line;
}

}  // namespace

// The analysis engine as a board would drive it: two queries in flight, the first (a
// search of hours) cancelled while it runs, a malformed line answered with an error,
// and the end of the input ending the engine once the second query is answered.
TEST_F(Executable, AnalysisEngineSession) {
    // Its input non-blocking, as some servers hand it over: an empty pipe is no end.
    Child c = spawn({kPlayer, "--analysis", "--threads", "1", "--seed", "3"}, true);
    ASSERT_GT(c.pid, 0);
    // A first answer: the engine is up and idle.
    send(c, "{\"id\":\"warm\",\"shot\":0,\"nodes\":64,\"k\":2}\n");
    const nlohmann::json warm = nlohmann::json::parse(readLine(c.out));
    EXPECT_EQ(warm["id"], "warm");
    EXPECT_EQ(warm["source"], "search");
    EXPECT_EQ(warm["candidates"].size(), 2u);
    EXPECT_EQ(warm["rule"]["source"], "opening");
    EXPECT_EQ(warm["final"], true);

    send(c,
         "{\"id\":1,\"shot\":5,\"nodes\":1000000000}\n"
         "{\"id\":2,\"shot\":1,\"end\":3,\"score\":{\"black\":2,\"white\":1},\"hammer\":\"black\","
         "\"stones\":[[2.4,5.2],null,null,null,null,null,null,null,null,null,null,null,null,null,null,null],"
         "\"nodes\":128,\"k\":3}\n"
         "{\"id\":3,\"shot\":\n");
    usleep(300000);
    send(c, "{\"action\":\"cancel\",\"id\":1}\n");
    close(c.in);  // query 2 is still answered
    std::vector<nlohmann::json> lines;
    for (std::string line; !(line = readLine(c.out)).empty();) lines.push_back(nlohmann::json::parse(line));
    EXPECT_EQ(waitExit(c.pid), 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["error"], "not JSON");
    EXPECT_EQ(lines[0]["line"], 4);
    EXPECT_EQ(lines[1]["id"], 1);
    EXPECT_TRUE(lines[1]["cancelled"] == "running" || lines[1]["cancelled"] == "queued") << lines[1];
    EXPECT_EQ(lines[2]["id"], 2);
    EXPECT_EQ(lines[2]["shot"], 1);
    EXPECT_EQ(lines[2]["colour"], "black");
    EXPECT_EQ(lines[2]["score"]["black"], 2);
    EXPECT_EQ(lines[2]["iterations"], 128);
    EXPECT_EQ(lines[2]["candidates"].size(), 3u);
    EXPECT_EQ(lines[2]["final"], true);
    EXPECT_EQ(readToEnd(c.err), "");
    for (int fd : {c.out, c.err}) close(fd);
}

// Progress lines while a query runs: the final answer's fields marked not final, on
// the query's schedule of iterations, with the k candidates asked for and the
// iterations through each; watching a seeded search changes neither its answer nor its
// candidates.
TEST_F(Executable, AnalysisEngineProgressLines) {
    Child c = spawn({kPlayer, "--analysis", "--threads", "1", "--seed", "3"}, false);
    ASSERT_GT(c.pid, 0);
    const std::string position =
        "\"shot\":6,\"stones\":[[2.3,4.6],[2.55,5.9],[2.05,3.75],[2.4,7.9],[2.7,5.1],[2.2,5.0],null,null,null,null,"
        "null,null,null,null,null,null],\"nodes\":256,\"k\":8";
    send(c, "{\"id\":\"plain\"," + position + "}\n{\"id\":\"watched\"," + position + ",\"report_every_nodes\":64}\n");
    close(c.in);
    std::vector<nlohmann::json> lines;
    for (std::string line; !(line = readLine(c.out)).empty();) lines.push_back(nlohmann::json::parse(line));
    EXPECT_EQ(waitExit(c.pid), 0);
    ASSERT_EQ(lines.size(), 6u);
    nlohmann::json plain = lines[0], watched = lines[5];
    EXPECT_EQ(plain["id"], "plain");
    EXPECT_EQ(watched["id"], "watched");
    // The last comes after the last batch: the final answer's search, still not final.
    const int at[] = {64, 128, 192, 256};
    for (int k = 0; k < 4; ++k) {
        nlohmann::json const& p = lines[1 + k];
        EXPECT_EQ(p["id"], "watched");
        EXPECT_EQ(p["final"], false);
        EXPECT_EQ(p["iterations"], at[k]);
        ASSERT_EQ(p["candidates"].size(), 8u);
        int through = 0;
        for (auto const& cand : p["candidates"]) through += cand["iterations"].get<int>();
        EXPECT_LE(through, at[k]);
        for (auto const& [key, value] : watched.items()) EXPECT_TRUE(p.contains(key)) << key;
    }
    for (nlohmann::json* j : {&plain, &watched}) {
        j->erase("id");
        j->erase("time_used_ms");
    }
    EXPECT_EQ(plain, watched);
    EXPECT_EQ(plain["candidates"].size(), 8u);
    EXPECT_EQ(readToEnd(c.err), "");
    for (int fd : {c.out, c.err}) close(fd);
}
