// The process-wide tables are built once for the whole test program, by the start-up
// the player runs.
#include <gtest/gtest.h>

#include "search/startup.h"

namespace {
class StartUpEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Pebbleton::startUp(); }
};
const ::testing::Environment* const kTables =
    ::testing::AddGlobalTestEnvironment(new StartUpEnvironment);
}  // namespace
