// The search's part of an analysis-log line: budget, iterations, value and the top root
// candidates, each region's centre as a velocity in the sheet frame, as a reply gives it.
// Shared by the player's log and the Python module, so both report candidates alike
// (all the report holds: the search's reportedCandidates).
#pragma once
#include "board/eval.h"
#include "board/move.h"
#include "client/analysis_log.h"
#include "search/player.h"

namespace Pebbleton {

// Whether a reported candidate's mean is one: a candidate never visited reports the
// final choice's stand-in score, below every mean a candidate can have.
inline bool hasMean(double mean) { return mean > Sorvek::kFinalNoScore; }

inline void addSearchFacts(GoFacts* f, Sorvek::SearchReport const& r) {
    f->budgetMs = r.budgetMs;
    f->iterations = r.iterations;
    f->value = r.value;
    const ReadableValue value = readableValue(r.scale, r.value);
    f->winProbability = value.winProbability;
    f->expectedPoints = value.expectedPoints;
    for (int i = 0; i < r.topCount; ++i) {
        Sorvek::CandidateReport const& c = r.top[i];
        const fMoveXY<double> centre = centreShot(c.region);
        const ReadableValue read = hasMean(c.mean) ? readableValue(r.scale, c.mean) : ReadableValue{};
        const ReadableValue low = hasMean(c.mean) ? readableValue(r.scale, c.lowerBound) : ReadableValue{};
        f->candidates.push_back({centre.vx, -centre.vy, static_cast<int>(c.region.spin()),
                                 static_cast<int>(c.region.level()), c.killer, c.visits, c.mean,
                                 read.winProbability, read.expectedPoints, c.iterations, c.lowerBound,
                                 low.winProbability});
    }
}

}  // namespace Pebbleton
