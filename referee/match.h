// The match runner: the pairs of games to play, several games at once with their own
// player processes, the record, progress lines with the running statistics, SPRT
// stopping and resuming a match. The games themselves are played by the game runner
// (game_runner.h), the record kept by the record store (record_store.h) and the
// results told by the report (report.h).
#pragma once
#include <ostream>
#include <string>

#include "referee/options.h"
#include "referee/records/record_store.h"
#include "referee/stats/report.h"

namespace Pebbleton::Referee {

// Plays the match. Progress lines go to progress unless o.quiet. Returns false with
// *error when the output folder is refused or cannot be written, the book cannot be
// read, or a player cannot be started at all; a player that dies, stalls or misbehaves
// later forfeits games instead.
bool runMatch(const MatchOptions& o, std::ostream& progress, MatchResult* r, std::string* error);

}  // namespace Pebbleton::Referee
