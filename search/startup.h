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

}  // namespace Pebbleton
