// One decision of the player for a position given whole (not built up by the protocol):
// the opening rules for the first four stones of an end, otherwise the search, and the
// analysis-log line of it. Shared by the Python module's Player and the analysis engine,
// so both choose and report alike. The caller builds the two records of the position and
// hands in the Search to search in: its generators go on from where its last search left
// them.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/eval.h"
#include "board/learned_eval.h"
#include "client/analysis_log.h"
#include "search/contact_model.h"
#include "search/player.h"
#include "search/search.h"
#include "search/tools.h"
#include "sheet/records.h"

namespace Pebbleton {

// How the player searches, fixed for its life.
struct DecisionSetup {
    int threads = 1;
    uint64_t nodes = 0;  // iterations per searched shot; 0: the clock
    ContactModel contactModel = ContactModel::ClosedForm;
    Sorvek::SearchParams params;
    uint64_t nodeClock = 0;                   // iterations per side and game; 0 for none
    Sorvek::EvalNet const* net = nullptr;     // the learned evaluation, when used
    double evalMix = 1.0;
};

struct DecisionOutcome;

// The position and how this one decision runs.
struct DecisionRequest {
    ClientField field;   // the client's record: state, stones, clock, myColor the side to move
    GAMESTATE server{};  // the server's record the opening rules read
    int score[2] = {0, 0};  // points so far, black and white (for the log line)
    int hammer = 1;         // the colour holding the hammer (for the log line)
    int64_t timeLeftMs = -1;  // as given to the field's clock (for the log line)
    bool searchAlways = false;  // search the first four stones too (no opening rules)
    int candidates = Sorvek::kReportedCandidates;  // root candidates to report
    uint64_t nodeClockUsed = 0;  // on a node clock: iterations this side already ran this game
    // > 0: the search stops after this many milliseconds, whatever the clock says (not
    // with a fixed number of iterations).
    uint64_t searchMs = 0;
    std::atomic<bool> const* cancel = nullptr;  // read between batches: true abandons the search
    // Set: while the search runs, the outcome so far (logLine, with the final line's
    // fields, and the rule fields; the rest empty) after every progressEveryIterations
    // iterations and every progressEveryMs milliseconds (either 0 for none). Called on a
    // search worker's thread.
    std::function<void(DecisionOutcome const&)> onProgress;
    uint64_t progressEveryIterations = 0;
    uint64_t progressEveryMs = 0;
};

struct DecisionOutcome {
    std::string reply;    // the BESTSHOT reply
    std::string logLine;  // the analysis-log line (JSON, newline included)
    GoFacts facts;        // what the line says
    bool cancelled = false;  // the search was abandoned: nothing else here holds
    bool searched = false;   // the search chose (not the opening rules)
    Sorvek::SearchReport report;  // when searched: the root candidates, best first
    // When searched: each candidate's mean and the chosen value read for people (NaN for
    // a candidate never visited).
    std::vector<ReadableValue> candidateRead;
    ReadableValue chosenRead;
    // With searchAlways: what the player itself plays here without a search, when it
    // does: "opening" (the first four stones of an end) or "killer" (a decisive shot on
    // an empty sheet), and that reply.
    std::string ruleSource;
    std::string ruleReply;
};

// Searches in search, whose tables it clears first; decisions in different Searches may
// run at the same time.
DecisionOutcome decide(DecisionSetup const& setup, DecisionRequest const& request, Sorvek::Search& search);

}  // namespace Pebbleton
