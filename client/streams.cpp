#include "client/streams.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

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

void writeStderr(const std::string& line) {
    const char* data = line.data();
    size_t n = line.size();
    while (n > 0) {
        const ssize_t put = ::write(2, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        data += put;
        n -= static_cast<size_t>(put);
    }
}

void sleep1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

void prepareStandardStreams() {
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

ProtocolIO standardStreamsIO() {
    ProtocolIO io;
    io.read = readStdin;
    io.write = writeStdout;
    io.sleep1ms = sleep1ms;
    io.warn = writeStderr;
    return io;
}
