// The search driver: decides one shot for the position in the client's record. A
// decisive killer shot is played at once; otherwise the root is filled with killer
// regions and grid regions, the workers search for the time budget, and the candidate
// whose best quarter has the highest mean gives the shot.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "board/eval.h"
#include "board/move.h"
#include "board/think_board.h"
#include "search/contact_model.h"
#include "search/params.h"
#include "sheet/records.h"
#include "search/worker.h"

namespace Pebbleton::Sorvek {

// Thinking time (ms) for one shot: a reserve of 2 s plus 0.2 s per stone still to
// throw is kept and the rest spread over those stones; below the reserve, half of an
// even share of what is left, so that each call's overhead stays covered. The stones
// still to throw are this side's in the rest of this end and eight in each regular end
// after it; an extra end (end at or past endCount) counts as the last end. timeLeft -1
// means no time was given (10 s). Inputs no server should send still give a finite
// budget: a remaining time below -1 gives 1 ms, and a stone count of zero or less
// counts as one stone. The reserve's two parts and the low-clock divisor are params'
// (2000 ms, 200 ms and 2 by default); with a last-stone or hammer weight other than 1
// the time beyond the reserve is shared by weight instead of evenly: a side's last stone
// of an end weighs time_last_stone_weight, every stone of the side with the hammer
// (the side throwing the odd stones) time_hammer_weight, and a later end, whose hammer
// is not known yet, the mean of the two sides.
uint64_t searchBudgetMs(int64_t timeLeft, int shot, int end, int endCount,
                        SearchParams const& params);

// The longest (ms from the request) a search on the clock may run so that its reply
// lands within this stone's even share of the time left, the time left over the stones
// still to throw (counted as in searchBudgetMs), with overheadMs kept for what a reply
// costs beyond its search (set-up, the workers' last iterations, clearing the tables):
// the share less the overhead, at least 0. kNoHardLimit when no time was given; 0 for
// a remaining time below -1.
uint64_t replyDeadlineMs(int64_t timeLeft, int shot, int end, int endCount, uint64_t overheadMs);

// The time left as the time rule reads it. A wall clock's time left is read as it is. A
// CPU clock charges every worker's time, so workers searching side by side spend it that
// many times faster than the wall clock runs: its time left is shared among them (each
// worker's part, rounded down). -1 (no time given) and the other negative values no
// server should send are kept, so that searchBudgetMs and replyDeadlineMs treat them
// as before; fewer than one worker counts as one.
int64_t clockTimeLeftMs(int64_t timeLeft, int workers, bool cpuClock);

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

// When the next snapshot of a schedule is due: from 0 iterations and 0 ms.
struct ProgressMark {
    uint64_t iterations = 0;
    uint64_t ms = 0;
};
// Whether a snapshot is due now (iterations done, elapsedMs since the start); if so,
// moves *next past now by whole steps of the schedule.
bool progressDue(SearchProgress const& p, uint64_t iterations, uint64_t elapsedMs, ProgressMark* next);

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
};


// What a call did, for tests, benchmarks and the analysis log.
struct SearchReport {
    int decisive = 0;         // 1 if a decisive killer shot was played without search
    int candidates = 0;       // root candidates
    int chosen = -1;          // index of the winning candidate
    uint32_t iterations = 0;  // iterations of all workers
    uint32_t boardNodes = 0;  // bdTT entries in use afterwards (16 fixed ones included)
    uint32_t moveNodes = 0;   // mvTT entries in use afterwards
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

// The worker limit that runs at least nodes iterations on the given number of workers:
// nodes rounded up to whole batches of every worker (at least one batch each).
WorkerLimit fixedIterations(uint64_t nodes, int workers);

// The candidate of root the final choice of params picks (the first of equals).
int finalChoice(RootNode<MoveXY> const& root, SearchParams const& params);

// The level-0 grid shot of a continuous shot (indices clamped to the grid).
MoveXY gridShot(fMoveXY<double> const& s);

// Decides a shot for board with a budget of timeLimit ms: 1 for a decisive shot, 0
// after a search; *out is a level-0 grid shot in both cases. Tables are not cleared.
int searchBoard(ThinkBoard const& board, uint64_t timeLimit, MoveXY* out, SearchOptions const& opts,
                SearchReport* report = nullptr);

// The search board of a client record, with turn and ends-left held to a playable end
// (a record past the last stone or the last end is searched as the last stone / end;
// more than 15 ends left count as 15).
ThinkBoard loadSearchBoard(ClientField const& field);

struct MonteCarloPlayer {
    // Chooses the shot for field's position: 1 for a decisive shot, 0 after a search.
    template <class F>
    static int play(F const& field, MoveXY* out);
    // The same with the workers and the limit of opts; a limit of fixed batches ignores
    // the clock (the budget is still computed and reported). On a node clock the budget
    // comes from the iterations left, the opts' node clock less nodeClockUsed, and the
    // report's budgetMs holds iterations.
    template <class F>
    static int play(F const& field, MoveXY* out, SearchOptions const& opts, SearchReport* report,
                    uint64_t nodeClockUsed = 0);
};

}  // namespace Pebbleton::Sorvek

// Protocol hooks: a search for myField's position into the velocity to reply (returns
// play's result), and the two table clearings (always, and only if used after a reply).
int searchPlay(const Pebbleton::ClientField& field, _ShotVec* shot);
// How searchPlay searches from now on (set once at start-up; by default eight workers
// on the clock), and what its last call did.
void configureSearchPlay(Pebbleton::Sorvek::SearchOptions const& opts);
Pebbleton::Sorvek::SearchReport const& lastSearchPlayReport();
// A new game: the node clock starts full again. The iterations this side has left on
// its node clock (0 without one).
void searchPlayNewGame();
uint64_t searchPlayNodeClockLeft();
void clearSearchTables();
void clearSearchTablesAfterReply();
