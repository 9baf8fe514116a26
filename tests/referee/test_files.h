// Output folders and files of the referee's end-to-end tests, under the build folder.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace RefereeTestFiles {

// An empty place for a test's output, build/referee-test-out/NAME (not yet created:
// the referee refuses a folder that already holds a match, and makes its own).
inline std::string freshDir(const std::string& name) {
    const std::string root = std::string(PEBBLETON_BUILD_DIR) + "/referee-test-out";
    const std::string dir = root + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(root);
    return dir;
}

// The whole file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace RefereeTestFiles
