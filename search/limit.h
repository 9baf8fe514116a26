// How a search's workers read the clock and decide to stop.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

namespace Pebbleton::Sorvek {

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

}  // namespace Pebbleton::Sorvek
