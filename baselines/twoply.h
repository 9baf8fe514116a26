// The two-ply baseline player's choice of a shot. Candidates: shots aimed at the
// position (draws to open spots, take-outs, taps and freezes of the opponent's stones,
// guards, raises of its own guards) and the one-ply player's grid, each thrown once
// exactly on the rigid-body board the game is played on and rated by the end's score as
// if the end ended now. The best are re-rated over throws with the execution error; the
// best few of those are extended by a second ply: after each of a few throws with the
// error, the opponent answers with its best one-ply reply (chosen on exact throws,
// thrown with the error), and the candidate is rated by the position after that reply.
// The best mean answers.
//
// The evaluation, the grid and the clock rule are the one-ply player's (baselines/oneply.h),
// so the two differ by the targeted shots and the second ply alone. Everything here takes
// its inputs as arguments (the position, the plan, the clock, the seed), so tests drive
// it without pipes or time.
#pragma once
#include <cstdint>
#include <vector>

#include "rules/judge.h"
#include "baselines/oneply.h"

namespace Pebbleton::Baselines::TwoPly {

using namespace Pebbleton::Referee;  // the game's rules (rules/): Position, Shot, the judge

// Tuning constants, one a line.
inline constexpr int kDefaultGridSize = 1024;      // one-ply grid candidates of the first ply
inline constexpr int kDefaultKeep = 12;            // best exact candidates re-rated
inline constexpr int kDefaultRerateShots = 6;      // throws with the execution error per re-rated candidate
inline constexpr int kDefaultExtend = 5;           // best re-rated candidates extended by the opponent's reply
inline constexpr int kDefaultExtendShots = 3;      // throws with the error per extended candidate
inline constexpr int kDefaultReplyGridSize = 256;  // one-ply grid candidates of the opponent's reply

struct Settings {
    int grid = kDefaultGridSize;
    int keep = kDefaultKeep;
    int rerateShots = kDefaultRerateShots;
    int extend = kDefaultExtend;
    int extendShots = kDefaultExtendShots;
    int replyGrid = kDefaultReplyGridSize;
    double noise = 1.0;  // scale of the execution error used in re-rating and extending
    uint32_t seed = 1;
};

// Shots aimed at the stones of position p for the side throwing stone `shot`, both
// spins each: draws to the tee and to the open spots of two rings in the house, two
// centre guards; for every stone of the other side in play, two take-out weights, a tap
// (a hit that would stop at the back of the house) and, in the house, a freeze (a draw
// that comes to rest touching it in front); for every guard of its own, a raise; in
// front of its own stone nearest the tee in the house, a guard. Take-outs, taps and
// raises each cost a trial throw: *trialThrows counts them.
std::vector<Shot> targetedShots(const Position& p, int shot, int* trialThrows);

// The work of one reply. Thrown: targeted shots, then a prefix of the grid (exactly);
// re-rated: the best `keep` of them, rerateShots throws each; extended: the best
// `extend` of those (of the exact ones without re-rating), extendShots throws each,
// every one followed by the opponent's best reply on exact throws among its targeted
// shots and `replyGrid` grid shots.
struct Plan {
    int grid, keep, rerateShots, extend, extendShots, replyGrid;
};

// Simulated shots a plan costs when `targets` targeted shots come first in each ply.
double planCost(const Plan& plan, int targets);

// Work that fits a budget at usPerShot (each targeted shot counted as a simulated shot,
// about `targets` a ply): the full plan when it fits; otherwise first the second ply
// shrinks (its reply grid, then the extended candidates, down to none), then the first
// ply's grid and re-rating as the one-ply player's plan does. budgetUs < 0: no clock,
// the full plan.
Plan planReply(int64_t budgetUs, double usPerShot, int targets, const Settings& s);

struct Choice {
    Shot shot;
    double value;    // the chosen candidate's value at the last stage it reached
    int stage;       // 1 exact, 2 re-rated, 3 extended by the reply
    int candidates;  // thrown exactly in the first ply
    int extended;    // candidates extended by the opponent's reply
    int simulated;   // all shots simulated, trial throws of targeted shots included
    int64_t usedUs;  // by the clock
};

// Chooses the delivery of stone `shot` (0-15) of position p with the plan: the first
// ply's candidates are `targets` (targetedShots of p) then a prefix of `grid`, the
// reply's the targeted shots of its position then a prefix of `replyGrid` (the grids are
// OnePly::candidateGrid's). Stops throwing first-ply candidates once the clock passes
// deadlineUs (< 0: none), re-rates and extends only while time is left, and compares
// candidates at the last stage that at least one reached. The last stone of an end has
// no reply: the re-rated mean answers. The execution errors come from (settings.seed,
// stream, shot), the same for every candidate of one reply. With no candidate thrown,
// answers a draw to the tee.
Choice choose(const Position& p, int shot, const std::vector<Shot>& targets, const std::vector<Shot>& grid,
              const std::vector<Shot>& replyGrid, const Plan& plan, const Settings& s, uint32_t stream,
              const OnePly::Clock& clock, int64_t deadlineUs);

}  // namespace Pebbleton::Baselines::TwoPly
