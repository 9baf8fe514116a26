/*
 * Looks after a match folder and its record: decides whether a run may write there, appends
 * finished games, reads the record back, and merges shards into one match. The order on an output
 * folder is lock, inspect, mayWrite, then clear the old files, using the lastGame that readRecord
 * found; mergeRecords shows it whole. readRecord gathers shot and end lines under the game line
 * that closes them, so an unfinished game never reaches its result. Failures come back as false
 * with a message in *error.
 */
#include "referee/records/record_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "referee/records/replace_file.h"
#include "viewer/viewer.h"

namespace Pebbleton::Referee {
namespace {

// The settings that decide a match, by their place in the header and the option that
// sets them. The number of games may change on resume (the caller checks it against the
// games finished) and the shard differs between the shards of a merge.
struct Setting {
    // A JSON pointer into the header line, written by matchJson.
    const char* pointer;
    const char* option;
    const char* absent = nullptr;  // its value in a record written before it was kept
};
// Compared from top to bottom, and the first difference is the one reported. What the header holds
// beyond this list, such as jobs or the players' names, may differ. /book covers the whole object,
// so the file, its entry count and its hash all have to match.
const Setting kSettings[] = {
    {"/players/0/command", "player 1's command"},
    {"/players/1/command", "player 2's command"},
    {"/players/0/time_ms", "--time-ms"},
    {"/players/1/time_ms", "--time-ms2"},
    {"/ends", "--ends"},
    {"/seed", "--seed"},
    {"/noise", "--noise"},
    {"/book", "--book"},
    {"/sprt", "--sprt"},
    {"/ready_ms", "--ready-ms"},
    {"/clock", "--clock", "wall"},
    {"/wall_factor", "--wall-factor"},
};
const Setting kShard = {"/shard", "--shard"};
const Setting kGames = {"/games", "--games"};

// A missing key gives the setting's absent value if it has one, otherwise null. So a record
// without /clock equals one with "wall", and a record without /sprt equals one where it is null.
Json settingOf(const Json& header, const Setting& s) {
    const Json::json_pointer at(s.pointer);
    try {
        return header.contains(at) ? header.at(at) : s.absent ? Json(s.absent) : Json();
    } catch (const Json::exception&) {
        return Json();
    }
}

std::string shown(const Json& v) { return v.is_null() ? "none" : v.dump(); }

// Reads errno, so it must be called before another library call can change it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// A file of a shard that merge copies: a regular file, never followed through a link.
bool readShardFile(const std::string& path, std::string* text, std::string* error) {
    if (readRegularFile(path, kCopiedFileCapBytes, Links::Refuse, text, error)) return true;
    *error = "merge copies a shard's regular files only: " + *error;
    return false;
}

bool appendFile(const std::string& path, const std::string& text, std::string* error) {
    const int fd = openForAppend(path, error);
    if (fd < 0) return false;
    bool ok = writeAll(fd, text, path, error);
    // A write error may show only at close, so its result counts too; testing ok keeps an earlier
    // message from being overwritten.
    if (::close(fd) != 0 && ok) {
        *error = systemError("cannot write " + path);
        ok = false;
    }
    return ok;
}

// The first line of a record (up to 1 MiB of it), read only from a regular file.
bool firstLine(const std::string& path, std::string* line, std::string* error) {
    uint64_t size = 0;
    const int fd = openRegularFile(path, kRecordCapBytes, Links::Refuse, &size, error);
    if (fd < 0) return false;
    line->assign(static_cast<size_t>(std::min<uint64_t>(size, uint64_t{1} << 20)), '\0');
    size_t got = 0;
    while (got < line->size()) {
        const ssize_t n = ::pread(fd, line->data() + got, line->size() - got, static_cast<off_t>(got));
        // An interrupted read is tried again; 0 means the file got shorter since it was opened,
        // and what was read so far is used.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Without a newline find gives npos, the largest size_t, and min keeps all the bytes read.
    // With one at offset 120 the line is 120 bytes long.
    line->resize(std::min(got, line->find('\n')));
    return true;
}

// Device and inode of a folder: the same folder under any name.
bool sameFolder(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    // False when either cannot be looked up, as with an output folder not yet created. stat
    // follows links, so a link to a folder counts as that folder.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

// Loads the header, the highest game number and a block for each finished game. *out is filled
// while reading, so after a failure it still holds what came before the bad line.
bool readRecord(const std::string& path, RecordFile* out, std::string* error) {
    std::vector<std::string> text;
    if (!readRegularLines(path, kRecordCapBytes, Links::Refuse, &text, error)) return false;
    // Lines of games whose game line has not come yet, by game number, so the lines of several
    // games may be mixed in the file. What is left here at the end belongs to unfinished games and
    // is dropped.
    std::map<int, std::vector<std::string>> open;
    int lineNo = 0;
    for (std::string& line : text) {
        ++lineNo;
        // The last argument turns exceptions off: bad text gives a discarded value, which is
        // tested next.
        Json j = Json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("type")) {
            // Only the last line may be cut short by a stopped run.
            if (lineNo == static_cast<int>(text.size())) break;
            *error = path + " line " + std::to_string(lineNo) + " is not a record line";
            return false;
        }
        const std::string type = j["type"].is_string() ? j["type"].get<std::string>() : "";
        if (lineNo == 1) {
            if (type != "match") {
                *error = path + " does not start with the match line";
                return false;
            }
            out->header = j;
            // lastGame starts from the planned number of games and is raised by higher numbers on
            // later lines: 10 planned and a line of game 12 give 12. It is the limit fileKind gets
            // for the numbered files of this match.
            if (j.contains("games") && j["games"].is_number_integer()) out->lastGame = j["games"].get<int>();
            continue;
        }
        if (j.contains("game") && j["game"].is_number_integer())
            out->lastGame = std::max(out->lastGame, j["game"].get<int>());
        // Lines of other types, such as totals, are passed over.
        if (type == "shot" || type == "end") {
            if (!j.contains("game") || !j["game"].is_number_integer()) {
                *error = path + " line " + std::to_string(lineNo) + ": a " + type + " line without a whole-number game";
                return false;
            }
            // The line's own text is kept, not a fresh dump, so that a merge copies it unchanged.
            open[j["game"].get<int>()].push_back(line);
        } else if (type == "game") {
            GameBlock b;
            if (!gameFromJson(j, &b.outcome)) {
                *error = path + " line " + std::to_string(lineNo) + ": a game line that cannot be read";
                return false;
            }
            // Takes the lines in file order and puts the game line last. After the erase the same
            // number can start anew, and a second game line with it replaces the first block.
            b.lines = std::move(open[b.outcome.game]);
            open.erase(b.outcome.game);
            b.lines.push_back(line);
            out->games[b.outcome.game] = std::move(b);
        }
    }
    // Also true when the only line was cut short, as the loop then stops before a header is set.
    if (out->header.is_null()) {
        *error = path + " is empty";
        return false;
    }
    return true;
}


// The shard and the number of games are compared only on request: a merge leaves the first out and
// asks for the second. *which is set only when the result is false.
bool sameSettings(const Json& recorded, const Json& now, bool withShard, bool withGames, std::string* which) {
    std::vector<Setting> settings(std::begin(kSettings), std::end(kSettings));
    if (withShard) settings.push_back(kShard);
    if (withGames) settings.push_back(kGames);
    for (const Setting& s : settings) {
        const Json a = settingOf(recorded, s), b = settingOf(now, s);
        if (a != b) {
            *which = std::string(s.option) + " (recorded " + shown(a) + ", now " + shown(b) + ")";
            return false;
        }
    }
    return true;
}

// Closing the descriptor releases the flock, so the folder stays locked as long as this object
// lives.
FolderLock::~FolderLock() {
    if (fd >= 0) ::close(fd);
}

bool lockFolder(const std::string& dir, FolderLock* lock, std::string* error) {
    // Close-on-exec: a player must not inherit the lock and hold it after we are gone.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError("cannot open " + dir);
        return false;
    }
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        *error = busy ? dir + " is in use by another referee; wait until it ends or choose another --out"
                      : systemError("cannot lock " + dir);
        ::close(fd);
        return false;
    }
    // A lock held before is given up only now that the new one is certain; on failure *lock is
    // unchanged.
    if (lock->fd >= 0) ::close(lock->fd);
    lock->fd = fd;
    return true;
}

// Tells what dir holds before anything is written. A match whose record is damaged after its first
// line still gives true and FolderState::Match, with the trouble in *readError and not in *error,
// so that a caller can go on to replace it.
bool inspectFolder(const std::string& dir, FolderState* state, RecordFile* old, std::string* readError,
                   std::string* error) {
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        *state = FolderState::Missing;
        return true;
    }
    if (!std::filesystem::is_directory(dir, ec)) {
        *error = dir + " is not a folder";
        return false;
    }
    // Anything under the record's name counts, a link or a FIFO too, and is read only
    // when it is a regular file.
    if (std::filesystem::exists(std::filesystem::symlink_status(recordPath(dir), ec))) {
        std::string first;
        if (!firstLine(recordPath(dir), &first, error)) {
            *error += "; choose another --out";
            return false;
        }
        const Json j = Json::parse(first, nullptr, false);
        // is_object has to come first, because value throws on anything else, a discarded parse
        // included.
        if (!j.is_object() || j.value("type", Json()) != "match") {
            *error = recordPath(dir) + " is not a match record; choose another --out";
            return false;
        }
        *state = FolderState::Match;
        *old = RecordFile{};
        readError->clear();
        readRecord(recordPath(dir), old, readError);
        return true;
    }
    *state = std::filesystem::is_empty(dir, ec) ? FolderState::Empty : FolderState::Other;
    return true;
}

// A folder with a match needs resume or force, and one with other files needs force; a missing or
// empty one needs neither. Even force does not help when files named like a match's lie there
// without a record.
bool mayWrite(const std::string& dir, FolderState state, bool resume, bool force, std::string* error) {
    if (state == FolderState::Match && !resume && !force) {
        *error = dir + " holds a match already; add --resume to finish it, --force to replace it, or choose "
                       "another --out";
        return false;
    }
    if (state != FolderState::Other) return true;
    if (!force) {
        *error = dir + " is not empty and holds no match; choose another --out, or add --force to write the "
                       "match beside its files";
        return false;
    }
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
        const std::string n = f.path().filename().string();
        // Without a record there is no last game to go by, so INT_MAX lets any game number count:
        // a lone game500-end1.svg is enough to refuse.
        if (fileKind(n, INT_MAX) != FileKind::Other) {
            *error = dir + " holds " + n + " but no match record; --force replaces only a match's own files, "
                     "so choose another --out";
            return false;
        }
    }
    return true;
}

bool noForeignGameFiles(const std::string& dir, int lastGame, int newLastGame, std::string* error) {
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
        const std::string n = f.path().filename().string();
        // With lastGame 10 and newLastGame 20, game15-end2.svg is caught: the old match has no
        // such game, but the new run would write it. game8-end2.svg belongs to the old match, and
        // game25-end2.svg concerns neither.
        if (fileKind(n, newLastGame) != FileKind::Other && fileKind(n, lastGame) == FileKind::Other) {
            *error = dir + " holds " + n + ", which the match in it did not write and this run would " +
                     "overwrite; move it, or choose another --out";
            return false;
        }
    }
    // A folder that cannot be opened gives an iterator already at its end, so the loop is skipped
    // and only ec tells.
    if (ec) {
        *error = "cannot list " + dir + ": " + ec.message();
        return false;
    }
    return true;
}

// Removes what fileKind recognises up to lastGame, the record itself included, and leaves other
// files alone.
bool clearMatchFiles(const std::string& dir, int lastGame, std::string* error) {
    std::error_code ec;
    // Collected first and removed afterwards, since it is unspecified what a directory iterator
    // returns for entries removed while it runs.
    std::vector<std::filesystem::path> ours;
    for (const auto& f : std::filesystem::directory_iterator(dir, ec))
        if (fileKind(f.path().filename().string(), lastGame) != FileKind::Other) ours.push_back(f.path());
    if (ec) {
        *error = "cannot list " + dir + ": " + ec.message();
        return false;
    }
    for (const auto& path : ours) {
        // remove gives false without setting ec when the file is already gone, which is no failure
        // here.
        if (!std::filesystem::remove(path, ec) && ec) {
            *error = "cannot remove " + path.string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

RecordWriter::~RecordWriter() {
    if (fd >= 0) ::close(fd);
}

// Makes text the whole record, then opens it for appendRecord. w must not hold an open descriptor
// yet, as fd is overwritten.
bool startRecord(const std::string& dir, const std::string& text, RecordWriter* w, std::string* error) {
    w->path = recordPath(dir);
    if (!replaceFile(w->path, text, error)) return false;
    // Opened after the replacement, so that the descriptor refers to the file now under this name.
    w->fd = ::open(w->path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (w->fd < 0) {
        *error = systemError("cannot write " + w->path);
        return false;
    }
    return true;
}

// Adds lines as they are given, so they must end with a newline, and reports success only after
// fsync. If 300 of 800 bytes reach a record of 5000, it is cut back to 5000. Nothing else may
// append meanwhile, or the cut would take those bytes too.
bool appendRecord(RecordWriter* w, const std::string& lines, std::string* error) {
    const off_t before = ::lseek(w->fd, 0, SEEK_END);
    // If the end cannot be found nothing is written, since there would be no length to cut back
    // to.
    bool ok = before >= 0 && writeAll(w->fd, lines, w->path, error);
    if (before < 0) *error = systemError("cannot write " + w->path);
    if (ok && ::fsync(w->fd) != 0) {
        *error = systemError("cannot write " + w->path);
        ok = false;
    }
    // Cut back a game written in part: the record then ends after its last whole game.
    if (!ok && before >= 0 && ::ftruncate(w->fd, before) == 0) ::fsync(w->fd);
    return ok;
}

std::string totalsJson(const MatchResult& r) {
    // JSON has no infinity or NaN, so such a value is written as null.
    auto finite = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
    Json players = Json::array();
    for (int p = 0; p < 2; ++p) {
        const PlayerTotals& t = r.player[p];
        players.push_back({{"player", p + 1},
                           {"name", t.name},
                           {"wins", t.wins},
                           {"losses", t.losses},
                           {"draws", t.draws},
                           {"points", t.points},
                           {"shots", t.shots},
                           {"think_ms", t.thinkMs},
                           {"cpu_ms", t.cpuShots > 0 ? Json(t.cpuMs) : Json(nullptr)},
                           {"cpu_ms_per_shot", finite(cpuMsPerShot(t))},
                           {"cpu_per_wall", finite(cpuPerWall(t))},
                           {"forfeits", t.forfeits.size()}});
    }
    Json pent = Json::array();
    for (int i = 0; i < 5; ++i) pent.push_back(r.pairs.n[i]);
    Json sprtJ = nullptr;
    if (r.useSprt)
        sprtJ = {{"llr", r.sprt.llr},
                 {"lower", r.sprt.lower},
                 {"upper", r.sprt.upper},
                 {"verdict", r.sprt.verdict == SprtVerdict::AcceptH1   ? "H1"
                             : r.sprt.verdict == SprtVerdict::AcceptH0 ? "H0"
                                                                        : "continue"}};
    const Json j = {{"type", "totals"},
                    {"games", r.gamesPlayed},
                    {"uncounted", r.gamesUncounted},
                    {"pairs", r.pairs.pairs()},
                    {"players", players},
                    {"pentanomial", pent},
                    {"score", r.elo.score},
                    {"elo", finite(r.elo.elo)},
                    {"elo_lo", finite(r.elo.lo)},
                    {"elo_hi", finite(r.elo.hi)},
                    {"los", r.elo.los},
                    {"sprt", sprtJ}};
    return j.dump();
}

// Joins shards of one match in outDir. The shards' records are read and compared before that
// folder is created or changed, so a mismatch leaves it as it was. The result is true also for an
// incomplete match, which *note then tells.
bool mergeRecords(const MergeOptions& o, MatchResult* r, std::string* note, std::string* error) {
    // games points at blocks inside these records, so the vector gets its full size here and has
    // to outlive the map.
    std::vector<RecordFile> shards(o.inputs.size());
    // Ordered by game number, which puts the merged lines in that order whichever shard they came
    // from.
    std::map<int, const GameBlock*> games;
    std::set<int> shardIndices;
    for (const std::string& input : o.inputs) {
        if (sameFolder(input, o.outDir)) {
            *error = "--out " + o.outDir + " is one of the shards (" + input + "); choose another folder";
            return false;
        }
    }
    for (size_t k = 0; k < o.inputs.size(); ++k) {
        if (!readRecord(recordPath(o.inputs[k]), &shards[k], error)) return false;
        std::string which;
        // The shard setting is left out because it has to differ between the inputs.
        if (k > 0 && !sameSettings(shards[0].header, shards[k].header, false, true, &which)) {
            *error = o.inputs[k] + " is not a shard of the same match as " + o.inputs[0] + " (its " + which +
                     " differs)";
            return false;
        }
        const Json shard = shards[k].header.value("shard", Json());
        // A record without a shard object counts as shard 1 of 1, so two such records collide on
        // index 1 below.
        const int index = shard.is_object() ? shard.value("index", 1) : 1;
        // Shards of one match split its pairs the same way: I/N from different N overlap
        // or leave pairs out.
        const int count = shard.is_object() ? shard.value("count", 1) : 1;
        const Json first = shards[0].header.value("shard", Json());
        const int firstCount = first.is_object() ? first.value("count", 1) : 1;
        // Shards 1/2 and 2/3 stop here, though their indexes differ.
        if (count != firstCount) {
            *error = o.inputs[k] + " is shard " + std::to_string(index) + "/" + std::to_string(count) + ", but " +
                     o.inputs[0] + " is one of " + std::to_string(firstCount) + "; merge shards of one --shard I/N";
            return false;
        }
        if (!shardIndices.insert(index).second) {
            *error = o.inputs[k] + " repeats shard " + std::to_string(index);
            return false;
        }
        for (const auto& [game, block] : shards[k].games) {
            // Within one shard the numbers are unique map keys, so a hit comes from an earlier
            // shard.
            if (games.count(game)) {
                *error = "game " + std::to_string(game) + " is in two shards";
                return false;
            }
            games[game] = &block;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(o.outDir, ec);
    if (ec) {
        *error = "cannot create " + o.outDir + ": " + ec.message();
        return false;
    }
    FolderLock lock;
    FolderState state;
    RecordFile old;
    std::string readError;
    // The lock comes before the look inside, or another run could change the folder in between. It
    // is held until this function returns.
    if (!lockFolder(o.outDir, &lock, error) || !inspectFolder(o.outDir, &state, &old, &readError, error)) return false;
    if (state == FolderState::Match && !o.force) {
        *error = o.outDir + " holds a match already; add --force to replace it, or choose another --out";
        return false;
    }
    if (!mayWrite(o.outDir, state, false, o.force, error)) return false;
    // This also removes the old playerK.stderr files, to which the copying below would otherwise
    // append.
    if (state == FolderState::Match && !clearMatchFiles(o.outDir, old.lastGame, error)) return false;

    Json header = shards[0].header;
    header["shard"] = nullptr;
    header["merged_from"] = o.inputs;
    std::string names[2];
    const Json& players = header["players"];
    for (int p = 0; p < 2; ++p) names[p] = players.is_array() && players.size() == 2 ? players[p].value("name", "") : "";
    MatchOptions opts;
    if (const Json& s = header["sprt"]; s.is_object()) {
        // Default parameters fill in what the recorded sprt object lacks.
        const SprtParams d;
        opts.useSprt = true;
        opts.sprt = SprtParams{s.value("elo0", d.elo0), s.value("elo1", d.elo1), s.value("alpha", d.alpha),
                               s.value("beta", d.beta), s.value("minpairs", d.minPairs)};
    }
    std::string text = header.dump() + "\n";
    std::vector<GameOutcome> outcomes;
    // Game lines go in unchanged, while the totals are counted anew from the outcomes, as each
    // shard's own totals cover only its part.
    for (const auto& [game, block] : games) {
        for (const std::string& l : block->lines) text += l + "\n";
        outcomes.push_back(block->outcome);
    }
    *r = tally(outcomes, names, opts);
    text += totalsJson(*r) + "\n";
    const int want = header.value("games", 0);
    // With 96 of 100 games the merge still goes on and only sets the note.
    if (r->gamesPlayed < want)
        *note = "the shards hold " + std::to_string(r->gamesPlayed) + " of the match's " + std::to_string(want) +
                " games; finish a shard with --resume and merge again";
    if (!replaceFile(recordPath(o.outDir), text, error)) return false;

    // Pictures, one game's stderr and analysis carry the game number already; a player's stderr
    // over all games is concatenated. Only the shard's own files, never the others.
    for (size_t k = 0; k < o.inputs.size(); ++k) {
        for (const auto& f : std::filesystem::directory_iterator(o.inputs[k], ec)) {
            const std::string n = f.path().filename().string();
            const FileKind kind = fileKind(n, shards[k].lastGame);
            // The record is rebuilt above and the viewer page made below, so neither is copied,
            // nor are leftovers of a replacement.
            if (kind != FileKind::Picture && kind != FileKind::GameStderr && kind != FileKind::GameAnalysis &&
                kind != FileKind::PlayerStderr)
                continue;
            std::string bytes;
            if (!readShardFile(f.path().string(), &bytes, error)) return false;
            const std::string to = o.outDir + "/" + n;
            // A player's stderr grows in the order of the inputs; the other files carry a game
            // number found in one shard's name range and are written whole.
            if (!(kind == FileKind::PlayerStderr ? appendFile(to, bytes, error) : replaceFile(to, bytes, error)))
                return false;
        }
        if (ec) {
            *error = "cannot list " + o.inputs[k] + ": " + ec.message();
            return false;
        }
    }
    // Comes last, because it is given only the folder and so depends on the record being in place.
    return writeViewer(o.outDir, error);
}

}  // namespace Pebbleton::Referee
