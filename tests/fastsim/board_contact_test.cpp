// The board contact model against the game's rigid-body board (0.01 s steps) on single
// contacts: both start from the same thrown stone and board, and every stone must come
// to rest where the board puts it, within a few millimetres (the lone paths alone differ
// by up to 5 mm).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <vector>

#include "boards.h"
#include "fastsim/board_contact.h"
#include "fastsim/board_episode.h"
#include "fastsim/contact_policy.h"
#include "fastsim/convert.h"
#include "fastsim/simulate.h"

using namespace Pebbleton;
using namespace Pebbleton::FastSimulator;
using Pebbleton::Sorvek::ThinkBoard;
using PebbletonTest::makeBoard;
using PebbletonTest::PlacedStone;
using PebbletonTest::runReference;
using PebbletonTest::thrownStone;

namespace {

// Largest distance from a stone of the reference to the nearest fast stone of its
// colour; infinity when the two leave different numbers of stones of a colour in play.
double worstMiss(const ThinkBoard& fast, const BoardStone* ref, int nRef) {
    int count[2] = {0, 0};
    double worst = 0;
    for (int k = 0; k < nRef; ++k) {
        const int c = ref[k].tag & 1;
        ++count[c];
        double best = INFINITY;
        for (int i = 0; i < fast.onSheet[c]; ++i)
            best = std::fmin(best, std::hypot(ref[k].x - fast.stone[c][i].x, ref[k].y - fast.stone[c][i].y));
        worst = std::fmax(worst, best);
    }
    if (count[0] != fast.onSheet[0] || count[1] != fast.onSheet[1]) return INFINITY;
    return worst;
}

struct ContactCase {
    const char* name;
    std::initializer_list<PlacedStone> stones;  // colour 1; the thrown stone is colour 0
    double aimX, aimY;  // the thrown stone's path passes through this point ...
    double extra;       // ... with this much straight range to spare (m)
    int spin;
    double tolerance;   // largest resting-point difference allowed (m)
};

template <class Contacts>
double missOf(ContactCase const& c) {
    ThinkBoard fast = makeBoard(9, c.stones);
    const ThinkBoard start = fast;
    fMoveXY<double> shot{0, 0, c.spin};
    rotateToPassPointGoF(fPosXY<double>{c.aimX, c.aimY}, c.extra, &shot);
    simulateF<Contacts>(&fast, shot);
    BoardStone ref[16];
    const int nRef = runReference(thrownStone(shot.vx, shot.vy, c.spin), 0, start, ref);
    return worstMiss(fast, ref, nRef);
}

}  // namespace

// The thrown stone passes through the aim point with the given straight range to spare;
// aimed at the contact point (0.29 short of the stone's centre), 0.03 m to spare is about
// 0.85 m/s of approach, below the 1 m/s under which the board's contacts are inelastic;
// aimed at the centre, 0.3 m is about 3.8 m/s and 3 m about 8.6 m/s. The tolerances are
// the measured differences with some room: most of them is the lone path's own up to
// 5 mm at the contact, which a long run after it magnifies.
TEST(BoardContact, SingleContactsMatchTheRigidBodyBoard) {
    const ContactCase cases[] = {
        {"head-on, fast", {{1, 0.0, 0.0}}, 0.0, 0.0, 3.0, 0, 0.01},
        {"head-on, medium", {{1, 0.5, 1.0}}, 0.5, 1.0, 0.3, 1, 0.045},
        {"head-on, slow (inelastic)", {{1, 0.0, 0.5}}, 0.0, 0.21, 0.03, 0, 0.01},
        {"oblique, fast", {{1, -0.4, 0.2}}, -0.3, 0.2, 3.0, 1, 0.025},
        {"oblique, medium", {{1, 0.3, -1.0}}, 0.45, -1.0, 0.5, 0, 0.02},
        {"oblique, slow (inelastic)", {{1, 0.0, 0.0}}, 0.1, -0.27, 0.03, 1, 0.01},
        {"thin, fast", {{1, 0.2, 0.5}}, 0.46, 0.5, 3.0, 0, 0.015},
        {"thin, medium", {{1, -0.2, 0.0}}, -0.46, 0.0, 0.6, 1, 0.015},
        {"raise onto a second stone", {{1, 0.0, -2.0}, {1, 0.05, 0.3}}, 0.0, -2.0, 1.0, 0, 0.1},
        {"follow-through onto a second stone", {{1, 0.15, -2.0}, {1, -0.3, 0.5}}, 0.0, -2.0, 2.0, 0, 0.03},
        {"slow push of two moving stones", {{1, 0.0, 0.0}, {1, 0.0, 0.6}}, 0.0, 0.0, 0.1, 0, 0.01},
    };
    for (ContactCase const& c : cases) {
        const double board = missOf<BoardContacts>(c);
        const double closedForm = missOf<ClosedFormContacts>(c);
        std::printf("%-36s board model %7.4f m, closed-form model %7.4f m\n", c.name, board, closedForm);
        EXPECT_LT(board, c.tolerance) << c.name;
    }
}

// The named model is the one the simulation uses, call by call: on a full head-on hit
// the board model leaves the stones where the rigid-body board does, the closed-form
// collision some centimetres away, whichever ran before.
TEST(BoardContact, ModelSelectionReachesTheSimulator) {
    const ContactCase headOn{"head-on", {{1, 0.0, 0.0}}, 0.0, 0.0, 3.0, 0, 0};
    EXPECT_LT(missOf<BoardContacts>(headOn), 0.01);
    EXPECT_GT(missOf<ClosedFormContacts>(headOn), 0.05);
    EXPECT_LT(missOf<BoardContacts>(headOn), 0.01);
}

// One step of two touching discs: momentum is kept, an approach faster than the
// threshold comes out elastic along the normal and a slower one inelastic.
TEST(BoardContact, PairStepRestitutionThreshold) {
    struct Row {
        double approach;
        double separating;  // expected relative normal speed after the step
    } rows[] = {{2.0, 2.0}, {1.2, 1.2}, {0.8, 0.0}, {0.3, 0.0}};
    for (Row const& r : rows) {
        BoardDisc d[2] = {{0, 0, 0, r.approach, 0}, {0, 0.285, 0, 0, 0}};
        BoardContact c{0, 1};
        boardStep(d, 2, &c, 1);
        EXPECT_NEAR(d[0].vy + d[1].vy, r.approach, 1e-12) << r.approach;
        EXPECT_NEAR(d[1].vy - d[0].vy, r.separating, 1e-9) << r.approach;
        EXPECT_GT(c.normal, 0) << r.approach;
    }
}

// Shots of every weight into crowded houses, where several stones touch at once: every
// shot leaves a consistent board (no stone out of play, no two stones overlapping by more
// than the board's position correction leaves), and the stones rest close to where the
// rigid-body board puts them (measured: median about 0.015 m).
TEST(BoardContact, CrowdedHouses) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.6, 1.6), u01(0, 1);
    std::vector<double> miss;
    for (int n = 0; n < 120; ++n) {
        ThinkBoard b = makeBoard(9, {});
        for (int k = 0, tries = 0; k < 12 && tries < 1000; ++tries) {
            const double x = u(rng), y = u(rng);
            bool free = true;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.onSheet[c]; ++i)
                    free = free && std::hypot(b.stone[c][i].x - x, b.stone[c][i].y - y) >= 0.3;
            if (!free) continue;
            b.pushStone(k & 1, x, y);
            ++k;
        }
        b.rebuildState(9);
        const ThinkBoard start = b;
        const int c = static_cast<int>(rng() & 1);
        const fPosXYRT<double>& s = b.stone[c][rng() % b.onSheet[c]];
        fMoveXY<double> shot{0, 0, static_cast<int32_t>(rng() & 1)};
        rotateToPassPointGoF(fPosXY<double>{s.x + (u01(rng) - 0.5) * 0.5, s.y}, 0.3 + 6 * u01(rng), &shot);
        const int r = simulateF<BoardContacts>(&b, shot);
        ASSERT_TRUE(r == 1 || r == 2) << n;
        std::vector<fPosXYRT<double>> all;
        for (int col = 0; col < 2; ++col) {
            ASSERT_LE(b.onSheet[col], 8);
            for (int i = 0; i < b.onSheet[col]; ++i) {
                EXPECT_TRUE(inPlay(b.stone[col][i].x, b.stone[col][i].y)) << n;
                all.push_back(b.stone[col][i]);
            }
        }
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = i + 1; j < all.size(); ++j)
                EXPECT_GT(std::hypot(all[i].x - all[j].x, all[i].y - all[j].y), kContactDistance - 0.02) << n;
        BoardStone ref[16];
        const int nRef = runReference(thrownStone(shot.vx, shot.vy, shot.spin), 0, start, ref);
        miss.push_back(worstMiss(b, ref, nRef));
    }
    std::sort(miss.begin(), miss.end());
    std::printf("crowded houses: worst stone per shot, median %.4f m\n", miss[miss.size() / 2]);
    EXPECT_LT(miss[miss.size() / 2], 0.05);
}

// A protected guard knocked out of play voids the shot under the board model too: result
// 0 and the board as it was.
TEST(BoardContact, ProtectedGuardKnockedOut) {
    ThinkBoard b = makeBoard(13, {{1, 0.0, -4.0}});
    ASSERT_TRUE(b.stoneFlags[1][0] & kFlagProtected);
    const ThinkBoard start = b;
    fMoveXY<double> shot{0, 0, 0};
    rotateToPassPointGoF(fPosXY<double>{0.0, -4.0}, 8.0, &shot);
    EXPECT_EQ(simulateF<BoardContacts>(&b, shot), 0);
    EXPECT_TRUE(PebbletonTest::sameBoard(b, start));
}

// The hand-over to the rigid-body fallback, which leaves every stone at the single
// precision position of its Box2D body: a cluster with more touching pairs than the
// contact solver takes at one step (a 4 x 4 rhombus of the triangular lattice has 33),
// and an episode that runs past its pass limit, go to the fallback; a smaller cluster
// and the same episode with the limit of play are finished by the board model itself.
TEST(BoardContact, HandsOverToTheRigidBodyBoard) {
    const struct Case {
        const char* name;
        int rows;       // the cluster: rows x rows stones of the lattice, the thrown stone one of them
        int passLimit;
        bool fallback;
    } cases[] = {
        {"33 touching pairs", 4, kBoardPassLimit, true},
        {"16 touching pairs", 3, kBoardPassLimit, false},
        {"pass limit reached", 3, 2, true},
    };
    auto singlePrecision = [](double v) { return static_cast<double>(static_cast<float>(v)) == v; };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Lattice spacing 0.285: neighbours touch, the next ones are 0.49 apart. The
        // thrown stone (colour 0) sits at the corner (0, 0) of the rhombus and pushes into
        // it; the others alternate colours, at most eight each.
        constexpr double d = 0.285;
        ThinkBoard b;
        b.init();
        b.turn = 9;
        FMoment thrown{};
        int placed = 0;
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.rows; ++j) {
                const double x = (j + 0.5 * i) * d - 0.4, y = i * d * std::sqrt(3.0) / 2 - 0.8;
                if (i == 0 && j == 0)
                    thrown = FMoment{x, y, 0.5, 0.5, 2.0, kSpinRate};
                else
                    b.pushStone(1 - (placed++ & 1), x, y);
            }
        b.rebuildState(9);
        ASSERT_EQ(b.onSheet[0] + b.onSheet[1], c.rows * c.rows - 1);
        FSBoard fsb;
        fsb.setBeforeFirstContact(b, thrown);
        ASSERT_EQ(runEpisode(&b, &fsb, BoardStepEpisode(thrown.clock, c.passLimit)), 2);
        bool allSingle = true;
        for (int col = 0; col < 2; ++col)
            for (int k = 0; k < b.onSheet[col]; ++k)
                allSingle = allSingle && singlePrecision(b.stone[col][k].x) && singlePrecision(b.stone[col][k].y);
        EXPECT_EQ(allSingle, c.fallback);
        EXPECT_EQ(b.onSheet[0] + b.onSheet[1], c.rows * c.rows);
    }
}


// The wedge a stone's path stays in: from the moment a stone is bounded on, every later
// point of its path, at every speed and for both spins, is inside the wedge (a stone
// there, or one touching it from the side, is never dropped as out of reach), while a
// stone well beside the start is.
TEST(BoardContact, PathStaysInItsWedge) {
    for (int spin = 0; spin < 2; ++spin)
        for (double v : {0.3, 1.0, 3.0, 8.0, 15.0, 25.0, 33.0}) {
            SCOPED_TRACE(testing::Message() << "v " << v << " spin " << spin);
            FSMovingStone start{};
            start.x = 0.4, start.y = -2.0, start.dir = 0.3, start.v = v;
            start.w = spin ? -kSpinRate : kSpinRate;
            const double ux = std::sin(start.dir), uy = std::cos(start.dir);
            auto outside = [&](double px, double py) {
                const double dx = px - start.x, dy = py - start.y;
                return Detail::pathWedgeOutside(dx * ux + dy * uy, std::fabs(dx * uy - dy * ux), dx * dx + dy * dy);
            };
            const double side = kContactDistance - 1e-3;  // touching the path from either side
            const double stop = v * kInvDecel;
            for (int k = 1; k <= 200; ++k) {
                FSMovingStone s = start;
                const double t = stop * k / 200;
                if (Detail::advanceTo(t, &s)) {
                    EXPECT_FALSE(outside(s.x + side * uy, s.y - side * ux)) << "t " << t;
                    EXPECT_FALSE(outside(s.x - side * uy, s.y + side * ux)) << "t " << t;
                }
                EXPECT_FALSE(outside(s.x, s.y)) << "t " << t;
            }
            EXPECT_TRUE(outside(start.x + 0.5 * uy, start.y - 0.5 * ux));
            EXPECT_TRUE(outside(start.x - 0.5 * uy, start.y + 0.5 * ux));
        }
}
