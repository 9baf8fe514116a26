// Entry point: the game server starts the player as a child process and talks to it
// over standard input and output.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <thread>

#include "board/eval.h"
#include "board/hash.h"
#include "client/protocol.h"
#include "client/records.h"
#include "fastsim/tables.h"
#include "search/player.h"
#include "search/tools.h"

namespace {

ssize_t readStdin(char* buf, size_t n) {
    for (;;) {
        const ssize_t got = ::read(0, buf, n);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

void writeStdout(const char* data, size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(1, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // the server is gone; nothing useful can be done
        data += put;
        n -= static_cast<size_t>(put);
    }
}

void sleep1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

int main(int argc, char** argv) {
    // A server that has closed its end of our output must not kill the player mid-run:
    // writes then fail instead, and the loop ends at the end of the input as usual, with
    // the tally and status 0.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    gNLimitGames = ParseGameLimit(argc, argv, 100);

    Pebbleton::initEvaluation();
    Pebbleton::initHash();
    // The three trajectory tables, each on its own thread, joined in start order.
    Pebbleton::FastSimulator::buildTables();
    Pebbleton::seedThreadTools();

    Pebbleton::myField.resetTallies();

    ProtocolIO io;
    io.read = readStdin;
    io.write = writeStdout;
    io.sleep1ms = sleep1ms;
    ProtocolHooks hooks;
    hooks.play = searchPlay;
    hooks.clearTables = clearSearchTables;
    hooks.clearAfterReply = clearSearchTablesAfterReply;
    recvCommand(io, hooks);
    return 0;
}
