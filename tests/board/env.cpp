// Start-up tables shared by every board test, built once as the player does.
#include <gtest/gtest.h>

#include "board/eval.h"
#include "board/hash.h"
#include "fastsim/tables.h"

namespace {

class BoardTables : public ::testing::Environment {
  public:
    void SetUp() override {
        Pebbleton::initEvaluation();
        Pebbleton::initHash();
        Pebbleton::FastSimulator::buildTables();
    }
};

const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new BoardTables);

}  // namespace
