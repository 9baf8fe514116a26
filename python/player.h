// The player's decision for the side to move in a game: the opening rules for the first
// four stones of an end, otherwise the search, with the client's record built as the
// protocol would have built it from the referee's messages. Each player owns its search
// (tables and generators), so players with the same seed and node count answer alike
// whatever else ran between their calls, and several players may search at once.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

#include "board/eval.h"
#include "board/learned_eval.h"
#include "python/game.h"
#include "search/contact_model.h"
#include "search/player.h"
#include "search/search.h"

namespace Pebbleton::Python {

struct PlayerSetup {
    int threads = 1;
    uint64_t nodes = 0;  // 0: search on the clock
    bool seeded = false;
    uint64_t seed = 0;  // the full 64-bit range, as the player's --seed
    ContactModel contactModel = ContactModel::ClosedForm;
    // The player's command-line options for the search (--profile, --param,
    // --node-clock, --eval, --weights, --eval-mix), as given, and what they set.
    std::vector<std::string> options;
    Sorvek::SearchParams params;
    uint64_t nodeClock = 0;  // iterations per side and game; 0 for none
    bool learnedEval = false;
    std::string weightsPath;
    double evalMix = 1.0;
};

struct PlayerState {
    PlayerSetup setup;
    std::unique_ptr<Sorvek::Search> search;  // its tables and its workers' generators
    // Held around each search: calls on one player from several threads take turns.
    std::unique_ptr<std::mutex> searching = std::make_unique<std::mutex>();
    std::shared_ptr<const Sorvek::EvalNet> net;  // the learned evaluation's weights, if used
};

// Fails (a message, state untouched) when the learned evaluation's weights cannot be read.
std::string newPlayer(const PlayerSetup& setup, PlayerState* state);

struct Decision {
    Referee::Shot shot{};  // the reply as the referee reads it
    std::string logLine;   // the analysis-log line of the request (JSON, newline included)
    bool cancelled = false;  // the search was abandoned: nothing else here holds
    bool searched = false;   // the search chose (not the opening rules)
    Sorvek::SearchReport report;  // when searched: the root candidates, best first
    // When searched: each candidate's mean and the chosen value read for people
    // (readableValue with the search's reward scale; NaN for a candidate never visited).
    std::vector<ReadableValue> candidateRead;
    ReadableValue chosenRead;
    // For an analysis (searchAlways): what the player itself plays here without a
    // search, when it does: source "opening" (the first four stones of an end) or
    // "killer" (a decisive shot on an empty sheet), and that shot.
    std::string ruleSource;
    Referee::Shot ruleShot{};
};

// How choose runs beyond the player's settings.
struct ChooseRequest {
    int64_t timeLeftMs = -1;  // -1: no clock given (the search's budget for that case, unless nodes is set)
    bool searchAlways = false;  // search the first four stones too (no opening rules)
    int candidates = Sorvek::kReportedCandidates;  // root candidates to report
    uint64_t nodeClockUsed = 0;  // on a node clock: iterations this side already ran this game
    std::atomic<bool> const* cancel = nullptr;     // read between batches: true abandons the search
};

// The tables must be built (ensureTables). Calls on one player take turns; calls on
// different players run at the same time.
Decision choose(PlayerState* p, const GameState& g, const ChooseRequest& request);

}  // namespace Pebbleton::Python
