// The match runner: options, the loop over games, ends and stones with two player
// processes, and the results table.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Pebbleton::Referee {

struct MatchOptions {
    std::string command[2];          // player command lines, split on spaces
    int games = 2;                   // colours alternate; player 1 is black in game 1
    int ends = 8;                    // 1 to 10, plus one extra end after a tie
    int64_t timeMs = 120000;         // thinking time per side per game
    int64_t timeMs2 = 0;             // player 2's time per game when not 0 (otherwise timeMs)
    double noise = 1.0;              // scale of the execution error; 0 plays exact shots
    uint32_t seed = 1;               // seed of the execution error
    std::string outDir = "referee-out";
    bool quiet = false;              // no progress lines
    int readyMs = 60000;             // bounded wait for READYOK (covers table building)
    int ioMs = 10000;                // bounded wait for a player to take a batch
};

enum class ParseOutcome { Run, Help, Error };

// Reads "referee [options] PLAYER1 PLAYER2". On Error, *error says what is wrong.
ParseOutcome parseOptions(int argc, const char* const* argv, MatchOptions* o, std::string* error);

// The --help text.
std::string usageText();

struct PlayerTotals {
    std::string name;
    int wins = 0, losses = 0, draws = 0, points = 0, shots = 0;
    double thinkMs = 0;                 // total over all shots
    std::vector<std::string> forfeits;  // one line per forfeited game, with the reason
};

struct MatchResult {
    PlayerTotals player[2];
    int gamesPlayed = 0;
};

// Plays the match. Progress lines go to progress unless o.quiet. Returns false with
// *error when the output folder cannot be made or a player cannot be started at all;
// a player that dies, stalls or misbehaves later forfeits games instead.
bool runMatch(const MatchOptions& o, std::ostream& progress, MatchResult* r, std::string* error);

// The results table: wins, losses, draws, points, average thinking time, forfeits.
void printResults(const MatchResult& r, std::ostream& out);

}  // namespace Pebbleton::Referee
