// The search worker: repeats iterations from the shared root in batches of 16 until
// the time budget is spent (or, for tests and benchmarks, for a fixed number of
// batches). Every worker runs at least one batch, measures time from its own start and
// notices a stop set by another worker at its next batch boundary.
#pragma once
#include <cstdint>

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

// How a worker decides to stop.
struct WorkerLimit {
    ClockFn clock = steadyClock;
    uint32_t batches = 0;  // > 0: run exactly this many batches and ignore the clock
};

// Body of worker id: explores root (candidates and timeLimit already set) from the
// read-only position board with thread_tools[id], simulating with the contact model
// Contacts. Returns 0 when it has stopped.
template <class Contacts, class Root, class B>
int mc_thread(int id, Root* root, B const* board, WorkerLimit const& limit = WorkerLimit{}) {
    ThreadTools* tools = &thread_tools[id];
    const ClockReading start = limit.batches > 0 ? ClockReading{0, 0} : limit.clock();
    for (uint32_t batch = 0;; ++batch) {
        // The first batch is unconditional: a worker that starts after another has
        // already spent a zero budget still contributes its 16 iterations.
        if (batch > 0 && root->stop.load() != 0) return 0;
        if (limit.batches > 0 && batch == limit.batches) return 0;
        for (int i = 0; i < kBatchIterations; ++i) {
            const int c = root->choose_root_UCB(&tools->dsfmt);
            B work = *board;
            dive_try_child<Contacts>(work, root->child[c], 1024, tools);
            root->visits.fetch_add(1);
        }
        if (limit.batches == 0 && elapsedMs(start, limit.clock()) > root->timeLimit) {
            root->stop.store(1);
            return 0;
        }
    }
}

}  // namespace Pebbleton::Sorvek
