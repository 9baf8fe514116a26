// The match runner: the pairs of games to play, several games at once with their own
// player processes, the record, progress lines with the running statistics, SPRT
// stopping, resuming a match, merging shards, and the results table.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "referee/options.h"
#include "referee/record.h"
#include "referee/stats.h"

namespace Pebbleton::Referee {

struct PlayerTotals {
    std::string name;
    int wins = 0, losses = 0, draws = 0, points = 0, shots = 0;
    double thinkMs = 0;                 // total over all shots
    std::vector<std::string> forfeits;  // one line per forfeited game, with the reason
};

struct MatchResult {
    PlayerTotals player[2];
    int gamesPlayed = 0;
    Pentanomial pairs;       // finished pairs, from player 1's side
    EloEstimate elo{0.5, 0, 0, 0, 0.5};
    bool useSprt = false;
    SprtParams sprtParams;
    SprtState sprt{0, 0, 0, SprtVerdict::Continue};
};

// Totals of a set of finished games (any order): the table's counts and the statistics
// of the pairs both of whose games are among them.
MatchResult tally(const std::vector<GameOutcome>& games, const std::string names[2], const MatchOptions& o);

// Plays the match. Progress lines go to progress unless o.quiet. Returns false with
// *error when the output folder is refused or cannot be written, the book cannot be
// read, or a player cannot be started at all; a player that dies, stalls or misbehaves
// later forfeits games instead.
bool runMatch(const MatchOptions& o, std::ostream& progress, MatchResult* r, std::string* error);

// Combines the records of shards into one record in o.outDir (games by number). *note
// says when games of the match are missing from the shards.
bool mergeRecords(const MergeOptions& o, MatchResult* r, std::string* note, std::string* error);

// The results table (wins, losses, draws, points, average thinking time, forfeits),
// then the pentanomial counts, Elo, LOS and the SPRT verdict.
void printResults(const MatchResult& r, std::ostream& out);

// The totals line of the record.
std::string totalsJson(const MatchResult& r);

}  // namespace Pebbleton::Referee
