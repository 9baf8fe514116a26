// The search worker: repeats iterations from the shared root in batches of 16 until
// the time budget is spent (or, for tests and benchmarks, for a fixed number of
// batches). Every worker runs at least one batch, measures time from its own start and
// notices a stop set by another worker at its next batch boundary; a hard limit on the
// clock cuts batches short.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "search/limit.h"
#include "search/nodes.h"
#include "search/search.h"
#include "search/tools.h"
#include "search/uct.h"

namespace Pebbleton::Sorvek {

inline constexpr int kBatchIterations = 16;

// Whether root's most visited candidate leads every other (in decayed visit weight) by
// more than share * remaining: with share 1 none can overtake it in remaining iterations.
template <class Root>
bool leaderIsSafe(Root const& root, double remaining, double share) {
    float first = -1, second = -1;
    for (int i = 0; i < root.count; ++i) {
        const float t = loadShared(root.child[i].total);
        if (t > first) {
            second = first;
            first = t;
        } else if (t > second) {
            second = t;
        }
    }
    return root.count > 1 && static_cast<double>(first) - second > share * remaining;
}

// Body of worker id of search s: explores root (candidates and timeLimit already set)
// from the read-only position board with the search's generators of worker id, simulating
// with the contact model Contacts and weighing with params. Returns 0 when it has stopped.
template <class Contacts, class Root, class B>
int mc_thread(Search& s, int id, Root* root, B const* board, WorkerLimit const& limit,
              SearchParams const& params) {
    ThreadTools* tools = &s.tools.worker[id];
    const ClockReading start = limit.batches > 0 ? ClockReading{0, 0} : limit.clock();
    for (uint32_t batch = 0;; ++batch) {
        // The first batch is unconditional: a worker that starts after another has
        // already spent a zero budget still contributes its 16 iterations.
        if (batch > 0 && root->stop.load() != 0) return 0;
        if (limit.batches > 0 && batch == limit.batches) return 0;
        if (batch > 0 && limit.cancel != nullptr && limit.cancel->load(std::memory_order_relaxed)) return 0;
        for (int i = 0; i < kBatchIterations; ++i) {
            if (limit.batches == 0 && limit.hardLimitMs != kNoHardLimit && (batch > 0 || i > 0) &&
                elapsedMs(limit.hardFrom, limit.clock()) >= limit.hardLimitMs) {
                root->stop.store(1);
                return 0;
            }
            const int c = root->choose_root_UCB(&tools->dsfmt, params);
            B work = *board;
            dive_try_child<Contacts>(s, work, root->child[c], 1024, tools, params);
            root->passes[c].fetch_add(1, std::memory_order_relaxed);
            root->visits.fetch_add(1);
        }
        if (id == 0 && limit.afterBatch != nullptr) (*limit.afterBatch)();
        double remaining = 0;
        if (limit.batches == 0) {
            const uint64_t elapsed = elapsedMs(start, limit.clock());
            if (elapsed > root->timeLimit) {
                root->stop.store(1);
                return 0;
            }
            if (limit.earlyStop <= 0 || elapsed == 0) continue;
            remaining = static_cast<double>(root->visits.load()) * static_cast<double>(root->timeLimit - elapsed) /
                        static_cast<double>(elapsed);
        } else {
            if (limit.earlyStop <= 0) continue;
            const uint64_t done = root->visits.load();
            remaining = limit.planned > done ? static_cast<double>(limit.planned - done) : 0.0;
        }
        if (leaderIsSafe(*root, remaining, limit.earlyStop)) {
            root->stop.store(1);
            return 0;
        }
    }
}

}  // namespace Pebbleton::Sorvek
