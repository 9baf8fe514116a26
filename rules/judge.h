// The referee's own judgement of a position, from the sheet's geometry alone: which
// stones are in play, which touch the house, which are guards, the free-guard-zone rule
// and the score of an end; and which deliveries are possible at all. Written for
// clarity, not speed: it runs a few times a shot.
//
// Positions are in the sheet frame (metres): x across the sheet, y along it, stones
// thrown from the throw point towards decreasing y. Distances are computed in double
// precision from the single-precision coordinates and constants, so a stone's distance
// from the tee is exact up to one rounding.
#pragma once

namespace Pebbleton::Referee {

// The sixteen stones of an end in the sheet frame; stone i is the i-th thrown. A stone
// not yet thrown or out of play sits at (0, 0), exactly as the protocol sends it.
struct Position {
    float xy[16][2];
};

// A delivery in the sheet frame (vy < 0 towards the house), spin 0 or 1.
struct Shot {
    float vx;
    float vy;
    int spin;
};

inline bool sameStone(const Position& a, const Position& b, int i) {
    return a.xy[i][0] == b.xy[i][0] && a.xy[i][1] == b.xy[i][1];
}

// In play: both coordinates finite and the centre strictly inside the play area: less
// than the centre line's distance to the side lines minus a stone radius from the centre
// line (the stone does not touch a side line), less than the house radius plus a stone
// radius behind the tee (not wholly behind the house), and less than a stone radius
// behind the throw point. A non-finite position is out of play.
bool inPlay(float x, float y);
inline bool inPlay(const Position& p, int i) { return inPlay(p.xy[i][0], p.xy[i][1]); }

// Distance of a stone's centre from the tee.
double distanceFromTee(float x, float y);

// Touches the house: in play and the centre nearer the tee than the house radius plus a
// stone radius. Only such stones score.
bool touchesHouse(float x, float y);

// A guard: in play, not touching the house, and wholly in front of the tee line (the
// centre more than a stone radius nearer the thrower than the tee). The zone runs up to
// the throw point: this sheet keeps stones short of the hog line in play.
bool isGuard(float x, float y);

struct StoneOutcome {
    Position after;
    bool guardRuleBroken;  // the free guard zone voided the shot
};

// The free guard zone: stones 0-3 of an end may not remove from play a guard of the
// other side (a stone thrown before by the side not throwing now, a guard in the position
// before the shot). If one does, the position before the shot is restored and the thrown
// stone is taken out.
StoneOutcome applyGuardRule(const Position& before, const Position& simulated, int shot);

// Score of a finished end for black (positive) or white (negative), given which colour
// threw first in the end (it owns the even-numbered stones). The side with the stone
// nearest the tee among those touching the house scores one point for each of its stones
// touching the house nearer than the other side's nearest; a tie for the nearest stone,
// or an empty house, scores nothing.
int scoreEnd(const Position& p, int firstColour);

// The fastest delivery any shot on this sheet needs, with a margin: twice the speed at
// which a stone slides the longest straight path inside the play area (the throw point to
// a back corner, 38.44 m) before the constant deceleration stops it, so four times that
// path. About 60.8 m/s; the strongest take-out in use is about 34 m/s.
double maxShotSpeed();

// A delivery the referee plays: finite velocity no faster than maxShotSpeed(), spin 0 or
// 1. Anything else is a malformed reply.
bool isPossibleShot(const Shot& s);

}  // namespace Pebbleton::Referee
