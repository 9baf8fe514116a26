#include "referee/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace Pebbleton::Referee {

// Copies a child's standard error into its file, at most kStderrCapBytes of it, on a
// thread of its own so that a player writing much is never blocked while it thinks.
struct StderrCopy {
    int pipe = -1;
    std::string path;
    std::atomic<bool> stop{false};
    std::thread thread;

    ~StderrCopy() {
        stop.store(true);
        if (thread.joinable()) thread.join();
        if (pipe >= 0) ::close(pipe);
    }
    void run();
};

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

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w, n -= static_cast<size_t>(w);
    }
    return true;
}

// The process groups of running players, read by the signal handler (lock-free atomics
// only). A slot holds a group id or 0.
constexpr int kGroupSlots = 1024;
std::atomic<pid_t> liveGroups[kGroupSlots];

// The write end of the watchdog's pipe (installPlayerCleanup), -1 without one: every
// group registered or removed is told to it, +group or -group.
int watchdogFd = -1;

void tellWatchdog(pid_t signedGroup) {
    if (watchdogFd < 0) return;
    ssize_t n;
    do n = ::write(watchdogFd, &signedGroup, sizeof signedGroup);
    while (n < 0 && errno == EINTR);
}

bool addGroup(pid_t pg) {
    for (auto& slot : liveGroups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pg)) {
            tellWatchdog(pg);
            return true;
        }
    }
    return false;
}

bool isLiveGroup(pid_t pg) {
    if (pg <= 0) return false;
    for (auto const& slot : liveGroups)
        if (slot.load() == pg) return true;
    return false;
}

// Held from a player's fork to its group's registration, and while escaped processes
// are reaped: a player that ends before it is registered is never taken for one.
std::mutex startMutex;

void removeGroup(pid_t pg) {
    for (auto& slot : liveGroups) {
        pid_t mine = pg;
        if (slot.compare_exchange_strong(mine, 0)) {
            tellWatchdog(-pg);
            return;
        }
    }
}

// The watchdog: a process of its own that outlives the referee however the referee
// ends (SIGKILL, SIGQUIT, a crash: none runs a handler) and then kills every player
// group still registered, so that no player, nor anything a player started, is left
// running. It learns the groups through the pipe and sees the referee's end as the
// pipe's end. It ignores the signals a terminal sends its whole process group.
void runWatchdog(int fd) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP}) ::signal(sig, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR);
    for (int k = 0; k < 3; ++k) ::dup2(null, k);
    pid_t groups[kGroupSlots] = {};
    for (;;) {
        pid_t v = 0;
        const ssize_t n = ::read(fd, &v, sizeof v);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof v)) break;
        const pid_t want = v > 0 ? 0 : -v, put = v > 0 ? v : 0;
        for (pid_t& g : groups)
            if (g == want) {
                g = put;
                break;
            }
    }
    for (const pid_t g : groups)
        if (g > 0) ::kill(-g, SIGKILL);
    ::_exit(0);
}

void sleepMs(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Async-signal-safe: signals every registered group, waiting up to graceMs for them to
// go before SIGKILL.
void signalAllGroups(int graceMs) {
    for (auto& slot : liveGroups)
        if (const pid_t pg = slot.load(); pg > 0) ::kill(-pg, SIGTERM);
    for (int waited = 0; waited < graceMs; waited += 10) {
        bool any = false;
        for (auto& slot : liveGroups)
            if (const pid_t pg = slot.load(); pg > 0 && ::kill(-pg, 0) == 0) any = true;
        if (!any) return;
        sleepMs(10);
    }
    for (auto& slot : liveGroups)
        if (const pid_t pg = slot.load(); pg > 0) ::kill(-pg, SIGKILL);
}

// Set by a stop signal before the players are signalled: a game that ends after it
// ended because the referee is going, and is not the players' result.
std::atomic<bool> stopSignalled{false};

void onStopSignal(int sig) {
    stopSignalled.store(true);
    signalAllGroups(kTermGraceMs);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

std::terminate_handler previousTerminate = nullptr;

void onTerminate() {
    signalAllGroups(0);
    if (previousTerminate) previousTerminate();
    std::abort();
}

// Reaps, without waiting, every process of the group that has ended and is ours: the
// main process, and what it started once orphaned (the referee is their subreaper).
void reapIfExited(Child* c) {
    if (c->pid <= 0) return;
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(-c->pid, &st, WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        if (r == c->pid || (r < 0 && !c->reaped)) {
            // ECHILD: nothing of the group is ours any more, the main process included.
            if (r == c->pid) c->status = st;
            c->reaped = true;
            closeFd(&c->pidFd);
        }
        if (r <= 0) return;
    }
}

void signalGroup(Child* c, int sig) {
    if (c->groupGone) return;
    // Its output closed: the main process is most likely on its way out by itself (a
    // crash, its own kill), and becomes reapable a moment after its pipes close. Wait
    // for that briefly, so that its end is not taken for the referee's signal.
    if (c->eof && !c->reaped && c->pidFd >= 0) {
        pollfd p{c->pidFd, POLLIN, 0};
        while (::poll(&p, 1, 100) < 0 && errno == EINTR) {
        }
    }
    reapIfExited(c);
    if (!c->reaped) {
        c->signalled = true;
        (sig == SIGKILL ? c->sentKill : c->sentTerm) = true;
    }
    if (::kill(-c->pid, sig) != 0 && errno == ESRCH) c->groupGone = true;
}

// True while a process of the group runs. Zombies do not count: they have ended and
// only wait for whoever adopted them to reap them.
bool groupRuns(pid_t group) {
    if (::kill(-group, 0) != 0 && errno == ESRCH) return false;
    DIR* proc = ::opendir("/proc");
    if (!proc) return true;
    bool runs = false;
    while (dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        char path[300], stat[512];
        std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t n = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (n <= 0) continue;
        stat[n] = '\0';
        // pid (name) state ppid pgrp ...; the name may hold spaces and parentheses.
        const char* close = std::strrchr(stat, ')');
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (close && std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == group &&
            state != 'Z' && state != 'X') {
            runs = true;
            break;
        }
    }
    ::closedir(proc);
    return runs;
}

// Waits up to ms for the main process to be reaped and the group to empty.
bool awaitGroupGone(Child* c, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        reapIfExited(c);
        if (c->reaped && !c->groupGone && !groupRuns(c->pid)) c->groupGone = true;
        if (c->reaped && c->groupGone) return true;
        if (Clock::now() >= deadline) return false;
        if (!c->reaped && c->pidFd >= 0) {
            pollfd p{c->pidFd, POLLIN, 0};
            ::poll(&p, 1, std::min(msLeft(deadline), 10));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(msLeft(deadline), 5) + 1));
        }
    }
}

}  // namespace

void StderrCopy::run() {
    int file = -1;
    size_t kept = 0, dropped = 0;
    int readsAfterStop = 0;
    char tmp[65536];
    for (;;) {
        const bool stopping = stop.load();
        // A process that escaped its group and writes without pause must not keep us.
        if (stopping && ++readsAfterStop > 64) break;
        pollfd p{pipe, POLLIN, 0};
        const int r = ::poll(&p, 1, stopping ? 0 : 50);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (stopping) break;
            continue;
        }
        const ssize_t n = ::read(pipe, tmp, sizeof tmp);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        const size_t keep = std::min(static_cast<size_t>(n), kStderrCapBytes - kept);
        // Never through a link planted under the file's name.
        if (keep > 0 && file < 0)
            file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (keep > 0 && file >= 0 && writeAll(file, tmp, keep)) kept += keep;
        dropped += static_cast<size_t>(n) - keep;
    }
    if (dropped > 0 && file >= 0) {
        const std::string note = "\n[referee: standard error cut at " + std::to_string(kStderrCapBytes) + " bytes, " +
                                 std::to_string(dropped) + " more dropped]\n";
        writeAll(file, note.data(), note.size());
    }
    if (file >= 0) ::close(file);
}

bool splitCommand(std::string_view line, std::vector<std::string>* words, std::string* error) {
    words->clear();
    std::string word;
    bool inWord = false;  // a word has begun (an empty quoted word counts)
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; };
    for (size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (blank(ch)) {
            if (inWord) words->push_back(word);
            word.clear();
            inWord = false;
        } else if (ch == '\'') {
            const size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos) {
                *error = "unterminated single quote in the command line: " + std::string(line);
                return false;
            }
            word.append(line.substr(i + 1, close - i - 1));
            inWord = true;
            i = close;
        } else if (ch == '"') {
            size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                if (line[j] == '\\' && j + 1 < line.size() && std::strchr("$`\"\\\n", line[j + 1])) {
                    if (line[j + 1] != '\n') word += line[j + 1];
                    ++j;
                } else {
                    word += line[j];
                }
            }
            if (j >= line.size()) {
                *error = "unterminated double quote in the command line: " + std::string(line);
                return false;
            }
            inWord = true;
            i = j;
        } else if (ch == '\\' && i + 1 < line.size()) {
            // Backslash-newline joins lines; any other character is taken as it is.
            if (line[i + 1] != '\n') word += line[i + 1], inWord = true;
            ++i;
        } else {
            word += ch;
            inWord = true;
        }
    }
    if (inWord) words->push_back(word);
    return true;
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

bool stopRequested() { return stopSignalled.load(); }

void installPlayerCleanup() {
    ignoreBrokenPipes();
    // Processes a player leaves behind become ours when their parent ends, so that they
    // are reaped at once and seen by the referee's waits.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction sa{};
    sa.sa_handler = onStopSignal;
    sigfillset(&sa.sa_mask);
    // A signal ignored already (nohup, a background job of a script) stays ignored.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old{};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) ::sigaction(sig, &sa, nullptr);
    }
    static std::atomic<bool> once{false};
    if (once.exchange(true)) return;
    previousTerminate = std::set_terminate(onTerminate);
    // Forked before any thread or player exists; the pipe is closed in the players.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;  // without a watchdog the handlers still work
    const pid_t dog = ::fork();
    if (dog == 0) {
        ::close(fds[1]);
        runWatchdog(fds[0]);
    }
    ::close(fds[0]);
    if (dog < 0) {
        ::close(fds[1]);
        return;
    }
    watchdogFd = fds[1];
}

bool startChild(const std::vector<std::string>& argv, const std::string& stderrPath, Child* c,
                std::string* error) {
    return startChild(argv, stderrPath, {}, c, error);
}

bool startChild(const std::vector<std::string>& argv, const std::string& stderrPath,
                const std::vector<std::string>& env, Child* c, std::string* error) {
    *c = Child{};
    if (argv.empty()) {
        *error = "empty command line";
        return false;
    }
    int in[2], out[2], report[2], err[2] = {-1, -1};
    auto fail = [&](const char* what) {
        *error = std::string(what) + ": " + std::strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1], report[0], report[1], err[0], err[1]})
            if (fd >= 0) ::close(fd);
        return false;
    };
    in[0] = in[1] = out[0] = out[1] = report[0] = report[1] = -1;
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return fail("pipe");
    // The child writes its exec failure here; a successful exec closes it silently.
    if (::pipe2(report, O_CLOEXEC) != 0) return fail("pipe");
    if (stderrPath.empty()) {
        err[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else if (::pipe2(err, O_CLOEXEC) != 0) {
        return fail("pipe");
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The referee's environment with env's entries in place of any of the same names,
    // made before the fork: the child may only call what is safe after it.
    std::vector<char*> envp;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& add : env) replaced = replaced || add.compare(0, add.find('='), name) == 0;
        if (!replaced) envp.push_back(*e);
    }
    for (const std::string& add : env) envp.push_back(const_cast<char*>(add.c_str()));
    envp.push_back(nullptr);

    // No stop signal between the fork and the group's registration: the handler would
    // not know the new group yet.
    sigset_t stopSignals, before;
    sigemptyset(&stopSignals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, sig);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
    std::unique_lock<std::mutex> starting(startMutex);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // The player dies with the referee even when the referee is killed outright.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (err[1] >= 0) ::dup2(err[1], 2);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) ::signal(sig, SIG_DFL);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::execvpe(args[0], args.data(), envp.data());
        const int e = errno;
        [[maybe_unused]] ssize_t n = ::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    if (pid > 0) {
        ::setpgid(pid, pid);  // also here, so that the group exists before we signal it
        if (!addGroup(pid)) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
            errno = EAGAIN;
            return fail("too many players at once");
        }
    }
    starting.unlock();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    closeFd(&in[0]);
    closeFd(&out[1]);
    closeFd(&report[1]);
    closeFd(&err[1]);
    if (pid < 0) return fail("fork");
    int childErr = 0;
    ssize_t n;
    do n = ::read(report[0], &childErr, sizeof childErr);
    while (n < 0 && errno == EINTR);
    closeFd(&report[0]);
    c->pid = pid;
    c->pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    c->toChild = in[1];
    c->fromChild = out[0];
    if (err[0] >= 0) {
        c->errCopy = std::make_shared<StderrCopy>();
        c->errCopy->pipe = err[0];
        c->errCopy->path = stderrPath;
        StderrCopy* copy = c->errCopy.get();
        c->errCopy->thread = std::thread([copy] { copy->run(); });
    }
    if (n == static_cast<ssize_t>(sizeof childErr)) {
        *error = "cannot start '" + argv[0] + "': " + std::strerror(childErr);
        c->startFailed = true;
        stopChild(c, 0, 0);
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
    if (!childRunning(c)) return false;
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
        if (::poll(&p, 1, msLeft(deadline)) <= 0 || !childRunning(c)) return false;
    }
    return true;
}

int readSome(Child* c, std::string* buf, int timeoutMs) {
    if (c->fromChild < 0 || c->eof) return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        reapIfExited(c);
        // Without a pidfd the main process is looked at every few milliseconds.
        const bool watchExit = !c->reaped && c->pidFd >= 0;
        pollfd p[2] = {{c->fromChild, POLLIN, 0}, {watchExit ? c->pidFd : -1, POLLIN, 0}};
        const int slice = c->reaped ? 0 : watchExit ? msLeft(deadline) : std::min(msLeft(deadline), 5);
        const int r = ::poll(p, 2, slice);
        if (r < 0 && errno != EINTR) return 0;
        if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char tmp[4096];
            const ssize_t n = ::read(c->fromChild, tmp, sizeof tmp);
            if (n > 0) {
                buf->append(tmp, static_cast<size_t>(n));
                return static_cast<int>(n);
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                c->eof = true;
                return -1;
            }
        }
        reapIfExited(c);
        // The main process is gone and the pipe holds nothing more: a process it left
        // behind may keep the pipe open, but the player has ended.
        if (c->reaped) {
            pollfd q{c->fromChild, POLLIN, 0};
            if (::poll(&q, 1, 0) <= 0 || !(q.revents & POLLIN)) return -1;
            continue;
        }
        if (Clock::now() >= deadline) return 0;
    }
}

bool childRunning(Child* c) {
    if (c->pid <= 0) return false;
    reapIfExited(c);
    return !c->reaped;
}

void stopChild(Child* c, int exitGraceMs, int termGraceMs) {
    const bool running = c->pid > 0 && !(c->reaped && c->groupGone);
    // Without a grace the signal goes first: the player ends by it, not by the end of its
    // input arriving just before.
    if (running && exitGraceMs <= 0) signalGroup(c, SIGTERM);
    closeFd(&c->toChild);
    closeFd(&c->fromChild);
    if (running) {
        // The main process may leave by itself (closing its input is its signal to).
        if (!c->signalled) awaitGroupGone(c, exitGraceMs);
        // Whatever is left of the group, the main process or what it started.
        if (!c->groupGone) {
            signalGroup(c, SIGTERM);
            if (!awaitGroupGone(c, termGraceMs)) {
                signalGroup(c, SIGKILL);
                // SIGKILL cannot be caught; a process stuck in the kernel is not waited
                // for forever.
                awaitGroupGone(c, 5000);
            }
        }
        if (!c->reaped) {
            int st = 0;
            while (::waitpid(c->pid, &st, 0) < 0 && errno == EINTR) {
            }
            c->status = st;
            c->reaped = true;
        }
        removeGroup(c->pid);
    }
    closeFd(&c->pidFd);
    c->errCopy.reset();  // joins the copy: every holder of the pipe is gone
    c->stopped = true;
}

void reapEscapedProcesses() {
    std::lock_guard<std::mutex> lock(startMutex);
    const long self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    while (dirent* e = ::readdir(proc)) {
        const std::string name = e->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in("/proc/" + name + "/stat");
        std::string stat;
        std::getline(in, stat);
        // pid (comm) state ppid pgrp ...; comm may hold spaces and parentheses.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long ppid = 0, pgrp = 0;
        if (!(rest >> state >> ppid >> pgrp) || ppid != self || state != "Z") continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        // A live player's group, its main process included, is reaped by its own waits.
        if (isLiveGroup(static_cast<pid_t>(pgrp)) || isLiveGroup(pid)) continue;
        ::waitpid(pid, nullptr, WNOHANG);
    }
    ::closedir(proc);
}

ExitStatus exitStatus(const Child& c) {
    ExitStatus e;
    if (!c.reaped || c.startFailed) return e;  // never ran: nothing to tell
    e.known = true;
    if (WIFEXITED(c.status)) e.code = WEXITSTATUS(c.status);
    if (WIFSIGNALED(c.status)) e.signal = WTERMSIG(c.status);
    e.byReferee = (e.signal == SIGTERM && c.sentTerm) || (e.signal == SIGKILL && c.sentKill);
    return e;
}

}  // namespace Pebbleton::Referee
