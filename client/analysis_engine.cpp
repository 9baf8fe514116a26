/*
 * Reads analysis queries as JSON lines, queues them and answers them one at a time, while later
 * lines, cancels among them, are still being read. The calling thread parses each line and changes
 * the EngineSession; a second thread takes the front query, runs the search and writes its
 * progress and final line. One mutex covers the session and the output, and the search runs with
 * it released. The cancel flag is atomic because the search is handed a pointer to it and can look
 * at it without the lock. Each sessionStart must be followed by sessionFinished before the next
 * start, since the session holds a single running id.
 */
#include "client/analysis_engine.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/analysis_log.h"

namespace Pebbleton {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Coordinates beyond this (metres from the sheet's origin) are no position at all.
constexpr double kMaxCoordinate = 100.0;

// Thrown by the field readers below and caught in parseQueryLine, so a bad value becomes an error
// line instead of ending the engine. The text reaches the user as it is.
struct BadQuery {
    std::string why;
};

// A whole number of the query within [lo, hi], or def when the key is absent.
int64_t wholeField(json const& q, const char* key, int64_t lo, int64_t hi, int64_t def) {
    const auto it = q.find(key);
    // The default is not checked against lo and hi, so a caller can pass one outside the range to
    // mean "not given", as 'nodes' does with 0 under a lower limit of 1.
    if (it == q.end()) return def;
    if (!it->is_number_integer())
        throw BadQuery{std::string("'") + key + "' must be a whole number from " + std::to_string(lo) + " to " +
                       std::to_string(hi)};
    // An unsigned value past INT64_MAX would wrap when read as int64_t: 18446744073709551615 would
    // turn into -1. It is held to INT64_MAX instead, so the range test and its message see a huge
    // number, not a negative one.
    const int64_t v = it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)
                          ? INT64_MAX
                          : it->get<int64_t>();
    if (v < lo || v > hi)
        throw BadQuery{std::string("'") + key + "' must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                       ", got " + std::to_string(v)};
    return v;
}

int colourField(json const& q, const char* key, int def) {
    const auto it = q.find(key);
    if (it == q.end()) return def;
    // A value that is not a string merely compares unequal here, so numbers and null end in the
    // same refusal as an unknown colour.
    if (*it == "black") return 0;
    if (*it == "white") return 1;
    throw BadQuery{std::string("'") + key + "' must be \"black\" or \"white\""};
}

void readStones(json const& q, int shot, AnalysisQuery* out) {
    const auto it = q.find("stones");
    if (it == q.end()) return;  // an empty sheet
    if (!it->is_array() || it->size() != 16)
        throw BadQuery{"'stones' must be an array of 16 entries, [x, y] or null, by stone number"};
    for (int i = 0; i < 16; ++i) {
        json const& s = (*it)[static_cast<size_t>(i)];
        // The entry keeps the coordinates that the AnalysisQuery started with.
        if (s.is_null()) continue;
        if (!s.is_array() || s.size() != 2 || !s[0].is_number() || !s[1].is_number())
            throw BadQuery{"stone " + std::to_string(i) + ": expected [x, y] or null"};
        const double x = s[0].get<double>(), y = s[1].get<double>();
        // Written as a negated "within range" so that a NaN, for which each comparison is false,
        // would be refused too.
        if (!(std::fabs(x) <= kMaxCoordinate && std::fabs(y) <= kMaxCoordinate))
            throw BadQuery{"stone " + std::to_string(i) + ": coordinates out of range"};
        // Stones are numbered in throwing order: with shot 5, stones 0 to 4 may lie anywhere in
        // range, while 5 to 15 must be null or [0, 0].
        if (i >= shot && (x != 0.0 || y != 0.0))
            throw BadQuery{"stone " + std::to_string(i) + " is on the sheet before it is thrown (shot " +
                           std::to_string(shot) + ")"};
        out->stones[i][0] = static_cast<float>(x);
        out->stones[i][1] = static_cast<float>(y);
    }
}

AnalysisQuery readQuery(json const& q, long lineNo, uint64_t defaultNodes) {
    static const char* const kKnown[] = {"id", "stones", "shot", "end", "ends", "score", "hammer",
                                         "nodes", "ms", "k", "report_every_ms", "report_every_nodes"};
    // Without this check a misspelt optional key would be ignored and its default used with no
    // sign to the user.
    for (auto const& [key, value] : q.items()) {
        bool known = false;
        for (const char* k : kKnown) known = known || key == k;
        if (!known) throw BadQuery{"unknown key '" + key + "'"};
    }
    AnalysisQuery a;
    // Indexing a const json object needs the key to exist; parseQueryLine has checked that before
    // calling.
    a.id = q["id"];
    a.line = lineNo;
    if (!q.contains("shot")) throw BadQuery{"'shot' is missing (the stone about to be thrown, 0 to 15)"};
    a.shot = static_cast<int>(wholeField(q, "shot", 0, 15, 0));
    a.ends = static_cast<int>(wholeField(q, "ends", 1, 16, 8));
    // Needs a.ends, so 'ends' is read first. Ends count from 0 and the upper limit is included:
    // with 8 ends, end 8 is accepted and lies one past the last regular end.
    a.end = static_cast<int>(wholeField(q, "end", 0, a.ends, 0));
    if (const auto it = q.find("score"); it != q.end()) {
        // Two entries with both names present leaves no room for a third, unknown key.
        if (!it->is_object() || it->size() != 2 || !it->contains("black") || !it->contains("white"))
            throw BadQuery{"'score' must be {\"black\": points, \"white\": points}"};
        a.score[0] = static_cast<int>(wholeField(*it, "black", 0, 1000, 0));
        a.score[1] = static_cast<int>(wholeField(*it, "white", 0, 1000, 0));
    }
    a.hammer = colourField(q, "hammer", 1);
    readStones(q, a.shot, &a);
    const bool nodes = q.contains("nodes"), ms = q.contains("ms");
    if (nodes && ms) throw BadQuery{"give 'nodes' or 'ms', not both"};
    // From here on 0 means that no such budget was given. After the check below exactly one of
    // a.nodes and a.ms is non-zero, which queryRequest relies on to choose the clock.
    a.nodes = static_cast<uint64_t>(wholeField(q, "nodes", 1, kMaxQueryNodes, 0));
    a.ms = static_cast<uint64_t>(wholeField(q, "ms", 1, kMaxQueryMs, 0));
    if (!nodes && !ms) {
        if (defaultNodes == 0) throw BadQuery{"'nodes' or 'ms' is missing (the search's budget)"};
        a.nodes = defaultNodes;
    }
    a.k = static_cast<int>(wholeField(q, "k", 1, kMaxQueryCandidates, 5));
    a.reportEveryMs = static_cast<uint64_t>(wholeField(q, "report_every_ms", 1, kMaxQueryMs, 0));
    a.reportEveryNodes = static_cast<uint64_t>(wholeField(q, "report_every_nodes", 1, kMaxQueryNodes, 0));
    return a;
}

bool validId(json const& id) { return id.is_string() || id.is_number_integer(); }

// The id when the line has a usable one, else null.
json idOf(json const& q) {
    if (!q.is_object()) return nullptr;
    const auto it = q.find("id");
    return it != q.end() && validId(*it) ? *it : json(nullptr);
}

bool blank(std::string_view line) {
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
}

// Whether a query of this id is queued or running.
bool inFlight(EngineSession const& s, json const& id) {
    // Ids compare as JSON values, so the number 7 and the string "7" are two different ids.
    if (s.running && s.runningId == id) return true;
    for (AnalysisQuery const& q : s.queue)
        if (q.id == id) return true;
    return false;
}

}  // namespace

QueryLine parseQueryLine(std::string_view line, long lineNo, uint64_t defaultNodes) {
    QueryLine r;
    if (blank(line)) return r;
    // Set before any check, so each early return below is a refusal; the kind changes only where a
    // cancel or a query has been fully accepted.
    r.kind = QueryLine::Error;
    const json q = json::parse(line, nullptr, false);
    if (q.is_discarded()) {
        r.error = "not JSON";
        return r;
    }
    if (!q.is_object()) {
        r.error = "expected a JSON object";
        return r;
    }
    // Taken before the other checks, so that a later refusal can still carry the id.
    r.id = idOf(q);
    if (!q.contains("id")) {
        r.error = "'id' is missing";
        return r;
    }
    if (!validId(q["id"])) {
        r.error = "'id' must be a string or a whole number";
        return r;
    }
    if (const auto it = q.find("action"); it != q.end()) {
        if (*it != "cancel") {
            r.error = "unknown action (the one action is \"cancel\")";
            return r;
        }
        // 'id' and 'action' are both known to be present by now, so any other size means extra
        // keys.
        if (q.size() != 2) {
            r.error = "a cancel has only 'action' and 'id'";
            return r;
        }
        r.kind = QueryLine::Cancel;
        return r;
    }
    try {
        r.query = readQuery(q, lineNo, defaultNodes);
        // Reached only if readQuery did not throw; otherwise the kind stays Error.
        r.kind = QueryLine::Query;
    } catch (BadQuery const& bad) {
        r.error = bad.why;
    }
    return r;
}

namespace {

std::string answerWith(json const& id, QueryAnswer const& answer, bool final) {
    ordered_json out;
    out["id"] = id;
    // Parsed without exceptions: a log line that is not a JSON object adds nothing. ordered_json
    // keeps insertion order, so the log's fields follow the id, and 'rule' and 'final' come after
    // them.
    const ordered_json log = ordered_json::parse(answer.logLine, nullptr, false);
    if (log.is_object())
        for (auto const& [key, value] : log.items()) out[key] = value;
    if (!answer.ruleSource.empty())
        out["rule"] = {{"source", answer.ruleSource},
                       {"vx", std::round(answer.ruleVx * 1e6) / 1e6},
                       {"vy", std::round(answer.ruleVy * 1e6) / 1e6},
                       {"spin", answer.ruleSpin}};
    out["final"] = final;
    return out.dump() + '\n';
}

QueryAnswer answerOf(DecisionOutcome const& o) {
    QueryAnswer a;
    a.cancelled = o.cancelled;
    a.logLine = o.logLine;
    // The source is copied only when the rule's reply parses, so a non-empty ruleSource tells
    // answerWith that the shot's values are filled in.
    if (!o.ruleSource.empty() && parseBestShot(o.ruleReply, &a.ruleVx, &a.ruleVy, &a.ruleSpin))
        a.ruleSource = o.ruleSource;
    return a;
}

}  // namespace

std::string answerLine(json const& id, QueryAnswer const& answer) { return answerWith(id, answer, true); }

std::string progressLine(json const& id, QueryAnswer const& answer) { return answerWith(id, answer, false); }

std::string cancelledLine(json const& id, bool wasRunning, const char* reason) {
    ordered_json out;
    out["id"] = id;
    out["cancelled"] = wasRunning ? "running" : "queued";
    out["reason"] = reason;
    out["final"] = true;
    return out.dump() + '\n';
}

std::string errorLine(std::string const& error, long lineNo, json const& id) {
    ordered_json out;
    if (!id.is_null()) out["id"] = id;
    out["error"] = error;
    out["line"] = lineNo;
    // With an id, the refused query's only answer.
    if (!id.is_null()) out["final"] = true;
    return out.dump() + '\n';
}

std::vector<std::string> sessionLine(EngineSession* s, std::string_view line, long lineNo) {
    QueryLine q = parseQueryLine(line, lineNo, s->defaultNodes);
    switch (q.kind) {
        case QueryLine::Blank:
            return {};
        case QueryLine::Error:
            return {errorLine(q.error, lineNo, q.id)};
        case QueryLine::Query:
            // The error goes out with a null id, hence without 'final': the id belongs to the
            // earlier query, whose own final line is still to come.
            if (inFlight(*s, q.query.id))
                return {errorLine("a query with id " + q.query.id.dump() + " is already queued or running", lineNo,
                                  nullptr)};
            s->queue.push_back(std::move(q.query));
            return {};
        case QueryLine::Cancel:
            if (s->running && s->runningId == q.id) {
                // Answered by the search's thread once the search has stopped.
                s->cancelRunning.store(true);
                return {};
            }
            for (auto it = s->queue.begin(); it != s->queue.end(); ++it) {
                if (it->id != q.id) continue;
                // Erasing invalidates the iterator, so the loop must end here. No second match can
                // exist, because inFlight keeps ids unique.
                s->queue.erase(it);
                return {cancelledLine(q.id, false, "cancel")};
            }
            return {errorLine("cancel: no query with id " + q.id.dump() + " is queued or running", lineNo, nullptr)};
    }
    return {};
}

void sessionInputEnded(EngineSession* s) { s->inputEnded = true; }

std::optional<AnalysisQuery> sessionStart(EngineSession* s) {
    if (s->queue.empty()) return std::nullopt;
    AnalysisQuery q = std::move(s->queue.front());
    s->queue.pop_front();
    s->running = true;
    s->runningId = q.id;
    // Clears any earlier cancel, which would otherwise stop this query as well.
    s->cancelRunning.store(false);
    return q;
}

std::string sessionFinished(EngineSession* s, QueryAnswer const& answer) {
    const json id = s->runningId;
    s->running = false;
    s->runningId = nullptr;
    s->cancelRunning.store(false);
    // The search's own result decides, not the flag: a cancel that comes too late to stop the
    // search still gets the full answer.
    return answer.cancelled ? cancelledLine(id, true, "cancel") : answerLine(id, answer);
}

DecisionRequest queryRequest(AnalysisQuery const& q) {
    DecisionRequest r;
    // The hammer side throws the odd stones, among them the last, 15. With hammer 1, shot 4 gives
    // mover 0 and shot 15 gives mover 1.
    const int mover = q.shot % 2 == 1 ? q.hammer : 1 - q.hammer;
    ClientField& f = r.field;
    f.newGame();
    f.setState(q.shot, q.end, q.ends);
    f.setPositions(q.stones);
    f.scoreDiff = q.score[0] - q.score[1];
    f.hammer[q.hammer] = 1;
    f.hammer[1 - q.hammer] = 0;
    f.myColor = mover;
    f.myHammer = mover == q.hammer ? 1 : 0;
    // A search on milliseconds runs on a clock that leaves this stone at least that much
    // (the hard limit then stops it); the log line says no clock was given.
    const int64_t clock = q.ms > 0 ? 100000 + 4096 * static_cast<int64_t>(q.ms) : -1;
    // For example, 1000 ms gives 100000 + 4096 * 1000 = 4196000; a node budget gives -1.
    f.setClock(clock, clock);
    r.searchMs = q.ms;
    r.timeLeftMs = -1;
    resetGameState(&r.server);
    setGameState(&r.server, q.shot, q.end, mover);
    setGamePositions(&r.server, q.stones);
    // The opening rules read the lead from the finished ends' scores.
    if (q.end > 0) r.server.endScore[0] = q.score[0] - q.score[1];
    r.score[0] = q.score[0];
    r.score[1] = q.score[1];
    r.hammer = q.hammer;
    r.searchAlways = true;
    r.candidates = q.k;
    r.progressEveryMs = q.reportEveryMs;
    r.progressEveryIterations = q.reportEveryNodes;
    return r;
}

QueryAnswer analyseQuery(DecisionSetup setup, AnalysisQuery const& q, std::atomic<bool> const* cancel,
                         Sorvek::Search& search, ProgressSink const& progress) {
    // setup is a copy, so the node budget of one query does not carry over to the next. It is 0
    // for a query on milliseconds.
    setup.nodes = q.nodes;
    DecisionRequest r = queryRequest(q);
    r.cancel = cancel;
    if (progress) r.onProgress = [&progress](DecisionOutcome const& now) { progress(answerOf(now)); };
    return answerOf(decide(setup, r, search));
}

void runAnalysisEngine(std::istream& in, LineWriter const& write, QueryAnalyser const& analyse,
                       uint64_t defaultNodes) {
    EngineSession s;
    s.defaultNodes = defaultNodes;
    std::mutex m;  // guards s and the output
    std::condition_variable wake;
    // Callers must hold m, so that lines from the two threads do not mix.
    auto emit = [&write](std::vector<std::string> const& lines) {
        for (std::string const& l : lines) write(l);
    };

    std::thread searcher([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            // The predicate is tested under the lock, so a wake-up for a line that queued nothing
            // just goes back to waiting. Queries still queued when the input ends are run first.
            wake.wait(lock, [&] { return !s.queue.empty() || s.inputEnded; });
            std::optional<AnalysisQuery> q = sessionStart(&s);
            if (!q) return;  // the input ended and nothing is queued
            // Released for the whole search: the reader needs the mutex to take in a cancel, and
            // the progress callback locks it itself, which would deadlock if it were still held.
            lock.unlock();
            // Progress stops once a cancel has come: the cancellation is the last line.
            const ProgressSink progress = [&](QueryAnswer const& now) {
                std::lock_guard<std::mutex> hold(m);
                if (!s.cancelRunning.load()) write(progressLine(q->id, now));
            };
            const QueryAnswer answer = analyse(*q, &s.cancelRunning, progress);
            lock.lock();
            // Marking the query finished and writing its last line happen under one lock, so the
            // same id cannot be queued again between the two.
            write(sessionFinished(&s, answer));
        }
    });

    std::string line;
    long lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::lock_guard<std::mutex> lock(m);
        emit(sessionLine(&s, line, lineNo));
        wake.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(m);
        sessionInputEnded(&s);
        wake.notify_one();
    }
    // The thread uses this function's locals by reference, so they must outlive it; the call
    // returns once the queue has been worked off.
    searcher.join();
}

}  // namespace Pebbleton
