// Closed-form collisions and the event loop of one collision episode of the fast
// simulator, with the hand-over to the rigid-body fallback for pile-ups. Search frame
// throughout; no allocation, all state on the caller's stack.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

#include "fastsim/convert.h"
#include "fastsim/episode.h"
#include "fastsim/episode_loop.h"
#include "fastsim/episode_steps.h"
#include "fastsim/fallback.h"
#include "fastsim/stepping.h"
#include "fastsim/tables.h"
#include "fastsim/types.h"

namespace Pebbleton::FastSimulator {

inline constexpr double kContactGap = 6e-4;
inline constexpr double kCollisionFriction = 0.159;
inline constexpr double kSpinRadius = kStoneRadius;
inline constexpr double kSpinFactor = 13.793103845167682;  // 1 / 0.0725
inline constexpr double kReachTolerance = 1e-05;
inline constexpr double kSoloMargin = kThrowDistance - kStoneRadius;  // the lone-stone test's margin
static_assert(kSpinRadius == 0.14499999582767487 &&
              kSoloMargin == 36.25499950349331);
inline constexpr int kPassLimit = 101;
inline constexpr double kHalfPi = 1.5707963267948966;  // the double nearest pi/2

namespace Detail {

// The line of centres of two touching stones (bearing beta, from a to b) with a's speed
// along it (n) and across it (t); shared by the approach test and the collision rules.
struct LineOfCentres {
    double beta, n, t;
};

template <class A, class B>
inline LineOfCentres lineOfCentres(A const& a, B const& b) {
    const double beta = std::atan2(b.x - a.x, b.y - a.y);
    return {beta, a.v * std::cos(a.dir - beta), a.v * std::sin(a.dir - beta)};
}

// atan2(s, 0.0) without the call: +-pi/2 for any nonzero s (the library's result, bit
// for bit); zeros and NaN still go through atan2.
inline double bearingAcross(double s) {
    if (s > 0) return kHalfPi;
    if (s < 0) return -kHalfPi;
    return std::atan2(s, 0.0);
}

// Moving stone a strikes resting stone b, their line of centres being l.
template <class A, class B>
inline void strikeResting(A* a, B* b, LineOfCentres const& l) {
    const double beta = l.beta, n = l.n, t = l.t;
    const double f = (kSpinRadius * a->w + t) * kCollisionFriction;
    b->v = std::hypot(n, f);
    b->dir = beta + std::atan2(f, n);
    b->w = kSpinFactor * f;
    b->clock = a->clock;
    a->v = std::fabs(t - f);
    a->dir = beta + bearingAcross(t - f);
    a->w = a->w + kSpinFactor * f;
}

// j's speed along (n) and across (t) the line of centres l of i and j.
template <class S>
inline void alongAndAcross(S const& j, LineOfCentres const& l, double* n, double* t) {
    *n = j.v * std::cos(j.dir - l.beta);
    *t = j.v * std::sin(j.dir - l.beta);
}

// Moving stones i and j meet; l is their line of centres, nj and tj j's speeds along
// and across it.
template <class S>
inline void meetMoving(S* i, S* j, LineOfCentres const& l, double nj, double tj) {
    const double beta = l.beta, ni = l.n, ti = l.t;
    const double f = ((i->w + j->w) * kSpinRadius + ti - tj) * kCollisionFriction;
    const double vj = std::hypot(ni, tj + f), vi = std::hypot(nj, ti - f);
    j->v = vj < FV_MAX ? vj : FV_MAX;  // as fmin: a NaN speed becomes FV_MAX
    j->dir = beta + std::atan2(tj + f, ni);
    j->w = j->w + kSpinFactor * f;
    i->v = vi < FV_MAX ? vi : FV_MAX;
    i->dir = beta + std::atan2(ti - f, nj);
    i->w = i->w + kSpinFactor * f;
}

}  // namespace Detail

// A moving stone a strikes a resting stone b: b takes the speed along the line of
// centres plus what friction at the contact passes on across it; both gain one spin
// change.
template <class A, class B>
inline void collisionAw_As(A* a, B* b) {
    Detail::strikeResting(a, b, Detail::lineOfCentres(*a, *b));
}

// Two moving stones meet: they exchange their speeds along the line of centres.
template <class S>
inline void collision2Aw(S* i, S* j) {
    const Detail::LineOfCentres l = Detail::lineOfCentres(*i, *j);
    double nj, tj;
    Detail::alongAndAcross(*j, l, &nj, &tj);
    Detail::meetMoving(i, j, l, nj, tj);
}

namespace Detail {

// True when stones a and b, in contact, move towards each other along their line of
// centres l, nb being b's speed along it. Only such a pair collides: resolving a touching
// pair that is already parting would throw the two back together at every pass, and
// since each resolution adds the same spin change to both stones, the sliding speed at
// the contact (and with it the speeds) would grow without bound while the pass count ran
// out.
inline bool closing(LineOfCentres const& l, double nb) { return l.n - nb > 0; }

// Moving stone i strikes resting stone j along their line of centres l.
inline void contactResting(FSBoard* fsb, int i, int j, LineOfCentres const& l) {
    FSMovingStone* st = fsb->stone;
    strikeResting(&st[i], &st[j], l);
    prefetchRecord(FVtoALLIndex(st[i].v));
    prefetchRecord(FVtoALLIndex(st[j].v));
    const uint32_t movingBefore = fsb->moving;
    const uint32_t bi = 1u << i, bj = 1u << j;
    fsb->resting &= ~bj;
    fsb->unmoved &= ~bj;
    --fsb->nResting;
    fsb->moving |= bj;
    ++fsb->nMoving;
    st[i].hitRest = st[j].hitRest = fsb->resting;
    st[i].hitMove = st[j].hitMove = movingBefore & ~bi;
    for (uint32_t m = fsb->moving & ~(bi | bj); m; m &= m - 1) {
        FSMovingStone& k = st[std::countr_zero(m)];
        k.hitMove |= bi | bj;
        k.hitRest &= ~bj;
    }
}

// Moving stones i and j meet along their line of centres l; nj, tj as for meetMoving.
inline void contactMoving(FSBoard* fsb, int i, int j, LineOfCentres const& l, double nj,
                          double tj) {
    FSMovingStone* st = fsb->stone;
    meetMoving(&st[i], &st[j], l, nj, tj);
    prefetchRecord(FVtoALLIndex(st[i].v));
    prefetchRecord(FVtoALLIndex(st[j].v));
    const uint32_t bij = (1u << i) | (1u << j);
    // A meeting can speed a stone up, bringing back in reach resting stones it had
    // dropped as too far: both watch every resting stone again, as after a strike.
    st[i].hitRest = st[j].hitRest = fsb->resting;
    if (fsb->nMoving < 3) {
        st[i].hitMove = st[j].hitMove = 0;
        return;
    }
    const uint32_t others = fsb->moving & ~bij;
    st[i].hitMove = st[j].hitMove = others;
    for (uint32_t m = others; m; m &= m - 1) st[std::countr_zero(m)].hitMove |= bij;
}

// Requests the records that advancing every moving stone by dt seconds would read.
// Called whenever a pass finds a nearer possible contact: the pass's advance waits for
// those records, and the last such dt is the one it uses, so they are on their way early.
template <class FSB>
inline void fetchMovingAfter(FSB const& fsb, double dt) {
    for (uint32_t m = fsb.moving; m; m &= m - 1) fetchRecordAfter(fsb.stone[std::countr_zero(m)], dt);
}

}  // namespace Detail

// The closed-form model of an episode (runEpisode, episode_loop.h): a touching pair that
// closes is resolved at once in closed form as the bound pass finds it; two moving stones
// close their gap no faster than their summed speeds; every stone advances by the bound.
// After kPassLimit passes the rigid-body fallback finishes the episode. Result 0 (a
// protected stone was knocked out of play; board untouched) or 2 (board rebuilt).
struct ClosedFormEpisode {
    static constexpr bool kResolvesTouching = true;
    int passLimit = kPassLimit;

    bool begin(FSBoard*) { return true; }
    EpisodeDue resolveDue(FSBoard*) { return EpisodeDue::None; }

    bool strikeResting(FSBoard* fsb, int i, int j) {
        FSMovingStone* st = fsb->stone;
        // A resting stone has no speed along the line of centres.
        const Detail::LineOfCentres l = Detail::lineOfCentres(st[i], st[j]);
        const double nb = st[j].v == 0 ? 0.0 : st[j].v * std::cos(st[j].dir - l.beta);
        if (!Detail::closing(l, nb)) return false;
        Detail::contactResting(fsb, i, j, l);
        return true;
    }

    bool meet(FSBoard* fsb, int i, int j) {
        FSMovingStone* st = fsb->stone;
        const Detail::LineOfCentres l = Detail::lineOfCentres(st[i], st[j]);
        double nj, tj;
        Detail::alongAndAcross(st[j], l, &nj, &tj);
        if (!Detail::closing(l, nj)) return false;
        Detail::contactMoving(fsb, i, j, l, nj, tj);
        return true;
    }

    // The pass's advance waits for the records of its bound, and the last nearer bound
    // found is the one it uses: they are requested as each is found.
    void nearer(FSBoard* fsb, double t) { Detail::fetchMovingAfter(*fsb, t); }
    void beforeStone(FSBoard*, int) {}
    double restingTime(FSBoard*, int, double t) { return t; }
    double pairTime(FSBoard* fsb, int i, int j, double g) { return g / (fsb->stone[j].v + fsb->stone[i].v); }

    // Every moving stone advances by the largest time that cannot skip a contact. The
    // records of all of them are requested first so that their fetches overlap.
    bool advance(FSBoard* fsb, double tStar) {
        FSMovingStone* st = fsb->stone;
        unsigned from[16], to[16];
        for (uint32_t mi = fsb->moving; mi; mi &= mi - 1) {
            const int i = std::countr_zero(mi);
            from[i] = FVtoALLIndex(st[i].v);
            to[i] = FVtoALLIndex(st[i].v - tStar * kDecel);
            prefetchRecord(to[i]);
        }
        for (uint32_t mi = fsb->moving; mi; mi &= mi - 1) {
            const int i = std::countr_zero(mi);
            FSMovingStone& a = st[i];
            bool stopped = false;
            if (a.stopTime < tStar || to[i] < 1) {
                stepToStop(from[i], &a);
                stopped = true;
            } else {
                step(from[i], to[i], &a);
            }
            if ((stopped || !inPlay(a.x, a.y)) && !Detail::settle(fsb, i)) return false;
        }
        return true;
    }

    template <class B>
    ShotResult finish(B* board, FSBoard const& fsb) {
        Detail::writeBack(board, fsb);
        return kResultCollided;
    }
};

}  // namespace Pebbleton::FastSimulator
