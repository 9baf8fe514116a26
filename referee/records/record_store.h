// The record store: a match folder's record (read, resumed, replaced, appended game by
// game), the lock that keeps one referee per folder, the rules for which folders a run
// may write into, the shards of a match merged into one record, and the clean-up of
// the files the referee wrote there (and of nothing else).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "referee/records/match_files.h"
#include "referee/options.h"
#include "referee/records/record.h"
#include "referee/stats/report.h"

namespace Pebbleton::Referee {

// One game of a record: its shot and end lines and the game line that closes it.
struct GameBlock {
    std::vector<std::string> lines;
    GameOutcome outcome;
};

struct RecordFile {
    Json header;
    std::map<int, GameBlock> games;  // finished games by number
    int lastGame = 0;                // the highest game number of the header or of any line
};

// Reads a record; games without their closing game line (a run stopped in the middle)
// and totals lines are left out. On failure, what was read before it stays in *out.
bool readRecord(const std::string& path, RecordFile* out, std::string* error);

// Compares the settings that decide a match (players' commands and clocks, ends, seed,
// noise, book, SPRT, READYOK wait, and with withShard the shard, with withGames the
// number of games). False when one differs, with *which naming its option and both
// values, e.g. "--seed (recorded 7, now 2)".
bool sameSettings(const Json& recorded, const Json& now, bool withShard, bool withGames, std::string* which);

// An exclusive lock on a match folder, held from lockFolder until destroyed (or until
// the process ends, however it ends). It is a lock on the folder itself, so it leaves
// no file behind.
struct FolderLock {
    int fd = -1;
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();
};

// Takes the lock on dir (which exists) without waiting: false with *error when another
// referee holds it.
bool lockFolder(const std::string& dir, FolderLock* lock, std::string* error);

enum class FolderState { Missing, Empty, Match, Other };

// What an output folder holds: nothing (Missing, Empty), a match (record.jsonl starting
// with its match line; *old read from it, and *readError set when the rest of it cannot
// be read), or files of someone else (Other). False with *error when dir is not a
// folder or holds a record.jsonl that is not a match record.
bool inspectFolder(const std::string& dir, FolderState* state, RecordFile* old, std::string* readError,
                   std::string* error);

// Whether a match may be written into a folder in that state: a match is replaced only
// with force (and resumed by the caller with resume); a folder of someone else's files
// only with force and only when none of its files has a name the referee writes.
bool mayWrite(const std::string& dir, FolderState state, bool resume, bool force, std::string* error);

// A run that replaces or resumes the match in dir writes the files of games up to
// newLastGame: false with *error when dir holds a file by such a name that the match in
// it did not write (a game past its lastGame), which would be overwritten or deleted.
bool noForeignGameFiles(const std::string& dir, int lastGame, int newLastGame, std::string* error);

// Removes the files of the match in dir (fileKind with the match's lastGame), nothing
// else. False with *error when one cannot be removed.
bool clearMatchFiles(const std::string& dir, int lastGame, std::string* error);

// The record of a run, open for appending whole games.
struct RecordWriter {
    int fd = -1;
    std::string path;
    RecordWriter() = default;
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    ~RecordWriter();
};

// Replaces the record in dir with text (the header and the games kept) and opens it for
// appending.
bool startRecord(const std::string& dir, const std::string& text, RecordWriter* w, std::string* error);

// Appends lines (each ending in a newline) and flushes them to the disk. On failure the
// record is cut back to where it was, so that it ends after the last whole game.
bool appendRecord(RecordWriter* w, const std::string& lines, std::string* error);

// The totals line of the record.
std::string totalsJson(const MatchResult& r);

// Combines the records of shards into one record in o.outDir (games by number), with
// the statistics under the settings the shards recorded. *note says when games of the
// match are missing from the shards.
bool mergeRecords(const MergeOptions& o, MatchResult* r, std::string* note, std::string* error);

}  // namespace Pebbleton::Referee
