// The learned evaluation: the weights file (round trip, damaged files refused with their
// reason), the network against PyTorch's outputs on the stored fixture, and the value of a
// predicted distribution from each side's view.
#include "board/learned_eval.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "board/eval.h"
#include "board/think_board.h"
#include "search/player.h"
#include "sheet/records.h"

namespace {

using Pebbleton::Sorvek::EvalNet;
using Pebbleton::Sorvek::kEvalNetClasses;
using Pebbleton::Sorvek::kEvalNetInputs;

const std::string kFixtureDir = std::string(PEBBLETON_SOURCE_DIR) + "/tests/board/learned_eval/";

// A path that cannot be opened yields an empty string and no error, so callers have to notice it
// themselves: the damage test asserts a minimum size first, and the round trip fails in the
// parser.
std::string readFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Overwrites four bytes in place, low byte first whatever the host's order, so the file keeps its
// length and the later offsets stay valid. The value 81 becomes the bytes 51 00 00 00 in hex.
void putU32(std::string* bytes, size_t at, uint32_t v) {
    char le[4];
    for (int i = 0; i < 4; ++i) le[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    bytes->replace(at, 4, le, 4);
}

// Copies the float's bytes as they lie in memory, so unlike putU32 the result follows the host's
// byte order. A NaN or infinity keeps its bit pattern.
void putFloat(std::string* bytes, size_t at, float v) {
    char raw[4];
    std::memcpy(raw, &v, 4);
    bytes->replace(at, 4, raw, 4);
}

// Three layers have four sizes, sizes[0] to sizes[3], because the output width of one layer is the
// input width of the next. Comparing the re-encoded bytes with the whole input also covers the
// weights and biases, which are not checked one by one.
TEST(LearnedEvalFile, RoundTripsTheFixture) {
    const std::string bytes = readFile(kFixtureDir + "eval-fixture.bin");
    EvalNet net;
    ASSERT_EQ(Pebbleton::Sorvek::parseEvalNet(bytes, &net), "");
    EXPECT_EQ(net.layers, 3);
    EXPECT_EQ(net.sizes[0], kEvalNetInputs);
    EXPECT_EQ(net.sizes[1], 16);
    EXPECT_EQ(net.sizes[3], kEvalNetClasses);
    EXPECT_EQ(Pebbleton::Sorvek::evalNetBytes(net), bytes);
}

TEST(LearnedEvalFile, RefusesDamagedFiles) {
    const std::string good = readFile(kFixtureDir + "eval-fixture.bin");
    ASSERT_GT(good.size(), 100u);
    // This is byte 28. The integers patched below lie before it: the version at 4, the layer count
    // at 8 and the sizes at 12, 16, 20 and 24.
    const size_t firstWeight = 12 + 4 * 4;  // header, then four layer sizes
    // The damage function takes its string by value, so every case starts from the intact bytes.
    // The reason is only a part of the expected message, looked up as a substring.
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
        const char* reason;
    };
    // Offset firstWeight + 40 is ten floats past the first weight, hence value 10. The last four
    // bytes hold the final bias of layer 3, which belongs to output 16 of 17. A hidden width of 15
    // is within 1 to 512, so it is the byte count that gives it away. 3e38 is still below the
    // largest float, about 3.4e38, so it passes as finite and has to be refused for its size.
    const Case cases[] = {
        {"empty", [](std::string) { return std::string(); }, "cut short: 0 bytes"},
        {"header cut", [](std::string b) { return b.substr(0, 14); }, "of the header and layer sizes"},
        {"weights cut", [](std::string b) { return b.substr(0, b.size() - 3); }, "the layer sizes call for"},
        {"bytes after", [](std::string b) { return b + "xyz"; }, "3 bytes after the last layer"},
        {"magic", [](std::string b) { b[0] = 'X'; return b; }, "not a weights file"},
        {"version", [](std::string b) { putU32(&b, 4, 2); return b; }, "version 2, this player reads version 1"},
        {"no layers", [](std::string b) { putU32(&b, 8, 0); return b; }, "0 layers"},
        {"too many layers", [](std::string b) { putU32(&b, 8, 9); return b; }, "9 layers"},
        {"inputs", [](std::string b) { putU32(&b, 12, 81); return b; }, "takes 81 inputs, this player gives 82"},
        {"outputs", [](std::string b) { putU32(&b, 24, 16); return b; }, "gives 16 outputs, this player reads 17"},
        {"hidden width", [](std::string b) { putU32(&b, 16, 15); return b; }, "the layer sizes call for"},
        {"huge width", [](std::string b) { putU32(&b, 16, 1u << 30); return b; }, "outside 1 to 512"},
        {"not a number", [&](std::string b) { putFloat(&b, firstWeight + 40, std::nanf("")); return b; },
         "value 10 of layer 1 is not a finite number"},
        {"infinite bias",
         [](std::string b) { putFloat(&b, b.size() - 4, std::numeric_limits<float>::infinity()); return b; },
         "of layer 3 is not a finite number"},
        // Finite, but the forward pass would overflow and make every value NaN.
        {"huge weight", [&](std::string b) { putFloat(&b, firstWeight, 3e38f); return b; },
         "values too large: output 0 of layer 1"},
        {"huge negative bias", [](std::string b) { putFloat(&b, b.size() - 4, -3e38f); return b; },
         "values too large: output 16 of layer 3"},
    };
    for (Case const& c : cases) {
        EvalNet net;
        net.layers = 42;  // untouched on failure
        const std::string why = Pebbleton::Sorvek::parseEvalNet(c.damage(good), &net);
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(net.layers, 42) << c.name;
    }
    EvalNet net;
    const std::string missing = Pebbleton::Sorvek::loadEvalNet(kFixtureDir + "no-such.bin", &net);
    EXPECT_NE(missing.find("cannot open '"), std::string::npos) << missing;
    EXPECT_NE(missing.find("no-such.bin': No such file"), std::string::npos) << missing;
}

// Only a regular file no larger than the largest network is read: a directory, a device
// that never ends, a FIFO nobody writes and a huge sparse file are refused at once.
TEST(LearnedEvalFile, RefusesWhatIsNoWeightsFile) {
    // The process id keeps test processes that run at the same time apart; mkdir fails if the
    // directory already exists.
    const std::string dir = testing::TempDir() + "pebbleton-weights-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string fifo = dir + "/fifo", sparse = dir + "/sparse.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The shift is done in off_t because 3 << 30 does not fit a 32-bit int. The result,
    // 3221225472, is the size the refusal message must quote.
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);  // 3 GB, no block written
    ::close(fd);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir, "' is a directory"},
        {"/dev/zero", "'/dev/zero' is not a regular file"},
        {fifo, "' is not a regular file"},
        {sparse, "': 3221225472 bytes, more than the "},
    };
    for (Case const& c : cases) {
        EvalNet net;
        net.layers = 42;
        const std::string why = Pebbleton::Sorvek::loadEvalNet(c.path, &net);
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
        EXPECT_EQ(net.layers, 42) << c.path;
    }
    ::unlink(fifo.c_str());
    ::unlink(sparse.c_str());
    ::rmdir(dir.c_str());
}

// The board the player searches for a fixture case, stated as the server would state it.
Pebbleton::Sorvek::ThinkBoard boardOf(nlohmann::json const& c) {
    Pebbleton::ClientField f;
    f.shot = c["shot"];
    // Ends left are endCount - end - 1, so end 0 with a count of ends_left + 1 gives back exactly
    // ends_left.
    f.end = 0;
    f.endCount = c["ends_left"].get<int>() + 1;
    // With hammer[0] at 0 the client is the first thrower, colour 0, so the score difference is
    // loaded with its sign unchanged and lead0 stays colour 0's lead.
    f.hammer[0] = 0;
    f.hammer[1] = 1;
    f.scoreDiff = c["lead0"];
    for (int i = 0; i < 16; ++i) {
        f.stone[i][0] = c["stones"][i][0];
        f.stone[i][1] = c["stones"][i][1];
    }
    return Pebbleton::Sorvek::loadSearchBoard(f);
}

TEST(LearnedEvalNetwork, MatchesTheTrainersOutputs) {
    EvalNet net;
    ASSERT_EQ(Pebbleton::Sorvek::loadEvalNet(kFixtureDir + "eval-fixture.bin", &net), "");
    const auto fixture = nlohmann::json::parse(readFile(kFixtureDir + "eval-fixture.json"));
    // Without this an empty list of cases would let the loop below pass without comparing
    // anything.
    ASSERT_GE(fixture["cases"].size(), 10u);
    for (auto const& c : fixture["cases"]) {
        float inputs[kEvalNetInputs];
        double p[kEvalNetClasses];
        Pebbleton::Sorvek::evalNetInputs(boardOf(c), inputs);
        Pebbleton::Sorvek::evalNetForward(net, inputs, p);
        for (int k = 0; k < kEvalNetClasses; ++k)
            EXPECT_NEAR(p[k], c["probabilities"][k].get<double>(), 1e-5) << c.dump() << " class " << k;
    }
}

TEST(LearnedEvalNetwork, ValuesTheSideToMovesScoreFromEachColoursView) {
    // A network that always predicts the side to move scores two: every weight zero, the
    // output bias of class 10 large.
    EvalNet net;
    net.layers = 1;
    net.sizes[0] = kEvalNetInputs;
    net.sizes[1] = kEvalNetClasses;
    net.weightAt[0] = 0;
    // The biases follow the 82 * 17 = 1394 weights, so they start at index 1394 and the whole
    // vector holds 1411 values.
    net.biasAt[0] = static_cast<size_t>(kEvalNetInputs * kEvalNetClasses);
    net.values.assign(net.biasAt[0] + kEvalNetClasses, 0.0f);
    net.values[net.biasAt[0] + 10] = 60.0f;
    EvalNet parsed;
    // The evaluation below uses the parsed copy, so the hand-built network also has to satisfy the
    // parser's checks on layout and size.
    ASSERT_EQ(Pebbleton::Sorvek::parseEvalNet(Pebbleton::Sorvek::evalNetBytes(net), &parsed), "");

    Pebbleton::initEvaluation();
    Pebbleton::EndReward reward;
    for (int turn : {6, 5}) {  // colour 0 to move, then colour 1
        Pebbleton::Sorvek::ThinkBoard b;
        b.init();
        b.turn = turn;
        b.endsLeft = 2;
        b.score = -1;
        // The reward is derived from the board, so turn, ends left and score have to be set before
        // this call.
        Pebbleton::setEndReward(b, nullptr, &reward);
        // An odd turn belongs to colour 0 and an even one to colour 1. Turn 6 gives mover 1, whose
        // two points are -2 in colour 0's terms; turn 5 gives mover 0 and +2.
        const int mover = 1 - turn % 2;
        const int colour0Score = mover == 0 ? 2 : -2;
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(Pebbleton::Sorvek::evalNetValue(parsed, b, c, reward), reward.at(c, colour0Score),
                        1e-12)
                << "turn " << turn << " colour " << c;
    }
}

}  // namespace
