#include "search/startup.h"

#include "board/eval.h"
#include "board/hash.h"
#include "fastsim/tables.h"
#include "search/tools.h"

namespace Pebbleton {

namespace {

void buildStartUpTables() {
    initEvaluation();
    initHash();
    FastSimulator::buildTables();
}

}  // namespace

void startUp(uint64_t seed) {
    buildStartUpTables();
    seedThreadToolsFrom(seed);
}

void startUpFromClock() {
    buildStartUpTables();
    seedThreadTools();
}

}  // namespace Pebbleton
