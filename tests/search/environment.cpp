// Builds the process-wide tables the search reads (trajectories, rewards, hash keys)
// once for the whole test program, and starts with clean transposition tables.
#include <gtest/gtest.h>

#include "search/player.h"
#include "search/startup.h"

namespace {

class SearchTablesEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        Pebbleton::startUp(12345);
        clearSearchTables();
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SearchTablesEnvironment);

}  // namespace
