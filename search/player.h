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
#include "search/search.h"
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

// When the next snapshot of a schedule is due: from 0 iterations and 0 ms.
struct ProgressMark {
    uint64_t iterations = 0;
    uint64_t ms = 0;
};
// Whether a snapshot is due now (iterations done, elapsedMs since the start); if so,
// moves *next past now by whole steps of the schedule.
bool progressDue(SearchProgress const& p, uint64_t iterations, uint64_t elapsedMs, ProgressMark* next);

// The worker limit that runs at least nodes iterations on the given number of workers:
// nodes rounded up to whole batches of every worker (at least one batch each).
WorkerLimit fixedIterations(uint64_t nodes, int workers);

// The candidate of root the final choice of params picks (the first of equals).
int finalChoice(RootNode<MoveXY> const& root, SearchParams const& params);

// The level-0 grid shot of a continuous shot (indices clamped to the grid).
MoveXY gridShot(fMoveXY<double> const& s);

// Decides a shot for board in search s with a budget of timeLimit ms: 1 for a decisive
// shot, 0 after a search; *out is a level-0 grid shot in both cases. s's tables are not
// cleared; its generators go on from where they were; opts, not s.options, say how.
int searchBoard(Search& s, ThinkBoard const& board, uint64_t timeLimit, MoveXY* out, SearchOptions const& opts,
                SearchReport* report);

// The search board of a client record, with turn and ends-left held to a playable end
// (a record past the last stone or the last end is searched as the last stone / end;
// more than 15 ends left count as 15).
ThinkBoard loadSearchBoard(ClientField const& field);

struct MonteCarloPlayer {
    // Chooses the shot for field's position in search s with the default options: 1 for
    // a decisive shot, 0 after a search.
    template <class F>
    static int play(Search& s, F const& field, MoveXY* out);
    // The same with the workers and the limit of opts; a limit of fixed batches ignores
    // the clock (the budget is still computed and reported). On a node clock the budget
    // comes from the iterations left, the opts' node clock less nodeClockUsed, and the
    // report's budgetMs holds iterations.
    template <class F>
    static int play(Search& s, F const& field, MoveXY* out, SearchOptions const& opts, SearchReport* report,
                    uint64_t nodeClockUsed);
};

}  // namespace Pebbleton::Sorvek

// Protocol hooks, each for the player's one search s: a search for myField's position
// with s.options into the velocity to reply (returns play's result; s.report says what
// it did), and the two table clearings (always, and only if used after a reply).
int searchPlay(Pebbleton::Sorvek::Search& s, const Pebbleton::ClientField& field, _ShotVec* shot);
// A new game: the node clock starts full again. The iterations this side has left on
// its node clock (0 without one).
void searchPlayNewGame(Pebbleton::Sorvek::Search& s);
uint64_t searchPlayNodeClockLeft(Pebbleton::Sorvek::Search const& s);
void clearSearchTables(Pebbleton::Sorvek::Search& s);
void clearSearchTablesAfterReply(Pebbleton::Sorvek::Search& s);
