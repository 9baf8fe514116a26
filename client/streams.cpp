/*
 * Connects the message loop to descriptors 0, 1 and 2 by direct system calls, and runs a thread
 * that polls a descriptor for a hang-up while other work goes on. That thread shares two things
 * with its owner: the caller's flag carries the result out, and a pipe carries the stop request
 * in. A started watch needs stopHangupWatch before the flag or the HangupWatch goes away.
 */
#include "client/streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>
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
    // A write may take only part: with 10 bytes due and 4 taken, data moves on by 4 and n falls to
    // 6.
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

void startHangupWatch(HangupWatch* watch, int fd, std::atomic<bool>* closed) {
    if (::pipe2(watch->wake, O_CLOEXEC) != 0) {
        // With both ends at -1 and no thread, stopHangupWatch has nothing to wake, join or close.
        watch->wake[0] = watch->wake[1] = -1;
        return;  // no watch: the search runs to its limit as before
    }
    const int wake = watch->wake[0];
    try {
        watch->thread = std::thread([fd, wake, closed] {
            for (;;) {
                // Only hang-ups are asked for: readable data does not end the wait.
                pollfd p[2] = {{fd, POLLRDHUP, 0}, {wake, POLLIN, 0}};
                if (::poll(p, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                // Checked first, so a stop request arriving together with a hang-up leaves closed
                // unset.
                if (p[1].revents != 0) return;
                if ((p[0].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) {
                    closed->store(true, std::memory_order_relaxed);
                    return;
                }
            }
        });
    } catch (std::system_error const&) {
    }
}

void stopHangupWatch(HangupWatch* watch) {
    if (watch->wake[1] >= 0) {
        const char byte = 1;
        while (::write(watch->wake[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    // Joined before the pipe is closed, since the thread still polls its read end; not joinable if
    // no thread was started.
    if (watch->thread.joinable()) watch->thread.join();
    for (int& fd : watch->wake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}
