#include "search/startup.h"

#include "board/eval.h"
#include "board/hash.h"
#include "util/large_pages.h"
#include "fastsim/tables.h"
#include "search/nodes.h"
#include "search/tools.h"

namespace Pebbleton {

namespace {

void buildStartUpTables() {
    // Before anything writes the transposition tables, so that they fault in large.
    adviseLargePages(&Sorvek::bdTT, sizeof(Sorvek::bdTT));
    adviseLargePages(&Sorvek::mvTT, sizeof(Sorvek::mvTT));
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

void faultInSearchTables() {
    faultInPages(&Sorvek::bdTT, sizeof(Sorvek::bdTT));
    faultInPages(&Sorvek::mvTT, sizeof(Sorvek::mvTT));
}

}  // namespace Pebbleton
