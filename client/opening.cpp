/*
 * Answers the first four stones of an end by fixed rules. SetArea sorts the thrown stones into
 * zones as the side to move sees them, and SetEndPlan turns end, last stone and score into an
 * aggression number from 11 to 14; both must be filled from the same GAMESTATE before OpenningBook
 * reads them. OpenningBook picks a rule function by the shot number, which picks a named shot,
 * which turns a target point into a velocity and sends it to the ReplySink. True means a reply has
 * gone out; false means nothing was sent and the caller must find the shot another way. On this
 * sheet y grows from the back line towards the hog line, so a smaller y lies deeper.
 */
#include "client/opening.h"

#include <cmath>

#include "physics/shot.h"
#include "sheet/best_shot.h"
#include "sheet/geometry.h"

using Pebbleton::AREASTATE;
using Pebbleton::ENDPLAN;
using Pebbleton::GAMESTATE;
using Pebbleton::kZoneBackCentre, Pebbleton::kZoneButton, Pebbleton::kZoneFrontCentre, Pebbleton::kZoneLastHouse;
using Pebbleton::kZoneGuardLeft, Pebbleton::kZoneGuardCentre, Pebbleton::kZoneGuardRight;
using Pebbleton::kZoneElsewhere, Pebbleton::kZoneCount;

namespace {

// The rules' distances, counted in stone radii: double literals, as the rules offset
// and compare with them (Sheet::kStoneRadius is the radius in single precision).
constexpr double kRadius = 0.145;
// Ties the literal to the sheet's own radius: changing one without the other stops the build.
static_assert(static_cast<float>(kRadius) == Pebbleton::Sheet::kStoneRadius);
constexpr double kHalfRadius = kRadius / 2;  // 0.0725: beside a stone, half covering it
constexpr double kTwoRadii = 2 * kRadius;    // 0.29: a stone's width
// 0.435; 3 * kRadius rounds one bit below it.
constexpr double kThreeRadii = 0.435;
static_assert(kThreeRadii - 3 * kRadius > 0 && kThreeRadii - 3 * kRadius < 1e-15);
constexpr double kThreeRadiiSquared = kThreeRadii * kThreeRadii;
// shot3's neighbour rule for two centre guards compares a squared offset with this, so the product
// must come out as exactly the decimal bound.
static_assert(kThreeRadiiSquared == 0.189225);
// 4.735: a stone's radius behind the tee (towards the back line).
constexpr double kBehindTee = Pebbleton::Sheet::kTeeYDouble - kRadius;
static_assert(kBehindTee == 4.735);
constexpr float kBehindTeeF = static_cast<float>(kBehindTee);
static_assert(kBehindTeeF == 4.735f);

// Offsets are added in double and the target rounded back to the records' single precision.
float offset(float v, double d) { return static_cast<float>(static_cast<double>(v) + d); }

// A target that is not a number (garbled position) would give no usable velocity.
bool finiteTarget(const _ShotPos& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Any spin other than 0 becomes 1. The target is checked before CreateShot sees it, and a bad one
// still gets a reply, the draw to the tee, so a rule that returns true has really answered.
void sendDraw(float x, float y, int spin, const ReplySink& out) {
    const _ShotPos pos{x, y, static_cast<unsigned char>(spin != 0)};
    if (!finiteTarget(pos)) return Shot_DrawToTee(out);
    _ShotVec vec{};
    CreateShot(pos, &vec);
    SendBestShot(out, vec);
}

void sendHit(float x, float y, int spin, float weight, const ReplySink& out) {
    const _ShotPos pos{x, y, static_cast<unsigned char>(spin != 0)};
    if (!finiteTarget(pos)) return Shot_DrawToTee(out);
    _ShotVec vec{};
    // A trial stone that stops short still leaves the plain draw in vec; it is sent as is.
    CreateHitShot(pos, weight, &vec);
    SendBestShot(out, vec);
}

constexpr double kCentre = Pebbleton::Sheet::kCentreXDouble;
constexpr double kTeeLine = Pebbleton::Sheet::kTeeYDouble;

// Columns of zones: 0 left, 1 centre, 2 right (guards included).
bool sameColumn(int a, int b) { return a % 3 == b % 3; }
// Zones 0 to 8 are row * 3 + column, as GetStoneState numbers them, so the centre column is 1, 4
// and 7 and the rest are sides. Guards and kZoneElsewhere match neither test.
bool houseSide(int z) { return z == 0 || z == 2 || z == 3 || z == 5 || z == 6 || z == 8; }
bool houseCentre(int z) { return z == 1 || z == 4 || z == 7; }

// e is the end index, h is 1 when the side to move throws the last stone, d is its lead (negative
// when behind). The result runs from 11, cautious, to 14, and the rules below compare it with
// fixed thresholds. In end 5 and two points behind, for instance, it is 14 without the last stone
// but 12 with it.
int aggressionFor(int64_t e, int h, int64_t d) {
    if (e <= 2) {
        if (h == 0) return (d >= -2 && d <= 0) ? 12 : 11;
        return d <= 0 ? 12 : 11;
    }
    if (e <= 4) return 11;
    if (e == 5) {
        if (h == 0) return d <= -2 ? 14 : d <= 1 ? 12 : 11;
        return d <= -3 ? 13 : d <= 1 ? 12 : 11;
    }
    if (e == 6) {
        if (d <= -3) return 14;
        if (d == -2) return 13;
        if (h == 0) return d <= 0 ? 12 : 11;
        return d == -1 ? 12 : 11;
    }
    // Reached for end index 7 and every later one, extra ends included.
    if (h == 0) {
        if (d == -2 || d == 0) return 14;
        if (d == -1) return 13;
        return 11;
    }
    return d <= -2 ? 14 : d == -1 ? 13 : 11;
}

// Guard or button: a centre guard when the plan is aggressive, else a draw to the button.
void guardOrButton(int p, const ReplySink& out) {
    if (p > 11)
        Shot_SetCenterGuard(out);
    else
        Shot_DrawToButton(out);
}

bool shot0(int p, const ReplySink& out) {
    guardOrButton(p, out);
    return true;
}

// The only stone lying is the opponent's, number 0. Every branch sends a shot, so this rule never
// hands the position on.
bool shot1(int p, const AREASTATE& a, const GAMESTATE& g, const ReplySink& out) {
    const float x0 = g.stone[0][0], y0 = g.stone[0][1];
    const int z0 = a.zone[0];
    if (houseCentre(z0)) {
        if (p > 12)
            Shot_SetSideGuard(out);
        else
            Shot_HitRollToSide(x0, y0, out);
    } else if (houseSide(z0)) {
        // Freezing needs a stone deeper than 4.735, over a radius behind the tee. The aim is
        // shifted 0.0725 towards the centre line: a stone at x 1.50 gives 1.5725.
        if (static_cast<double>(y0) < kBehindTee && p > 11)
            SetFreeze(x0 < kCentre ? offset(x0, kHalfRadius) : offset(x0, -kHalfRadius), y0, out);
        else
            Shot_FrontTake(x0, y0, out);
    } else if (z0 == kZoneGuardLeft || z0 == kZoneGuardRight) {
        Shot_HideUnderStone(x0, y0, out);
    } else if (z0 == kZoneGuardCentre) {
        if (p <= 12)
            Shot_HideUnderStone(x0, y0, out);
        else
            Shot_SetSideGuard(out);
    } else {
        if (p > 11)
            Shot_SetSideGuard(out);
        else
            Shot_DrawToWing(out);
    }
    return true;
}

// Stone 0 is the mover's and stone 1 the opponent's. Cases are tried in order: a stone in
// kZoneElsewhere first, then by the zone of the mover's stone, so the later blocks may assume that
// both stones lie in the house or guard zones. The comma returns send the shot and then report
// true.
bool shot2(int p, const AREASTATE& a, const GAMESTATE& g, const ReplySink& out) {
    const float x0 = g.stone[0][0], y0 = g.stone[0][1];
    const float x1 = g.stone[1][0], y1 = g.stone[1][1];
    const int z0 = a.zone[0], z1 = a.zone[1];
    const float delta = x0 - x1;
    const double dd = delta;

    if (a.ownCount[kZoneElsewhere] == 1) {
        if (a.oppCount[kZoneElsewhere] == 1) return guardOrButton(p, out), true;
        if (houseCentre(z1)) return Shot_FrontTake(x1, y1, out), true;
        if (houseSide(z1)) return Shot_HitRollToCenter(x1, y1, out), true;
        if (z1 == kZoneGuardLeft || z1 == kZoneGuardRight) return guardOrButton(p, out), true;
        if (z1 == kZoneGuardCentre) return Shot_HideUnderStone(x0, y0, out), true;
        return false;
    }
    if (a.oppCount[kZoneElsewhere] == 1) {
        if (z0 >= 0 && z0 <= kZoneLastHouse) return Shot_SplitHouse(x0, y0, out), true;
        if (z0 == kZoneGuardLeft || z0 == kZoneGuardRight) return guardOrButton(p, out), true;
        if (z0 == kZoneGuardCentre) return Shot_HideUnderStone(x0, y0, out), true;
        return false;
    }
    if (z0 >= 0 && z0 <= kZoneLastHouse) {
        if (houseSide(z1)) return Shot_FrontTake(x1, y1, out), true;
        if (z1 == kZoneGuardLeft || z1 == kZoneGuardRight) {
            if (p > 12)
                Shot_SetCenterGuard(x0, y0, out);
            else
                Shot_SplitHouse(x0, y0, z1 == kZoneGuardLeft ? 1 : 0, out);
            return true;
        }
        if (z1 == kZoneGuardCentre) return Shot_SplitHouse(x0, y0, out), true;
        return false;
    }
    if (z0 == kZoneGuardLeft || z0 == kZoneGuardRight) {
        // The spin follows the side of the mover's own guard, not that of the stone being hit, and
        // the weight is 11 instead of the usual 16.
        if (z1 >= 0 && z1 <= kZoneLastHouse) return Shot_FrontTake(x1, y1, x0 < kCentre ? 1 : 0, 11, out), true;
        if (z1 == kZoneGuardCentre) {
            if (p > 13)
                Shot_SetCenterGuardHigh(out);
            else
                Shot_HideUnderStone(x1, y1, out);
            return true;
        }
        return guardOrButton(p, out), true;
    }
    if (z0 == kZoneGuardCentre) {
        if (houseSide(z1)) {
            if (p > 12)
                Shot_HideUnderStone(x0, y0, out);
            else
                Shot_HitRollToCenter(x1, y1, out);
            return true;
        }
        if (z1 == kZoneBackCentre) return Shot_HideUnderStone(x0, y0, out), true;
        if (z1 == kZoneButton || z1 == kZoneFrontCentre) {
            // Bands of the sideways offset between guard and stone: wide apart take it out
            // straight, half a stone off roll in behind the guard, in line hide behind it.
            const double outer = z1 == kZoneButton ? kThreeRadii : kTwoRadii;
            // Example with the guard at x 2.375 and the stone at 2.725, so dd is -0.35. In
            // kZoneButton the bands are 0.435 and 0.29, and the hit is aimed at 2.7975 with weight
            // 11. In kZoneFrontCentre they are 0.29 and 0.145, and the stone is hit straight with
            // weight 16.
            const double inner = z1 == kZoneButton ? kTwoRadii : kRadius;
            if (dd < -outer) return Shot_FrontTake(x1, y1, 1, 16, out), true;
            if (dd < -inner) return Shot_FrontTake(offset(x1, kHalfRadius), y1, 1, 11, out), true;
            if (dd < inner) {
                // In line with the guard, only a stone behind the tee line is answered by hiding;
                // one level with it or in front is left to the caller with nothing sent.
                if (static_cast<double>(y1) < kTeeLine) return Shot_HideUnderStone(x0, y0, out), true;
                return false;
            }
            if (dd < outer) return Shot_FrontTake(offset(x1, -kHalfRadius), y1, 0, 11, out), true;
            return Shot_FrontTake(x1, y1, 0, 16, out), true;
        }
        if (z1 == kZoneGuardLeft || z1 == kZoneGuardRight) {
            if (p > 13)
                Shot_SetCenterGuardHigh(out);
            else
                Shot_HideUnderStone(x0, y0, out);
            return true;
        }
        if (z1 == kZoneGuardCentre) {
            const float d2 = delta * delta;
            // More than 0.435 apart sideways, the usual hide towards the centre line will do.
            // Closer than that, the side is chosen away from the other guard: with the mover's
            // guard to the left (dd < 0), spin 0 aims 0.0725 to its left.
            if (static_cast<double>(d2) > kThreeRadiiSquared)
                Shot_HideUnderStone(x0, y0, out);
            else
                Shot_HideUnderStone(x0, y0, dd < 0 ? 0 : 1, out);
            return true;
        }
        return false;
    }
    return false;
}

// A centre-guard stone left as the only one thrown into a zone other than kZoneElsewhere, at shot 3.
void shot3LoneCentreGuard(int p, float xk, float yk, const ReplySink& out) {
    if (p <= 11)
        Shot_DrawToWing(out);
    else if (p == 12)
        Shot_HideUnderStone(xk, yk, out);
    else
        Shot_SetSideGuard(out);
}

// Stone 1 is the mover's, stones 0 and 2 the opponent's. The branches go by how many of the three
// ended in kZoneElsewhere.
bool shot3(int p, const AREASTATE& a, const GAMESTATE& g, const ReplySink& out) {
    const int n12 = a.ownCount[kZoneElsewhere] + a.oppCount[kZoneElsewhere];
    const int z0 = a.zone[0], z1 = a.zone[1], z2 = a.zone[2];
    if (n12 == 3) {
        if (p > 11)
            Shot_SetSideGuard(out);
        else
            Shot_DrawToWing(out);
        return true;
    }
    if (n12 == 2) {
        // Just one stone is outside kZoneElsewhere here, and k finds it. k == 1 means it is the
        // mover's own, which is built on and not hit.
        const int k = z0 != kZoneElsewhere ? 0 : z1 != kZoneElsewhere ? 1 : 2;
        const float xk = g.stone[k][0], yk = g.stone[k][1];
        const int zk = a.zone[k];
        if (zk == kZoneGuardCentre) return shot3LoneCentreGuard(p, xk, yk, out), true;
        if (zk == kZoneGuardLeft || zk == kZoneGuardRight) return Shot_HideUnderStone(xk, yk, out), true;
        if (k == 1) {
            if (zk >= 0 && zk <= kZoneLastHouse) return Shot_SplitHouse(xk, yk, out), true;
            return false;
        }
        if (houseSide(zk)) return Shot_FrontTake(xk, yk, out), true;
        if (houseCentre(zk)) return Shot_HitRollToSide(xk, yk, out), true;
        return false;
    }
    if (n12 == 1) {
        if (!houseSide(z1)) return false;
        const int k = z0 == kZoneBackCentre ? 0 : 2;
        const int zk = a.zone[k];
        if (zk <= kZoneLastHouse) {
            if (sameColumn(zk, z1)) return false;
            return Shot_FrontTake(g.stone[k][0], g.stone[k][1], out), true;
        }
        return Shot_GuardBeside(g.stone[1][0], out), true;
    }
    // All three stones are in the house or guard zones. The rule answers only when the mover's
    // stone has its column to itself: with zones 4, 0, 8 for stones 0, 1, 2 it plays, with 3, 0, 8
    // it does not, as 3 and 0 share the left column.
    if (z1 == kZoneGuardCentre || z1 < 0 || z1 > kZoneGuardRight) return false;
    if (sameColumn(z0, z1) || sameColumn(z2, z1)) return false;
    if (p > 12)
        Shot_WideGuard(out);
    else
        Shot_HideUnderStone(g.stone[1][0], g.stone[1][1], out);
    return true;
}

// True when a stone already thrown lies wholly short of the hog line, between it and the
// throw point (a stone out of play is at (0, 0), far beyond it).
bool stoneOnTheDelivery(const GAMESTATE& g) {
    // The extra radius means the whole stone must be past the line; one still touching it does not
    // count.
    const double shortOfHog = static_cast<double>(Pebbleton::Sheet::kHogY) + kRadius;
    // Slots from the shot number on hold no thrown stone and are not read. The clamp to 0..16
    // keeps a bad shot number from running off the array.
    const int s = g.shot < 0 ? 0 : g.shot > 16 ? 16 : g.shot;
    for (int i = 0; i < s; ++i)
        if (static_cast<double>(g.stone[i][1]) > shortOfHog) return true;
    return false;
}

}  // namespace

int GetStoneState(float x, float y) {
    const double dx = kCentre - static_cast<double>(x);
    const double dy = kTeeLine - static_cast<double>(y);
    const float r = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    const double xd = x, yd = y;
    // NaN coordinates fail every comparison below and land in kZoneElsewhere.
    const int column = xd < 1.765 ? 0 : xd < 2.985 ? 1 : 2;
    if (static_cast<double>(r) < 1.975) {
        const int row = yd < 4.27 ? 0 : yd < 5.49 ? 1 : 2;
        return row * 3 + column;
    }
    // Outside the house, anything in front of the tee line and between these side limits counts as
    // a guard, with no upper limit on y. A stone out of play at (0, 0) fails the first test.
    if (yd > kTeeLine && xd > 0.545 && xd < 4.205) return kZoneGuardLeft + column;
    return kZoneElsewhere;
}

// Clears the record first, so it can be reused between positions. Slots not yet thrown read
// kZoneElsewhere in zone but are left out of the counts, which is why the rules ask the counts how
// many stones went there.
void SetArea(AREASTATE* area, const GAMESTATE* gs) {
    for (int z = 0; z < kZoneCount; ++z) area->ownCount[z] = area->oppCount[z] = 0;
    for (int i = 0; i < 16; ++i) area->zone[i] = kZoneElsewhere;
    const int s = gs->shot < 0 ? 0 : gs->shot > 16 ? 16 : gs->shot;
    for (int i = 0; i < s; ++i) {
        const int z = GetStoneState(gs->stone[i][0], gs->stone[i][1]);
        area->zone[i] = z;
        // Stones alternate, so those with the parity of the coming shot belong to the side to
        // move: at shot 3 that is stone 1, while 0 and 2 are the opponent's.
        if (i % 2 == s % 2)
            area->ownCount[z] += 1;
        else
            area->oppCount[z] += 1;
    }
}

// Positive end scores are black's and negative ones white's. With end 5, scores 2, -1, 0, 1, 0 and
// white to move, black has 3 and white 1, so the lead is -2. Sums are 64-bit, so extreme values in
// a garbled record cannot overflow them.
void SetEndPlan(ENDPLAN* plan, const GAMESTATE* gs) {
    // Only the ends this record keeps can be summed; a later end index adds nothing more.
    const int e = gs->end;
    const int kept = e < 0 ? 0 : e > 10 ? 10 : e;
    int64_t black = 0, white = 0;
    for (int i = 0; i < kept; ++i) {
        const int v = gs->endScore[i];
        if (v > 0) black += v;
        if (v < 0) white -= int64_t{v};
    }
    const int64_t lead = gs->moverColor ? white - black : black - white;
    // An odd shot number means the side to move also throws shot 15, the last of the end.
    const int h = (gs->shot % 2 != 0) ? 1 : 0;
    // The unclamped end goes in: only the summing is limited to the ten kept scores.
    plan->aggression = aggressionFor(e, h, lead);
}

bool OpenningBook(const ENDPLAN* plan, const AREASTATE* area, const GAMESTATE* gs,
                  const ReplySink& out) {
    // The named shots assume a clear path. A stone short of the hog line lies on the
    // delivery, where every shot meets it at speed (one parked at the throw point is
    // carried wherever the shot was aimed): the search plays such a position.
    if (stoneOnTheDelivery(*gs)) return false;
    const int p = plan->aggression;
    switch (gs->shot) {
        case 0: return shot0(p, out);
        case 1: return shot1(p, *area, *gs, out);
        case 2: return shot2(p, *area, *gs, out);
        case 3: return shot3(p, *area, *gs, out);
        default: return false;
    }
}

namespace {
// Sends without checking for finite values. Shot_DrawToTee has to use this and not SendBestShot,
// which falls back to Shot_DrawToTee itself and could then recurse without end.
void sendFormatted(const ReplySink& out, const _ShotVec& vec) {
    sendCommand(out, Pebbleton::formatBestShot(vec.x, vec.y, vec.spin).c_str());
}
}  // namespace

void SendBestShot(const ReplySink& out, const _ShotVec& vec) {
    if (!std::isfinite(vec.x) || !std::isfinite(vec.y)) return Shot_DrawToTee(out);
    sendFormatted(out, vec);
}

void Shot_DrawToTee(const ReplySink& out) {
    _ShotVec vec{};
    CreateShot(_ShotPos{Pebbleton::Sheet::kCentreX, Pebbleton::Sheet::kTeeY, 0}, &vec);
    sendFormatted(out, vec);
}

void Shot_DrawToButton(const ReplySink& out) { sendDraw(Pebbleton::Sheet::kCentreX, 5.025f, 0, out); }
void Shot_DrawToWing(const ReplySink& out) { sendDraw(1.155f, 5.025f, 0, out); }
void Shot_SetCenterGuard(const ReplySink& out) { sendDraw(Pebbleton::Sheet::kCentreX, 9.455f, 0, out); }
void Shot_SetCenterGuard(float x, float, const ReplySink& out) { sendDraw(x, 9.455f, 0, out); }
void Shot_SetCenterGuardHigh(const ReplySink& out) { sendDraw(Pebbleton::Sheet::kCentreX, 10.37f, 0, out); }
void Shot_SetSideGuard(const ReplySink& out) { sendDraw(1.155f, 9.455f, 0, out); }

// Aims half a radius to the centre-line side of the stone and a radius behind the tee, whatever
// the stone's own y: x 2.0 gives (2.0725, 4.735). A stone exactly on the centre line counts as
// left.
void Shot_HideUnderStone(float x, float, const ReplySink& out) {
    const bool left = x <= kCentre;
    sendDraw(left ? offset(x, kHalfRadius) : offset(x, -kHalfRadius), kBehindTeeF, left ? 1 : 0, out);
}

// Here the caller's spin picks the side, right for any value but 0, wherever the stone lies.
void Shot_HideUnderStone(float x, float, int spin, const ReplySink& out) {
    sendDraw(spin != 0 ? offset(x, kHalfRadius) : offset(x, -kHalfRadius), kBehindTeeF, spin, out);
}

// Aims one radius in front of the given y, so a stone at 4.50 gives 4.645; the caller has already
// shifted x.
void SetFreeze(float x, float y, const ReplySink& out) {
    sendDraw(x, offset(y, kRadius), x <= kCentre ? 1 : 0, out);
}

// Aims level with the stone but at the column edge across the centre line: x 2.0 gives 2.985.
void Shot_SplitHouse(float x, float y, const ReplySink& out) {
    const bool left = x < kCentre;
    sendDraw(left ? 2.985f : 1.765f, y, left ? 1 : 0, out);
}

void Shot_SplitHouse(float x, float y, int spin, const ReplySink& out) {
    sendDraw(x < kCentre ? 1.765f : 2.985f, y, spin, out);
}

void Shot_FrontTake(float x, float y, const ReplySink& out) {
    sendHit(x, y, x > kCentre ? 1 : 0, 16.0f, out);
}

void Shot_FrontTake(float x, float y, int spin, float weight, const ReplySink& out) {
    sendHit(x, y, spin, weight, out);
}

// Aims half a radius outside the stone's centre, so that contact pushes the thrown stone outwards:
// x 3.0 becomes 3.0725. Shot_HitRollToCenter shifts the other way, to 2.9275.
void Shot_HitRollToSide(float x, float y, const ReplySink& out) {
    const bool right = x > kCentre;
    sendHit(right ? offset(x, kHalfRadius) : offset(x, -kHalfRadius), y, right ? 1 : 0, 16.0f, out);
}

void Shot_HitRollToCenter(float x, float y, const ReplySink& out) {
    const bool right = x > kCentre;
    sendHit(right ? offset(x, -kHalfRadius) : offset(x, kHalfRadius), y, right ? 1 : 0, 16.0f, out);
}

// 3.595 mirrors the side guard's 1.155 about 2.375, the middle of the column edges.
void Shot_WideGuard(const ReplySink& out) { sendDraw(3.595f, 9.455f, 1, out); }

// One stone's width towards the centre line from x: 1.0 gives 1.29.
void Shot_GuardBeside(float x, const ReplySink& out) {
    if (x < kCentre)
        sendDraw(offset(x, kTwoRadii), 9.455f, 0, out);
    else
        sendDraw(offset(x, -kTwoRadii), 9.455f, 1, out);
}
