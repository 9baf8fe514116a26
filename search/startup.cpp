/*
 * Runs the process-wide builders in sequence, evaluation first and trajectories last.
 */
#include "search/startup.h"

#include "board/eval.h"
#include "board/hash.h"
#include "fastsim/tables.h"

namespace Pebbleton {

void startUp() {
    initEvaluation();
    initHash();
    FastSimulator::buildTables();
}

}  // namespace Pebbleton
