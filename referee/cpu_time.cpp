/*
 * Adds up the CPU time of a process group from the per-process stat files under /proc. groupCpuUs
 * has groupCpuTicks walk the directory, parseStatTimes picks out each process's group and ticks,
 * and ticksToUs converts the sum. A directory that cannot be opened gives -1, which ticksToUs
 * passes on as -1.
 */
#include "referee/cpu_time.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace Pebbleton::Referee {

bool parseStatTimes(std::string_view line, StatTimes* out) {
    // The name may itself hold spaces and parentheses, so the last ')' ends it: in "7 (a) b) S 1
    // 7" the fields start at S.
    const size_t close = line.rfind(')');
    if (close == std::string_view::npos || line.find('(') > close) return false;
    // After the name: state (3), ppid (4), pgrp (5), ..., utime (14) to cstime (17).
    std::string_view rest = line.substr(close + 1);
    long long fields[18] = {};
    for (int field = 3; field <= 17; ++field) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return false;
        rest.remove_prefix(start);
        const size_t end = std::min(rest.find(' '), rest.size());
        // Field 3 is a letter and is skipped; the others must be numbers to their last character,
        // so "12x" fails.
        if (field > 3) {
            const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + end, fields[field]);
            if (ec != std::errc() || ptr != rest.data() + end) return false;
        }
        rest.remove_prefix(end);
    }
    for (int field = 14; field <= 17; ++field)
        if (fields[field] < 0) return false;
    out->pgrp = static_cast<long>(fields[5]);
    // The last two fields add the time of children already waited for, which have no stat file of
    // their own any more.
    out->ticks = static_cast<uint64_t>(fields[14] + fields[15] + fields[16] + fields[17]);
    return true;
}

int64_t groupCpuTicks(const std::string& procRoot, pid_t group) {
    DIR* dir = ::opendir(procRoot.c_str());
    if (dir == nullptr) return -1;
    int64_t total = 0;
    char text[1024];
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const std::string path = procRoot + "/" + e->d_name + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A process can exit between readdir and open; it is skipped, not treated as an error.
        if (fd < 0) continue;
        ssize_t n;
        do n = ::read(fd, text, sizeof text - 1);
        while (n < 0 && errno == EINTR);
        ::close(fd);
        if (n <= 0) continue;
        StatTimes t;
        if (parseStatTimes(std::string_view(text, static_cast<size_t>(n)), &t) && t.pgrp == group)
            total += static_cast<int64_t>(t.ticks);
    }
    ::closedir(dir);
    return total;
}

int64_t ticksToUs(int64_t ticks, long ticksPerSecond) {
    if (ticks < 0 || ticksPerSecond <= 0) return -1;
    // Whole seconds and remainder are scaled apart to keep the products small: 250 ticks at 100
    // per second give 2000000 + 500000.
    return ticks / ticksPerSecond * 1000000 + ticks % ticksPerSecond * 1000000 / ticksPerSecond;
}

int64_t groupCpuUs(pid_t group) {
    static const long tck = ::sysconf(_SC_CLK_TCK);
    return ticksToUs(groupCpuTicks("/proc", group), tck);
}

}  // namespace Pebbleton::Referee
