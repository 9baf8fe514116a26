// rulebot: the player's own protocol loop and opening rules without the search. Every
// shot the opening rules leave to the search is answered with a draw to the tee, so it
// is the baseline that shows what the search adds to the rules.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "client/protocol.h"
#include "client/records.h"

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
        if (put <= 0) return;  // the server is gone
        data += put;
        n -= static_cast<size_t>(put);
    }
}

void sleep1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    gNLimitGames = ParseGameLimit(argc, argv, 100);
    Pebbleton::myField.resetTallies();

    ProtocolIO io;
    io.read = readStdin;
    io.write = writeStdout;
    io.sleep1ms = sleep1ms;
    recvCommand(io, ProtocolHooks{});  // no search: the loop's own fallback answers
    return 0;
}
