// Replays the stored fuzz inputs (recorded matches, inputs the fuzzer kept for the
// coverage they add, named fuzz-*, and the inputs of fixed findings)
// through the message loop in the ordinary and sanitizer builds, and checks the input
// format and the reply expectations the fuzzer relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/harness.h"

namespace fs = std::filesystem;
using Pebbleton::Fuzz::expectedReplies;
using Pebbleton::Fuzz::runInput;
using Pebbleton::Fuzz::splitReads;

namespace {

std::vector<std::string> splitText(const std::string& s) {
    return splitReads(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string run(const std::string& s) { return runInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

void replayFolder(const char* name, bool mustHaveFiles) {
    const fs::path dir = fs::path(PEBBLETON_SOURCE_DIR) / "tests/fuzz" / name;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (mustHaveFiles) {
        ASSERT_FALSE(files.empty()) << dir;
    }
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(run(bytes), "") << f.filename();
    }
}

}  // namespace

TEST(FuzzInput, SeparatorsAndLongPiecesMakeReads) {
    const std::string long1500(1500, 'A');
    const struct {
        std::string input;
        std::vector<std::string> reads;
    } cases[] = {
        {"", {}},
        {"\x01\x01", {}},
        {"GO 1 2", {"GO 1 2"}},
        {std::string("ISREADY\0GO\x01SCORE 1", 18), {std::string("ISREADY\0GO", 10), "SCORE 1"}},
        {long1500 + "\x01" + "B", {std::string(1024, 'A'), std::string(476, 'A'), "B"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitText(c.input), c.reads) << c.input;
}

TEST(FuzzInput, ExpectedRepliesFollowTheMessages) {
    using namespace std::string_literals;
    const struct {
        std::vector<std::string> reads;
        std::string replies;
        int result;
    } cases[] = {
        {{"isready\0go 5 5"s}, "RB", 1},
        {{"ISREADY\0\0GO"s}, "RB", 1},  // an empty message between two zero bytes
        {{"ISRE"s, "ADY\0G"s, "O 1 1\0"s}, "RB", 1},  // messages split across reads
        {{"ISREADY"s, "LOGIN NG\0GO"s}, "B", 1},  // one message "ISREADYLOGIN NG": no keyword
        {{"ISREADY\0"s, "LOGIN NG\0GO"s}, "R", -1},
        {{"SETSTATE 1 2 3\0GO"s}, "B", 1},  // a missing argument: skipped, the loop goes on
        {{"SETSTATE 1 2 3 "s}, "", 1},  // a trailing space gives an empty fourth argument
        {{"POSITION " + std::string(32, '1') + " 0\0GO"s}, "B", 1},  // a number too long: skipped
        {{"GAMEOVER WIN\0GO\0GAMEOVER\0ISREADY"s}, "B", 1},  // the game limit
        {{"TOTALSCORE 1 2\0GO 1 1\0DISCONNECT\0ISREADY"s}, "B", 1},
        {{std::string(1024, ' ') + "GO 1 1\0ISREADY"s}, "R", 1},  // more than 1024 bytes: skipped
        {{std::string(1018, ' ') + "GO 1 1\0ISREADY"s}, "BR", 1},  // 1024 bytes: handled
        {{std::string(1020, ' ') + "GO 1 1\0ISREADY"s}, "R", 1},  // 1026 bytes: skipped
        {{"GO" + std::string(1100, ' ') + "1\0"}, "", 1},
        {{"LOGIN NG\r\n\0GO"s}, "", -1},
        {{"LOGIN NGX\0NEWGAME isready_bot go\0GOSSIP\0GO"s}, "B", 1},  // by the first word only
    };
    for (const auto& c : cases) {
        const auto e = expectedReplies(c.reads);
        EXPECT_EQ(e.replies, c.replies) << c.reads[0];
        EXPECT_EQ(e.result, c.result) << c.reads[0];
        // and the loop does what the oracle says
        std::string input;
        for (const std::string& r : c.reads) input += r + Pebbleton::Fuzz::kReadSeparator;
        EXPECT_EQ(run(input), "") << c.reads[0];
    }
}

TEST(FuzzReplay, RecordedMatches) { replayFolder("corpus", true); }

TEST(FuzzReplay, FixedFindings) { replayFolder("regressions", true); }
