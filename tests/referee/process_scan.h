// The processes of a process group, found by scanning /proc: what the referee's tests
// look at to know that nothing a player started is left.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ProcessScan {

// Running processes (zombies, which have ended, left out) whose process group is `group`.
inline std::vector<pid_t> groupMembers(pid_t group) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // pid (comm) state ppid pgrp ...; comm may hold spaces and parentheses.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long ppid = 0, pgrp = 0;
        if (rest >> state >> ppid >> pgrp && pgrp == group && state != "Z" && state != "X") out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

}  // namespace ProcessScan
