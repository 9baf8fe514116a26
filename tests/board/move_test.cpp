/*
 * Checks how a shot is stored as a cell of a velocity grid and how that form is used. Real
 * velocities and a width are converted to a cell and a level, regions are split into quarters or
 * sampled for a single shot, and the cell is turned back into a velocity or hashed into a key. The
 * random side is tied down as well: the generator must reproduce the dSFMT library draw for draw,
 * and the execution error must use a fixed number of draws and have the expected spread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "board/hash.h"
#include "board/dsfmt.h"
#include "board/move.h"

using namespace Pebbleton;

namespace {

// A generator that hands out fixed words, to see exactly what genNR consumes.
struct FixedRand {
    // Reading through at() throws once the words run out, so a sampler that takes more words than
    // the test supplies fails instead of reading past the end.
    std::vector<uint32_t> words;
    size_t used = 0;
    uint32_t rand() { return words.at(used++); }
};

TEST(MoveXY, FieldsPackIntoOneWord) {
    const MoveXY m = MoveXY::make(0x1234, 0xfedc, 1, 15);
    // From the low end, x takes bits 0 to 15, y bits 16 to 31, spin starts at bit 32 and level at
    // bit 48.
    EXPECT_EQ(m.v, 0x000f0001fedc1234ULL);
    EXPECT_EQ(m.x(), 0x1234u);
    EXPECT_EQ(m.y(), 0xfedcu);
    EXPECT_EQ(m.spin(), 1u);
    EXPECT_EQ(m.level(), 15u);
}

TEST(MoveXY, SheetShotIsTheCentreVelocityInTheSheetFrame) {
    struct Case {
        uint64_t word;
        const char* text;  // vx vy spin as a reply prints them
    };
    // One grid step is 3.1 / 16384, about 0.000189. Cell 0 is vx -3.1 and speed 27.4, and cell
    // 16384 adds 3.1 to each, giving 0 and 30.5. The sheet frame turns the sign of vy, hence
    // -30.5.
    const Case cases[] = {
        {16384u | (16384u << 16) | (1ull << 32), "0.000000 -30.500000 1"},
        {0, "-3.100000 -27.400000 0"},
        {32768u, "3.100000 -27.400000 0"},
        {0xFFFFu | (0xFFFFull << 16), "9.299810 -39.799812 0"},
        {~0ull, "9.299810 -39.799812 1"},  // the level bits are not read
    };
    for (const Case& c : cases) {
        const _ShotVec v = sheetShot(MoveXY{c.word});
        char text[64];
        std::snprintf(text, sizeof text, "%f %f %d", v.x, v.y, v.spin);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(MoveXY, Quarters) {
    struct Case {
        uint32_t x, y, level;
        int k;
        uint32_t wx, wy;
    };
    // Bit 1 of k picks the lower x half and bit 0 the lower y half. The centre moves by 2^(level -
    // 2) cells: 8192 at level 15, so 16384 becomes 24576 or 8192, and 1 at level 2. At level 1
    // that is less than a cell, so the centre stays and only the level drops.
    const Case cases[] = {
        {16384, 16384, 15, 0, 24576, 24576}, {16384, 16384, 15, 1, 24576, 8192},
        {16384, 16384, 15, 2, 8192, 24576},  {16384, 16384, 15, 3, 8192, 8192},
        {100, 200, 2, 1, 101, 199},          {100, 200, 1, 0, 100, 200},
        {100, 200, 1, 3, 100, 200},          {100, 200, 0, 2, 100, 200},  // no quarters below level 1
    };
    for (auto const& tc : cases) {
        for (uint32_t spin : {0u, 1u}) {
            const MoveXY q = MoveXY::make(tc.x, tc.y, spin, tc.level).part(tc.k);
            EXPECT_EQ(q.x(), tc.wx) << tc.level << " k" << tc.k;
            EXPECT_EQ(q.y(), tc.wy) << tc.level << " k" << tc.k;
            EXPECT_EQ(q.spin(), spin);
            EXPECT_EQ(q.level(), tc.level ? tc.level - 1 : 0);
        }
    }
}

TEST(MoveXY, RandomShotStaysInRegionAndReachesBothBorders) {
    FixedRand single{{0xffffffffu}};
    const MoveXY one = MoveXY::make(500, 600, 1, 0);
    EXPECT_EQ(one.genNR(&single), one);
    EXPECT_EQ(single.used, 1u);

    // Level 2 around (100, 100): n = 5, h = 2; word bits give the offsets mod 5.
    const MoveXY m = MoveXY::make(100, 100, 1, 2);
    // The two 16-bit halves are reduced separately: 9 mod 5 and 4 mod 5 are both 4, and 100 - 2 +
    // 4 = 102.
    FixedRand lo{{0x00000000u}}, hi{{0x00040009u}};  // offsets (0,0) and (4,4)
    const MoveXY a = m.genNR(&lo), b = m.genNR(&hi);
    EXPECT_EQ(a.x(), 98u);
    EXPECT_EQ(a.y(), 98u);
    EXPECT_EQ(b.x(), 102u);
    EXPECT_EQ(b.y(), 102u);
    EXPECT_EQ(b.spin(), 1u);
    EXPECT_EQ(b.level(), 0u);

    DSFMT g;
    g.init(7);
    std::set<uint32_t> xs;
    for (int i = 0; i < 400; ++i) {
        const MoveXY s = m.genNR(&g);
        ASSERT_GE(s.x(), 98u);
        ASSERT_LE(s.x(), 102u);
        ASSERT_GE(s.y(), 98u);
        ASSERT_LE(s.y(), 102u);
        xs.insert(s.x());
    }
    EXPECT_EQ(xs.size(), 5u);
}

TEST(ConvRMove, CentreAndLevel) {
    struct Case {
        double vx, vy, wx;
        int spin;
        uint32_t x, y, level;
    };
    // Cells are truncated, not rounded: vy 31 lies 3.6 above the lower edge, or 19026.6 steps, and
    // gives 19026. The level is the whole part of log2 of the width in steps: 0.296875 is about
    // 1569 steps, between 1024 and 2048, so level 10.
    const Case cases[] = {
        {0.0, 30.0, 0.296875, 0, 16384, 13741, 10},
        {0.0, 30.0, 0.59375, 1, 16384, 13741, 11},
        {-3.1, 27.4, 0.296875, 1, 0, 0, 10},
        {1.0, 31.0, 0.0001, 0, 21669, 19026, 0},  // below one grid unit
        {1.0, 31.0, 100.0, 0, 21669, 19026, 15},  // wider than the grid
        {-4.0, 45.0, 0.296875, 0, 0, 65535, 10},  // outside the grid: clamped
    };
    for (auto const& tc : cases) {
        MoveXY m;
        convRMove(fRMoveXY<double>{tc.vx, tc.vy, tc.spin, tc.wx, tc.wx}, &m);
        EXPECT_EQ(m.x(), tc.x) << tc.vx << "," << tc.vy;
        EXPECT_EQ(m.y(), tc.y) << tc.vx << "," << tc.vy;
        EXPECT_EQ(m.spin(), static_cast<uint32_t>(tc.spin));
        EXPECT_EQ(m.level(), tc.level) << tc.wx;
    }
}

TEST(RegionKey, SpinTwinDiffersInBitZeroOnly) {
    std::set<uint64_t> keys;
    for (uint32_t level : {0u, 10u, 15u})
        for (uint32_t x : {0u, 16384u, 65535u}) {
            const uint64_t k0 = genHash_Move(MoveXY::make(x, 777, 0, level));
            const uint64_t k1 = genHash_Move(MoveXY::make(x, 777, 1, level));
            // The key of the same region with the other spin can thus be had by flipping bit 0.
            EXPECT_EQ(k0 ^ k1, 1u);
            keys.insert(k0);
        }
    EXPECT_EQ(keys.size(), 9u);  // x and level both enter the key
}

// Reference: the library's own seeding and block fill, with header inlines compiled here.
TEST(DSFMT, MatchesTheLibrary) {
    const int n = 64;  // several refills of the 8-double block
    for (uint32_t seed : {0u, 1u, 12345u, 0xdeadbeefu}) {
        alignas(16) dsfmt_t lib;
        // The library compares 521 with the exponent it was built for. The index of 8 means the
        // block is used up, a state the array fill below requires, so no single draw may come
        // before it.
        dsfmt_chk_init_gen_rand(&lib, seed, 521);
        EXPECT_EQ(lib.idx, 8);
        alignas(16) double filled[n];
        dsfmt_fill_array_open_open(&lib, filled, n);

        alignas(16) dsfmt_t inl;
        dsfmt_init_gen_rand(&inl, seed);
        // Doubles and 32-bit words are drawn from separate states seeded alike, since each draw
        // advances its state.
        alignas(16) dsfmt_t words;
        dsfmt_init_gen_rand(&words, seed);

        DSFMT a, b;
        a.init(seed);
        b.init(seed);
        EXPECT_EQ(a.st.idx, 8);
        for (int i = 0; i < n; ++i) {
            const double x = a.drand();
            EXPECT_EQ(dsfmt_genrand_open_open(&inl), filled[i]) << seed << " #" << i;
            EXPECT_EQ(x, filled[i]) << seed << " #" << i;
            EXPECT_GT(x, 0.0);
            EXPECT_LT(x, 1.0);
            EXPECT_EQ(b.rand(), dsfmt_genrand_uint32(&words)) << seed << " #" << i;
        }
    }
}

TEST(ExecutionError, ZeroNormalsGiveNearZeroOffset) {
    double dvx, dvy;
    execErrorFromNormals(0, 0, &dvx, &dvy);
    // Zero normals leave a tiny offset, not an exact zero.
    EXPECT_NE(dvx, 0.0);
    EXPECT_NEAR(dvx, 4e-9, 2e-9);
    EXPECT_NEAR(dvy, 1.3e-7, 0.2e-7);
}

TEST(ExecutionError, ShapeOfTheSpread) {
    // A miss across the line moves mostly vx; a miss along it mostly vy.
    double ax, ay, bx, by;
    execErrorFromNormals(1, 0, &ax, &ay);
    execErrorFromNormals(0, 1, &bx, &by);
    EXPECT_GT(std::fabs(ax), 10 * std::fabs(ay));
    EXPECT_GT(std::fabs(by), 10 * std::fabs(bx));

    // Four draws per error; the offsets are small and centred.
    DSFMT g;
    g.init(2024);
    const int n = 20000;
    double sx = 0, sy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < n; ++i) {
        fMoveXY<double> s{0.5, 30.0, 1};
        addRandToMove(&s, &g);
        EXPECT_EQ(s.spin, 1);
        sx += s.vx - 0.5;
        sy += s.vy - 30.0;
        sxx += (s.vx - 0.5) * (s.vx - 0.5);
        syy += (s.vy - 30.0) * (s.vy - 30.0);
    }
    // A second generator with the same seed skips 4 * n draws. The next values agree only if each
    // call above took four draws on average.
    DSFMT h;
    h.init(2024);
    for (int i = 0; i < 4 * n; ++i) h.drand();
    EXPECT_EQ(g.drand(), h.drand());
    EXPECT_NEAR(sx / n, 0, 0.002);
    EXPECT_NEAR(sy / n, 0, 0.002);
    // 0.0725 m across and 0.29 m along at the reference draw of about 29.58 m/s over 36.42 m.
    EXPECT_NEAR(std::sqrt(sxx / n), 29.58 * 0.0725 / 36.42, 0.003);
    // Distance grows with the square of the speed, so a relative error in speed counts double in
    // length; hence the factor 2. The expected spreads are about 0.059 in vx and 0.118 in vy.
    EXPECT_NEAR(std::sqrt(syy / n), 29.58 * 0.29 / (2 * 36.42), 0.005);
}

}  // namespace
