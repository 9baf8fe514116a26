/*
 * Sets up a game, reads the execution error of its next stone and advances it by one shot.
 * nextError and step seed the same generator from seed, pair, end and shot, so a look ahead
 * changes nothing in the game. step plays the stone, stores the new position and, after the
 * sixteenth, scores the end and works out whether another follows.
 */
#include "python/game.h"

#include "board/normal.h"
#include "rules/rules.h"

namespace Pebbleton::Python {

GameState newGame(int regularEnds, uint32_t seed, int pair, double noise) {
    GameState g;
    g.regularEnds = g.endCount = regularEnds;
    g.seed = seed;
    g.pair = pair;
    g.noise = noise;
    return g;
}

ShotError errorFromNormals(double a, double b, double scale) {
    if (scale == 0) return ShotError{};
    double dvx = 0, dvy = 0;
    execErrorFromNormals(a * scale, b * scale, &dvx, &dvy);
    return ShotError{dvx, -dvy};  // the board frame's y runs the other way
}

ShotError nextError(const GameState& g) {
    DSFMT errors = Referee::errorStream(g.seed, g.pair, g.end, g.shot);
    double a = 0, b = 0;
    Norm<double>::rand(&a, &b, &errors);
    return errorFromNormals(a, b, g.noise);
}

StepOutcome step(GameState* g, const Referee::Shot& requested, const ShotError* error, Referee::ShotPath* path) {
    StepOutcome o;
    if (error == nullptr) {
        DSFMT errors = Referee::errorStream(g->seed, g->pair, g->end, g->shot);
        o.executed = Referee::executeShot(requested, g->noise, &errors);
    } else {
        // The referee's arithmetic: the offset added in double precision, then rounded.
        o.executed = requested;
        o.executed.vx = static_cast<float>(static_cast<double>(requested.vx) + error->dvx);
        o.executed.vy = static_cast<float>(static_cast<double>(requested.vy) + error->dvy);
    }
    const Referee::StoneOutcome out = Referee::playStone(g->pos, g->shot, o.executed, 1, path);
    o.guardRuleBroken = out.guardRuleBroken;
    o.after = g->pos = out.after;
    // Stones count from 0, so the end closes once stone 15 has been thrown.
    if (++g->shot < 16) return o;

    o.endClosed = true;
    // The side without the hammer threw first; the hammer is read before closeEnd can pass it on.
    o.endScore = Referee::scoreEnd(g->pos, 1 - g->score.hammer);
    Referee::closeEnd(&g->score, o.endScore);
    g->endScores.push_back(o.endScore);
    g->endCount = Referee::endsToPlay(g->end, g->regularEnds, g->score);
    g->end += 1;
    g->shot = 0;
    g->pos = Referee::Position{};
    g->over = g->end >= g->endCount;
    return o;
}

}  // namespace Pebbleton::Python
