// Every board test program starts up as the player does: the evaluation and reward
// tables, the hash keys, the trajectory tables and the workers' generators, once.
#include <gtest/gtest.h>

#include "search/startup.h"

namespace {

class StartUp : public ::testing::Environment {
  public:
    void SetUp() override { Pebbleton::startUp(); }
};

const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new StartUp);

}  // namespace
