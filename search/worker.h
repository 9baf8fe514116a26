// The search worker: repeats iterations from the shared root in batches of 16 until
// the time budget is spent (or, for tests and benchmarks, for a fixed number of
// batches). Every worker runs at least one batch, measures time from its own start and
// notices a stop set by another worker at its next batch boundary; a hard limit on the
// clock cuts batches short.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "search/nodes.h"
#include "search/tools.h"
#include "search/uct.h"

namespace Pebbleton::Sorvek {

inline constexpr int kBatchIterations = 16;

// A clock reading split into whole seconds and microseconds.
struct ClockReading {
    int64_t seconds;
    int64_t microseconds;
};
using ClockFn = ClockReading (*)();

// Monotonic wall clock.
ClockReading steadyClock();

// Milliseconds from start to now, in 32-bit arithmetic with the microsecond part
// divided separately (truncated towards zero), widened to 64 bits unsigned: a clock
// that ran backwards reads as a huge elapsed time.
uint64_t elapsedMs(ClockReading start, ClockReading now);

inline constexpr uint64_t kNoHardLimit = UINT64_MAX;

// How a worker decides to stop.
struct WorkerLimit {
    ClockFn clock = steadyClock;
    uint32_t batches = 0;  // > 0: run at most this many batches and ignore the clock
    uint64_t planned = 0;  // with batches: the iterations all workers' batches add up to
    // > 0: stop as soon as the most visited candidate leads every other by more than this
    // share of the iterations still to come (on the clock, estimated from the rate so far).
    double earlyStop = 0;
    // Not null: the worker stops at its next batch boundary once this reads true (a caller
    // that abandons the search, such as the Python module on Ctrl-C; the result is then
    // not used).
    std::atomic<bool> const* cancel = nullptr;
    // On the clock (batches 0): every worker stops before its next iteration, even inside
    // a batch, once hardLimitMs have passed since hardFrom (the start of the whole search,
    // not of the worker). Each worker's first iteration is unconditional.
    uint64_t hardLimitMs = kNoHardLimit;
    ClockReading hardFrom{0, 0};
    // Not null: worker 0 calls it after each of its batches (the search's progress
    // reports look at the root there).
    std::function<void()> const* afterBatch = nullptr;
};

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

// Body of worker id: explores root (candidates and timeLimit already set) from the
// read-only position board with thread_tools[id], simulating with the contact model
// Contacts and weighing with params. Returns 0 when it has stopped.
template <class Contacts, class Root, class B>
int mc_thread(int id, Root* root, B const* board, WorkerLimit const& limit,
              SearchParams const& params) {
    ThreadTools* tools = &thread_tools[id];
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
            dive_try_child<Contacts>(work, root->child[c], 1024, tools, params);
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
