#include "python/game.h"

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

StepOutcome step(GameState* g, const Referee::Shot& requested, Referee::ShotPath* path) {
    StepOutcome o;
    DSFMT errors = Referee::errorStream(g->seed, g->pair, g->end, g->shot);
    o.executed = Referee::executeShot(requested, g->noise, &errors);
    const Referee::StoneOutcome out = Referee::playStone(g->pos, g->shot, o.executed, 1, path);
    o.guardRuleBroken = out.guardRuleBroken;
    o.after = g->pos = out.after;
    if (++g->shot < 16) return o;

    o.endClosed = true;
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
