// The record store: a match folder's record (read, resumed, replaced), the shards of a
// match merged into one record, and the clean-up of what the referee wrote there.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "referee/match_files.h"
#include "referee/options.h"
#include "referee/record.h"
#include "referee/report.h"

namespace Pebbleton::Referee {

// One game of a record: its shot and end lines and the game line that closes it.
struct GameBlock {
    std::vector<std::string> lines;
    GameOutcome outcome;
};

struct RecordFile {
    Json header;
    std::map<int, GameBlock> games;  // finished games by number
};

// Reads a record; games without their closing game line (a run stopped in the middle)
// and totals lines are left out.
bool readRecord(const std::string& path, RecordFile* out, std::string* error);

// True when the header fields that must agree between runs of one match (resume) and
// between its shards (merge) agree; otherwise *which names the first that differs.
bool sameMatch(const Json& a, const Json& b, std::string* which);

// True when dir holds a record.
bool holdsMatch(const std::string& dir);

// Removes what a match writes into its folder, nothing else.
void clearMatchFiles(const std::string& dir);

// The totals line of the record.
std::string totalsJson(const MatchResult& r);

// Combines the records of shards into one record in o.outDir (games by number). *note
// says when games of the match are missing from the shards.
bool mergeRecords(const MergeOptions& o, MatchResult* r, std::string* note, std::string* error);

}  // namespace Pebbleton::Referee
