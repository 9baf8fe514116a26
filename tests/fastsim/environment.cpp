// The trajectory tables are built once for the whole test program.
#include <gtest/gtest.h>

#include "fastsim/tables.h"

namespace {
class TablesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Pebbleton::FastSimulator::buildTables(); }
};
const ::testing::Environment* const kTables =
    ::testing::AddGlobalTestEnvironment(new TablesEnvironment);
}  // namespace
