#include "referee/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace Pebbleton::Referee {
namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void closeFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

}  // namespace

std::vector<std::string> splitCommand(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ') ++j;
        if (j > i) out.emplace_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

bool startChild(const std::vector<std::string>& argv, const std::string& stderrPath, Child* c,
                std::string* error) {
    *c = Child{};
    if (argv.empty()) {
        *error = "empty command line";
        return false;
    }
    int in[2], out[2], report[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        ::close(in[0]), ::close(in[1]);
        return false;
    }
    // The child writes its exec failure here; a successful exec closes it silently.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return false;
    }
    const int errFd = stderrPath.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                         : ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (errFd >= 0) ::dup2(errFd, 2);
        ::signal(SIGPIPE, SIG_DFL);
        ::execvp(args[0], args.data());
        const int e = errno;
        [[maybe_unused]] ssize_t n = ::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(report[1]);
    if (errFd >= 0) ::close(errFd);
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        ::close(in[1]), ::close(out[0]), ::close(report[0]);
        return false;
    }
    int childErr = 0;
    ssize_t n;
    do n = ::read(report[0], &childErr, sizeof childErr);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    c->pid = pid;
    c->toChild = in[1];
    c->fromChild = out[0];
    if (n == static_cast<ssize_t>(sizeof childErr)) {
        *error = "cannot start '" + argv[0] + "': " + std::strerror(childErr);
        stopChild(c, 0);
        return false;
    }
    ::fcntl(c->toChild, F_SETFL, ::fcntl(c->toChild, F_GETFL) | O_NONBLOCK);
    ::fcntl(c->fromChild, F_SETFL, ::fcntl(c->fromChild, F_GETFL) | O_NONBLOCK);
    return true;
}

bool sendBatch(Child* c, std::string_view bytes, int timeoutMs) {
    if (c->toChild < 0) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Wait until the child has read everything sent before.
    for (;;) {
        int unread = 0;
        if (::ioctl(c->toChild, FIONREAD, &unread) != 0 || unread == 0) break;
        if (Clock::now() >= deadline || !childRunning(c)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(c->toChild, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;  // EPIPE: the child is gone
        pollfd p{c->toChild, POLLOUT, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
    }
    return true;
}

int readSome(Child* c, std::string* buf, int timeoutMs) {
    if (c->fromChild < 0 || c->eof) return -1;
    pollfd p{c->fromChild, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return 0;
    char tmp[4096];
    const ssize_t n = ::read(c->fromChild, tmp, sizeof tmp);
    if (n > 0) {
        buf->append(tmp, static_cast<size_t>(n));
        return static_cast<int>(n);
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    c->eof = true;
    return -1;
}

bool childRunning(Child* c) {
    if (c->pid <= 0 || c->reaped) return false;
    int st = 0;
    const pid_t r = ::waitpid(c->pid, &st, WNOHANG);
    if (r == c->pid) {
        c->status = st;
        c->reaped = true;
        return false;
    }
    return r == 0;
}

void stopChild(Child* c, int graceMs) {
    closeFd(&c->toChild);
    closeFd(&c->fromChild);
    if (c->pid <= 0 || c->reaped) return;
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    while (childRunning(c) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!c->reaped) {
        ::kill(c->pid, SIGKILL);
        int st = 0;
        while (::waitpid(c->pid, &st, 0) < 0 && errno == EINTR) {
        }
        c->status = st;
        c->reaped = true;
    }
}

}  // namespace Pebbleton::Referee
