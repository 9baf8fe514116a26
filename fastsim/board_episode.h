// The collision episode under the board contact model: stones follow their closed-form
// paths, but contacts are looked for only where the game's rigid-body board looks for
// them, at the start of each of its 0.01 s steps counted from the throw, and the stones
// that touch there are stepped together as the board steps them (board_contact.h). Only
// more than kMaxBoardContacts contacts at once, or more than kBoardPassLimit passes, hand
// the episode to the rigid-body fallback, at a step. Search frame; all state on the
// caller's stack.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

#include "fastsim/board_contact.h"
#include "fastsim/collision.h"
#include "fastsim/episode.h"
#include "fastsim/episode_loop.h"
#include "fastsim/episode_steps.h"
#include "fastsim/fallback.h"
#include "fastsim/stepping.h"
#include "fastsim/tables.h"
#include "fastsim/types.h"

namespace Pebbleton::FastSimulator {

// Passes of a board-model episode before the rigid-body fallback takes over (every pass
// advances at least one board step, and the hand-over falls on one).
inline constexpr int kBoardPassLimit = 400;

// A thrown stone whose straight range falls short of the nearest stone's row by more than
// this cannot touch any stone.
inline constexpr double kBoardSoloMargin = kThrowDistance - kContactDistance;

// Largest rate of change of a stone's velocity on its path (m/s^2): the deceleration
// and the curl's sideways push, with a little room.
inline constexpr double kPathAccel = 1.01 * kDecel;

namespace Detail {

// A stone's path from any moment on stays within a wedge: every later position lies
// within kPathWedge radians of the direction of its velocity then, seen from where it is
// (the tables' chords turn by at most 0.0334 radians from the heading they start on,
// towards the curl), and within its straight range. True when a resting stone at distance
// along the velocity and across (>= 0) it, d2 the square of its distance, lies farther
// than the contact distance (with a millimetre to spare) from that wedge, so that the
// moving stone cannot touch it before its velocity changes.
inline constexpr double kPathWedge = 0.035;
inline bool pathWedgeOutside(double along, double across, double d2) {
    constexpr double kReach = kContactDistance + 1e-3;
    const double c = std::cos(kPathWedge), s = std::sin(kPathWedge);
    if (along * c + across * s <= 0) return d2 > kReach * kReach;  // nearest the stone itself
    return across * c - along * s > kReach;                        // beside the wedge's edge
}

// Index of the first board step that starts at or after time t.
inline int64_t boardStepAtOrAfter(double t) {
    const double k = std::ceil(t / kBoardStep - 1e-9);
    return k > 0 ? static_cast<int64_t>(k) : 0;
}

// The board's velocity for the step starting now of a stone the fast simulator holds
// with its instantaneous speed: half a friction step on.
template <class S>
inline BoardDisc toBoard(S const& s) {
    BoardDisc d{s.x, s.y, 0, 0, 0};
    if (s.v > 0) {
        d.w = s.w;
        d.vx = s.v * std::sin(s.dir);
        d.vy = s.v * std::cos(s.dir);
        boardFriction(kBoardHalfFriction, s.w, &d.vx, &d.vy);
    }
    return d;
}

// Back from the board after a step that ended at time t: the board's next friction
// step stops a stone slower than a full step; otherwise the instantaneous velocity is
// the step's velocity half a friction step on. Returns whether the stone still moves.
template <class S>
inline bool fromBoard(BoardDisc d, double t, S* s) {
    s->x = d.x;
    s->y = d.y;
    s->w = d.w;
    s->clock = t;
    if (d.vx * d.vx + d.vy * d.vy <= kBoardFullFriction * kBoardFullFriction ||
        !boardFriction(kBoardHalfFriction, d.w, &d.vx, &d.vy)) {
        s->v = 0;
        s->w = 0;
        return false;
    }
    const double v = std::sqrt(d.vx * d.vx + d.vy * d.vy);
    s->v = v < FV_MAX ? v : FV_MAX;
    s->dir = std::atan2(d.vx, d.vy);
    return true;
}

// Requests the two records advanceTo(t, s) reads, the stone's own and the one at time t:
// a stone's records lie anywhere in the table, and waiting for them is most of an
// advance's cost.
inline void fetchAdvanceTo(double t, FSMovingStone const& s) {
    prefetchRecord(FVtoALLIndex(s.v));
    fetchRecordAfter(s, t - s.clock);
}

// Moves stone s along its path to time t; false when it stops on the way.
inline bool advanceTo(double t, FSMovingStone* s) {
    const double dt = t - s->clock;
    const unsigned k1 = FVtoALLIndex(s->v);
    if (s->v * kInvDecel <= dt) {
        stepToStop(k1, s);
        return false;
    }
    const unsigned k2 = FVtoALLIndex(s->v - dt * kDecel);
    if (k2 < 1) {
        stepToStop(k1, s);
        return false;
    }
    step(k1, k2, s);
    return true;
}

// Every moving stone watches every resting stone and every other moving stone again.
inline void rewatchAll(FSBoard* fsb) {
    for (uint32_t m = fsb->moving; m; m &= m - 1) {
        FSMovingStone& s = fsb->stone[std::countr_zero(m)];
        s.hitRest = fsb->resting;
        s.hitMove = fsb->moving & ~(1u << std::countr_zero(m));
    }
}

// The contacts at the start of a board step, by slot, into contact (room for
// kMaxBoardContacts); returns their number, or -1 when there are more. Every moving
// stone touching another stone is in one; so is a resting stone touching a stone that
// is, since the board solves all the contacts of a group of touching stones together.
inline int findTouching(FSBoard* fsb, BoardContact* contact) {
    FSMovingStone* st = fsb->stone;
    int n = 0;
    uint32_t involved = 0;
    for (uint32_t mi = fsb->moving; mi; mi &= mi - 1) {
        const int i = std::countr_zero(mi);
        // Resting stones, and moving ones in later slots (each pair once).
        const uint32_t others = (st[i].hitRest & fsb->resting) | (st[i].hitMove & fsb->moving & ~((2u << i) - 1));
        for (uint32_t mj = others; mj; mj &= mj - 1) {
            const int j = std::countr_zero(mj);
            if (!boardTouching(st[i].x, st[i].y, st[j].x, st[j].y)) continue;
            if (n == kMaxBoardContacts) return -1;
            contact[n++] = {i, j};
            involved |= (1u << i) | (1u << j);
        }
    }
    // Resting stones touching an involved resting stone, until no more join.
    uint32_t frontier = involved & fsb->resting;
    while (frontier) {
        const int i = std::countr_zero(frontier);
        frontier &= frontier - 1;
        for (uint32_t mj = fsb->resting & ~(1u << i); mj; mj &= mj - 1) {
            const int j = std::countr_zero(mj);
            if (!boardTouching(st[i].x, st[i].y, st[j].x, st[j].y)) continue;
            bool known = false;
            for (int k = 0; k < n && !known; ++k)
                known = (contact[k].a == i && contact[k].b == j) || (contact[k].a == j && contact[k].b == i);
            if (known) continue;
            if (n == kMaxBoardContacts) return -1;
            contact[n++] = {i, j};
            if (!(involved & (1u << j))) frontier |= 1u << j;
            involved |= 1u << j;
        }
    }
    return n;
}

}  // namespace Detail

// The board model of an episode (runEpisode, episode_loop.h), from time now with the
// thrown stone in slot 0 moving, close to its first contact, and every other slot resting.
// At the start of a board step the touching stones are stepped together as the board's
// solver steps them; otherwise the stones jump along their paths to the first step at or
// after the earliest time two of them could touch. After passLimit passes
// (kBoardPassLimit in play) the rigid-body fallback finishes it. Result 0 (a protected
// stone left play; board untouched), 1 (no two stones ever touched at a step: the thrown
// stone rests where its lone path ends, inserted with pushStoneWithState) or 2 (board
// rebuilt).
struct BoardStepEpisode {
    static constexpr bool kResolvesTouching = false;
    int passLimit = kBoardPassLimit;
    double now;
    int64_t stepIndex;
    bool atStep = false;  // now is the start of board step stepIndex
    bool touched = false;
    BoardContact contact[kMaxBoardContacts], carried[kMaxBoardContacts];
    int nCarried = 0;
    double vx[16], vy[16];  // the moving stones' velocities in this pass's bound

    explicit BoardStepEpisode(double start, int limit = kBoardPassLimit)
        : passLimit(limit), now(start), stepIndex(Detail::boardStepAtOrAfter(start)) {}

    // The episode starts where the thrown stone is about to touch a stone, and no board
    // step before the first one at or after that time can find a contact: the stones
    // jump straight to that step, without a bound pass to tell so.
    bool begin(FSBoard* fsb) {
        Detail::rewatchAll(fsb);
        return atStep || advance(fsb, 0.0);
    }

    // At the start of a step, the stones touching there take the board's step together.
    EpisodeDue resolveDue(FSBoard* fsb) {
        if (!atStep) return EpisodeDue::None;
        const int n = Detail::findTouching(fsb, contact);
        if (n < 0) return EpisodeDue::HandOver;
        if (n == 0) {
            nCarried = 0;
            return EpisodeDue::None;
        }
        FSMovingStone* st = fsb->stone;
        touched = true;
        const double next = static_cast<double>(stepIndex + 1) * kBoardStep;
        // The touching stones, in the step's disc array by slot.
        BoardDisc disc[16];
        uint32_t touching = 0;
        for (int k = 0; k < n; ++k) touching |= (1u << contact[k].a) | (1u << contact[k].b);
        // Stones touching no other follow their paths through the step: their records
        // are requested before the contact solver runs, to arrive during it.
        for (uint32_t mi = fsb->moving & ~touching; mi; mi &= mi - 1)
            Detail::fetchAdvanceTo(next, st[std::countr_zero(mi)]);
        for (uint32_t mi = touching; mi; mi &= mi - 1) {
            const int i = std::countr_zero(mi);
            disc[i] = Detail::toBoard(st[i]);
        }
        // A contact that touched at the last step starts from its impulses; they do not
        // depend on which stone of the pair comes first.
        for (int k = 0; k < n; ++k)
            for (int c = 0; c < nCarried; ++c)
                if ((carried[c].a == contact[k].a && carried[c].b == contact[k].b) ||
                    (carried[c].a == contact[k].b && carried[c].b == contact[k].a)) {
                    contact[k].normal = carried[c].normal;
                    contact[k].tangent = carried[c].tangent;
                }
        const int nDisc = 32 - std::countl_zero(touching);
        for (int i = 0; i < nDisc; ++i)
            if (!(touching & (1u << i))) disc[i] = BoardDisc{0, 0, 0, 0, 0};
        boardStep(disc, nDisc, contact, n);
        for (uint32_t mi = touching; mi; mi &= mi - 1) {
            const int i = std::countr_zero(mi);
            if (Detail::fromBoard(disc[i], next, &st[i])) prefetchRecord(FVtoALLIndex(st[i].v));
        }
        for (int k = 0; k < n; ++k) carried[k] = contact[k];
        nCarried = n;
        for (uint32_t mi = fsb->moving & ~touching; mi; mi &= mi - 1) {
            const int i = std::countr_zero(mi);
            if (!Detail::advanceTo(next, &st[i]) || !inPlay(st[i].x, st[i].y))
                if (!Detail::settle(fsb, i)) return EpisodeDue::Void;
        }
        // The touching stones: struck resting ones start moving, stopped ones rest.
        for (uint32_t mi = touching; mi; mi &= mi - 1) {
            const int i = std::countr_zero(mi);
            const uint32_t bi = 1u << i;
            if (fsb->resting & bi) {
                fsb->resting &= ~bi;
                --fsb->nResting;
                fsb->unmoved &= ~bi;
                if (st[i].v > 0) {
                    fsb->moving |= bi;
                    ++fsb->nMoving;
                } else if (!inPlay(st[i].x, st[i].y)) {
                    if (st[i].flags & kFlagProtected) return EpisodeDue::Void;
                } else {
                    fsb->resting |= bi;
                    ++fsb->nResting;
                }
            } else if (st[i].v == 0 || !inPlay(st[i].x, st[i].y)) {
                if (!Detail::settle(fsb, i)) return EpisodeDue::Void;
            }
        }
        Detail::rewatchAll(fsb);
        ++stepIndex;
        now = next;
        return EpisodeDue::Resolved;
    }

    // Whenever a nearer possible contact is found, the records of the jump to the board
    // step after it are requested: the jump waits for them, and the last request is
    // usually the one it makes.
    void nearer(FSBoard* fsb, double t) {
        const double to = static_cast<double>(targetStep(t)) * kBoardStep;
        for (uint32_t mi = fsb->moving; mi; mi &= mi - 1) {
            FSMovingStone const& s = fsb->stone[std::countr_zero(mi)];
            fetchRecordAfter(s, to - s.clock);
        }
    }

    // Every moving stone's velocity, for the bounds below (earlier slots have theirs of
    // this pass already when a later one is bounded against them).
    void beforeStone(FSBoard* fsb, int i) {
        FSMovingStone const& a = fsb->stone[i];
        vx[i] = a.v * std::sin(a.dir);
        vy[i] = a.v * std::cos(a.dir);
    }

    // The reach bound holds for any direction; a stone moving away from the resting
    // stones near it cannot touch them sooner than its velocity's component towards each,
    // plus half of kPathAccel t^2, closes the gap. The later of the two bounds holds.
    // A resting stone outside the wedge the stone's path stays in (pathWedgeOutside)
    // cannot be touched on this path at all: the stone stops watching it, and the reach
    // bound is taken from the nearest stone it still watches.
    double restingTime(FSBoard* fsb, int i, double reach) {
        FSMovingStone const* st = fsb->stone;
        FSMovingStone& a = fsb->stone[i];
        const double ux = vx[i] / a.v, uy = vy[i] / a.v;
        double earliest = kNoCandidate, kept2 = kNoCandidate;
        bool dropped = false;
        for (uint32_t mj = a.hitRest; mj; mj &= mj - 1) {
            const int j = std::countr_zero(mj);
            const double dx = a.x - st[j].x, dy = a.y - st[j].y;
            const double d2 = dx * dx + dy * dy;
            if (Detail::pathWedgeOutside(-(dx * ux + dy * uy), std::fabs(dx * uy - dy * ux), d2)) {
                a.hitRest &= ~(1u << j);
                dropped = true;
                continue;
            }
            if (d2 < kept2) kept2 = d2;
            if (earliest <= reach) continue;  // the reach bound is the later one already
            const double d = std::sqrt(d2), g = d - kContactDistance;
            if (!(g > 0)) return reach;
            const double c = -(vx[i] * dx + vy[i] * dy) / d;
            const double s = std::sqrt(c * c + 2 * kPathAccel * g);
            const double t = c >= 0 ? 2 * g / (c + s) : (s - c) / kPathAccel;
            if (t < earliest) earliest = t;
        }
        if (dropped) {
            if (kept2 >= kNoCandidate) return kNoCandidate;
            reach = Detail::reachTime(a, kept2);
        }
        return earliest > reach ? earliest : reach;
    }

    // Each stone's velocity changes by at most kPathAccel per second, so after t seconds
    // their separation is at least what their present velocities give less kPathAccel t^2,
    // and its length at least the distance plus the relative velocity's component along
    // it times t: two stones closing at c (negative when they part) do not touch before
    // c t + kPathAccel t^2 = g. Stones parting after a contact are so not stepped apart
    // one board step at a time.
    double pairTime(FSBoard* fsb, int i, int j, double g) {
        if (!(g > 0)) return 0.0;
        FSMovingStone const& a = fsb->stone[i];
        FSMovingStone const& b = fsb->stone[j];
        const double dx = a.x - b.x, dy = a.y - b.y;
        const double c = -((vx[i] - vx[j]) * dx + (vy[i] - vy[j]) * dy) / (g + kContactDistance);
        const double s = std::sqrt(c * c + 4 * kPathAccel * g);
        return c >= 0 ? 2 * g / (c + s) : (s - c) / (2 * kPathAccel);
    }

    // The step a jump with bound tStar lands on: the first at or after the bound, and
    // past the current one when the stones stand at a step already.
    int64_t targetStep(double tStar) const {
        int64_t target = Detail::boardStepAtOrAfter(now + tStar);
        if (target <= stepIndex && atStep) target = stepIndex + 1;
        if (target < stepIndex) target = stepIndex;
        return target;
    }

    // No step before the bound can find a contact: the stones jump along their paths to
    // the first step at or after it.
    bool advance(FSBoard* fsb, double tStar) {
        FSMovingStone* st = fsb->stone;
        const int64_t target = targetStep(tStar);
        const double tTarget = static_cast<double>(target) * kBoardStep;
        for (uint32_t mi = fsb->moving; mi; mi &= mi - 1) Detail::fetchAdvanceTo(tTarget, st[std::countr_zero(mi)]);
        for (uint32_t mi = fsb->moving; mi; mi &= mi - 1) {
            const int i = std::countr_zero(mi);
            if (!Detail::advanceTo(tTarget, &st[i]) || !inPlay(st[i].x, st[i].y))
                if (!Detail::settle(fsb, i)) return false;
        }
        now = tTarget;
        stepIndex = target;
        atStep = true;
        return true;
    }

    template <class B>
    ShotResult finish(B* board, FSBoard const& fsb) {
        if (!touched) {
            // The board never saw a contact: the other stones are where they were.
            if (!(fsb.resting & 1u)) return kResultUnchanged;
            board->pushStoneWithState(1 - (board->turn & 1), fsb.stone[0].x, fsb.stone[0].y);
            return kResultRested;
        }
        Detail::writeBack(board, fsb);
        return kResultCollided;
    }
};

}  // namespace Pebbleton::FastSimulator
