// What the episode loops of both contact models do alike: the reach bound of a moving
// stone on a resting one, settling a stone that stops or leaves play, running every
// moving stone to rest, and rebuilding the search board from the episode. Search frame;
// all state on the caller's stack.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

#include "fastsim/episode.h"
#include "fastsim/stepping.h"
#include "fastsim/tables.h"
#include "fastsim/types.h"

namespace Pebbleton::FastSimulator {

inline constexpr double kContactDistance = 2 * kStoneRadius;
inline constexpr double kCurveFactor = 1.998888837344528;  // 2 cos(0.03334): chord vs. arc
inline constexpr double kNoCandidate = 9999;
inline constexpr double kContactTest2 = 0.08444835515008933;  // (0.29 + 0.0006)^2: touching
static_assert(kContactDistance == 0.28999999165534973);

namespace Detail {

inline double dist2(FSMovingStone const& a, FSMovingStone const& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The earliest time (from its clock) at which moving stone a, with its range and stop
// time of this pass, could touch a resting stone nearest2 (squared) away: not before its
// straight range has fallen by the gap, less the bend of its path. 0 when they touch.
inline double reachTime(FSMovingStone const& a, double nearest2) {
    const double g = std::sqrt(nearest2) - kContactDistance;
    if (!(g > 0)) return 0;
    const double R = a.range;
    const double Rg = std::sqrt(g * g + R * R - g * R * kCurveFactor);
    return a.stopTime - FRtoFV(Rg) * kInvDecel;
}

// A moving stone leaves play or comes to rest, where the moving stones watch it; false
// when a protected stone left play.
inline bool settle(FSBoard* fsb, int i) {
    const uint32_t bi = 1u << i;
    fsb->moving &= ~bi;
    --fsb->nMoving;
    FSMovingStone& s = fsb->stone[i];
    const bool in = inPlay(s.x, s.y);
    if (in) {
        fsb->resting |= bi;
        ++fsb->nResting;
    }
    for (uint32_t m = fsb->moving; m; m &= m - 1) {
        FSMovingStone& k = fsb->stone[std::countr_zero(m)];
        k.hitMove &= ~bi;
        if (in) k.hitRest |= bi;
    }
    return in || !(s.flags & kFlagProtected);
}

// Nothing can meet any more: every moving stone runs along its path to rest. False when
// a protected stone left play.
inline bool runAllToRest(FSBoard* fsb) {
    for (uint32_t m = fsb->moving; m; m &= m - 1) prefetchRecord(FVtoALLIndex(fsb->stone[std::countr_zero(m)].v));
    while (fsb->moving != 0) {
        const int i = std::countr_zero(fsb->moving);
        stepToStop(FVtoALLIndex(fsb->stone[i].v), &fsb->stone[i]);
        if (!settle(fsb, i)) return false;
    }
    return true;
}

// Rebuilds the search board from the resting stones of an episode.
template <class B>
void writeBack(B* board, FSBoard const& fsb) {
    board->inHouse[0] = board->inHouse[1] = 0;
    board->onSheet[0] = board->onSheet[1] = 0;
    for (uint32_t m = fsb.resting; m; m &= m - 1) {
        const int i = std::countr_zero(m);
        const FSMovingStone& s = fsb.stone[i];
        if (fsb.unmoved & (1u << i))
            board->pushStone(s.flags & 1, fsb.origin[i]);
        else
            board->pushStone(s.flags & 1, s.x, s.y);
    }
}

}  // namespace Detail

}  // namespace Pebbleton::FastSimulator
