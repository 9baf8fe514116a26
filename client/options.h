// The player's command line. Parsed by a pure function before anything else runs, so
// that a bad command line costs no start-up and tests can drive every case from a table.
#pragma once
#include <cstdint>
#include <string>

#include "search/contact_model.h"
#include "search/params.h"

namespace Pebbleton {

// The search's kMaxSearchWorkers (client/decision.cpp checks that they agree; this layer
// does not build with the search's generators).
inline constexpr int kMaxThreadsOption = 64;
// Iterations per searched shot are counted in 32 bits; this keeps the rounding up to
// whole batches of every worker well inside that.
inline constexpr uint64_t kMaxNodesOption = 1000000000;

struct PlayerOptions {
    int games = 100;        // -g: finished games after which the player stops
    int threads = 8;        // --threads: search workers, 1 .. kMaxThreadsOption
    bool seeded = false;    // --seed given: seed the generators from seed, not the clock
    uint64_t seed = 0;
    uint64_t nodes = 0;     // --nodes: iterations per searched shot; 0 searches on the clock
    std::string logPath;    // --log: analysis log appended to; empty for none
    // --contact-model: how the search's shot simulator resolves contacts
    ContactModel contactModel = ContactModel::ClosedForm;
    Sorvek::SearchParams params;  // --param NAME=VALUE: the search's tuning numbers
    uint64_t nodeClock = 0;       // --node-clock: iterations per side and game; 0 for none
    std::string profile;          // --profile: the profile applied first; empty for none
    bool learnedEval = false;     // --eval learned: the network where the default policy begins
    std::string weightsPath;      // --weights: the learned evaluation's weights file
    double evalMix = 1.0;         // --eval-mix: the network's share of a playout's value
    bool playedEndScores = false; // --end-scores played: the reward table from the played ends
    bool analysis = false;        // --analysis: answer JSON queries instead of the protocol
    bool cpuClock = false;        // --cpu-clock: the server's times left are CPU time
};

// What the command line asks for. For Error, message is the one line to print (no
// newline); for Help, Version and the parameter lists the text goes to standard output.
struct ParsedCommandLine {
    enum Action { Run, Help, Version, ListParams, ListParamsJson, Error } action = Run;
    PlayerOptions options;
    std::string message;
};

ParsedCommandLine parsePlayerOptions(int argc, const char* const* argv);

// The usage text printed by --help (ends with a newline).
std::string playerUsage(const char* program);

}  // namespace Pebbleton
