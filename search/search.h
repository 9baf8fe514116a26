// One search's state: its two transposition tables, its workers' generators, the reward
// table of the position it searches, the options the player's driver searches with, and
// what that driver's last call did. Every search function takes the Search it works in,
// so several searches can run in one process at once, each on its own threads. The
// tables built once for the whole process (trajectories, hash keys, the evaluation
// tables) are read-only and shared.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "board/eval.h"
#include "board/move.h"
#include "search/contact_model.h"
#include "search/limit.h"
#include "search/nodes.h"
#include "search/params.h"
#include "search/tools.h"

namespace Pebbleton::Sorvek {

// What a reply costs beyond its search, as the player measures it: the worst recent
// excess of a reply's wall time (and the clearing after it) over the search's budget.
// Each new measure replaces a smaller estimate; a larger one decays by an eighth per
// reply. The reserve kept per reply is twice the estimate, at least kMinReserveMs.
struct ReplyOverhead {
    static constexpr double kMinReserveMs = 2.0;
    double estimateMs = 0;
    void observe(double excessMs) { estimateMs = std::max(excessMs, estimateMs * 0.875); }
    uint64_t reserveMs() const { return static_cast<uint64_t>(std::ceil(std::max(2 * estimateMs, kMinReserveMs))); }
};

// Root candidates the analysis log lists, and the most a root holds.
inline constexpr int kReportedCandidates = 5;
inline constexpr int kMaxRootCandidates = 64;

struct SearchReport;

// Looks at a search while it runs: after a batch of worker 0 that completes another
// everyIterations iterations of all workers, or after everyMs more milliseconds on the
// limit's clock (from the search's start), onSnapshot gets the report so far (as a
// finished search fills it) and the shot the search would play now. The reads race with
// the other workers' writes, so a snapshot is approximate; taking one changes nothing in
// the search.
struct SearchProgress {
    uint64_t everyIterations = 0;
    uint64_t everyMs = 0;
    std::function<void(SearchReport const&, MoveXY shot)> onSnapshot;
};

// How the search runs. The player uses the defaults (eight workers, budget from the
// clock, closed-form contacts, the default parameters) unless its command line says
// otherwise; tests and benchmarks fix the worker count and the number of batches.
struct SearchOptions {
    int workers = kSearchWorkers;  // 1 .. kMaxSearchWorkers
    WorkerLimit limit;
    ContactModel contactModel = ContactModel::ClosedForm;  // how the playouts resolve contacts
    SearchParams params;                                   // the tuning numbers
    // > 0: each side has this many iterations per game, spent by the time rule as if
    // they were milliseconds, and the wall clock is not read (limit is then ignored).
    uint64_t nodeClock = 0;
    // Root candidates the report lists, best first (1 .. kMaxRootCandidates).
    int reportedCandidates = kReportedCandidates;
    // On the clock (no fixed batches, no node clock): > 0 keeps each search within
    // replyDeadlineMs of this overhead, a hard limit that also caps the budget. 0 (tests,
    // benchmarks) leaves the budget alone.
    uint64_t replyOverheadMs = 0;
    // false: search where a decisive shot would be played without one (an empty sheet
    // the rules answer), from both spins' halves of the shot grid alone; for analysis.
    bool playDecisive = true;
    // The transposition tables' size, read when a Search is made (tableSizes).
    uint32_t tableMegabytes = kDefaultTableMegabytes;
    // true: the reward table is built from the ends the player's own games scored
    // (kPlayedEndScores), not the fixed distribution; read when a Search is made.
    bool playedEndScores = false;
    // true: the server's clock charges CPU time, not wall time (see clockTimeLeftMs).
    bool cpuClock = false;
    // Not null: snapshots while the search runs (the analysis engine's progress lines).
    SearchProgress const* progress = nullptr;
};

// One root candidate as the final choice saw it.
struct CandidateReport {
    MoveXY region;
    bool killer = false;  // a region around a targeted shot (else a quarter of the grid)
    float visits = 0;     // the candidate's decayed visit weight (4 before its first visit)
    double mean = 0;      // mean value of its best quarter, the score the default choice compares
    uint32_t iterations = 0;  // iterations that went through it (not decayed)
    // mean less final_lcb_width standard errors of its best quarter's values (the score
    // final_choice 2 compares); mean itself before the quarter's first value.
    double lowerBound = 0;
};

// What a call did, for tests, benchmarks and the analysis log.
struct SearchReport {
    int decisive = 0;         // 1 if a decisive killer shot was played without search
    int candidates = 0;       // root candidates
    int chosen = -1;          // index of the winning candidate
    uint32_t iterations = 0;  // iterations of all workers
    uint32_t boardNodes = 0;  // board-table entries in use afterwards (16 fixed ones included)
    uint32_t moveNodes = 0;   // move-table entries in use afterwards
    uint64_t budgetMs = 0;    // the time limit the search was given
    double value = 0;         // the winner's score (0 for a decisive shot)
    // How the values read as a win probability (and points) for the side to move: pass
    // value, or a candidate's mean, to readableValue (board/eval.h). Set after a search.
    RewardScale scale;
    // The contact model the playouts simulated with.
    ContactModel contactModel = ContactModel::ClosedForm;
    // The best candidates by score, best first (ties in root order).
    CandidateReport top[kMaxRootCandidates];
    int topCount = 0;
};

struct Search {
    // Tables of options.tableMegabytes, cleared, and generators seeded from seed as
    // seedThreadTools does; the memory is backed as the searches write it
    // (pageInSearchTables backs it at once).
    Search(SearchOptions const& searchOptions, uint64_t seed);

    SearchOptions options;  // how searchPlay searches
    BoardTable boardTable;
    MoveTable moveTable;
    WorkerTools tools;  // worker i's generators; the driver uses entry 0 while none runs
    EndReward reward;   // written before the workers start, only read while they run
    // The end-score tables its reward table is built from when they are not the fixed ones.
    std::unique_ptr<EndScoreTables const> endScores;
    SearchReport report;  // searchPlay's last call
    uint64_t nodeClockUsed = 0;  // iterations this game's searchPlay calls ran
    // On the clock: what replies cost beyond their budgets, and the last clearing's time.
    ReplyOverhead replyOverhead;
    double lastClearMs = 0;
};

// Backs both tables of s with memory now: otherwise its first search faults them in, a
// large page at a time at random addresses, and with one worker answers its first request
// about a second late. The player runs it once its Search is made; programs that search
// rarely (most tests) leave it out. Changes no table's contents.
void pageInSearchTables(Search& s);

}  // namespace Pebbleton::Sorvek
