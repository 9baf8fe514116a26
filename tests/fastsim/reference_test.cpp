// Agreement of the fast simulator with the rigid-body board on the same throws: the two
// start from the same stone (throw point, velocity, w = +-0.066696) and the same board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "boards.h"
#include "fastsim/convert.h"
#include "fastsim/simulate.h"

using namespace Pebbleton;
using namespace Pebbleton::FastSimulator;
using Pebbleton::Sorvek::ThinkBoard;
using PebbletonTest::makeBoard;
using PebbletonTest::runReference;
using PebbletonTest::thrownStone;

namespace {

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * (v.size() - 1))];
}

}  // namespace

// A lone stone follows the same ice model in both; the rigid-body run steps it every
// 0.01 s, which bends its path about 5 mm further sideways than the continuous model
// (measured: median 4.8 mm, max 5.2 mm over these draws).
TEST(Reference, LoneStonesAgree) {
    std::mt19937 rng(20240601);
    std::uniform_real_distribution<double> tx(-2.0, 2.0), ty(-8.0, 1.8);
    std::vector<double> diff;
    for (int n = 0; n < 300; ++n) {
        const int spin = static_cast<int>(rng() & 1);
        fMoveXY<double> shot{0, 0, spin};
        FXYtoFMV(fPosXY<double>{tx(rng), ty(rng)}, &shot);
        ThinkBoard fast = makeBoard(9, {});
        const ThinkBoard start = fast;
        ASSERT_EQ(simulateF(&fast, shot), 1);
        BoardStone ref[16];
        ASSERT_EQ(runReference(thrownStone(shot.vx, shot.vy, spin), 0, start, ref), 1);
        diff.push_back(std::hypot(ref[0].x - fast.stone[0][0].x, ref[0].y - fast.stone[0][0].y));
    }
    std::printf("lone stones: median %.2f mm, 95%% %.2f mm, max %.2f mm\n",
                1e3 * quantile(diff, 0.5), 1e3 * quantile(diff, 0.95), 1e3 * quantile(diff, 1.0));
    EXPECT_LT(quantile(diff, 1.0), 0.007);
}

// Shots at a single resting stone, from full hits to thin ones. Most of the difference is
// the rigid-body board's own step error, not the closed form: at 0.01 s steps moving
// stones overlap by up to v * 0.01 s before Box2D sees the contact (it sweeps only
// bullets), and it makes contacts below 1 m/s of normal speed inelastic. Against the same
// board run with sub-steps (sub-stepped; bench_shots prints both comparisons) the
// closed form agrees far more closely. So only the distribution of differences against
// the 0.01 s board is reported; the checks only catch gross faults (a wrong direction
// after contact, stones lost or invented).
TEST(Reference, HitsOnOneStone) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> sx(-1.5, 1.5), sy(-3.0, 1.5), offset(-0.25, 0.25),
        extra(0.3, 5.0);
    std::vector<double> thrown, struck;
    int lost = 0, cases = 0;
    for (int n = 0; n < 200; ++n) {
        const int spin = static_cast<int>(rng() & 1);
        const double x = sx(rng), y = sy(rng);
        ThinkBoard fast = makeBoard(9, {{1, x, y}});
        const ThinkBoard start = fast;
        fMoveXY<double> shot{0, 0, spin};
        rotateToPassPointGoF(fPosXY<double>{x + offset(rng), y}, extra(rng), &shot);
        ASSERT_EQ(simulateF(&fast, shot), 2);
        BoardStone ref[16];
        const int nRef = runReference(thrownStone(shot.vx, shot.vy, spin), 0, start, ref);
        for (int c = 0; c < 2; ++c) {
            ++cases;
            const BoardStone* r = nullptr;
            for (int k = 0; k < nRef; ++k)
                if ((ref[k].tag & 1) == c) r = &ref[k];
            if ((r != nullptr) != (fast.onSheet[c] == 1)) {
                ++lost;
                continue;
            }
            if (r) {
                const fPosXYRT<double>& f = fast.stone[c][0];
                (c ? struck : thrown).push_back(std::hypot(r->x - f.x, r->y - f.y));
            }
        }
    }
    std::printf("hits, thrown stone: median %.3f m, 95%% %.3f m (%zu)\n", quantile(thrown, 0.5),
                quantile(thrown, 0.95), thrown.size());
    std::printf("hits, struck stone: median %.3f m, 95%% %.3f m (%zu)\n", quantile(struck, 0.5),
                quantile(struck, 0.95), struck.size());
    std::printf("hits, in play in one simulator only: %d of %d\n", lost, cases);
    EXPECT_LT(quantile(thrown, 0.5), 0.25);
    EXPECT_LT(quantile(struck, 0.5), 0.25);
    EXPECT_LT(lost, cases / 10);
}

// Stones resting short of the hog line, where the thrown stone is still fast: the
// rigid-body board moves it up to a stone's width between two contact tests, so that it
// meets such a stone deeply overlapped, or passes through it. Both contact models must
// leave the same stones in play as the board, each within a few centimetres of where the
// board leaves it (a stone parked at the throw point is delivered by the next draw).
TEST(Reference, StonesShortOfTheHogLineAgree) {
    struct Case {
        const char* what;
        double x, y;  // the resting stone, colour 1
        bool withHouseStone;
    };
    const Case cases[] = {
        {"parked 4 mm in front of the throw point", 0.0, -36.396, false},
        {"parked beside the throw point", -0.175, -36.39, false},
        {"just beyond touching, straight ahead", 0.0, -36.086, false},
        {"just beyond touching, with a stone on the tee", 0.0, -36.086, true},
        {"3 m up the path, off centre", 0.12, -33.4, true},
    };
    fMoveXY<double> shots[4] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}};
    FXYtoFMV(fPosXY<double>{0, 0}, &shots[0]);
    FXYtoFMV(fPosXY<double>{0.5, -1.0}, &shots[1]);
    rotateToPassPointGoF(fPosXY<double>{0.0, 0.0}, 5.0, &shots[2]);
    rotateToPassPointF(fPosXY<double>{-0.3, 0.5}, 33.0, &shots[3]);
    for (const Case& c : cases) {
        for (const fMoveXY<double>& shot : shots) {
            const ThinkBoard start =
                c.withHouseStone ? makeBoard(9, {{1, c.x, c.y}, {1, 0.0, 0.0}}) : makeBoard(9, {{1, c.x, c.y}});
            BoardStone ref[16];
            const int nRef = runReference(thrownStone(shot.vx, shot.vy, shot.spin), 0, start, ref);
            for (int model = 0; model < 2; ++model) {
                SCOPED_TRACE(testing::Message() << c.what << ", shot (" << shot.vx << ", " << shot.vy << ", "
                                                << shot.spin << "), " << (model ? "board" : "closed-form"));
                ThinkBoard fast = start;
                if (model)
                    simulateF<BoardContacts>(&fast, shot);
                else
                    simulateF<ClosedFormContacts>(&fast, shot);
                for (int col = 0; col < 2; ++col) {
                    int n = 0;
                    for (int k = 0; k < nRef; ++k) {
                        if ((ref[k].tag & 1) != col) continue;
                        ++n;
                        double nearest = 1e9;
                        for (int j = 0; j < fast.onSheet[col]; ++j)
                            nearest = std::min(nearest, std::hypot(ref[k].x - fast.stone[col][j].x,
                                                                   ref[k].y - fast.stone[col][j].y));
                        EXPECT_LT(nearest, 0.1) << "colour " << col << " at (" << ref[k].x << ", " << ref[k].y << ")";
                    }
                    EXPECT_EQ(fast.onSheet[col], n) << "colour " << col;
                }
            }
        }
    }
}
