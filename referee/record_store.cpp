/*
 * Reads match records line by line into a header and finished games, and merges the records of
 * several shards into one. A merge reads and checks every shard first, then clears the output
 * folder, writes the games in order of number with freshly computed totals, and last copies the
 * per-game files and writes the viewer. The game lines are carried over as the text that was read,
 * while their parsed outcomes feed the new totals. Functions that can fail return false and put a
 * message in *error.
 */
#include "referee/record_store.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "referee/replace_file.h"
#include "referee/viewer.h"

namespace Pebbleton::Referee {
namespace {

// Header fields that must agree between runs of one match (resume) and between its
// shards (merge). The number of games may grow on resume; merge checks it itself.
const char* const kMatchKeys[] = {"players", "ends", "seed", "noise", "book"};

}  // namespace

// Both headers must be JSON objects, or value() throws. A missing key counts as null, so a field
// absent from both agrees, while one absent from a single header differs unless the other holds
// null. *which is left untouched on success, which mergeRecords relies on.
bool sameMatch(const Json& a, const Json& b, std::string* which) {
    for (const char* k : kMatchKeys) {
        if (a.value(k, Json()) != b.value(k, Json())) {
            *which = k;
            return false;
        }
    }
    return true;
}

// Reads a record; games without their closing game line (a run stopped in the middle)
// and totals lines are left out.
bool readRecord(const std::string& path, RecordFile* out, std::string* error) {
    // *out must come in fresh: nothing here clears it, and the final check for an empty file looks
    // for a header that is still null. After a failure it may be partly filled.
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    // Shot and end lines wait here under their game number until the game line arrives. What still
    // waits at the end of the file is dropped on return, which is how unfinished games are left
    // out.
    std::map<int, std::vector<std::string>> open;
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        // The last argument turns exceptions off: a malformed line comes back as a discarded value
        // instead.
        Json j = Json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("type")) {
            // Only the last line may be cut short by a stopped run.
            if (in.peek() == EOF) break;
            *error = path + " line " + std::to_string(lineNo) + " is not a record line";
            return false;
        }
        const std::string type = j["type"].is_string() ? j["type"].get<std::string>() : "";
        // The first line has to be the header, and it is kept apart from the games.
        if (lineNo == 1) {
            if (type != "match") {
                *error = path + " does not start with the match line";
                return false;
            }
            out->header = j;
            continue;
        }
        if (type == "shot" || type == "end") {
            open[j.value("game", 0)].push_back(line);
        } else if (type == "game") {
            GameBlock b;
            if (!gameFromJson(j, &b.outcome)) {
                *error = path + " line " + std::to_string(lineNo) + ": a game line that cannot be read";
                return false;
            }
            // The block takes over the waiting lines and ends with its own game line, so writing
            // the lines out in turn gives back the whole game. If a number occurs twice, the later
            // block replaces the earlier one.
            b.lines = std::move(open[b.outcome.game]);
            open.erase(b.outcome.game);
            b.lines.push_back(line);
            out->games[b.outcome.game] = std::move(b);
        }
    }
    if (out->header.is_null()) {
        *error = path + " is empty";
        return false;
    }
    return true;
}

bool holdsMatch(const std::string& dir) {
    std::error_code ec;
    // With ec given, a path that cannot be examined yields false instead of an exception.
    return std::filesystem::exists(recordPath(dir), ec);
}

// Removes what a match writes into its folder, nothing else.
void clearMatchFiles(const std::string& dir) {
    std::error_code ec;
    // A missing folder gives an empty iteration through ec, so there is simply nothing to remove.
    for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
        const std::string n = f.path().filename().string();
        const bool svg = n.rfind("game", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".svg") == 0;
        // The size test must precede compare: for the name "game", 4 - 7 would wrap round to a
        // huge position and compare would throw. So game3.stderr and player1.stderr go, while
        // notes.stderr stays.
        const bool err = (n.rfind("player", 0) == 0 || n.rfind("game", 0) == 0) && n.size() > 7 &&
                         n.compare(n.size() - 7, 7, ".stderr") == 0;
        if (svg || err || n == "record.jsonl" || n == "match.html") std::filesystem::remove(f.path(), ec);
    }
}

std::string totalsJson(const MatchResult& r) {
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
                           {"forfeits", t.forfeits.size()}});
    }
    // JSON has no infinity or NaN, so such values are written as null.
    auto finite = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
    Json pent = Json::array();
    for (int i = 0; i < 5; ++i) pent.push_back(r.pairs.n[i]);
    // Stays null without a sequential test, so the sprt key is present in either case.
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

bool mergeRecords(const MergeOptions& o, MatchResult* r, std::string* note, std::string* error) {
    // Sized once and never resized, because games below holds pointers to blocks inside these
    // shards. At least one input is required, as shards[0] supplies the merged header.
    std::vector<RecordFile> shards(o.inputs.size());
    std::map<int, const GameBlock*> games;
    std::set<int> shardIndices;
    for (size_t k = 0; k < o.inputs.size(); ++k) {
        if (!readRecord(recordPath(o.inputs[k]), &shards[k], error)) return false;
        std::string which;
        if (k > 0 && (!sameMatch(shards[0].header, shards[k].header, &which) ||
                      shards[0].header.value("games", 0) != shards[k].header.value("games", 0))) {
            // An empty name means that sameMatch found no difference, so it was the number of
            // games that differed.
            if (which.empty()) which = "games";
            *error = o.inputs[k] + " is not a shard of the same match as " + o.inputs[0] + " (its " + which +
                     " differ)";
            return false;
        }
        const Json shard = shards[k].header.value("shard", Json());
        // A record without a shard object counts as shard 1, so two unsharded records of the same
        // match are refused as a repeat.
        const int index = shard.is_object() ? shard.value("index", 1) : 1;
        if (!shardIndices.insert(index).second) {
            *error = o.inputs[k] + " repeats shard " + std::to_string(index);
            return false;
        }
        for (const auto& [game, block] : shards[k].games) {
            if (games.count(game)) {
                *error = "game " + std::to_string(game) + " is in two shards";
                return false;
            }
            games[game] = &block;
        }
    }
    std::error_code ec;
    if (holdsMatch(o.outDir) && !o.force) {
        *error = o.outDir + " holds a match already; add --force to replace it, or choose another --out";
        return false;
    }
    std::filesystem::create_directories(o.outDir, ec);
    if (ec) {
        *error = "cannot create " + o.outDir + ": " + ec.message();
        return false;
    }
    // Reached only after all the inputs have passed their checks, so a refused shard leaves the
    // output folder as it was.
    clearMatchFiles(o.outDir);

    Json header = shards[0].header;
    // The result is no longer a shard; should it be merged again, it counts as index 1.
    header["shard"] = nullptr;
    header["merged_from"] = o.inputs;
    std::string names[2];
    const Json& players = header["players"];
    for (int p = 0; p < 2; ++p) names[p] = players.is_array() && players.size() == 2 ? players[p].value("name", "") : "";
    MatchOptions opts;
    if (const Json& s = header["sprt"]; s.is_object()) {
        opts.useSprt = true;
        opts.sprt = SprtParams{s.value("elo0", 0.0), s.value("elo1", 5.0), s.value("alpha", 0.05), s.value("beta", 0.05)};
    }
    std::string text = header.dump() + "\n";
    std::vector<GameOutcome> outcomes;
    // The map runs by ascending number whatever the order of the shards: games 1 and 3 from one
    // and 2 and 4 from another come out as 1, 2, 3, 4. The outcomes reach tally in that same
    // order.
    for (const auto& [game, block] : games) {
        for (const std::string& l : block->lines) text += l + "\n";
        outcomes.push_back(block->outcome);
    }
    *r = tally(outcomes, names, opts);
    text += totalsJson(*r) + "\n";
    const int want = header.value("games", 0);
    // Missing games do not fail the merge. With 90 of 100 present, the record is still written and
    // *note tells the caller.
    if (r->gamesPlayed < want)
        *note = "the shards hold " + std::to_string(r->gamesPlayed) + " of the match's " + std::to_string(want) +
                " games; finish a shard with --resume and merge again";
    if (!replaceFile(recordPath(o.outDir), text, error)) return false;

    // Pictures and the players' stderr carry the game number already.
    for (const std::string& dir : o.inputs) {
        for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
            const std::string n = f.path().filename().string();
            auto endsWith = [&n](const std::string& tail) {
                return n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
            };
            // Files starting with "player" are passed over. Game numbers were checked to be unique
            // across shards, so names that carry them do not collide here.
            if (n.rfind("game", 0) == 0 && (endsWith(".svg") || endsWith(".stderr")))
                std::filesystem::copy_file(f.path(), o.outDir + "/" + n,
                                           std::filesystem::copy_options::overwrite_existing, ec);
        }
    }
    return writeViewer(o.outDir, error);
}

}  // namespace Pebbleton::Referee
