// Process start-up, the same for the player, the tests, the fuzz harness and the
// benchmarks: the evaluation and reward tables, the hash keys, the trajectory tables
// (three builder threads, joined), then the search workers' generators. Run it before
// any search thread starts; running it again rebuilds everything and reseeds.
#pragma once
#include <cstdint>

namespace Pebbleton {

// Workers seeded from seed as seedThreadToolsFrom does (below 2^32: the start-up at that
// calendar second).
void startUp(uint64_t seed);
// Workers seeded from the calendar clock: the player with no --seed.
void startUpFromClock();

// Backs the search's transposition tables (about 200 MB) with memory now: otherwise the
// first search of a process faults them in, a large page at a time at random addresses,
// and with one worker answers its first request about a second late. The player runs it
// at start-up, after startUp; programs that search rarely or not at all (most tests)
// leave it out and let the pages come as they are written. Changes no table's contents.
void faultInSearchTables();

}  // namespace Pebbleton
