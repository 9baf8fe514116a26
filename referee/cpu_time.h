// The CPU time a player's process group has used, read from the kernel's process table
// (/proc): what a shot cost in compute beside its wall time, and what the CPU clock
// charges. Resolution: one clock tick, sysconf(_SC_CLK_TCK) a second (100 on Linux, so
// 10 ms); the kernel samples which task runs at each tick, so a reading is exact only
// to about a tick per process.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Pebbleton::Referee {

// What one /proc/PID/stat line says about CPU: the process group, and the clock ticks
// spent in user and system mode by all its threads (those ended included) plus those of
// the children it has waited for.
struct StatTimes {
    long pgrp = 0;
    uint64_t ticks = 0;  // utime + stime + cutime + cstime
};

// Reads a /proc/PID/stat line ("pid (comm) state ppid pgrp ..." with utime, stime,
// cutime, cstime as fields 14 to 17; comm may hold spaces and parentheses). False when
// the text is not such a line.
bool parseStatTimes(std::string_view line, StatTimes* out);

// The clock ticks used so far by every process of process group `group` found under
// procRoot ("/proc"; a test gives a folder of its own), or -1 when procRoot cannot be
// read. A process that ends between the listing and its reading is not counted; one
// whose parent in the group has waited for it is counted in that parent's children's
// times.
int64_t groupCpuTicks(const std::string& procRoot, pid_t group);

// Clock ticks in microseconds at ticksPerSecond (sysconf(_SC_CLK_TCK)).
int64_t ticksToUs(int64_t ticks, long ticksPerSecond);

// The group's CPU time so far in microseconds, read from /proc at the system's tick
// rate; -1 when it cannot be read.
int64_t groupCpuUs(pid_t group);

}  // namespace Pebbleton::Referee
