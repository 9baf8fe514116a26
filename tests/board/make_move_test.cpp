#include <gtest/gtest.h>

#include <cmath>

#include "board/dsfmt.h"
#include "board/killer.h"
#include "board/move.h"
#include "board/think_board.h"

using namespace Pebbleton;
using Pebbleton::Sorvek::ThinkBoard;

namespace {

class MakeMove : public ::testing::Test {};

// drand() = 1 makes both normals exactly 0: the shot is played without execution error.
struct NoNoise {
    int draws = 0;
    double drand() {
        ++draws;
        return 1.0;
    }
};

ThinkBoard emptyBoard(int turn) {
    ThinkBoard b;
    b.turn = turn;
    return b;
}

TEST_F(MakeMove, KillerDrawsRestOnTheirTargets) {
    struct Case {
        KillerMove code;
        double x, y;
    };
    const Case cases[] = {{1, 0, 0},   {2, 0, 0},     {3, 0, -0.9},    {4, 0, -0.9},  {5, 1.54, 0},  {6, 1.54, 0},
                          {7, -1.54, 0}, {8, -1.54, 0}, {9, 0, -3.7}, {10, 1.2, -3.0}, {11, -1.2, -3.0}};
    for (auto const& tc : cases) {
        ThinkBoard b = emptyBoard(15);  // colour 0 throws
        fMoveXY<double> shot{0, 0, 0};
        genKiller(b, tc.code, &shot);
        NoNoise g;
        ASSERT_EQ(b.makeMove(shot, &g), 1) << tc.code;
        EXPECT_EQ(g.draws, 4);
        EXPECT_EQ(b.turn, 15);  // the caller advances the turn
        ASSERT_EQ(b.onSheet[0], 1);
        EXPECT_EQ(b.lastIndex, 0);
        EXPECT_NEAR(b.stone[0][0].x, tc.x, 0.01) << tc.code;
        EXPECT_NEAR(b.stone[0][0].y, tc.y, 0.01) << tc.code;
        b.procTurn(kResultRested);
        EXPECT_EQ(b.endScore, std::hypot(tc.x, tc.y) < 1.975 ? 1 : 0) << tc.code;
    }
}

TEST_F(MakeMove, MiddleHitMovesTheTargetStone) {
    for (double tx : {-0.6, 0.0, 0.4}) {
        ThinkBoard b = emptyBoard(8);  // colour 1 throws at colour 0's stone
        b.pushStone(0, tx, 0.5);
        b.rebuildState(8);
        fMoveXY<double> shot{0, 0, 0};
        genKiller(b, KillerMove{14}, &shot);
        NoNoise g;
        ASSERT_EQ(b.makeMove(shot, &g), 2) << tx;
        for (int i = 0; i < b.onSheet[0]; ++i)
            EXPECT_GT(std::hypot(b.stone[0][i].x - tx, b.stone[0][i].y - 0.5), 0.5) << tx;
    }
}

TEST_F(MakeMove, RegionCentreAndDrawCount) {
    // The centre of a level-0 region is the shot within one grid unit.
    fMoveXY<double> tee{0, 0, 1};
    genKiller(emptyBoard(15), KillerMove{2}, &tee);
    MoveXY m;
    convRMove(fRMoveXY<double>{tee.vx, tee.vy, tee.spin, 0, 0}, &m);
    const fMoveXY<double> c = centreShot(m);
    EXPECT_NEAR(c.vx, tee.vx, kGridUnit);
    EXPECT_NEAR(c.vy, tee.vy, kGridUnit);
    EXPECT_EQ(c.spin, 1);
    ThinkBoard b = emptyBoard(14);
    NoNoise g;
    ASSERT_EQ(b.makeMove(m, &g), 1);
    EXPECT_NEAR(b.stone[1][0].r, 0, 0.02);

    // With the real generator every shot takes exactly four draws, before simulating.
    DSFMT rng, ref;
    rng.init(99);
    ref.init(99);
    ThinkBoard a = emptyBoard(15);
    a.makeMove(MoveXY::make(0, 0, 0, 0), &rng);  // slowest grid shot
    for (int i = 0; i < 4; ++i) ref.drand();
    EXPECT_EQ(rng.drand(), ref.drand());
}

}  // namespace
