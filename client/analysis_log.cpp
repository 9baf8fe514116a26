/*
 * Turns the plain facts of one shot request into a single line of JSON, and reads a shot reply
 * back into numbers. The ordered JSON type keeps the keys in the order they are assigned, so
 * moving an assignment moves the field in the log. Which fields are null or left out follows from
 * the source of the shot and from whether a node clock runs.
 */
#include "client/analysis_log.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "sheet/best_shot.h"

namespace Pebbleton {

namespace {

const char* colourName(int c) { return c == 0 ? "black" : c == 1 ? "white" : "unknown"; }

const char* sourceName(GoSource s) {
    switch (s) {
        case GoSource::Opening: return "opening";
        case GoSource::Killer: return "killer";
        case GoSource::Search: return "search";
        case GoSource::Fallback: return "fallback";
    }
    return "unknown";
}

// Six decimals, the precision of the reply itself; the JSON then shows the short form
// (1.55, not 1.5499999523162842). Not-a-number stays so and is written as null.
double sixDecimals(double v) { return std::round(v * 1e6) / 1e6; }

// A readable value, or null when there is none.
nlohmann::ordered_json optional(double v) {
    // Infinity becomes null as well as not-a-number, since JSON has neither.
    return std::isfinite(v) ? nlohmann::ordered_json(sixDecimals(v)) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string analysisLine(GoFacts const& f) {
    using nlohmann::ordered_json;
    ordered_json j;
    j["end"] = f.end;
    j["shot"] = f.shot;
    j["ends"] = f.endCount;
    j["colour"] = colourName(f.colour);
    j["score"] = {{"black", f.score[0]}, {"white", f.score[1]}};
    j["hammer"] = colourName(f.hammer);
    j["time_left_ms"] = {{"black", f.timeLeft[0]}, {"white", f.timeLeft[1]}};
    // A killer counts as searched here because its budget was set, though it gets no value further
    // down.
    const bool searched = f.source == GoSource::Search || f.source == GoSource::Killer;
    // Zero is a node clock that has run out and is still logged as one; -1 means there is none.
    const bool nodeClock = f.nodeClockLeft >= 0;
    j["budget_ms"] = searched && !nodeClock ? ordered_json(f.budgetMs) : ordered_json(nullptr);
    if (nodeClock) {
        j["node_clock_left"] = f.nodeClockLeft;
        // On a node clock budgetMs holds iterations, so the same field goes out under this key and
        // budget_ms is null.
        j["budget_iterations"] = searched ? ordered_json(f.budgetMs) : ordered_json(nullptr);
    }
    j["time_used_ms"] = f.timeUsedMs;
    j["iterations"] = f.iterations;
    ordered_json cands = ordered_json::array();
    for (CandidateFacts const& c : f.candidates)
        cands.push_back({{"vx", sixDecimals(c.vx)}, {"vy", sixDecimals(c.vy)}, {"spin", c.spin},
                         {"level", c.level}, {"killer", c.killer}, {"visits", sixDecimals(c.visits)},
                         {"iterations", c.iterations}, {"mean", sixDecimals(c.mean)}, {"win_probability", optional(c.winProbability)},
                         {"expected_points", optional(c.expectedPoints)}, {"lower_bound", sixDecimals(c.lowerBound)},
                         {"lower_bound_win_probability", optional(c.lowerWinProbability)}});
    // Written even when empty, so a reader can count on the key being there.
    j["candidates"] = std::move(cands);
    ordered_json chosen = {{"vx", sixDecimals(f.vx)}, {"vy", sixDecimals(f.vy)}, {"spin", f.spin}};
    // Narrower than searched: a killer or an opening shot has no search value, and the default 0
    // would read as a real one.
    const bool search = f.source == GoSource::Search;
    chosen["value"] = search ? ordered_json(sixDecimals(f.value)) : ordered_json(nullptr);
    chosen["win_probability"] = search ? optional(f.winProbability) : ordered_json(nullptr);
    chosen["expected_points"] = search ? optional(f.expectedPoints) : ordered_json(nullptr);
    j["chosen"] = std::move(chosen);
    j["source"] = sourceName(f.source);
    if (f.contactModel != nullptr) j["contact_model"] = f.contactModel;
    if (!f.params.empty()) {
        ordered_json params = ordered_json::object();
        for (auto const& [name, value] : f.params) params[name] = value;
        j["params"] = std::move(params);
    }
    // A statistic that is not finite is written as null; the line stays valid JSON.
    return j.dump() + '\n';
}

// Parses into a local reply first, so the three outputs keep their old values unless the text is
// complete.
bool parseBestShot(std::string_view reply, double* vx, double* vy, int* spin) {
    BestShotReply r;
    if (parseBestShot(reply, true, &r) != ReplyState::Complete) return false;
    *vx = r.vx;
    *vy = r.vy;
    *spin = r.spin;
    return true;
}

}  // namespace Pebbleton
