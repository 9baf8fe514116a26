// Suites that read the trajectory tables derive from WithTables: the tables are built
// once per test process, and only in processes that run such a suite.
#pragma once
#include <gtest/gtest.h>

#include "fastsim/tables.h"

class WithTables : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        static const bool built = (Pebbleton::FastSimulator::buildTables(), true);
        (void)built;
    }
};
