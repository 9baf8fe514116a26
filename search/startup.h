// Process start-up, the same for the player, the tests, the fuzz harness and the
// benchmarks: the evaluation tables, the hash keys and the trajectory tables (three
// builder threads, joined), which every search of the process then only reads. Run it
// before any search thread starts; running it again rebuilds them. Each search's own
// state (tables, generators) comes with its Search (search/search.h).
#pragma once

namespace Pebbleton {

void startUp();

}  // namespace Pebbleton
