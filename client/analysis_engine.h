// The analysis engine (pebbleton --analysis): JSON queries a line each on the input,
// JSON answers a line each on the output. The query parser and the session's
// bookkeeping (the queue, cancels, what each line is answered with) are plain functions
// of their inputs; runAnalysisEngine adds the one search thread and the reading loop.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/decision.h"
#include "search/search.h"

namespace Pebbleton {

// Most candidates a query may ask for, and the longest search it may ask for (an hour).
inline constexpr int kMaxQueryCandidates = 64;
inline constexpr uint64_t kMaxQueryMs = 3600000;
inline constexpr uint64_t kMaxQueryNodes = 1000000000;

struct AnalysisQuery {
    nlohmann::json id;  // a string or a whole number, echoed on every answer
    long line = 0;      // the input line it came on (from 1)
    // The stones by number within the end (even: thrown by the side without the
    // hammer), in the sheet frame; a stone not on the sheet is (0, 0).
    float stones[16][2] = {};
    int shot = 0;   // the stone about to be thrown, 0 to 15
    int end = 0;    // from 0; ends is an extra end
    int ends = 8;   // regular ends of the game
    int score[2] = {0, 0};  // black, white
    int hammer = 1;         // the colour holding the hammer: 0 black, 1 white
    uint64_t nodes = 0;     // iterations (exactly one of nodes and ms is set)
    uint64_t ms = 0;        // milliseconds
    int k = 5;              // candidates to report
    // Progress lines during the search: after every this many milliseconds and every
    // this many iterations (0: none of that kind).
    uint64_t reportEveryMs = 0;
    uint64_t reportEveryNodes = 0;
};

// What one input line asks for.
struct QueryLine {
    enum Kind { Blank, Query, Cancel, Error } kind = Blank;
    AnalysisQuery query;  // Query
    nlohmann::json id;    // Cancel: the id to cancel; Error: the line's id when it had one
    std::string error;    // Error: why the line is refused
};

// Parses one input line (lineNo from 1). A query without nodes or ms gets defaultNodes
// iterations; with defaultNodes 0 it is refused.
QueryLine parseQueryLine(std::string_view line, long lineNo, uint64_t defaultNodes);

// The answer of the analysis to a query: the analysis-log line, or cancelled.
struct QueryAnswer {
    bool cancelled = false;
    std::string logLine;  // one JSON object (the analysis log's fields)
    // What the player plays here without a search, when it does: "opening" or "killer"
    // (a decisive shot), and that shot; empty otherwise.
    std::string ruleSource;
    double ruleVx = 0, ruleVy = 0;
    int ruleSpin = 0;
};

// The output lines, each one JSON object and a newline. A progress line is the answer
// so far of a search still running: the answer's fields with "final": false.
std::string answerLine(nlohmann::json const& id, QueryAnswer const& answer);
std::string progressLine(nlohmann::json const& id, QueryAnswer const& answer);
std::string cancelledLine(nlohmann::json const& id, bool wasRunning, const char* reason);
// id: the refused query's id (the line is then its final answer), or null.
std::string errorLine(std::string const& error, long lineNo, nlohmann::json const& id);

// The queue and the running query. Each query is answered by exactly one line with
// "final": true (its analysis, its cancellation or its error).
struct EngineSession {
    uint64_t defaultNodes = 0;
    std::deque<AnalysisQuery> queue;
    bool running = false;
    nlohmann::json runningId;
    std::atomic<bool> cancelRunning{false};  // read by the running search between batches
    bool inputEnded = false;  // no more lines: the search thread ends once the queue is empty
};

// Takes one input line: queues a query, drops a queued one or stops the running one on a
// cancel, and returns the lines to write now (errors, cancellations of queued queries).
std::vector<std::string> sessionLine(EngineSession* s, std::string_view line, long lineNo);
// The end of the input: the queries queued are still answered, then the engine ends.
void sessionInputEnded(EngineSession* s);
// The next query to run, marking it running; none when the queue is empty.
std::optional<AnalysisQuery> sessionStart(EngineSession* s);
// The running query's answer: its final line; the session is then idle.
std::string sessionFinished(EngineSession* s, QueryAnswer const& answer);

// The answer so far of the running query (its progress reports).
using ProgressSink = std::function<void(QueryAnswer const&)>;
// Runs the analysis of one query, handing progress the answers so far on the query's
// schedule; cancel turns true when it should stop (it then answers cancelled).
using QueryAnalyser =
    std::function<QueryAnswer(AnalysisQuery const&, std::atomic<bool> const* cancel, ProgressSink const& progress)>;
// Writes one whole output line.
using LineWriter = std::function<void(std::string const&)>;

// The decision request of a query: the client's and the server's records of its
// position, the side to move the one whose stone it is, and its budget.
DecisionRequest queryRequest(AnalysisQuery const& q);
// Analyses a query with the player's setup (its nodes replaced by the query's budget),
// in search, from its generators as they are (left as the search leaves them); progress
// (when set) gets the answers so far on the query's schedule.
QueryAnswer analyseQuery(DecisionSetup setup, AnalysisQuery const& q, std::atomic<bool> const* cancel,
                         Sorvek::Search& search, ProgressSink const& progress);

// Reads queries from in until its end, answers them one at a time in their order on a
// search thread, and returns once every query read is answered.
void runAnalysisEngine(std::istream& in, LineWriter const& write, QueryAnalyser const& analyse,
                       uint64_t defaultNodes);

}  // namespace Pebbleton
