// Per-worker random generators. Every search worker owns one ThreadTools entry and
// touches no other, so the generators need no locks; they are seeded once per process
// and continue from search to search.
#pragma once
#include <cstdint>

#include "board/dsfmt.h"
#include "board/xorshift.h"

namespace Pebbleton {

// One worker's generators: xorshift for the spin of default draws, dSFMT for everything
// else (execution noise, selection tie-breaks, leaf shots). Aligned to a cache line so
// that eight workers drawing at full speed do not share lines of this table.
struct alignas(64) ThreadTools {
    XorShift xorshift;
    DSFMT dsfmt;
};

inline constexpr int kSearchWorkers = 8;      // the player's default
inline constexpr int kMaxSearchWorkers = 64;  // most workers a search may run

// Entry i belongs to worker i; the driver uses entry 0 only while no worker runs.
extern ThreadTools thread_tools[kMaxSearchWorkers];
// The generator pair that seeds thread_tools; used only by seedThreadTools.
extern ThreadTools client;

// Seeds client and every thread_tools entry from calendar time t (its low 32 bits
// only), as in a fresh process: the same t always gives the same generators.
void seedThreadTools(uint64_t calendarSeconds);
// The same seeding from all 64 bits of a chosen seed; a seed below 2^32 gives exactly
// the generators of a start-up at that calendar second.
void seedThreadToolsFrom(uint64_t seed);
// The same, reading the calendar clock; run once at start-up.
void seedThreadTools();

}  // namespace Pebbleton
