/*
 * Checks the board that the search works on: two lists of stones, one per colour and sorted by
 * distance from the tee, with house counts, guard marks, end score, smallest y and a position hash
 * in twelve levels. A stone is first pushed, and procTurn then brings the derived values up to
 * date and counts the turn down. Boards built in this step-by-step way are compared with boards
 * rebuilt from scratch or loaded from a client's state, since all three ways must agree. The hash
 * is also checked against its key tables.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "board/hash.h"
#include "board/think_board.h"
#include "sheet/records.h"

using Pebbleton::ClientField;
using Pebbleton::kResultCollided;
using Pebbleton::kResultRested;
using Pebbleton::kResultUnchanged;
using Pebbleton::ShotResult;
using Pebbleton::Sorvek::ThinkBoard;

namespace {

// Coordinates are in the search frame: the tee is the origin and guards in front of the house have
// negative y. Colour 0 throws on odd turns and colour 1 on even ones.
struct Stone {
    int c;
    double x, y;
};

// A board with the given stones, marks computed as if stone `turn` were next.
ThinkBoard boardWith(std::vector<Stone> const& stones, int turn) {
    ThinkBoard b;
    b.turn = turn;
    for (auto const& s : stones) b.pushStone(s.c, s.x, s.y);
    // pushStone places the stones only; the marks, hash and minY come from this rebuild, which is
    // left out for an empty board.
    if (!stones.empty()) b.rebuildState(turn);
    b.endScore = b.countEndScore();
    return b;
}

TEST(HashKeys, FirstKeysAndAllDistinct) {
    EXPECT_EQ(Pebbleton::hash_table_bx[0][0], 0x5e6b72dcc56572afULL);
    EXPECT_EQ(Pebbleton::hash_table_bx[0][1], 0x5e6b7911ab3e9a7dULL);
    std::set<uint64_t> keys;
    // Six tables with 16 bits and two values each give 192 keys, and the vr table brings the total
    // to 208. A set drops duplicates, so the count is reached only if no two keys are equal.
    for (auto* t : {Pebbleton::hash_table_bx, Pebbleton::hash_table_by, Pebbleton::hash_table_wx,
                    Pebbleton::hash_table_wy, Pebbleton::hash_table_vx, Pebbleton::hash_table_vy})
        for (int b = 0; b < 16; ++b) keys.insert({t[b][0], t[b][1]});
    for (uint64_t k : Pebbleton::hash_table_vr) keys.insert(k);
    EXPECT_EQ(keys.size(), 208u);
}

TEST(PushStone, KeepsColoursSortedAndCountsTheHouse) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> pushes;  // all colour 0
        std::vector<double> wantR;
        int wantInHouse;
    };
    // The comparison with this limit is strict: a stone exactly on it is outside, while one at
    // 1.975 is still inside.
    const double edge = 1.975000038743019;
    // Stones in the house form the front of the sorted list, so inHouse is also the index of the
    // first stone outside. In the last case the stone at 1.0 has to pass both earlier ones, giving
    // 1.0, 4.0, 5.0 and a count of 1.
    const Case cases[] = {
        {"nearest first", {{0, 1.0}, {0, 0.5}, {0, 1.5}}, {0.5, 1.0, 1.5}, 3},
        {"outside after inside", {{0, -3.0}, {0, 0.2}, {0, -2.5}}, {0.2, 2.5, 3.0}, 1},
        {"stored house edge is outside", {{0, edge}, {0, 1.975}}, {1.975, edge}, 1},
        {"inside inserted before outside", {{0, -5.0}, {0, -4.0}, {0, 1.0}}, {1.0, 4.0, 5.0}, 1},
    };
    for (auto const& tc : cases) {
        ThinkBoard b;
        for (auto [x, y] : tc.pushes) b.pushStone(0, x, y);
        ASSERT_EQ(b.onSheet[0], static_cast<int>(tc.wantR.size())) << tc.name;
        EXPECT_EQ(b.inHouse[0], tc.wantInHouse) << tc.name;
        EXPECT_EQ(b.onSheet[1], 0) << tc.name;
        for (size_t i = 0; i < tc.wantR.size(); ++i)
            EXPECT_DOUBLE_EQ(b.stone[0][i].r, tc.wantR[i]) << tc.name << " #" << i;
    }
}

// Ties keep the order of arrival, which makes the list predictable for stones at the same
// distance.
TEST(PushStone, EqualDistanceGoesAfterTheExistingStone) {
    ThinkBoard b;
    b.pushStone(1, 0.0, 1.0);
    b.pushStone(1, 1.0, 0.0);  // same r = 1
    EXPECT_EQ(b.stone[1][0].y, 1.0);
    EXPECT_EQ(b.stone[1][1].x, 1.0);
}

TEST(PushStone, WithStateMovesFlagsAndRecordsIndex) {
    ThinkBoard b;
    b.pushStone(0, 0, 0.5);
    b.pushStone(0, 0, 1.5);
    // The values 10 and 20 are plain labels. The new stone at 1.0 lands between the two, so label
    // 20 has to move from slot 1 to slot 2 together with its stone.
    b.stoneFlags[0][0] = 10;
    b.stoneFlags[0][1] = 20;
    b.pushStoneWithState(0, 0, 1.0);
    EXPECT_EQ(b.lastIndex, 1);
    EXPECT_EQ(b.stoneFlags[0][0], 10);
    EXPECT_EQ(b.stoneFlags[0][2], 20);
    EXPECT_EQ(b.stone[0][1].y, 1.0);
}

TEST(PushStone, NinthStoneOfAColourDropsTheFarthest) {
    ThinkBoard b;
    for (int i = 0; i < 8; ++i) b.pushStone(0, 0, 0.2 * (i + 1));  // all in the house
    // The list is full with stones at 0.2 to 1.6. The new one goes to the front, the rest move
    // back one slot and 1.6 falls off the end. The house count stays 8, as one stone came in and
    // one went out.
    b.pushStoneWithState(0, 0, 0.1);
    EXPECT_EQ(b.onSheet[0], 8);
    EXPECT_EQ(b.inHouse[0], 8);
    EXPECT_EQ(b.lastIndex, 0);
    EXPECT_DOUBLE_EQ(b.stone[0][0].r, 0.1);
    EXPECT_DOUBLE_EQ(b.stone[0][7].r, 1.4);  // 1.6 was dropped
    EXPECT_EQ(b.onSheet[1], 0);

    ThinkBoard far;
    for (int i = 0; i < 8; ++i) far.pushStone(1, 0, -3.0 - i);
    // The stones lie 3 to 10 from the tee. Dropping the one at 10 leaves 9 in the last slot, and
    // the new stone is the only one in the house.
    far.pushStoneWithState(1, 0, 0.0);  // outside stones only: the farthest goes
    EXPECT_EQ(far.onSheet[1], 8);
    EXPECT_EQ(far.inHouse[1], 1);
    EXPECT_DOUBLE_EQ(far.stone[1][7].r, 9.0);
}

TEST(CountEndScore, Cases) {
    struct Case {
        const char* name;
        std::vector<Stone> stones;
        int want;
    };
    // A positive score belongs to colour 0 and a negative one to colour 1. The side with the
    // nearest stone in the house scores one for each of its house stones strictly nearer than the
    // opponent's best. With colour 1 at 0.1, 0.2 and 0.4 against 0.3, two stones count and the
    // result is -2. Equal nearest stones give 0.
    const Case cases[] = {
        {"empty", {}, 0},
        {"only colour 1", {{1, 0, 0.5}, {1, 0, 1.0}, {1, 0, -3.0}}, -2},
        {"only colour 0", {{0, 0, 0.5}}, 1},
        {"colour 0 nearest, one counts", {{0, 0, 0.5}, {0, 0, 1.0}, {1, 0, 0.8}}, 1},
        {"tie for nearest", {{0, 0, 0.5}, {1, 0.5, 0}}, 0},
        {"colour 1 scores two", {{1, 0, 0.1}, {1, 0, 0.2}, {0, 0, 0.3}, {1, 0, 0.4}}, -2},
        {"equal to opponent's best does not count", {{0, 0, 0.2}, {0, 0.5, 0}, {1, 0, 0.5}}, 1},
        {"guards do not count", {{0, 0, -3.0}, {1, 0, 1.9}}, -1},
    };
    for (auto const& tc : cases) {
        ThinkBoard b = boardWith(tc.stones, 5);
        EXPECT_EQ(b.countEndScore(), tc.want) << tc.name;
    }
}

TEST(ProcTurn, FreeGuardMarks) {
    const double gy = -3.0;  // a guard: outside the house, in front of the tee line
    // The thrown stone is left empty when the shot changes nothing. The wanted flags are listed
    // per colour in sorted order, nearest stone first.
    struct Case {
        const char* name;
        int turn;
        std::vector<Stone> stones;  // before the shot
        ShotResult result;
        Stone thrown;  // pushed with state when rested, plain push when collided
        std::vector<std::vector<int>> wantFlags;
    };
    // Bit 1 is on every colour 1 stone, 4 marks a guard and 8 a guard protected from the side that
    // throws next. In the first case colour 0 throws at turn 13 and colour 1 is next, so 8 moves
    // from colour 1's guard to colour 0's: 4 | 8 and 1 | 4. Once the turn is down to 11 no guard
    // carries 8, and a stone coming to rest then gets no 4 either.
    const Case cases[] = {
        // turn 13: colour 0 throws; colour 1's guard is protected until colour 0 has thrown.
        {"own guard protected once thrown", 13, {{1, 0.5, gy}}, kResultRested, {0, -0.5, gy}, {{4 | 8}, {1 | 4}}},
        {"house stone not marked", 13, {{1, 0.5, gy}}, kResultRested, {0, 0, 0.5}, {{0}, {1 | 4}}},
        {"miss still passes the marks", 13, {{1, 0.5, gy}, {0, -0.5, gy}}, kResultUnchanged, {}, {{4 | 8}, {1 | 4}}},
        // t' = 11: the last protection goes.
        {"miss at t'=11 clears all", 12, {{0, 0.5, gy}, {1, -0.5, gy}}, kResultUnchanged, {}, {{4}, {1 | 4}}},
        {"rest at t'=11 clears colour 0", 12, {{0, 0.5, gy}}, kResultRested, {1, -0.5, gy}, {{4}, {1}}},
        {"collision rebuild marks thrower's guards", 14, {{1, 0.5, gy}}, kResultCollided, {0, -0.5, gy}, {{0 | 4}, {1 | 4 | 8}}},
        {"collision after the zone marks nothing", 11, {{1, 0.5, gy}}, kResultCollided, {0, -0.5, gy}, {{0}, {1}}},
        {"guard line itself is not a guard", 13, {}, kResultRested, {0, 2.1, -0.14499999582767487}, {{0}, {}}},
        {"last stone of the end", 0, {{0, 0, 0.5}}, kResultRested, {1, 0, 0.2}, {{0}, {1}}},
    };
    for (auto const& tc : cases) {
        ThinkBoard b = boardWith(tc.stones, tc.turn);
        // The push has to fit the result. After a rest procTurn updates the board from the stone
        // recorded by pushStoneWithState; after a collision it rebuilds the marks, so a plain push
        // is enough.
        if (tc.result == kResultRested) b.pushStoneWithState(tc.thrown.c, tc.thrown.x, tc.thrown.y);
        if (tc.result == kResultCollided) b.pushStone(tc.thrown.c, tc.thrown.x, tc.thrown.y);
        b.procTurn(tc.result);
        // The turn goes down for a miss too, and after the last stone of the end it becomes -1.
        EXPECT_EQ(b.turn, tc.turn - 1) << tc.name;
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(b.onSheet[c], static_cast<int>(tc.wantFlags[c].size())) << tc.name;
            for (int i = 0; i < b.onSheet[c]; ++i)
                EXPECT_EQ(b.stoneFlags[c][i], tc.wantFlags[c][i]) << tc.name << " colour " << c << " #" << i;
        }
    }
}

TEST(SetFromClient, LoadsPositionCountersAndMarks) {
    struct Placed {
        int index;         // stone number in the end (even: first thrower)
        float sx, sy;      // sheet frame
    };
    struct Case {
        const char* name;
        // The expected values follow from these: endsLeft is endCount - end - 1, turn is 15 -
        // shot, and score is scoreDiff with its sign turned when hammer0 is 1, because the client
        // is then colour 1. End 1 of 8 after 3 shots gives 6 ends left and turn 12, and a lead of
        // 3 becomes -3.
        int shot, end, endCount, scoreDiff, hammer0;
        std::vector<Placed> stones;
        int endsLeft, turn, score, endScore;
        std::vector<std::vector<int>> flags;  // per board colour, in sorted order
    };
    // Sheet (2.375, 4.88) is the tee; sheet y 8.0 lies 3.12 m in front of it (a guard).
    const Case cases[] = {
        {"free guard zone, first thrower to move", 2, 1, 8, 3, 0, {{0, 2.0f, 8.0f}, {1, 2.9f, 8.0f}},
         6, 13, 3, 0, {{4}, {1 | 4 | 8}}},
        {"free guard zone, hammer to move", 3, 1, 8, 3, 1, {{0, 2.0f, 8.0f}, {1, 2.9f, 8.0f}, {2, 2.4f, 4.9f}},
         6, 12, -3, 1, {{0, 4 | 8}, {1 | 4}}},
        {"after the zone nothing is marked", 5, 7, 8, -2, 0, {{0, 2.0f, 8.0f}, {3, 2.375f, 5.5f}},
         0, 10, -2, -1, {{0}, {1}}},
        {"unthrown and out-of-play stones skipped", 6, 0, 10, 0, 0,
         {{0, 0.0f, 0.0f}, {1, 4.7f, 5.0f}, {2, 2.375f, 2.9f}, {3, 2.375f, 2.91f}, {4, 2.375f, 41.43f}},
         9, 9, 0, -1, {{}, {1}}},
    };
    for (auto const& tc : cases) {
        ClientField f;
        f.shot = tc.shot;
        f.end = tc.end;
        f.endCount = tc.endCount;
        f.scoreDiff = tc.scoreDiff;
        // Exactly one of the two hammer entries is set, and the first decides which colour the
        // client plays.
        f.hammer[0] = tc.hammer0;
        f.hammer[1] = 1 - tc.hammer0;
        for (auto const& p : tc.stones) {
            f.stone[p.index][0] = p.sx;
            f.stone[p.index][1] = p.sy;
        }
        ThinkBoard b;
        b.set(f);
        EXPECT_EQ(b.endsLeft, tc.endsLeft) << tc.name;
        EXPECT_EQ(b.turn, tc.turn) << tc.name;
        EXPECT_EQ(b.score, tc.score) << tc.name;
        EXPECT_EQ(b.endScore, tc.endScore) << tc.name;
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(b.onSheet[c], static_cast<int>(tc.flags[c].size())) << tc.name << " colour " << c;
            for (int i = 0; i < b.onSheet[c]; ++i)
                EXPECT_EQ(b.stoneFlags[c][i], tc.flags[c][i]) << tc.name << " colour " << c << " #" << i;
        }
        // The loaded board equals one built stone by stone in the search frame.
        ThinkBoard ref;
        for (auto const& p : tc.stones) {
            // The y axis is turned round, so a larger sheet y becomes a more negative board y. The
            // long constants are float values widened to double; a rounded 4.88 could put a stone
            // into another hash cell.
            const double x = double(p.sx) - 2.375, y = 4.880000114440918 - double(p.sy);
            // All four limits are strict, so a stone exactly on one of them is out of play.
            if (x > -2.230000004172325 && x < 2.230000004172325 && y > -36.54499949514866 &&
                y < 1.975000038743019)
                ref.pushStone(p.index & 1, x, y);
        }
        ref.rebuildState(tc.turn);
        for (int j = 0; j < 12; ++j) EXPECT_EQ(b.hash[j], ref.hash[j]) << tc.name;
        EXPECT_DOUBLE_EQ(b.minY, ref.minY) << tc.name;
    }

    ClientField empty;
    empty.endCount = 8;
    ThinkBoard b;
    b.set(empty);
    // 999 stands for no stone at all: it is larger than any y in play, so the first stone placed
    // lowers it.
    EXPECT_EQ(b.minY, 999);
    EXPECT_EQ(b.hash[0], 0u);
    EXPECT_EQ(b.endScore, 0);
    EXPECT_EQ(b.turn, 15);
    EXPECT_EQ(b.endsLeft, 7);
}

TEST(ProcTurn, UpdatesScoreMinYAndEmptyCollision) {
    ThinkBoard b = boardWith({{0, 0, 0.5}}, 8);
    EXPECT_EQ(b.endScore, 1);
    // The new stone is about 0.22 from the tee and beats colour 0's at 0.5, so the score turns
    // from 1 to -1 and minY drops from 0.5 to -0.2.
    b.pushStoneWithState(1, 0.1, -0.2);
    b.procTurn(kResultRested);
    EXPECT_EQ(b.endScore, -1);
    EXPECT_DOUBLE_EQ(b.minY, -0.2);

    // Collision that leaves nothing: score 0, hash and minY kept.
    ThinkBoard c = boardWith({{0, 0, 0.5}}, 8);
    const uint64_t h = c.hash[3];
    // Clearing the counts is enough to empty the sheet. The old stone data and hash stay behind,
    // which is what the checks below rely on.
    c.onSheet[0] = c.inHouse[0] = 0;
    c.procTurn(kResultCollided);
    EXPECT_EQ(c.endScore, 0);
    EXPECT_EQ(c.hash[3], h);
    EXPECT_DOUBLE_EQ(c.minY, 0.5);
    EXPECT_EQ(c.turn, 7);

    // The first stone after an emptied sheet starts a fresh hash.
    c.pushStoneWithState(0, 0.3, 0.3);
    c.procTurn(kResultRested);
    ThinkBoard fresh = boardWith({{0, 0.3, 0.3}}, 7);
    for (int j = 0; j < 12; ++j) EXPECT_EQ(c.hash[j], fresh.hash[j]) << j;
}

TEST(PositionHash, SameStonesDifferentOrderSameHash) {
    const Stone a{0, 0.4, -0.2}, b{1, -0.7, 1.1}, c{0, 1.2, -3.3}, d{1, 0.0, 0.05};
    // Plays the stones one at a time, so the hash is built up through procTurn and not by a
    // rebuild. Colours need not match the turn here, since only the position matters.
    auto play = [](std::vector<Stone> const& order) {
        ThinkBoard t;
        t.turn = 15;
        for (auto const& s : order) {
            t.pushStoneWithState(s.c, s.x, s.y);
            t.procTurn(kResultRested);
        }
        return t;
    };
    ThinkBoard p = play({a, b, c, d});
    ThinkBoard q = play({c, d, a, b});
    ThinkBoard r = boardWith({d, c, b, a}, 11);  // rebuilt from scratch
    for (int j = 0; j < 12; ++j) {
        EXPECT_EQ(p.hash[j], q.hash[j]) << j;
        EXPECT_EQ(p.hash[j], r.hash[j]) << j;
        // A hash that stayed at zero would pass both comparisons above, so this rules it out.
        EXPECT_NE(p.hash[j], 0u) << j;
    }
    // Swapping colours changes the position.
    ThinkBoard s = boardWith({{1, 0.4, -0.2}, {0, -0.7, 1.1}, c, d}, 11);
    EXPECT_NE(s.hash[0], p.hash[0]);
}

TEST(PositionHash, LevelIgnoresLowBits) {
    // The width of one quantisation cell in x. x0 is the middle of cell 10000 and x1 that of cell
    // 10001, so rounding cannot move either into a neighbour.
    const double unit = 9.5 / 65536;
    // Centres of quantisation cells 2k and 2k+1 in x (bit 0 differs only).
    const double x0 = 2 * 5000 * unit - 2.375 + unit / 2, x1 = x0 + unit;
    const double y = 4 * 31000 * unit - 4.514999732375145 + unit / 2;
    uint64_t h0[12] = {}, h1[12] = {};
    Pebbleton::addHash_BXY(h0, x0, y);
    Pebbleton::addHash_BXY(h1, x1, y);
    // Level 0 uses all 16 bits and sees the difference in bit 0. Level 1 and above leave that bit
    // out, so nearby positions share their hash there.
    EXPECT_NE(h0[0], h1[0]);
    for (int j = 1; j < 12; ++j) EXPECT_EQ(h0[j], h1[j]) << j;
    // The same square for the other colour hashes differently.
    uint64_t w[12] = {};
    Pebbleton::addHash_WXY(w, x0, y);
    EXPECT_NE(w[11], h0[11]);
}

// Level j of a stone's hash is the XOR of the keys of its coordinates' bits j..15, read
// bit by bit from the key tables; the hash reads them from regrouped tables, which must
// give the same words for either colour anywhere on the sheet.
TEST(PositionHash, MatchesTheKeysBitByBit) {
    using Keys = const uint64_t (*)[2];
    // Pairs the hash function of a colour with the key tables it must agree with.
    struct Colour {
        void (*add)(uint64_t*, double, double);
        Keys x, y;
    };
    const Colour colours[2] = {{Pebbleton::addHash_BXY, Pebbleton::hash_table_bx, Pebbleton::hash_table_by},
                               {Pebbleton::addHash_WXY, Pebbleton::hash_table_wx, Pebbleton::hash_table_wy}};
    const std::pair<double, double> points[] = {{0.0, 0.0}, {-2.3, -4.4}, {2.3, 4.5}, {0.71, -3.2}, {-1.05, 1.9}};
    for (const Colour& c : colours) {
        for (auto [x, y] : points) {
            const uint64_t xq = static_cast<uint64_t>(Pebbleton::quantiseHashX(x));
            const uint64_t yq = static_cast<uint64_t>(Pebbleton::quantiseHashY(y));
            // The function under test adds its keys to what the array already holds, so it has to
            // start at zero.
            uint64_t h[12] = {};
            c.add(h, x, y);
            for (int j = 0; j < 12; ++j) {
                uint64_t want = 0;
                // Level 0 combines 16 keys for x and 16 for y; level 11 uses only bits 11 to 15,
                // five for each.
                for (int b = j; b < 16; ++b) want ^= c.x[b][(xq >> b) & 1] ^ c.y[b][(yq >> b) & 1];
                EXPECT_EQ(h[j], want) << x << ", " << y << " level " << j;
            }
        }
    }
}


// The game's own end count is the one its first SETSTATE names: an extra end raises the
// count and reads as extra; NEWGAME forgets it.
TEST(SetFromClient, ExtraEndKnownFromTheFirstEndCount) {
    // No real end has this number, so it can stand for NEWGAME in the message lists.
    constexpr int kNewGame = -1;
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> messages;  // SETSTATE (end, endCount), or NEWGAME
        int extraEnd;
    };
    // After (0, 2) the game's own count is 2, so (2, 3) is an extra end. When (2, 3) comes first,
    // 3 is taken as the game's own count and nothing is extra. In the longer game NEWGAME clears
    // the 2, (0, 3) sets 3, and (2, 3) is then a regular last end.
    const Case cases[] = {
        {"regular last end", {{kNewGame, 0}, {0, 2}, {1, 2}}, 0},
        {"extra end after two", {{kNewGame, 0}, {0, 2}, {1, 2}, {2, 3}}, 1},
        {"first message already in the extra end", {{kNewGame, 0}, {2, 3}}, 0},
        {"the next game is longer", {{kNewGame, 0}, {0, 2}, {2, 3}, {kNewGame, 0}, {0, 3}, {2, 3}}, 0},
        {"no SETSTATE yet", {{kNewGame, 0}}, 0},
    };
    for (auto const& tc : cases) {
        ClientField f;
        for (auto [e, n] : tc.messages) {
            if (e == kNewGame)
                f.newGame();
            else
                f.setState(0, e, n);
        }
        ThinkBoard b;
        b.set(f);
        EXPECT_EQ(b.extraEnd, tc.extraEnd) << tc.name;
        EXPECT_EQ(b.tieIsDraw, 0) << tc.name;  // the search decides that
    }
}

}  // namespace
