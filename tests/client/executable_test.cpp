// Runs the built player as the server does: a child process on pipes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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
    send(c, batch({"NEWGAME A B", "SETSTATE 0 0 8 0", position, "GO 60000 60000"}) + '\0');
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
    send(c, batch({"NEWGAME A B", "SETSTATE 5 2 8 1", position, "GO 3000 3000", "DISCONNECT"}) + '\0');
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
