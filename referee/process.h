// Child processes for the referee: a player started without a shell, its standard input
// and output on pipes, its standard error appended to a file. Every wait is bounded.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace Pebbleton::Referee {

struct Child {
    pid_t pid = -1;
    int toChild = -1;    // our end of the child's standard input (non-blocking)
    int fromChild = -1;  // our end of the child's standard output (non-blocking)
    bool eof = false;    // the child closed its standard output
    int status = 0;      // wait status once reaped
    bool reaped = false;
};

// Splits a command line on spaces (runs of spaces count as one); no quoting.
std::vector<std::string> splitCommand(std::string_view line);

// Starts argv[0] (searched in PATH when it has no slash) with the rest as arguments.
// Standard error goes to stderrPath (appended), or nowhere when it is empty. Returns
// false with a message when the program cannot be started (not found, not executable).
bool startChild(const std::vector<std::string>& argv, const std::string& stderrPath, Child* c,
                std::string* error);

// Writes bytes once everything written earlier has been read by the child, so that a
// player reading a fixed-size block never sees two batches run together. False when the
// child is gone or has not taken the bytes within timeoutMs.
bool sendBatch(Child* c, std::string_view bytes, int timeoutMs);

// Waits up to timeoutMs for output and appends what arrives to *buf. Returns the number
// of bytes appended, 0 on timeout, -1 once the child has closed its output.
int readSome(Child* c, std::string* buf, int timeoutMs);

// True while the process has not exited (reaps it if it has).
bool childRunning(Child* c);

// Closes our ends, gives the child graceMs to exit by itself, then kills and reaps it.
void stopChild(Child* c, int graceMs);

// Ignores SIGPIPE so that writing to a dead player is an error, not our death.
void ignoreBrokenPipes();

}  // namespace Pebbleton::Referee
