// Targeted shots ("killer moves"): draws to fixed points of the house and hits, freezes
// and guards aimed at the opponent's nearest stones, named by a small code; the
// generators that turn a code into a shot on a board; and the lists of codes worth
// trying at a tree node and at the root of the search. The opponent is the colour that
// does not throw next, colour turn mod 2 of the board. The generators read the
// trajectory tables, which must be built first.
#pragma once
#include <cstdint>

#include "fastsim/convert.h"
#include "fastsim/types.h"

namespace Pebbleton {

// Bits 0-7: shot kind; bit 16: decisive (root list only).
using KillerMove = int32_t;
inline constexpr KillerMove kKillerDecisive = 0x10000;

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
// Draw targets of codes 1 .. 11 (index = code - 1).
inline constexpr KillerDraw kKillerDraws[11] = {
    {0, 0, 0},    {0, 0, 1},                                           // tee
    {0, -0.9, 0}, {0, -0.9, 1},                                        // short of the tee
    {1.5400000512599945, 0, 0}, {1.5400000512599945, 0, 1},            // side of the house
    {-1.5400000512599945, 0, 0}, {-1.5400000512599945, 0, 1},
    {0, -3.7, 0},                                                      // centre guard
    {1.2, -3.0, 0}, {-1.2, -3.0, 1},                                   // corner guards
};
}  // namespace detail

// The exact shot of a killer code (for playouts). Codes without an exact shot leave *out
// as the caller set it; code 0 writes only the velocity.
template <class B, class K, class M>
void genKiller(B const& board, K const& killer, M* out) {
    const int code = killer & 0xff;
    const int opp = board.turn & 1;
    if (code == 0) {
        out->vx = -3.1;
        out->vy = 27.4;
    } else if (code <= 11) {
        const auto& d = detail::kKillerDraws[code - 1];
        out->spin = d.spin;
        FastSimulator::FXYtoFMV(fPosXY<double>{d.x, d.y}, out);
    } else if (code == 14 || code == 15 || code == 22 || code == 23) {
        out->spin = code & 1;
        genMiddleHit(board.stone[opp][code >= 22 ? 1 : 0], out, 1);
    }
}

// The root region of a killer code: a shot with the size of the region to search.
// Codes without a region leave *out as the caller set it.
template <class B, class K, class M>
void genRKiller(B const& board, K const& killer, M* out) {
    const int code = killer & 0xff;
    const int opp = board.turn & 1;
    if (code == 0) {
        out->vx = -3.1;
        out->vy = 27.4;
    } else if (code == 1 || code == 2) {
        out->spin = code - 1;
        FastSimulator::FXYtoFMV(fPosXY<double>{0, 0}, out);
        detail::setRegion(out, kTeeDrawRegion);
    } else if (code >= 12 && code <= 27) {
        // code = 12 + 8 * stone + 2 * kind + spin; kind 0 strong, 1 middle, 2 weak, 3 freeze.
        const int i = code - 12;
        const auto& target = board.stone[opp][i >> 3];
        out->spin = i & 1;
        switch ((i >> 1) & 3) {
            case 0: genRStrongHit(target, out, 1); break;
            case 1: genRMiddleHit(target, out, 1); break;
            case 2: genRWeakHit(target, out, 1); break;
            default: genRFreeze(target, out, 1); break;
        }
    }
}

// Killer codes to try at a tree node, each with zero statistics; returns how many (<= 6).
template <class KC, class B>
int pushKiller(KC* out, B const& board) {
    static constexpr KillerMove kEmpty[] = {1, 6};
    static constexpr KillerMove kNoneIn[] = {1, 2, 6, 7};
    static constexpr KillerMove kOneIn[] = {14, 15, 1, 2};
    static constexpr KillerMove kTwoIn[] = {14, 15, 22, 23, 1, 2};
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
                decisive = t == 1 ? 3 : 0;  // short draw with the last stone, else a throw-away
            else if (t > 11)
                decisive = 9;  // centre guard
            else
                decisive = -1;
        } else {  // colour 1 (hammer) to throw
            if (s < 0)
                decisive = 5;
            else if (e == 0 && t == 0)
                decisive = 1;
            else if (t > 11)
                decisive = 10;
            else
                decisive = -1;
        }
        if (decisive >= 0) {
            out[0] = kKillerDecisive | decisive;
            return 1;
        }
    }
    static constexpr KillerMove kStone0[] = {18, 19, 16, 17, 14, 15, 12, 13};
    static constexpr KillerMove kStone1[] = {26, 27, 24, 25, 22, 23, 20, 21};
    static constexpr KillerMove kTee[] = {1, 2};
    const int h = board.inHouse[t & 1];
    int n = 0;
    // On an empty sheet only spin 0 is listed: spin-1 codes are 2 and the odd hit codes.
    auto add = [&](KillerMove const* codes, int count) {
        for (int i = 0; i < count; ++i) {
            const bool spin1 = codes[i] == 2 || (codes[i] >= 12 && (codes[i] & 1));
            if (!empty || !spin1) out[n++] = codes[i];
        }
    };
    if (h >= 1) add(kStone0, 8);
    if (h >= 2) add(kStone1, 8);
    if (t == 0) add(kTee, 2);
    return n;
}

}  // namespace Pebbleton
