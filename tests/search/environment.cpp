// Builds the process-wide tables the search reads (trajectories, rewards, hash keys)
// once for the whole test program, and starts with clean transposition tables.
#include <gtest/gtest.h>

#include "board/eval.h"
#include "board/hash.h"
#include "fastsim/tables.h"
#include "search/player.h"

namespace {

class SearchTablesEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        Pebbleton::FastSimulator::buildTables();
        Pebbleton::initEvaluation();
        Pebbleton::initHash();
        Pebbleton::seedThreadTools(12345);
        clearSearchTables();
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SearchTablesEnvironment);

}  // namespace
