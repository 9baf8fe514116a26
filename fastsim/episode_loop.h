// The event loop of one collision episode, the same for both contact models: each pass
// first lets the model resolve the contacts due now, else bounds the earliest time any
// two stones could meet (a moving stone on a resting one by its reach, two moving ones by
// the model's own bound), runs every stone to rest when none can, and otherwise lets the
// model advance the stones towards that time; stones that stop or leave play settle.
// After the model's pass limit the rigid-body fallback finishes the episode.
//
// A model (ClosedFormEpisode in collision.h, BoardStepEpisode in board_episode.h) has:
//   kResolvesTouching       the bound pass itself resolves touching, closing pairs
//   passLimit               passes before the hand-over
//   begin(fsb)              before the first pass; false when void
//   resolveDue(fsb)         contacts due now: EpisodeDue
//   strikeResting(fsb, i, j), meet(fsb, i, j)
//                           (kResolvesTouching only) resolve a touching pair; false when
//                           it is parting
//   nearer(fsb, t)          a nearer possible contact, t from now, was found
//   beforeStone(fsb, i)     before moving stone i is bounded
//   restingTime(fsb, i, t)  the bound on stone i meeting a resting stone, given the
//                           reach bound t on the nearest (kNoCandidate: it can meet none)
//   pairTime(fsb, i, j, g)  earliest meeting of moving stones i and j, g apart
//   advance(fsb, tStar)     moves every stone towards the bound; false when void
//   finish(board, fsb)      the result code once every stone rests
// Search frame; all state on the caller's stack.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

#include "fastsim/episode.h"
#include "fastsim/episode_steps.h"
#include "fastsim/fallback.h"
#include "fastsim/tables.h"

namespace Pebbleton::FastSimulator {

// What a model made of the contacts due at the start of a pass.
enum class EpisodeDue { None, Resolved, Void, HandOver };

namespace Detail {

// One pass's bound: the earliest time any two stones could meet (kNoCandidate for
// none), whether any pair could meet at all, and whether a contact was resolved instead.
struct PassBound {
    double tStar = kNoCandidate;
    bool possible = false;
    bool resolved = false;
};

template <class Model>
PassBound boundPass(FSBoard* fsb, Model& model) {
    FSMovingStone* st = fsb->stone;
    PassBound b;
    for (uint32_t mi = fsb->moving; mi; mi &= mi - 1) {
        const int i = std::countr_zero(mi);
        FSMovingStone& a = st[i];
        model.beforeStone(fsb, i);
        const double R = FVtoFR(a.v);
        const double reach2 = (R + kContactDistance) * (R + kContactDistance);
        double nearest = kNoCandidate;
        for (uint32_t mj = a.hitRest; mj; mj &= mj - 1) {
            const int j = std::countr_zero(mj);
            const double d2 = dist2(a, st[j]);
            if (d2 >= reach2) {
                a.hitRest &= ~(1u << j);
                continue;
            }
            if constexpr (Model::kResolvesTouching) {
                if (d2 < kContactTest2) {
                    if (!model.strikeResting(fsb, i, j)) continue;  // touching, moving apart
                    b.resolved = true;
                    return b;
                }
            }
            if (d2 < nearest) nearest = d2;
        }
        a.range = R;
        a.stopTime = a.v * kInvDecel;
        if (nearest < kNoCandidate) {
            const double t = model.restingTime(fsb, i, reachTime(a, nearest));
            // kNoCandidate: the model found none of them reachable after all.
            if (t < kNoCandidate) b.possible = true;
            if (t < b.tStar) {  // as fmin: tStar is never NaN
                b.tStar = t;
                model.nearer(fsb, t);
            }
        }
        // Earlier slots have their range of this pass already.
        for (uint32_t mj = a.hitMove & ((1u << i) - 1); mj; mj &= mj - 1) {
            const int j = std::countr_zero(mj);
            const double d2 = dist2(a, st[j]);
            if constexpr (Model::kResolvesTouching) {
                if (d2 < kContactTest2) {
                    if (!model.meet(fsb, i, j)) continue;  // touching, moving apart
                    b.resolved = true;
                    return b;
                }
            }
            const double g = std::sqrt(d2) - kContactDistance;
            if (st[j].range + R <= g) {
                a.hitMove &= ~(1u << j);
                st[j].hitMove &= ~(1u << i);
                continue;
            }
            b.possible = true;
            const double t = model.pairTime(fsb, i, j, g);
            if (t < b.tStar) {
                b.tStar = t;
                model.nearer(fsb, t);
            }
        }
    }
    return b;
}

}  // namespace Detail

// Runs the episode on fsb under model until every stone rests. kResultUnchanged (a
// protected stone left play; board untouched), or what model.finish gives (rested or
// collided), or the fallback's unchanged or collided.
template <class Model, class B>
ShotResult runEpisode(B* board, FSBoard* fsb, Model model) {
    if (!model.begin(fsb)) return kResultUnchanged;
    for (int pass = 1; fsb->moving != 0; ++pass) {
        const EpisodeDue due = model.resolveDue(fsb);
        if (due == EpisodeDue::Void) return kResultUnchanged;
        if (due == EpisodeDue::HandOver) return rigidBodyFallback(fsb, board);
        if (due == EpisodeDue::None) {
            const Detail::PassBound b = Detail::boundPass(fsb, model);
            if (!b.resolved) {
                if (!b.possible) {
                    if (!Detail::runAllToRest(fsb)) return kResultUnchanged;
                    break;
                }
                if (!model.advance(fsb, b.tStar)) return kResultUnchanged;
            }
        }
        if (pass >= model.passLimit && fsb->moving != 0) return rigidBodyFallback(fsb, board);
    }
    return model.finish(board, *fsb);
}

}  // namespace Pebbleton::FastSimulator
