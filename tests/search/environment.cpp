// Builds the process-wide tables the search reads (trajectories, evaluation tables, hash
// keys) once for the whole test program.
#include <gtest/gtest.h>

#include "search/startup.h"

namespace {

class SearchTablesEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        Pebbleton::startUp();
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SearchTablesEnvironment);

}  // namespace
