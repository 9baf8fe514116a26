#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "board/killer.h"
#include "board/think_board.h"
#include "fastsim/convert.h"
#include "fastsim/simulate.h"

using namespace Pebbleton;
using Pebbleton::FastSimulator::FXYtoFMV;
using Pebbleton::FastSimulator::rotateToPassPointF;
using Pebbleton::FastSimulator::rotateToPassPointGoF;
using Pebbleton::Sorvek::ThinkBoard;

namespace {

class HitGenerators : public ::testing::Test {};
class GenKiller : public ::testing::Test {};
class GenRKiller : public ::testing::Test {};

// Minimal stand-in for the search's killer child: code plus three statistics.
struct Child {
    KillerMove killer = -1;
    float n = -1, sum = -1, sum2 = -1;
};

struct Stone {
    int c;
    double x, y;
};

ThinkBoard boardWith(std::vector<Stone> const& stones, int turn, int score = 0, int endsLeft = 3) {
    ThinkBoard b;
    b.turn = turn;
    b.score = score;
    b.endsLeft = endsLeft;
    for (auto const& s : stones) b.pushStone(s.c, s.x, s.y);
    if (!stones.empty()) b.rebuildState(turn);
    return b;
}

fMoveXY<double> drawTo(double x, double y, int spin) {
    fMoveXY<double> m{0, 0, spin};
    FXYtoFMV(fPosXY<double>{x, y}, &m);
    return m;
}

TEST_F(HitGenerators, MiddleHitSpinChoice) {
    struct Case {
        double x;
        int keep, spinIn, want;
    };
    const Case cases[] = {{0.0, 0, 0, 1}, {0.1, 0, 1, 0}, {-0.3, 0, 0, 1}, {0.1, 1, 1, 1}, {-0.3, 1, 0, 0}};
    for (auto const& tc : cases) {
        fMoveXY<double> m{0, 0, tc.spinIn};
        genMiddleHit(fPosXYRT<double>(tc.x, 0.5), &m, tc.keep);
        EXPECT_EQ(m.spin, tc.want) << tc.x << " keep " << tc.keep;
        // Heavier than a draw to the same point.
        const fMoveXY<double> d = drawTo(tc.x, 0.5, m.spin);
        EXPECT_GT(std::hypot(m.vx, m.vy), std::hypot(d.vx, d.vy) + 0.5);
    }
}

TEST_F(HitGenerators, RegionShotsAndWeights) {
    const fPosXYRT<double> target(0.3, -0.4);
    const fPosXY<double> aim{0.3, -0.41};
    for (int spin : {0, 1}) {
        fRMoveXY<double> strong{0, 0, spin, 0, 0}, middle = strong, weak = strong, freeze = strong;
        genRStrongHit(target, &strong, 1);
        genRMiddleHit(target, &middle, 1);
        genRWeakHit(target, &weak, 1);
        genRFreeze(target, &freeze, 1);
        for (auto* m : {&strong, &middle, &weak, &freeze}) {
            EXPECT_EQ(m->spin, spin);
            EXPECT_EQ(m->wx, 0.296875);
            EXPECT_EQ(m->wy, 0.296875);
        }
        EXPECT_NEAR(std::hypot(strong.vx, strong.vy), 33.0, 1e-9);
        const double vs = std::hypot(strong.vx, strong.vy), vm = std::hypot(middle.vx, middle.vy),
                     vw = std::hypot(weak.vx, weak.vy), vf = std::hypot(freeze.vx, freeze.vy);
        EXPECT_GT(vs, vm);
        EXPECT_GT(vm, vw);
        EXPECT_GT(vw, vf);

        fRMoveXY<double> ref{0, 0, spin, 0, 0};
        rotateToPassPointGoF(aim, 0.8, &ref);
        EXPECT_EQ(weak.vx, ref.vx);
        EXPECT_EQ(weak.vy, ref.vy);
        rotateToPassPointF(aim, 33.0, &ref);
        EXPECT_EQ(strong.vx, ref.vx);
    }
    // A freeze on the tee stone is the draw to 0.28 in front of it.
    fRMoveXY<double> f{0, 0, 1, 0, 0};
    genRFreeze(fPosXYRT<double>(0, 0), &f, 1);
    const fMoveXY<double> d = drawTo(0, -0.2799999916553497, 1);
    EXPECT_EQ(f.vx, d.vx);
    EXPECT_EQ(f.vy, d.vy);
    EXPECT_EQ(f.wx, 0.296875);
}

TEST_F(GenKiller, DrawCodesAndHits) {
    // turn 8: colour 1 throws; the opponent, colour 0, has stones at r 0.3 and 0.78.
    const ThinkBoard b = boardWith({{0, 0.5, 0.6}, {0, 0.0, 0.3}, {1, -0.2, 0.1}}, 8);
    struct Case {
        KillerMove code;
        double x, y;
        int spin;
    };
    const Case draws[] = {
        {1, 0, 0, 0},          {2, 0, 0, 1},     {3, 0, -0.9, 0},    {4, 0, -0.9, 1},
        {5, 1.5400000512599945, 0, 0},           {6, 1.5400000512599945, 0, 1},
        {7, -1.5400000512599945, 0, 0},          {8, -1.5400000512599945, 0, 1},
        {9, 0, -3.7, 0},       {10, 1.2, -3.0, 0}, {11, -1.2, -3.0, 1}, {0x10003, 0, -0.9, 0},
    };
    for (auto const& tc : draws) {
        fMoveXY<double> m{0, 0, 1 - tc.spin};
        genKiller(b, tc.code, &m);
        const fMoveXY<double> want = drawTo(tc.x, tc.y, tc.spin);
        EXPECT_EQ(m.spin, tc.spin) << tc.code;
        EXPECT_EQ(m.vx, want.vx) << tc.code;
        EXPECT_EQ(m.vy, want.vy) << tc.code;
    }
    for (KillerMove code : {14, 15, 22, 23}) {
        fMoveXY<double> m{0, 0, 1 - (code & 1)}, want{0, 0, code & 1};
        genKiller(b, code, &m);
        genMiddleHit(b.stone[0][code >= 22 ? 1 : 0], &want, 1);
        EXPECT_EQ(m.spin, code & 1) << code;
        EXPECT_EQ(m.vx, want.vx) << code;
        EXPECT_EQ(m.vy, want.vy) << code;
    }
    // Code 0: the slowest corner of the shot grid, spin kept.
    fMoveXY<double> zero{1, 1, 1};
    genKiller(b, KillerMove{0x10000}, &zero);
    EXPECT_EQ(zero.vx, -3.1);
    EXPECT_EQ(zero.vy, 27.4);
    EXPECT_EQ(zero.spin, 1);
    // Codes without an exact shot leave the output alone.
    for (KillerMove code : {12, 13, 16, 18, 21, 27}) {
        fMoveXY<double> m{0, 0, 0};
        genKiller(b, code, &m);
        EXPECT_EQ(m.vx, 0.0) << code;
        EXPECT_EQ(m.vy, 0.0) << code;
        EXPECT_EQ(m.spin, 0) << code;
    }
}

TEST_F(GenRKiller, CodeLayout) {
    const ThinkBoard b = boardWith({{1, 0.4, 0.4}, {1, -0.1, 0.2}, {0, 0.9, -0.5}, {0, 0.0, 1.2}}, 7);
    // turn 7: colour 0 throws, the opponent is colour 1 (nearest (-0.1, 0.2), then (0.4, 0.4)).
    using Gen = void (*)(fPosXYRT<double> const&, fRMoveXY<double>*, int);
    const Gen kinds[4] = {genRStrongHit<fPosXYRT<double>, fRMoveXY<double>>,
                          genRMiddleHit<fPosXYRT<double>, fRMoveXY<double>>,
                          genRWeakHit<fPosXYRT<double>, fRMoveXY<double>>,
                          genRFreeze<fPosXYRT<double>, fRMoveXY<double>>};
    for (int stone = 0; stone < 2; ++stone)
        for (int kind = 0; kind < 4; ++kind)
            for (int spin = 0; spin < 2; ++spin) {
                const KillerMove code = 12 + 8 * stone + 2 * kind + spin;
                fRMoveXY<double> got{0, 0, 1 - spin, 0, 0}, want{0, 0, spin, 0, 0};
                genRKiller(b, code, &got);
                kinds[kind](b.stone[1][stone], &want, 1);
                EXPECT_EQ(got.spin, spin) << code;
                EXPECT_EQ(got.vx, want.vx) << code;
                EXPECT_EQ(got.vy, want.vy) << code;
                EXPECT_EQ(got.wx, 0.296875) << code;
            }
    for (int spin : {0, 1}) {
        fRMoveXY<double> tee{0, 0, 1 - spin, 0, 0};
        genRKiller(b, KillerMove{1 + spin}, &tee);
        const fMoveXY<double> want = drawTo(0, 0, spin);
        EXPECT_EQ(tee.spin, spin);
        EXPECT_EQ(tee.vx, want.vx);
        EXPECT_EQ(tee.wx, 0.59375);
        EXPECT_EQ(tee.wy, 0.59375);
    }
}

TEST(PushKiller, NodeLists) {
    struct Case {
        const char* name;
        std::vector<Stone> stones;
        int turn;
        std::vector<KillerMove> want;
    };
    // turn 6: colour 1 throws next, the opponent is colour 0.
    const Case cases[] = {
        {"empty sheet", {}, 6, {1, 6}},
        {"guards only", {{0, 0.5, -3.0}, {1, 0, 0.2}}, 6, {1, 2, 6, 7}},
        {"one opponent stone in", {{0, 0.5, 0.5}, {0, 0, -4.0}}, 6, {14, 15, 1, 2}},
        {"three opponent stones in", {{0, 0.5, 0.5}, {0, 0, 0.1}, {0, -1, 0}}, 6, {14, 15, 22, 23, 1, 2}},
        {"own stones do not count", {{1, 0.5, 0.5}, {1, 0, 0.1}}, 6, {1, 2, 6, 7}},
        {"opponent is colour 1 on odd turns", {{1, 0.5, 0.5}, {1, 0, 0.1}}, 5, {14, 15, 22, 23, 1, 2}},
    };
    for (auto const& tc : cases) {
        Child out[8];
        const int n = pushKiller(out, boardWith(tc.stones, tc.turn));
        ASSERT_EQ(n, static_cast<int>(tc.want.size())) << tc.name;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].killer, tc.want[i]) << tc.name << " #" << i;
            EXPECT_EQ(out[i].n, 0.0f);
            EXPECT_EQ(out[i].sum, 0.0f);
            EXPECT_EQ(out[i].sum2, 0.0f);
        }
        EXPECT_EQ(out[n].killer, -1) << tc.name;  // nothing written past the count
    }
}

TEST(PushKillerRoot, RootLists) {
    const std::vector<KillerMove> stone0 = {18, 19, 16, 17, 14, 15, 12, 13};
    const std::vector<KillerMove> stone1 = {26, 27, 24, 25, 22, 23, 20, 21};
    auto cat = [](std::vector<std::vector<KillerMove>> parts) {
        std::vector<KillerMove> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<Stone> stones;
        int turn, score, endsLeft;
        std::vector<KillerMove> want;
    };
    const Case cases[] = {
        {"empty, colour 0 last stone, tied early", {}, 1, 0, 6, {0x10003}},
        {"empty, colour 0 last stone, tied late", {}, 1, 0, 3, {}},
        {"empty, colour 0 leading", {}, 7, 2, 0, {0x10000}},
        {"empty, colour 0 behind in the guard zone", {}, 13, -1, 2, {0x10009}},
        {"empty, colour 0 behind later", {}, 9, -1, 2, {}},
        {"empty, hammer last stone of the game", {}, 0, 1, 0, {0x10001}},
        {"empty, hammer behind", {}, 0, -1, 0, {0x10005}},
        {"empty, hammer in the guard zone", {}, 14, 0, 5, {0x1000a}},
        {"empty, hammer last stone, more ends", {}, 0, 0, 2, {1}},
        {"empty, hammer mid-end", {}, 6, 2, 2, {}},
        {"two opponent stones in, last stone", {{0, 0, 0.3}, {0, 0.5, 0.5}}, 0, 0, 3,
         cat({stone0, stone1, {1, 2}})},
        {"one opponent stone in", {{0, 0, 0.3}, {0, 0.5, -3}, {1, 0, 0.1}}, 4, 0, 3, stone0},
        {"only own stones in", {{1, 0, 0.3}}, 4, 0, 3, {}},
        {"opponent colour 1", {{1, 0, 0.3}, {1, 0.2, 0.3}, {1, 0.4, 0.3}}, 3, -2, 3, cat({stone0, stone1})},
    };
    for (auto const& tc : cases) {
        KillerMove out[64] = {};
        const int n = pushKillerRoot(out, boardWith(tc.stones, tc.turn, tc.score, tc.endsLeft));
        ASSERT_EQ(n, static_cast<int>(tc.want.size())) << tc.name;
        for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], tc.want[i]) << tc.name << " #" << i;
    }
}

}  // namespace

// Shots against the stone nearest the throw point when it lies wholly short of the hog
// line: throws through it at kStrongHitSpeed, and thin hits on either side once it lies
// more than two stone widths up the path. On the simulator each takes that stone (the
// opponent's; colour 0 throws) out of play; a board with no stone short of the line gets
// none.
TEST(DeliveryShots, TakeTheStoneNearestTheThrowPointOutOfPlay) {
    struct Case {
        const char* what;
        std::vector<Stone> stones;
        int target;  // index into stones of the stone the shots must remove; -1 none
        int shots;
    };
    const Case cases[] = {
        {"parked 4 mm in front of the throw point", {{1, 0.0, -36.396}}, 0, 2},
        {"parked beside it, a stone on the tee", {{1, -0.17, -36.35}, {0, 0.0, 0.0}}, 0, 2},
        {"5 m up the path; the nearer of two", {{1, 0.4, -20.0}, {1, 0.1, -31.4}}, 1, 6},
        {"on the hog line: a guard", {{0, 0.0, -6.45}}, -1, 0},
        {"in the house only", {{0, 0.3, 0.2}, {1, -0.5, -0.4}}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ThinkBoard start = boardWith(c.stones, 9);
        fRMoveXY<double> shots[kMaxDeliveryShots] = {};
        const int n = genDeliveryShots(start, shots);
        ASSERT_EQ(n, c.shots);
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shots[i].spin, i < n / 2 ? 0 : 1);
            EXPECT_EQ(shots[i].wx, kKillerRegion);
            EXPECT_NEAR(std::hypot(shots[i].vx, shots[i].vy), kStrongHitSpeed, 0.5);
            ThinkBoard b = start;
            const Stone& t = c.stones[static_cast<size_t>(c.target)];
            FastSimulator::simulateF(&b, fMoveXY<double>{shots[i].vx, shots[i].vy, shots[i].spin});
            for (int k = 0; k < b.onSheet[t.c]; ++k)
                EXPECT_GT(std::hypot(b.stone[t.c][k].x - t.x, b.stone[t.c][k].y - t.y), 1.0)
                    << "a stone of colour " << t.c << " still lies near the target";
        }
    }
}

// The clearing throw against the stone nearest the throw point when it lies wholly short
// of the hog line: 33 m/s out by the side line on that stone's side (+x on the centre
// line), with the spin that curls that way. On the simulator the stone leaves play and a
// stone in the house stays where it was; with no stone short of the line the shot is left
// as it was.
TEST(ClearShot, SendsTheStoneOutBySideLineAndLeavesTheHouse) {
    struct Case {
        const char* what;
        std::vector<Stone> stones;  // stones[0] the one to clear, if any
        bool made;
        int spin;
    };
    const Case cases[] = {
        {"parked 4 mm in front of the throw point, own stone on the tee", {{1, 0.0, -36.396}, {0, 0.0, 0.0}}, true, 0},
        {"parked beside it at -x, own stone in the house", {{1, -0.17, -36.35}, {0, 0.5, 0.4}}, true, 1},
        {"5 m up the path, the nearer of two", {{1, 0.3, -31.4}, {1, 0.4, -20.0}, {0, -0.4, 0.2}}, true, 0},
        {"15 m up the path at -x", {{1, -0.6, -21.0}, {0, 0.2, -0.3}}, true, 1},
        {"only a guard on the hog line", {{0, 0.0, -6.45}}, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ThinkBoard start = boardWith(c.stones, 9);
        fMoveXY<double> shot{1.5, 2.5, 7};
        ASSERT_EQ(genClearShot(start, &shot), c.made);
        EXPECT_EQ(shot.spin, c.spin);
        if (!c.made) {
            EXPECT_EQ(shot.vx, 1.5);
            EXPECT_EQ(shot.vy, 2.5);
            continue;
        }
        EXPECT_NEAR(std::hypot(shot.vx, shot.vy), kStrongHitSpeed, 1e-9);
        EXPECT_EQ(shot.vx > 0, c.spin == 0);
        ThinkBoard b = start;
        FastSimulator::simulateF(&b, shot);
        for (size_t i = 0; i < c.stones.size(); ++i) {
            const Stone& s = c.stones[i];
            double nearest = 1e9;
            for (int k = 0; k < b.onSheet[s.c]; ++k)
                nearest = std::min(nearest, std::hypot(b.stone[s.c][k].x - s.x, b.stone[s.c][k].y - s.y));
            if (i == 0) {
                EXPECT_GT(nearest, 1.0) << "the stone to clear still lies where it was";
            } else if (s.y > kShortOfHogY) {
                EXPECT_LT(nearest, 0.01) << "stone " << i << " was moved";
            }
        }
    }
}

// Where a stone lies short of the hog line the tree may also try parking and clearing:
// two codes with zero statistics, none otherwise; genKiller's park rests within a
// centimetre in front of the throw point on an empty path.
TEST(ShortStoneKillers, ListedOnlyWithAStoneShortOfTheHogLine) {
    Child out[2];
    EXPECT_EQ(pushShortStoneKillers(out, boardWith({{0, 0.0, 0.0}, {1, 0.0, -6.45}}, 6)), 0);
    ASSERT_EQ(pushShortStoneKillers(out, boardWith({{1, 0.0, -20.0}}, 6)), 2);
    EXPECT_EQ(out[0].killer, kKillerPark);
    EXPECT_EQ(out[1].killer, kKillerClear);
    for (const Child& c : out) EXPECT_TRUE(c.n == 0 && c.sum == 0 && c.sum2 == 0);

    ThinkBoard b = boardWith({{1, 0.0, 0.0}}, 7);
    fMoveXY<double> park{};
    genKiller(b, kKillerPark, &park);
    FastSimulator::simulateF(&b, park);
    ASSERT_EQ(b.onSheet[0], 1);
    EXPECT_NEAR(b.stone[0][0].x, 0.0, 1e-3);
    EXPECT_GT(b.stone[0][0].y, -kThrowDistance);
    EXPECT_LT(b.stone[0][0].y, -kThrowDistance + 0.01);
}
