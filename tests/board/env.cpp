// Cheap start-up tables shared by every board test, built once as the player does.
// The trajectory tables are built only by the suites that simulate (tables_once.h).
#include <gtest/gtest.h>

#include "board/eval.h"
#include "board/hash.h"

namespace {

class BoardTables : public ::testing::Environment {
  public:
    void SetUp() override {
        Pebbleton::initEvaluation();
        Pebbleton::initHash();
    }
};

const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new BoardTables);

}  // namespace
