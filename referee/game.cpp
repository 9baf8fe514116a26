/*
 * Carries a game forward on plain positions: a throw is simulated, then put through the guard
 * rule, and a finished end's score moves the points and hammer that decide whether an extra end
 * follows.
 */
#include "referee/game.h"

#include <cmath>

#include "board/think_board.h"
#include "sheet/records.h"
#include "referee/rules.h"

namespace Pebbleton::Referee {

bool inPlay(const Position& p, int i) { return Sheet::inPlay(p.xy[i][0], p.xy[i][1]); }

StoneOutcome applyGuardRule(const Position& before, const Position& simulated, int shot) {
    StoneOutcome out{simulated, false};
    if (shot < 0 || shot > 3) return out;
    // Visits only the other side's earlier stones: shot 3 checks 0 and 2, shot 2 checks 1, shot 0
    // none.
    for (int i = 1 - (shot & 1); i < shot; i += 2) {
        if (inPlay(before, i) && isGuard(before.xy[i][0], before.xy[i][1]) && !inPlay(simulated, i)) {
            out.after = before;
            out.after.xy[shot][0] = out.after.xy[shot][1] = 0.0f;
            out.guardRuleBroken = true;
            return out;
        }
    }
    return out;
}

StoneOutcome playStone(const Position& before, int shot, const Shot& v, int subSteps, ShotPath* path) {
    return applyGuardRule(before, simulateShot(before, shot, v, subSteps, path), shot);
}

int scoreEnd(const Position& p, int firstColour) {
    // The search board scores the end; its colour 0 is the side that threw first and
    // owns the even-numbered stones.
    Sorvek::ThinkBoard b;
    for (int i = 0; i < 16; ++i)
        if (inPlay(p, i)) b.pushStone(i & 1, boardX(p.xy[i][0]), boardY(p.xy[i][1]));
    const int s = b.countEndScore();
    // The board's score is from the first thrower's side, so 2 becomes -2 when white threw first.
    return firstColour == 0 ? s : -s;
}

void closeEnd(GameScore* g, int blackScore) {
    // Without this return, a zero would make white the scorer and could cost it the hammer.
    if (blackScore == 0) return;
    const int scorer = blackScore > 0 ? 0 : 1;
    g->points[scorer] += blackScore > 0 ? blackScore : -blackScore;
    if (scorer == g->hammer) g->hammer = 1 - g->hammer;
}

int endsToPlay(int finishedEnd, int regularEnds, const GameScore& g) {
    // With 8 regular ends, a level score after index 7 gives 9; index 8 gives 9 again, ending the
    // caller's loop.
    if (finishedEnd + 1 > regularEnds) return regularEnds + 1;  // the extra end is over
    const bool level = g.points[0] == g.points[1];
    return finishedEnd + 1 == regularEnds && level ? regularEnds + 1 : regularEnds;
}

}  // namespace Pebbleton::Referee
