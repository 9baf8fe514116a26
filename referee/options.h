// The referee's command line: what a match is (players, games, clocks, error seed) and
// where it goes.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "referee/stats/stats.h"

namespace Pebbleton::Referee {

// The largest scale of the execution error: an error of six standard deviations is then
// about 10 m/s, a third of the strongest take-out; beyond it the error alone outruns any
// shot on the sheet, and far beyond it no executed shot is finite.
inline constexpr double kMaxNoise = 10.0;

struct MatchOptions {
    std::string command[2];          // player command lines, split on spaces
    int games = 2;                   // rounded up to whole pairs; player 1 is black in a pair's first game
    int ends = 8;                    // 1 to 10, plus one extra end after a tie
    int64_t timeMs = 120000;         // thinking time per side per game
    int64_t timeMs2 = 0;             // player 2's time per game when not 0 (otherwise timeMs)
    // Charge each side the CPU time its process group used while thinking (user and
    // system, all threads and processes) instead of the wall time; timeMs and timeMs2 are
    // then CPU budgets.
    bool cpuClock = false;
    // Under the CPU clock a side also loses once its thinking has taken this many times
    // its CPU budget in wall time: a player that sleeps or blocks cannot think forever,
    // and one on a single thread keeps its time while the machine gives it a third of a
    // core.
    int wallFactor = 3;
    double noise = 1.0;              // scale of the execution error, 0 to kMaxNoise; 0 plays exact shots
    uint32_t seed = 1;               // seed of the execution error
    std::string outDir = "referee-out";
    bool quiet = false;              // no progress lines
    int readyMs = 60000;             // bounded wait for READYOK (covers table building)
    int ioMs = 10000;                // bounded wait for a player to take a batch
    int jobs = 1;                    // games played at once
    bool useSprt = false;
    SprtParams sprt;
    std::string sprtText;            // as given, for the record
    std::string book;                // start states, one a line; empty: every game from the first end
    int shardIndex = 1, shardCount = 1;  // play the pairs k with (k - 1) mod count = index - 1
    bool resume = false;             // finish the match already in outDir
    bool force = false;              // replace the match already in outDir
    std::string refereeVersion = "unknown", refereeCommit = "unknown";  // for the record
};

// Pairs in the match, counted from 1: pair k plays games 2k - 1 and 2k.
inline int pairCount(const MatchOptions& o) { return (o.games + 1) / 2; }

enum class ParseOutcome { Run, Help, Version, Error };

// Reads "referee [options] PLAYER1 PLAYER2" (options as "--opt value" or "--opt=value",
// anywhere on the line; the settings of --sprt also as separate words after it). On
// Error, *error is one line saying what is wrong.
ParseOutcome parseOptions(int argc, const char* const* argv, MatchOptions* o, std::string* error);

// The --help text.
std::string usageText();

struct MergeOptions {
    std::string outDir;
    std::vector<std::string> inputs;
    bool force = false;
};

// Reads "referee merge --out DIR [--force] DIR1 DIR2 ..." (argv[0] is "merge").
ParseOutcome parseMergeOptions(int argc, const char* const* argv, MergeOptions* o, std::string* error);

// Games by number, as ranges first-last (from 1); empty: every game.
using GameList = std::vector<std::pair<int, int>>;

// "1-40,77,100-120" as ranges; false with *error on anything else or a range backwards.
bool parseGameList(const std::string& text, GameList* out, std::string* error);

// True when game n is in the list (an empty list holds every game).
bool inGameList(const GameList& list, int n);

struct ViewOptions {
    std::string dir;
    GameList detail;  // the games whose shots the page replays; empty: every game
    std::string out;  // the page to write; empty: viewPagePath's choice
};

// Reads "referee view DIR [--games LIST] [--out FILE]" (argv[0] is "view").
ParseOutcome parseViewOptions(int argc, const char* const* argv, ViewOptions* o, std::string* error);

}  // namespace Pebbleton::Referee
