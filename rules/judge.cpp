#include "rules/judge.h"

#include <cmath>
#include <limits>

#include "sheet/geometry.h"

namespace Pebbleton::Referee {
namespace {

double widen(float v) { return static_cast<double>(v); }

// Radius within which a stone's centre lies when the stone touches the house.
double houseContact() { return widen(Sheet::kHouseRadius) + widen(Sheet::kStoneRadius); }

// How far a stone lies in front of the tee line (towards the thrower), centre to line.
double inFrontOfTeeLine(float y) { return widen(y) - widen(Sheet::kTeeY); }

}  // namespace

bool inPlay(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    // Differences of single-precision values are exact in double precision, so each edge
    // is where the geometry puts it, with no rounding of the stone's offset.
    const double fromCentreLine = std::fabs(widen(x) - widen(Sheet::kCentreX));
    const double behindTee = widen(Sheet::kTeeY) - widen(y);
    const double behindThrowPoint = widen(y) - widen(Sheet::kThrowY);
    return fromCentreLine < widen(Sheet::kCentreX) - widen(Sheet::kStoneRadius) &&  // inside the side lines
           behindTee < houseContact() &&                       // not wholly behind the house
           behindThrowPoint < widen(Sheet::kStoneRadius);       // not back behind the throw point
}

double distanceFromTee(float x, float y) {
    return std::hypot(widen(x) - widen(Sheet::kCentreX), widen(y) - widen(Sheet::kTeeY));
}

bool touchesHouse(float x, float y) { return inPlay(x, y) && distanceFromTee(x, y) < houseContact(); }

bool isGuard(float x, float y) {
    return inPlay(x, y) && !touchesHouse(x, y) && inFrontOfTeeLine(y) > widen(Sheet::kStoneRadius);
}

StoneOutcome applyGuardRule(const Position& before, const Position& simulated, int shot) {
    StoneOutcome out{simulated, false};
    if (shot < 0 || shot > 3) return out;
    // The other side threw the stones of the other parity.
    for (int i = 0; i < shot; ++i) {
        if ((i & 1) == (shot & 1)) continue;
        const bool guardBefore = isGuard(before.xy[i][0], before.xy[i][1]);
        if (guardBefore && !inPlay(simulated, i)) {
            out.after = before;
            out.after.xy[shot][0] = out.after.xy[shot][1] = 0.0f;
            out.guardRuleBroken = true;
            return out;
        }
    }
    return out;
}

int scoreEnd(const Position& p, int firstColour) {
    // Side 0 threw first in the end (even stones), side 1 holds the hammer (odd stones).
    constexpr double kNone = std::numeric_limits<double>::infinity();
    double nearest[2] = {kNone, kNone};
    for (int i = 0; i < 16; ++i) {
        if (!touchesHouse(p.xy[i][0], p.xy[i][1])) continue;
        const double d = distanceFromTee(p.xy[i][0], p.xy[i][1]);
        if (d < nearest[i & 1]) nearest[i & 1] = d;
    }
    if (nearest[0] == nearest[1]) return 0;  // an empty house, or a tie for the nearest stone
    const int scorer = nearest[0] < nearest[1] ? 0 : 1;
    int points = 0;
    for (int i = scorer; i < 16; i += 2)
        if (touchesHouse(p.xy[i][0], p.xy[i][1]) && distanceFromTee(p.xy[i][0], p.xy[i][1]) < nearest[1 - scorer])
            ++points;
    const int forFirstThrower = scorer == 0 ? points : -points;
    return firstColour == 0 ? forFirstThrower : -forFirstThrower;
}

double maxShotSpeed() {
    const double across = widen(Sheet::kCentreX) - widen(Sheet::kStoneRadius);
    const double backOfPlay = widen(Sheet::kTeeY) - houseContact();
    const double longestPath = std::hypot(across, widen(Sheet::kThrowY) - backOfPlay);
    // A stone decelerating at a constant rate a from speed v slides v² / (2a).
    const double speedForLongestPath = std::sqrt(2.0 * widen(Sheet::kDecel) * longestPath);
    return 2.0 * speedForLongestPath;
}

bool isPossibleShot(const Shot& s) {
    if (!std::isfinite(s.vx) || !std::isfinite(s.vy)) return false;
    if (s.spin != 0 && s.spin != 1) return false;
    return std::hypot(widen(s.vx), widen(s.vy)) <= maxShotSpeed();
}

}  // namespace Pebbleton::Referee
