// The definitions of the fast simulator's templates (declared in fastsim/simulate.h),
// included by the one file that instantiates them for a board type: the search board's
// in board/think_board_simulate.cpp.
#pragma once
#include "fastsim/simulate.h"

#include <cmath>

#include "fastsim/board_episode.h"
#include "fastsim/collision.h"

namespace Pebbleton::FastSimulator {

namespace {

inline int throwerColour(int turn) { return 1 - (turn & 1); }

// A thrown stone faster than this moves more than a third of a stone's width in one of
// the rigid-body board's 0.01 s steps.
constexpr double kFastDelivery = 10.0;

inline double dist2(double ax, double ay, double bx, double by) {
    const double dx = ax - bx, dy = ay - by;
    return dx * dx + dy * dy;
}

// min(v, FV_MAX) as fmin computes it (a NaN speed becomes FV_MAX), without the call.
inline double clampSpeed(double v) { return v < FV_MAX ? v : FV_MAX; }

// Each step of a sweep waits for a record from anywhere in the table. This guesses
// where the step of stone a from record k1 to k2 lands, after which its straight range
// is R, and so which record the following step will read; that record is fetched while
// the step's own is on its way. nearest2(x, y) is the squared distance from a point to
// the nearest stone the sweep is watching. Only the prefetch depends on the guess.
template <class F>
inline void fetchAfterStep(FMoment* a, unsigned k1, unsigned k2, double R, F nearest2) {
    // Record k2 itself: the previous round's guess has usually requested it already, but
    // nothing has for the first step of a sweep.
    prefetchRecord(k2);
    double gx, gy;
    guessStep(k1, k2, a, &gx, &gy);
    const double g = std::sqrt(nearest2(gx, gy)) - kContactDistance;
    if (!(g > kContactGap)) return;  // a contact comes next, not another step
    const unsigned k = FVtoALLIndex(FRtoFV(std::sqrt(g * g + R * R - g * R * kCurveFactor)));
    prefetchRecord(k > 0 ? k - 1 : 0);
    prefetchRecord(k + 1);
}

// The thrown stone a, about to touch a board stone, and the episode after it under the
// board contact model.
template <class B>
ShotResult boardEpisode(B* board, FMoment const& a) {
    // The first contact can come no earlier than the next board step: the record of the
    // thrown stone there is fetched while the episode board is filled.
    const double next = static_cast<double>(Detail::boardStepAtOrAfter(a.clock)) * kBoardStep;
    prefetchRecord(FVtoALLIndex(a.v - (next - a.clock) * kDecel));
    FSBoard fsb;
    fsb.setBeforeFirstContact(*board, a);
    return runEpisode(board, &fsb, BoardStepEpisode(a.clock));
}

}  // namespace

template <class B>
ShotResult simulateSoloF(B* board, double v, double theta, int spin) {
    const double* r = FVtoFALL(v);
    const double m = spin ? -1.0 : 1.0;
    double x = 0.0, y = -kThrowDistance;
    rotateToAdd(m * r[0], r[1], theta + m * r[2], &x, &y);
    if (!inPlay(x, y)) return kResultUnchanged;
    board->pushStoneWithState(throwerColour(board->turn), x, y);
    return kResultRested;
}

namespace {

// The one-stone path from the thrown stone's clamped speed e and bearing theta, which
// simulateF has already computed.
template <class Contacts, class B, class S>
ShotResult oneStone(B* board, S const& thrown, double e, double theta) {
    unsigned current = FVtoALLIndex(e);
    prefetchRecord(current);
    const int sc = board->onSheet[0] > 0 ? 0 : 1;
    const double sx = board->stone[sc][0].x, sy = board->stone[sc][0].y;
    FMoment a{thrown.x, thrown.y, theta, 0.0, e, thrown.w};
    double g = std::hypot(a.x - sx, a.y - sy) - kContactDistance;
    double R = FVtoFR(e);

    // Sweep the stone forward by the straight gap, which it cannot overshoot; R falls by
    // at least half the gap (>= 0.0006) per round, so the sweep ends.
    bool contact = false;
    if (R >= g) {
        contact = g < kContactGap;
        while (!contact) {
            R = std::sqrt(R * R + g * g - R * g * kCurveFactor);
            const unsigned next = FVtoALLIndex(FRtoFV(R));
            fetchAfterStep(&a, current, next, R,
                           [&](double x, double y) { return dist2(x, y, sx, sy); });
            step(current, next, &a);
            current = next;
            const double g2 = std::hypot(a.x - sx, a.y - sy) - kContactDistance;
            if (g2 > g + kReachTolerance || R < g2) break;  // moving away, or out of reach
            contact = g2 < kContactGap;
            g = g2;
        }
    }
    const int thrower = throwerColour(board->turn);
    if (!contact) {
        stepToStop(current, &a);
        if (!inPlay(a.x, a.y)) return kResultUnchanged;
        board->pushStoneWithState(thrower, a.x, a.y);
        return kResultRested;
    }
    if constexpr (Contacts::kBoard) return boardEpisode(board, a);
    // Two stones that have just separated cannot meet again: both run to rest.
    FMoment b{sx, sy, 0.0, 0.0, 0.0, 0.0};
    collisionAw_As(&a, &b);
    const unsigned ka = FVtoALLIndex(a.v), kb = FVtoALLIndex(b.v);
    prefetchRecord(kb);
    stepToStop(ka, &a);
    stepToStop(kb, &b);
    const bool bIn = inPlay(b.x, b.y), aIn = inPlay(a.x, a.y);
    if ((board->stoneFlags[sc][0] & kFlagProtected) && !bIn) return kResultUnchanged;
    board->inHouse[0] = board->inHouse[1] = 0;
    board->onSheet[0] = board->onSheet[1] = 0;
    if (bIn) board->pushStone(sc, b.x, b.y);
    if (aIn) board->pushStone(thrower, a.x, a.y);
    return kResultCollided;
}

// The general path, likewise.
template <class Contacts, class B, class S>
ShotResult manyStones(B* board, S const& thrown, double v, double theta) {
    unsigned current = FVtoALLIndex(v);
    prefetchRecord(current);
    FMoment a{thrown.x, thrown.y, theta, 0.0, v, thrown.w};
    double R = FVtoFR(v);

    // Stones within reach of the thrown stone's straight range, by stone number
    // 8 * colour + index; fixed size, on the stack.
    struct Candidate {
        int id;
        double d2;
        double x, y;
    } cand[16];
    int n = 0;
    double reach2 = (R + kContactDistance) * (R + kContactDistance);
    double nearest = kNoCandidate;
    int best = -1;
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < board->onSheet[c]; ++k) {
            const double x = board->stone[c][k].x, y = board->stone[c][k].y;
            const double d2 = dist2(a.x, a.y, x, y);
            if (d2 >= reach2) continue;
            cand[n++] = {8 * c + k, d2, x, y};
            if (d2 < nearest) {
                nearest = d2;
                best = 8 * c + k;
            }
        }
    }
    bool contact = n > 0 && nearest < kContactTest2;
    if (n > 0) {
        // Each round advances the stone by the gap to the nearest candidate; R falls by
        // at least half that gap (>= 0.0006), so the sweep ends.
        while (!contact) {
            const double g = std::sqrt(nearest) - kContactDistance;
            R = std::sqrt(g * g + R * R - g * R * kCurveFactor);
            const unsigned next = FVtoALLIndex(FRtoFV(R));
            fetchAfterStep(&a, current, next, R, [&](double x, double y) {
                double d = kNoCandidate;
                for (int i = 0; i < n; ++i) {
                    const double d2 = dist2(x, y, cand[i].x, cand[i].y);
                    if (d2 < d) d = d2;
                }
                return d;
            });
            step(current, next, &a);
            current = next;
            reach2 = (R + kContactDistance) * (R + kContactDistance);
            nearest = kNoCandidate;
            best = -1;
            for (int i = n - 1; i >= 0; --i) {
                const double d2 = dist2(a.x, a.y, cand[i].x, cand[i].y);
                if (d2 < reach2 && d2 < cand[i].d2 + kReachTolerance) {
                    cand[i].d2 = d2;
                    if (d2 < nearest) {
                        nearest = d2;
                        best = cand[i].id;
                    }
                } else {
                    cand[i] = cand[--n];
                }
            }
            if (n == 0 || reach2 < nearest) break;
            contact = nearest < kContactTest2;
        }
    }
    if (!contact) {
        stepToStop(current, &a);
        if (!inPlay(a.x, a.y)) return kResultUnchanged;
        board->pushStoneWithState(throwerColour(board->turn), a.x, a.y);
        return kResultRested;
    }
    if constexpr (Contacts::kBoard) return boardEpisode(board, a);
    const fPosXYRT<double>& s = board->stone[best >> 3][best & 7];
    FMoment b{s.x, s.y, 0.0, 0.0, 0.0, 0.0};
    collisionAw_As(&a, &b);
    prefetchRecord(FVtoALLIndex(a.v));
    prefetchRecord(FVtoALLIndex(b.v));
    FSBoard fsb;
    fsb.setAfterFirstColl(*board, best, a, b);
    return runEpisode(board, &fsb, ClosedFormEpisode{});
}

}  // namespace

template <class Contacts, class B, class M>
ShotResult simulateF(B* board, M const& shot) {
    const double vx = shot.vx, vy = shot.vy;
    if (!std::isfinite(vx) || !std::isfinite(vy)) return kResultUnchanged;
    const int n0 = board->onSheet[0], n1 = board->onSheet[1];
    // A colour never has more than eight stones in play; a ninth from the thrower would
    // also overflow the sixteen slots of an episode board.
    if (static_cast<unsigned>(n0) > 8 || static_cast<unsigned>(n1) > 8 ||
        board->onSheet[throwerColour(board->turn)] == 8)
        return kResultUnchanged;
    const double s = std::hypot(vx, vy);
    // Short of the hog line a delivery is still fast, 12 to 34 m/s: between two of the
    // rigid-body board's contact tests (every 0.01 s) it moves up to a stone's width, so
    // that the board finds a stone lying there deeply overlapped or not at all, and may
    // pass the thrown stone through it. The closed form resolves the first touch and so
    // misplaces such shots; the board contact model steps them as the board does.
    if constexpr (!Contacts::kBoard)
        if (board->minY < kShortOfHogY && s > kFastDelivery) return simulateF<BoardContacts>(board, shot);
    const double theta = std::atan2(vx, vy);
    const int spin = shot.spin ? 1 : 0;
    if (n0 + n1 == 0) return simulateSoloF(board, s, theta, spin);
    const double e = clampSpeed(s);
    // The closed-form lone-stone test leaves one radius of margin, so a stone stopping up
    // to 0.145 m into the nearest stone's row passes through it; the board model, whose
    // point is to agree with the rigid-body board, keeps the full contact distance.
    const double margin = Contacts::kBoard ? kBoardSoloMargin : kSoloMargin;
    if (board->minY + margin > FVtoFR(e)) return simulateSoloF(board, e, theta, spin);
    const fMStone<double> thrown{0.0, -kThrowDistance, vx, vy, spin ? -kSpinRate : kSpinRate};
    return n0 + n1 == 1 ? oneStone<Contacts>(board, thrown, e, theta)
                        : manyStones<Contacts>(board, thrown, e, theta);
}

}  // namespace Pebbleton::FastSimulator
