// The player's decision for the side to move in a game: the opening rules for the first
// four stones of an end, otherwise the search, with the client's record built as the
// protocol would have built it from the referee's messages. Each player keeps its own
// worker generators and puts them in place for its search, so players with the same
// seed and node count answer alike whatever else ran between their calls.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "python/game.h"
#include "search/contact_model.h"
#include "search/player.h"
#include "search/tools.h"

namespace Pebbleton::Python {

struct PlayerSetup {
    int threads = 1;
    uint64_t nodes = 0;  // 0: search on the clock
    bool seeded = false;
    uint64_t seed = 0;  // the full 64-bit range, as the player's --seed
    ContactModel contactModel = ContactModel::ClosedForm;
};

struct PlayerState {
    PlayerSetup setup;
    std::vector<ThreadTools> tools;  // every worker's generators between searches
};

PlayerState newPlayer(const PlayerSetup& setup);

struct Decision {
    Referee::Shot shot{};  // the reply as the referee reads it
    std::string logLine;   // the analysis-log line of the request (JSON, newline included)
    bool cancelled = false;  // the search was abandoned: nothing else here holds
    bool searched = false;   // the search chose (not the opening rules)
    Sorvek::SearchReport report;  // when searched: the root candidates, best first
    // When searched: the win probability of the side to move each candidate's mean
    // stands for (readableValue; -1 with more than four ends left, where the
    // search's rewards count points), and the chosen shot's.
    std::vector<double> candidateWin;
    double win = -1;
};

// How choose runs beyond the player's settings.
struct ChooseRequest {
    int64_t timeLeftMs = -1;  // -1: no clock given (the search's budget for that case, unless nodes is set)
    bool searchAlways = false;  // search the first four stones too (no opening rules)
    int candidates = Sorvek::kReportedCandidates;  // root candidates to report
    std::atomic<bool> const* cancel = nullptr;     // read between batches: true abandons the search
};

// The tables must be built (ensureTables); searches of all players take turns.
Decision choose(PlayerState* p, const GameState& g, const ChooseRequest& request);

}  // namespace Pebbleton::Python
