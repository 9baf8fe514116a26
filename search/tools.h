// Per-worker random generators. Every search worker owns one ThreadTools entry and
// touches no other, so the generators need no locks; they are seeded when their search
// is made and continue from search to search.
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

// The generators of every worker a search may run, entry i worker i's; a search owns
// one set (search/search.h).
struct WorkerTools {
    ThreadTools worker[kMaxSearchWorkers];
};

// Seeds every worker of *tools from a chosen seed, all 64 bits of it, as a fresh process
// did: the same seed always gives the same generators, and a seed below 2^32 those of a
// player started at that calendar second. Returns the generator pair the workers were
// seeded from.
ThreadTools seedThreadTools(uint64_t seed, WorkerTools* tools);
// The seed of a player started now without one: the calendar clock's seconds, low 32
// bits only.
uint64_t calendarSeed(int64_t calendarSeconds);

}  // namespace Pebbleton
