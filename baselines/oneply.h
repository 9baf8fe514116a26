// The one-ply baseline player's choice of a shot: a grid of candidate deliveries thrown
// once each, exactly, on the rigid-body board the game is played on; the best few by the
// end's score as if the end ended now (free guard zone applied, from the side to move's
// view), re-rated over a few throws with the execution error; the best mean answers.
// A clock rule sizes the work to the time left. Everything here takes its inputs as
// arguments (the position, the clock, the seed), so tests drive it without pipes or time.
#pragma once
#include <cstdint>
#include <vector>

#include "rules/judge.h"

namespace Pebbleton::Baselines::OnePly {

using namespace Pebbleton::Referee;  // the game's rules (rules/): Position, Shot, the judge

// Tuning constants, one a line.
inline constexpr int kDefaultGridSize = 2304;  // candidates of the full grid (resolution 24)
inline constexpr int kDefaultKeep = 12;        // best candidates re-rated
inline constexpr int kDefaultRerateShots = 6;  // throws with the execution error per re-rated candidate
inline constexpr double kTimeShare = 0.5;      // share of a stone's even part of the time left one reply may use
inline constexpr double kTieBreakWeight = 0.1; // weight of who lies nearer the tee, below one point of score
inline constexpr int kClockCheckEvery = 16;    // simulated shots between looks at the clock

struct Settings {
    int keep = kDefaultKeep;
    int rerateShots = kDefaultRerateShots;
    double noise = 1.0;  // scale of the execution error used in re-rating
    uint32_t seed = 1;
};

// The candidate deliveries for a grid of about `size` shots (4 r² for a resolution r of
// round(sqrt(size / 4)), at least 1): for both spins, draws to an r × r lattice of targets
// from the back of the house to the hog line across the house's width, and shots through
// an r × r/3 lattice of targets over the house and guard zone at three take-out weights.
// Ordered so that every prefix is an even subset of the whole (bit-reversed order of the
// lattice's list), which is how the clock rule shrinks it. Built once at start-up: the
// weighted shots each cost one trial throw.
std::vector<Shot> candidateGrid(int size);

// Value of a position after stone `shot` came to rest, for the side that threw it: the
// end's score as if the end ended now, plus kTieBreakWeight times how much nearer the
// tee its nearest stone in the house lies than the other side's, in house radii (-1 to 1).
double evaluate(const Position& after, int shot);

// The clock rule. The stones the side to move still throws in the game, this one
// included: its stones left in this end plus eight for every regular end after it.
int stonesLeft(int shot, int end, int endCount);
// Time one reply may take: kTimeShare of an even share of the time left over the stones
// still to throw. Every reply leaves at least half of its share unspent, so the clock
// never runs out however many stones (the extra end among them) follow.
int64_t replyBudgetUs(int64_t timeLeftMs, int shot, int end, int endCount);

struct Plan {
    int grid;         // candidates thrown exactly (a prefix of the grid)
    int keep;         // of which the best are re-rated
    int rerateShots;  // throws each; 0: the best exact candidate answers
};

// Work that fits a budget: the full plan when gridSize + keep × rerateShots simulated
// shots fit budgetUs at usPerShot, otherwise the grid and the number kept both shrunk in
// proportion; with fewer than two kept there is nothing to re-rate and the whole budget
// goes to the grid. A budget below one shot plans no work (grid 0). budgetUs < 0: no
// clock, the full plan.
Plan planReply(int64_t budgetUs, double usPerShot, int gridSize, const Settings& s);

// Monotonic time in microseconds; tests pass a fake.
struct Clock {
    int64_t (*nowUs)(void* context) = nullptr;
    void* context = nullptr;
    int64_t now() const { return nowUs ? nowUs(context) : 0; }
};

struct Choice {
    Shot shot;
    double value;     // the chosen candidate's mean value (exact value when not re-rated)
    int thrown;       // grid candidates thrown exactly
    int simulated;    // all shots simulated
    int64_t usedUs;   // by the clock
};

// Chooses the delivery of stone `shot` (0-15) in position p, following the plan; stops
// throwing grid candidates once the clock passes deadlineUs (< 0: none) and re-rates
// only as many candidates as the rest of the time allows at the pace measured so far.
// The execution errors come from (settings.seed, stream, shot): the same for every
// candidate of one reply. With no candidate thrown, answers a draw to the tee.
Choice choose(const Position& p, int shot, const std::vector<Shot>& grid, const Plan& plan, const Settings& s,
              uint32_t stream, const Clock& clock, int64_t deadlineUs);

// A draw that rests on the tee, spin 0.
Shot drawToTee();

}  // namespace Pebbleton::Baselines::OnePly
