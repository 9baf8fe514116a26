// A game as the referee plays it, one requested shot at a time: its execution error
// (seeded per stone from the match seed and pair), its rigid-body board, the
// free-guard-zone rule, the end's score and the hammer, the extra end after a tie. Only
// the order of the steps lives here; every step is the referee's own function.
#pragma once
#include <cstdint>
#include <vector>

#include "rules/game.h"
#include "rules/judge.h"

namespace Pebbleton::Python {

struct GameState {
    int regularEnds = 8;
    uint32_t seed = 1;
    int pair = 1;  // the match pair whose errors the game throws with
    double noise = 1.0;

    Referee::GameScore score = Referee::newGameScore();
    int end = 0, shot = 0;  // from 0; shot is the stone about to be thrown
    int endCount = 8;       // ends the game runs to (one more after a tie)
    Referee::Position pos{};
    std::vector<int> endScores;  // black's score of each finished end (white negative)
    bool over = false;
};

struct StepOutcome {
    Referee::Shot executed{};
    bool guardRuleBroken = false;
    Referee::Position after{};  // the position the shot left (the end's last, once it closed)
    bool endClosed = false;
    int endScore = 0;           // black positive, when endClosed
};

// An execution error as the velocity offset added to a requested shot, in the sheet
// frame (the thrown shot is the requested one plus this, rounded to single precision).
struct ShotError {
    double dvx = 0, dvy = 0;
};

// The game's error from two standard normal values a, b scaled by scale (the referee's
// function; no error at scale 0).
ShotError errorFromNormals(double a, double b, double scale);
// The error the game's next stone is thrown with.
ShotError nextError(const GameState& g);

GameState newGame(int regularEnds, uint32_t seed, int pair, double noise);
inline int colourToMove(const GameState& g) { return Referee::colourToMove(g.shot, g.score.hammer); }
// Plays one requested shot; the caller has checked that the game is not over and the
// shot is one the referee accepts. error: null for the game's own error (nextError), or
// the error to throw with instead. path: null, or where the moving stones' paths go
// (the run is the same either way).
StepOutcome step(GameState* g, const Referee::Shot& requested, const ShotError* error, Referee::ShotPath* path);

}  // namespace Pebbleton::Python
