// Targeted shots ("killer moves"): draws to fixed points of the house and hits, freezes
// and guards aimed at the opponent's nearest stones, named by a small code; the
// generators that turn a code into a shot on a board; and the lists of codes worth
// trying at a tree node and at the root of the search. The opponent is the colour that
// does not throw next, colour turn mod 2 of the board. The generators read the
// trajectory tables, which must be built first.
#pragma once
#include <cmath>
#include <cstdint>

#include "fastsim/convert.h"
#include "fastsim/types.h"

namespace Pebbleton {

// Bits 0-7: shot kind; bit 16: decisive (root list only).
using KillerMove = int32_t;
inline constexpr KillerMove kKillerDecisive = 0x10000;
inline constexpr KillerMove kKillerCodeMask = 0xff;

// The codes. 0 throws the stone away (the corner of the shot grid); 1 to 11 are draws to
// fixed points (kKillerDraws), the spin-1 twin of a draw one above its spin-0 code where it
// has one; 12 to 27 are shots at the opponent's two nearest stones,
// kKillerTargeted + 8 * stone + 2 * kind + spin.
inline constexpr KillerMove kKillerThrowAway = 0;
inline constexpr KillerMove kKillerTee = 1;          // 1, 2 (spin 1)
inline constexpr KillerMove kKillerShortOfTee = 3;   // 3, 4
inline constexpr KillerMove kKillerRightSide = 5;    // 5, 6: side of the house at +x
inline constexpr KillerMove kKillerLeftSide = 7;     // 7, 8: side of the house at -x
inline constexpr KillerMove kKillerCentreGuard = 9;
inline constexpr KillerMove kKillerRightGuard = 10;  // corner guard at +x, spin 0
inline constexpr KillerMove kKillerLeftGuard = 11;   // corner guard at -x, spin 1
inline constexpr KillerMove kKillerLastDraw = 11;
inline constexpr KillerMove kKillerTargeted = 12;
inline constexpr KillerMove kKillerLastTargeted = 27;
// Against a stone wholly short of the hog line (listed only where one lies, and only when
// the search asks for them): a stone parked just in front of the throw point, and the
// clearing throw of genClearShot.
inline constexpr KillerMove kKillerPark = 28;
inline constexpr KillerMove kKillerClear = 29;
inline constexpr double kParkSpeed = 0.3;  // m/s: rests about 4 mm in front of the throw point
enum KillerHit { kStrongHit = 0, kMiddleHit = 1, kWeakHit = 2, kFreezeHit = 3 };
// Code of a shot of kind at the opponent's stone (0 nearest, 1 next) with spin.
constexpr KillerMove killerAt(int stone, KillerHit kind, int spin) {
    return kKillerTargeted + 8 * stone + 2 * kind + spin;
}

inline constexpr double kHitAimOffset = 0.01;              // aim this much in front of the target
inline constexpr double kStrongHitSpeed = 33.0;
inline constexpr double kMiddleHitExtra = 5.0;             // m of range beyond the target
inline constexpr double kWeakHitExtra = 0.8;
inline constexpr double kFreezeOffset = 0.2799999916553497;  // rest just in front (touching at 0.29)
inline constexpr double kKillerRegion = 0.296875;          // level 10 around a targeted root shot
inline constexpr double kTeeDrawRegion = 0.59375;          // level 11 around a root draw to the tee

namespace detail {
template <class P>
fPosXY<double> hitAim(P const& target) {
    return {target.x, target.y - kHitAimOffset};
}
template <class P, class M>
void chooseSpin(P const& target, M* out, int keep) {
    if (!keep) out->spin = target.x > 0 ? 0 : 1;
}
template <class M>
void setRegion(M* out, double w) {
    out->wx = w;
    out->wy = w;
}
}  // namespace detail

// Middle-weight hit: through the stone with 5 m of range to spare. keep = 0 picks the
// spin (0 for a target at x > 0, else 1); keep != 0 uses the spin already in *out.
template <class P, class M>
void genMiddleHit(P const& target, M* out, int keep) {
    detail::chooseSpin(target, out, keep);
    FastSimulator::rotateToPassPointGoF(detail::hitAim(target), kMiddleHitExtra, out);
}

// Region versions for the root; each also sets the region size wx = wy = 0.296875.
template <class P, class M>
void genRStrongHit(P const& target, M* out, int keep) {
    detail::chooseSpin(target, out, keep);
    FastSimulator::rotateToPassPointF(detail::hitAim(target), kStrongHitSpeed, out);
    detail::setRegion(out, kKillerRegion);
}
template <class P, class M>
void genRMiddleHit(P const& target, M* out, int keep) {
    detail::chooseSpin(target, out, keep);
    FastSimulator::rotateToPassPointGoF(detail::hitAim(target), kMiddleHitExtra, out);
    detail::setRegion(out, kKillerRegion);
}
template <class P, class M>
void genRWeakHit(P const& target, M* out, int keep) {
    detail::chooseSpin(target, out, keep);
    FastSimulator::rotateToPassPointGoF(detail::hitAim(target), kWeakHitExtra, out);
    detail::setRegion(out, kKillerRegion);
}
// A draw that rests just in front of the target stone.
template <class P, class M>
void genRFreeze(P const& target, M* out, int keep) {
    detail::chooseSpin(target, out, keep);
    FastSimulator::FXYtoFMV(fPosXY<double>{target.x, target.y - kFreezeOffset}, out);
    detail::setRegion(out, kKillerRegion);
}

namespace detail {
struct KillerDraw {
    double x, y;
    int32_t spin;
};
// Draw targets of codes kKillerTee .. kKillerLastDraw (index = code - kKillerTee).
inline constexpr KillerDraw kKillerDraws[11] = {
    {0, 0, 0},    {0, 0, 1},                                           // tee
    {0, -0.9, 0}, {0, -0.9, 1},                                        // short of the tee
    {1.5400000512599945, 0, 0}, {1.5400000512599945, 0, 1},            // side of the house
    {-1.5400000512599945, 0, 0}, {-1.5400000512599945, 0, 1},
    {0, -3.7, 0},                                                      // centre guard
    {1.2, -3.0, 0}, {-1.2, -3.0, 1},                                   // corner guards
};
}  // namespace detail

template <class B, class M>
bool genClearShot(B const& board, M* out);

// The exact shot of a killer code (for playouts). Codes without an exact shot leave *out
// as the caller set it; code 0 writes only the velocity.
template <class B, class K, class M>
void genKiller(B const& board, K const& killer, M* out) {
    const int code = killer & kKillerCodeMask;
    const int opp = board.turn & 1;
    if (code == kKillerThrowAway) {
        out->vx = -3.1;
        out->vy = 27.4;
    } else if (code <= kKillerLastDraw) {
        const auto& d = detail::kKillerDraws[code - kKillerTee];
        out->spin = d.spin;
        FastSimulator::FXYtoFMV(fPosXY<double>{d.x, d.y}, out);
    } else if (code == killerAt(0, kMiddleHit, 0) || code == killerAt(0, kMiddleHit, 1) ||
               code == killerAt(1, kMiddleHit, 0) || code == killerAt(1, kMiddleHit, 1)) {
        out->spin = code & 1;
        genMiddleHit(board.stone[opp][code >= killerAt(1, kMiddleHit, 0) ? 1 : 0], out, 1);
    } else if (code == kKillerPark) {
        out->spin = 0;
        out->vx = 0;
        out->vy = kParkSpeed;
    } else if (code == kKillerClear) {
        genClearShot(board, out);
    }
}

// The root region of a killer code: a shot with the size of the region to search.
// Codes without a region leave *out as the caller set it.
template <class B, class K, class M>
void genRKiller(B const& board, K const& killer, M* out) {
    const int code = killer & kKillerCodeMask;
    const int opp = board.turn & 1;
    if (code == kKillerThrowAway) {
        out->vx = -3.1;
        out->vy = 27.4;
    } else if (code == kKillerTee || code == kKillerTee + 1) {
        out->spin = code - kKillerTee;
        FastSimulator::FXYtoFMV(fPosXY<double>{0, 0}, out);
        detail::setRegion(out, kTeeDrawRegion);
    } else if (code >= kKillerTargeted && code <= kKillerLastTargeted) {
        const int i = code - kKillerTargeted;  // 8 * stone + 2 * kind + spin
        const auto& target = board.stone[opp][i >> 3];
        out->spin = i & 1;
        switch ((i >> 1) & 3) {
            case kStrongHit: genRStrongHit(target, out, 1); break;
            case kMiddleHit: genRMiddleHit(target, out, 1); break;
            case kWeakHit: genRWeakHit(target, out, 1); break;
            default: genRFreeze(target, out, 1); break;
        }
    }
}

// Root regions against a stone lying wholly short of the hog line (kShortOfHogY), where
// every delivery meets it at speed: for the board stone nearest the throw point, throws
// of kStrongHitSpeed through its centre, which send it on out of play, and, when it lies
// more than two stone widths from the throw point, through a point kThinHitOffset to
// either side of its centre, thin hits that knock it out sideways. A stone nearer than
// that is met by any delivery within its first metre: the throws through it go straight
// down the sheet. Each with both spins, region kKillerRegion. Returns their number
// (<= kMaxDeliveryShots); 0 when no stone lies short of the hog line.
inline constexpr double kThinHitOffset = 0.2;
inline constexpr int kMaxDeliveryShots = 6;

// The board stone nearest the throw point among those wholly short of the hog line, into
// *x, *y; false (nothing written) when there is none.
template <class B>
bool nearestShortStone(B const& board, double* x, double* y) {
    bool found = false;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < board.onSheet[c]; ++k)
            if (board.stone[c][k].y < kShortOfHogY && (!found || board.stone[c][k].y < *y)) {
                *x = board.stone[c][k].x, *y = board.stone[c][k].y;
                found = true;
            }
    return found;
}

template <class B, class M>
int genDeliveryShots(B const& board, M* out) {
    double x = 0, y = 0;
    if (!nearestShortStone(board, &x, &y)) return 0;
    const double dx = x, dy = y + kThrowDistance, d = std::hypot(dx, dy);
    constexpr double kTwoWidths = 4 * kStoneRadius;
    int n = 0;
    for (int spin = 0; spin < 2; ++spin) {
        auto through = [&](double ax, double ay) {
            M& m = out[n++];
            m.spin = spin;
            if (d > kTwoWidths) {
                FastSimulator::rotateToPassPointF(fPosXY<double>{ax, ay}, kStrongHitSpeed, &m);
            } else {
                m.vx = 0;
                m.vy = kStrongHitSpeed;
            }
            detail::setRegion(&m, kKillerRegion);
        };
        through(x, y);
        if (d > kTwoWidths)
            for (int side = -1; side <= 1; side += 2)
                through(x + side * kThinHitOffset * dy / d, y - side * kThinHitOffset * dx / d);
    }
    return n;
}

// A clearing throw against the stone nearest the throw point among those wholly short of
// the hog line, at kStrongHitSpeed with the spin that curls towards that stone's side (+x
// for one on the centre line), so that it leaves by that side line well short of the
// house and the house stays as it is. Exit point E: the side line (kPlaySide +
// kStoneRadius out) at y = kShortOfHogY. Within two stone widths of the throw point every
// delivery meets the stone in its first metre, so the throw goes through E; further up
// the path it cuts the stone towards E (through the point two radii behind the stone,
// away from E). Returns false, leaving *out untouched, when no stone lies short of the
// hog line.
template <class B, class M>
bool genClearShot(B const& board, M* out) {
    double x = 0, y = 0;
    if (!nearestShortStone(board, &x, &y)) return false;
    const int side = x < 0 ? -1 : 1;
    out->spin = side > 0 ? 0 : 1;
    const double ex = side * (kPlaySide + kStoneRadius), ey = kShortOfHogY;
    fPosXY<double> aim{ex, ey};
    if (std::hypot(x, y + kThrowDistance) > 4 * kStoneRadius) {
        const double ux = ex - x, uy = ey - y, u = std::hypot(ux, uy);
        aim = {x - 2 * kStoneRadius * ux / u, y - 2 * kStoneRadius * uy / u};
    }
    FastSimulator::rotateToPassPointF(aim, kStrongHitSpeed, out);
    return true;
}

// Killer codes to try at a tree node, each with zero statistics; returns how many (<= 6).
template <class KC, class B>
int pushKiller(KC* out, B const& board) {
    constexpr KillerMove kTee0 = kKillerTee, kTee1 = kKillerTee + 1;
    constexpr KillerMove kHit00 = killerAt(0, kMiddleHit, 0), kHit01 = killerAt(0, kMiddleHit, 1);
    constexpr KillerMove kHit10 = killerAt(1, kMiddleHit, 0), kHit11 = killerAt(1, kMiddleHit, 1);
    static constexpr KillerMove kEmpty[] = {kTee0, kKillerRightSide + 1};
    static constexpr KillerMove kNoneIn[] = {kTee0, kTee1, kKillerRightSide + 1, kKillerLeftSide};
    static constexpr KillerMove kOneIn[] = {kHit00, kHit01, kTee0, kTee1};
    static constexpr KillerMove kTwoIn[] = {kHit00, kHit01, kHit10, kHit11, kTee0, kTee1};
    const int h = board.inHouse[board.turn & 1];
    const KillerMove* list;
    int n;
    if (board.onSheet[0] + board.onSheet[1] == 0) {
        list = kEmpty;
        n = 2;
    } else if (h == 0) {
        list = kNoneIn;
        n = 4;
    } else if (h == 1) {
        list = kOneIn;
        n = 4;
    } else {
        list = kTwoIn;
        n = 6;
    }
    for (int i = 0; i < n; ++i) {
        out[i].killer = list[i];
        out[i].n = 0;
        out[i].sum = 0;
        out[i].sum2 = 0;
    }
    return n;
}

// The killer codes against a stone wholly short of the hog line, appended after
// pushKiller's at a tree node when the search asks for them: park (kKillerPark) and clear
// (kKillerClear), each with zero statistics. Returns how many (2, or 0 when no stone lies
// short of the hog line).
template <class KC, class B>
int pushShortStoneKillers(KC* out, B const& board) {
    double x = 0, y = 0;
    if (!nearestShortStone(board, &x, &y)) return 0;
    for (int i = 0; i < 2; ++i) {
        out[i].killer = i == 0 ? kKillerPark : kKillerClear;
        out[i].n = 0;
        out[i].sum = 0;
        out[i].sum2 = 0;
    }
    return 2;
}

// Killer codes to try at the root, in order (<= 18). On an empty sheet it may instead
// return one decisive code (bit 16 set) that the driver plays without searching.
template <class K, class B>
int pushKillerRoot(K* out, B const& board) {
    const int t = board.turn, s = board.score, e = board.endsLeft;
    const bool empty = board.onSheet[0] + board.onSheet[1] == 0;
    if (empty) {
        int decisive = 0;
        if (t & 1) {  // colour 0 to throw
            if (s > 0 || (s == 0 && e > 4))
                decisive = t == 1 ? kKillerShortOfTee : kKillerThrowAway;  // last stone: short draw
            else if (t > 11)
                decisive = kKillerCentreGuard;
            else
                decisive = -1;
        } else {  // colour 1 (hammer) to throw
            if (s < 0)
                decisive = kKillerRightSide;
            else if (e == 0 && t == 0)
                decisive = kKillerTee;
            else if (t > 11)
                decisive = kKillerRightGuard;
            else
                decisive = -1;
        }
        if (decisive >= 0) {
            out[0] = kKillerDecisive | decisive;
            return 1;
        }
    }
    // Per stone: freeze, weak, middle, strong, each spin 0 then spin 1.
    static constexpr KillerMove kStone0[] = {killerAt(0, kFreezeHit, 0), killerAt(0, kFreezeHit, 1),
                                             killerAt(0, kWeakHit, 0),   killerAt(0, kWeakHit, 1),
                                             killerAt(0, kMiddleHit, 0), killerAt(0, kMiddleHit, 1),
                                             killerAt(0, kStrongHit, 0), killerAt(0, kStrongHit, 1)};
    static constexpr KillerMove kStone1[] = {killerAt(1, kFreezeHit, 0), killerAt(1, kFreezeHit, 1),
                                             killerAt(1, kWeakHit, 0),   killerAt(1, kWeakHit, 1),
                                             killerAt(1, kMiddleHit, 0), killerAt(1, kMiddleHit, 1),
                                             killerAt(1, kStrongHit, 0), killerAt(1, kStrongHit, 1)};
    static constexpr KillerMove kTee[] = {kKillerTee, kKillerTee + 1};
    static_assert(kStone0[0] == 18 && kStone0[7] == 13 && kStone1[0] == 26 && kStone1[7] == 21);
    const int h = board.inHouse[t & 1];
    int n = 0;
    // On an empty sheet only spin 0 is listed (the spin-1 codes: the tee draw's twin and the
    // odd targeted codes).
    auto add = [&](KillerMove const* codes, int count) {
        for (int i = 0; i < count; ++i) {
            const bool spin1 = codes[i] == kKillerTee + 1 || (codes[i] >= kKillerTargeted && (codes[i] & 1));
            if (!empty || !spin1) out[n++] = codes[i];
        }
    };
    if (h >= 1) add(kStone0, 8);
    if (h >= 2) add(kStone1, 8);
    if (t == 0) add(kTee, 2);
    return n;
}

}  // namespace Pebbleton
