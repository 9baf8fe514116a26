// What the referee tells its user about a match: the totals of finished games with their
// statistics, the progress lines while it runs and the results table at the end.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "referee/options.h"
#include "referee/records/record.h"
#include "referee/stats/stats.h"

namespace Pebbleton::Referee {

struct PlayerTotals {
    std::string name;
    int wins = 0, losses = 0, draws = 0, points = 0, shots = 0;
    double thinkMs = 0;                 // total over all shots
    // CPU time over the games whose every shot's CPU time is known, with their shots and
    // wall time: CPU a shot, and CPU over wall (the cores the player kept busy).
    double cpuMs = 0, cpuWallMs = 0;
    int cpuShots = 0;
    std::vector<std::string> forfeits;  // one line per forfeited game, with the reason
};

// CPU milliseconds a shot and CPU time over wall time, NaN while no game's CPU is known
// (or, for the ratio, no wall time passed).
double cpuMsPerShot(const PlayerTotals& t);
double cpuPerWall(const PlayerTotals& t);

struct MatchResult {
    PlayerTotals player[2];
    int gamesPlayed = 0;
    // Games that ended before play began (a player that could not be started or never
    // answered READYOK): recorded with their forfeits, but they say nothing about the
    // players' strength and feed none of the counts or statistics.
    int gamesUncounted = 0;
    Pentanomial pairs;       // finished pairs, from player 1's side
    EloEstimate elo{0.5, 0, 0, 0, 0.5};
    bool useSprt = false;
    SprtParams sprtParams;
    SprtState sprt{0, 0, 0, SprtVerdict::Continue};
    int64_t plannedPairs = 0;  // the pairs the match was to play at most
};

// Whether the game feeds the counts and statistics: its play began (both players were
// started and answered READYOK). One that ended before says nothing of their strength.
bool gameCounts(const GameOutcome& g);

// Totals of a set of finished games (any order): the table's counts and the statistics
// of the pairs both of whose games are among them and counted (play began).
MatchResult tally(const std::vector<GameOutcome>& games, const std::string names[2], const MatchOptions& o);

// Elo, its interval, LOS and, with SPRT, the LLR and its bounds, on one line.
std::string statsText(const MatchResult& r);

// Simulated matches a step of the estimate corrected for the stopping rule.
constexpr int kStopCorrectionRuns = 400;

// With the sequential test, once it decided or the match played all its pairs: the Elo
// corrected for the stopping rule (medianUnbiasedElo over the match's pairs, its test and
// its planned pairs, kStopCorrectionRuns runs a step, a fixed seed), as the line
//   "Elo corrected for the stop: +21.3 (median-unbiased; ...)"
// Empty otherwise. It simulates the test some thousands of times: call it once, at the end.
std::string stopCorrectionText(const MatchResult& r);

// "game N: black P1 NAME, white P2 NAME" before a game starts.
std::string gameStartLine(int game, const std::string names[2]);

// The line after an end: the picture's title and what the end scored (black positive).
std::string endLine(const std::string& title, int blackScore);

// The line after a game: its place in the run, its score and forfeits, and the running
// totals r of the games finished so far.
std::string gameLine(const GameOutcome& g, size_t finished, int total, const std::string names[2],
                     const MatchResult& r);

// The results table (wins, losses, draws, points, average thinking time, CPU seconds a
// shot and CPU over wall, forfeits),
// then the pentanomial counts, Elo, LOS and the SPRT verdict with the corrected Elo.
void printResults(const MatchResult& r, std::ostream& out);

}  // namespace Pebbleton::Referee
