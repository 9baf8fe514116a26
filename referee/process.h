// Child processes for the referee: a player started without a shell in a process group
// of its own, its standard input and output on pipes, its standard error copied into a
// file up to a size cap. Every wait is bounded, and stopping a player stops its whole
// group, so that nothing a player started outlives its game.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Pebbleton::Referee {

// After SIGTERM to a player's process group, the time before SIGKILL.
constexpr int kTermGraceMs = 1000;
// What is kept of one player process's standard error; the rest is dropped and counted.
constexpr size_t kStderrCapBytes = size_t{1} << 20;

struct StderrCopy;  // the thread copying a child's standard error into its file

// How a player's main process ended.
struct ExitStatus {
    bool known = false;      // it has been reaped
    int code = -1;           // its exit code, or -1 when a signal ended it
    int signal = 0;          // the signal that ended it, 0 when it exited
    // The referee's own signal ended it: it died of a SIGTERM or SIGKILL that the referee
    // sent its group while it still ran (not one it sent itself, nor the kernel's).
    bool byReferee = false;
};

struct Child {
    pid_t pid = -1;      // the main process; also the id of its process group
    int pidFd = -1;      // readable once the main process has exited (-1: polled instead)
    int toChild = -1;    // our end of the child's standard input (non-blocking)
    int fromChild = -1;  // our end of the child's standard output (non-blocking)
    bool eof = false;    // the child closed its standard output
    int status = 0;      // wait status once reaped
    bool reaped = false;
    bool signalled = false;  // the referee signalled its group while it ran
    bool sentTerm = false;   // ... with SIGTERM
    bool sentKill = false;   // ... with SIGKILL
    bool startFailed = false;  // the program could not be started: it never ran
    bool groupGone = false;  // no process of its group is left
    bool stopped = false;    // stopChild has run
    std::shared_ptr<StderrCopy> errCopy;
};

// Splits a command line into words as a POSIX shell does for quoting, without running a
// shell and without expanding anything: unquoted spaces, tabs and newlines separate
// words; '...' keeps every character inside; "..." keeps every character but a
// backslash before $ ` " \ or a newline, which escapes it; a backslash outside quotes
// keeps the next character. False with a message for an unterminated quote.
bool splitCommand(std::string_view line, std::vector<std::string>* words, std::string* error);

// Starts argv[0] (searched in PATH when it has no slash) with the rest as arguments, as
// the leader of a new process group. Standard error is copied into stderrPath (appended;
// the file is created with the first byte, and at most kStderrCapBytes are kept), or
// goes nowhere when it is empty. Returns false with a message when the program cannot
// be started (not found, not executable).
bool startChild(const std::vector<std::string>& argv, const std::string& stderrPath, Child* c,
                std::string* error);
// The same with env's "NAME=value" entries added to the child's environment (replacing
// the referee's own of those names).
bool startChild(const std::vector<std::string>& argv, const std::string& stderrPath,
                const std::vector<std::string>& env, Child* c, std::string* error);

// Writes bytes once everything written earlier has been read by the child, so that a
// player reading a fixed-size block never sees two batches run together. False when the
// child is gone or has not taken the bytes within timeoutMs.
bool sendBatch(Child* c, std::string_view bytes, int timeoutMs);

// Waits up to timeoutMs for output and appends what arrives to *buf. Returns the number
// of bytes appended, 0 on timeout, -1 once the child has closed its output or its main
// process has exited (even while a process it started still holds the pipe), after
// the output already in the pipe has been read.
int readSome(Child* c, std::string* buf, int timeoutMs);

// True while the main process has not exited (reaps it if it has).
bool childRunning(Child* c);

// Closes our ends, gives the main process exitGraceMs to exit by itself, then sends the
// whole process group SIGTERM and, termGraceMs later, SIGKILL; returns once the main
// process is reaped and the group is empty (or, for a process that cannot be killed,
// after a bounded wait), with the standard error copy finished.
void stopChild(Child* c, int exitGraceMs, int termGraceMs = kTermGraceMs);

// Reaps the referee's ended children that belong to no running player's group: what a
// player started in a group or session of its own, which became the referee's when its
// parent ended (the referee is their subreaper), so that they do not stay zombies until
// the referee exits.
void reapEscapedProcesses();

// How the main process ended (known once stopChild has returned).
ExitStatus exitStatus(const Child& c);

// Ignores SIGPIPE so that writing to a dead player is an error, not our death.
void ignoreBrokenPipes();

// For the referee's entry point: ignores SIGPIPE; makes the referee the subreaper of
// what its players leave behind (reaped at once); on SIGINT, SIGTERM or SIGHUP (those
// not ignored already, as under nohup) stops every player group still running (SIGTERM,
// then SIGKILL after kTermGraceMs) before the referee ends by that signal;
// std::terminate does the same with SIGKILL at once. A watchdog process started here
// kills every player group still running when the referee ends in a way no handler
// sees (SIGKILL, SIGQUIT).
void installPlayerCleanup();

// True once such a stop signal has arrived (set before the players are signalled), so
// that a game its players' end cut short is not taken for their result.
bool stopRequested();

}  // namespace Pebbleton::Referee
