/*
 * Plays a stone through simulation and then the guard rule, and carries score, hammer and game
 * length from end to end.
 */
#include "rules/game.h"

namespace Pebbleton::Referee {

StoneOutcome playStone(const Position& before, int shot, const Shot& v, int subSteps, ShotPath* path) {
    return applyGuardRule(before, simulateShot(before, shot, v, subSteps, path), shot);
}

void closeEnd(GameScore* g, int blackScore) {
    if (blackScore == 0) return;
    const int scorer = blackScore > 0 ? 0 : 1;
    g->points[scorer] += blackScore > 0 ? blackScore : -blackScore;
    if (scorer == g->hammer) g->hammer = 1 - g->hammer;
}

int endsToPlay(int finishedEnd, int regularEnds, const GameScore& g) {
    if (finishedEnd + 1 > regularEnds) return regularEnds + 1;  // the extra end is over
    const bool level = g.points[0] == g.points[1];
    // With 8 regular ends, finishedEnd 7 gives 9 when level and 8 otherwise; earlier ends give 8
    // whatever the score.
    return finishedEnd + 1 == regularEnds && level ? regularEnds + 1 : regularEnds;
}

}  // namespace Pebbleton::Referee
