#include "client/analysis_log.h"

#include <cstdio>
#include <nlohmann/json.hpp>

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
    const bool searched = f.source == GoSource::Search || f.source == GoSource::Killer;
    j["budget_ms"] = searched ? ordered_json(f.budgetMs) : ordered_json(nullptr);
    j["time_used_ms"] = f.timeUsedMs;
    j["iterations"] = f.iterations;
    ordered_json cands = ordered_json::array();
    for (CandidateFacts const& c : f.candidates)
        cands.push_back({{"vx", c.vx}, {"vy", c.vy}, {"spin", c.spin}, {"level", c.level},
                         {"killer", c.killer}, {"visits", c.visits}, {"mean", c.mean}});
    j["candidates"] = std::move(cands);
    ordered_json chosen = {{"vx", f.vx}, {"vy", f.vy}, {"spin", f.spin}};
    chosen["value"] = f.source == GoSource::Search ? ordered_json(f.value) : ordered_json(nullptr);
    j["chosen"] = std::move(chosen);
    j["source"] = sourceName(f.source);
    // A statistic that is not finite is written as null; the line stays valid JSON.
    return j.dump() + '\n';
}

bool parseBestShot(std::string_view reply, double* vx, double* vy, int* spin) {
    const std::string text(reply);
    int used = 0;
    return std::sscanf(text.c_str(), "BESTSHOT %lf %lf %d%n", vx, vy, spin, &used) == 3 &&
           static_cast<size_t>(used) == text.size();
}

}  // namespace Pebbleton
