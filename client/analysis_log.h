// The analysis log: one JSON object per shot request, saying what the player knew,
// how long it thought and why it chose its shot. Built from plain facts so that the
// formatting needs neither the search nor a file.
#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/protocol.h"

namespace Pebbleton {

// One root candidate of a search: the centre of its region as a velocity.
struct CandidateFacts {
    double vx = 0, vy = 0;
    int spin = 0;
    int level = 0;        // size of the region: 2^level grid steps across
    bool killer = false;  // around a targeted shot rather than a quarter of the grid
    double visits = 0;    // decayed visit weight
    double mean = 0;      // mean value of its best quarter
    // The mean read for people (board/eval.h's readableValue): the side to move's win
    // probability and, where the search counts points, the points expected from the
    // end; NaN when there is none (not visited, or no points), written as null.
    double winProbability = std::numeric_limits<double>::quiet_NaN();
    double expectedPoints = std::numeric_limits<double>::quiet_NaN();
    uint32_t iterations = 0;  // iterations that went through it (not decayed)
    // The lower confidence bound of the mean (final_lcb_width standard errors below it)
    // and its win probability reading (NaN as above).
    double lowerBound = 0;
    double lowerWinProbability = std::numeric_limits<double>::quiet_NaN();
};

struct GoFacts {
    int end = 0, shot = 0, endCount = 0;
    int colour = -1;                // 0 black, 1 white, -1 unknown
    int score[2] = {0, 0};          // points so far this game, black and white
    int hammer = 0;                 // colour holding the hammer
    int64_t timeLeft[2] = {-1, -1};  // ms, as the request gave them (-1: not given)
    uint64_t timeUsedMs = 0;        // from the request to the reply
    GoSource source = GoSource::Fallback;
    // Search facts, present for Killer and Search.
    uint64_t budgetMs = 0;
    uint32_t iterations = 0;
    std::vector<CandidateFacts> candidates;  // the best few, best first (Search only)
    double value = 0;                        // expected value of the shot (Search only)
    double winProbability = std::numeric_limits<double>::quiet_NaN();  // value read as above
    double expectedPoints = std::numeric_limits<double>::quiet_NaN();
    const char* contactModel = nullptr;      // the search's contact model; not written when null
    // The tuning numbers given other than their defaults (name, value); not written when
    // empty.
    std::vector<std::pair<std::string, double>> params;
    // On a node clock: the iterations this side had left when the request came, and the
    // budget in iterations (budget_ms is then null); -1 for no node clock.
    int64_t nodeClockLeft = -1;
    // The shot as replied.
    double vx = 0, vy = 0;
    int spin = 0;
};

// The facts as one line of JSON, newline included.
std::string analysisLine(GoFacts const& facts);

// Reads the velocity and spin back from a whole "BESTSHOT vx vy spin" reply (the
// parser of sheet/best_shot.h); false if the text is not one.
bool parseBestShot(std::string_view reply, double* vx, double* vy, int* spin);

}  // namespace Pebbleton
