// Drives the player's message loop from one block of bytes, the way a server (or a
// broken pipe) could deliver them, and checks every reply against what the messages
// ask for. Shared by the libFuzzer target and the replay test of the stored inputs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Pebbleton::Fuzz {

// Input format: the bytes between two 0x01 bytes are what one read returns (a read
// longer than the loop asks for is delivered over several reads, as a pipe would);
// empty pieces are dropped and the end of the input is the end of the stream.
inline constexpr char kReadSeparator = '\x01';

// The game limit in force while an input runs: low enough that inputs reach it.
inline constexpr int kGameLimit = 2;

// Search iterations per worker (batches of 16) and workers for every searched "GO".
inline constexpr uint32_t kFuzzBatches = 1;
inline constexpr int kFuzzWorkers = 2;

// The reads an input stands for, in order.
std::vector<std::string> splitReads(const uint8_t* data, size_t size);

// What the loop must do with a sequence of reads: the kinds of its replies in order
// ('R' for "READYOK", 'B' for "BESTSHOT") and its return value.
struct Expected {
    std::string replies;
    int result = 1;
};
Expected expectedReplies(const std::vector<std::string>& reads);

// Builds the evaluation, hash and trajectory tables and clears the search tables;
// once per process.
void initTables();

// Runs the loop over one input with fresh records, fixed search seeds and clean search
// tables. Returns an empty string when every check held, else what went wrong.
std::string runInput(const uint8_t* data, size_t size);

}  // namespace Pebbleton::Fuzz
