// Node statistics, selection rules and the two transposition tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "search/nodes.h"
#include "search_test_util.h"

using Pebbleton::MoveXY;
using Pebbleton::Sorvek::KillerChild;
using Pebbleton::Sorvek::RecursiveDivChild;
using Pebbleton::Sorvek::RecursiveNode;
using Pebbleton::Sorvek::RootNode;
using Pebbleton::Sorvek::ThinkBoard;
using searchtest::ScriptedRandom;
using DivNode = RecursiveDivChild<MoveXY, 4>;

namespace {

DivNode freshNode(MoveXY m) {
    DivNode d{};
    d.reset(m);
    return d;
}

const MoveXY kLevel14 = MoveXY::make(24576, 24576, 1, 14);

TEST(DivisionNode, FeedEvalDecaysAndAddsInDouble) {
    DivNode d = freshNode(kLevel14);
    d.feed_eval(2, 1.0, Pebbleton::Sorvek::kDefaultSearchParams);
    EXPECT_EQ(d.quarter[2].n, 1.995f);
    EXPECT_EQ(d.quarter[2].sum, 1.0f);
    EXPECT_EQ(d.quarter[2].sum2, static_cast<float>(0.25 * 0.995 + 1.0));
    EXPECT_EQ(d.total, static_cast<float>(4 * 0.9987476493904754 + 1));
    EXPECT_EQ(d.best, 2);
    for (int q : {0, 1, 3}) EXPECT_EQ(d.quarter[q].n, 1.0f) << q;
}

TEST(DivisionNode, BestChangesOnlyOnStrictlyHigherMean) {
    DivNode d = freshNode(kLevel14);
    d.feed_eval(1, 0.0, Pebbleton::Sorvek::kDefaultSearchParams);  // mean 0, equal to quarter 0's
    EXPECT_EQ(d.best, 0);
    d.feed_eval(3, -0.5, Pebbleton::Sorvek::kDefaultSearchParams);
    EXPECT_EQ(d.best, 0);
    d.feed_eval(3, 2.0, Pebbleton::Sorvek::kDefaultSearchParams);
    EXPECT_EQ(d.best, 3);
    d.feed_eval(1, 0.1, Pebbleton::Sorvek::kDefaultSearchParams);  // 0.1 / 2.985 is below quarter 3's mean
    EXPECT_EQ(d.best, 3);
}

TEST(DivisionNode, DiveLargestFollowsBestQuarters) {
    // Never updated: the node's own region, whatever its best says.
    DivNode fresh = freshNode(kLevel14);
    fresh.best = 2;
    EXPECT_EQ(fresh.dive_largest(), kLevel14);

    // Level 1: no quarter is finer than a single shot's neighbourhood.
    DivNode small = freshNode(MoveXY::make(100, 100, 0, 1));
    small.feed_eval(0, 1.0, Pebbleton::Sorvek::kDefaultSearchParams);
    EXPECT_EQ(small.dive_largest(), MoveXY::make(100, 100, 0, 1));

    // Updated, no deeper node: the best quarter.
    DivNode top = freshNode(kLevel14);
    top.feed_eval(1, 1.0, Pebbleton::Sorvek::kDefaultSearchParams);
    EXPECT_EQ(top.dive_largest(), kLevel14.part(1));

    // Deeper node present: continue there (fresh below, so its region).
    DivNode below = freshNode(kLevel14.part(1));
    top.quarter[1].next = &below;
    EXPECT_EQ(top.dive_largest(), kLevel14.part(1));
    below.feed_eval(3, 1.0, Pebbleton::Sorvek::kDefaultSearchParams);
    EXPECT_EQ(top.dive_largest(), kLevel14.part(1).part(3));
}

TEST(PositionNode, FeedKillerEvalUpdatesOnlyAMatchingChild) {
    RecursiveNode n{};
    n.nChild = 2;
    n.child[0] = KillerChild{14, 0, 0, 0};
    n.child[1] = KillerChild{1, 3, 1.5f, 1.0f};
    n.child[2] = KillerChild{7, 0, 0, 0};  // past nChild: not a child
    n.total = 3;

    n.feed_killer_eval(7, 1.0);
    EXPECT_EQ(n.total, 3.0);
    EXPECT_EQ(n.child[2].n, 0.0f);

    n.feed_killer_eval(1, -0.5);
    EXPECT_EQ(n.child[1].n, 4.0f);
    EXPECT_EQ(n.child[1].sum, 1.0f);
    EXPECT_EQ(n.child[1].sum2, 1.25f);
    EXPECT_EQ(n.total, 4.0);
    EXPECT_EQ(n.child[0].n, 0.0f);
}

TEST(Selection, QuarterRule) {
    struct Case {
        const char* name;
        float n[4];
        float sum[4];
        std::vector<uint32_t> words;
        int expected;
        int draws;
    };
    const Case cases[] = {
        {"fresh quarters: highest random word, low index on ties", {1, 1, 1, 1}, {}, {5, 9, 1033, 3}, 1, 4},
        {"least visited first", {4, 1.995f, 1, 5}, {}, {1023, 1023, 0, 0}, 2, 2},
        {"explored quarters by UCB", {10, 20, 10, 10}, {1, 10, 5, 2}, {}, 2, 0},
    };
    for (Case const& c : cases) {
        DivNode d = freshNode(kLevel14);
        d.total = 50;
        for (int q = 0; q < 4; ++q) {
            d.quarter[q].n = c.n[q];
            d.quarter[q].sum = c.sum[q];
        }
        ScriptedRandom g{c.words.empty() ? std::vector<uint32_t>{0} : c.words};
        EXPECT_EQ(Pebbleton::Sorvek::selectQuarter(d, &g, Pebbleton::Sorvek::kDefaultSearchParams), c.expected) << c.name;
        EXPECT_EQ(g.calls, c.draws) << c.name;
    }
}

TEST(Selection, KillerRuleGivesFirstFiveVisitsPriority) {
    RecursiveNode n{};
    n.nChild = 3;
    n.child[0] = KillerChild{14, 9, 9, 9};  // mean 1, but visited: UCB score near 1
    n.child[1] = KillerChild{15, 4, 0, 0};
    n.child[2] = KillerChild{1, 4, 0, 0};
    n.total = 17;
    ScriptedRandom g{{7, 7}};
    EXPECT_EQ(Pebbleton::Sorvek::selectKiller(n, &g, Pebbleton::Sorvek::kDefaultSearchParams), 1);  // tie between 1 and 2: lower index
    EXPECT_EQ(g.calls, 2);
}

TEST(RootSelection, OneAndTwoCandidates) {
    ThinkBoard empty;
    RootNode<MoveXY> root;
    root.init();
    root.addChild(empty, kLevel14);
    ScriptedRandom g{{1}};
    EXPECT_EQ(root.choose_root_UCB(&g, Pebbleton::Sorvek::kDefaultSearchParams), 0);
    EXPECT_EQ(g.calls, 0);

    root.addChild(empty, kLevel14.part(0));
    root.child[0].total = 5.2f;
    root.child[1].total = 5.1f;
    EXPECT_EQ(root.choose_root_UCB(&g, Pebbleton::Sorvek::kDefaultSearchParams), 1);
    EXPECT_EQ(g.calls, 0);

    root.child[0].total = root.child[1].total;
    ScriptedRandom even{{6}}, odd{{3}};
    EXPECT_EQ(root.choose_root_UCB(&even, Pebbleton::Sorvek::kDefaultSearchParams), 0);
    EXPECT_EQ(root.choose_root_UCB(&odd, Pebbleton::Sorvek::kDefaultSearchParams), 1);
    EXPECT_EQ(odd.calls, 1);
}

TEST(RootSelection, ManyCandidates) {
    ThinkBoard empty;
    RootNode<MoveXY> root;
    root.init();
    for (int q = 0; q < 3; ++q) root.addChild(empty, kLevel14.part(q));
    root.visits = 100;

    // A candidate below 16 visits is explored first, the least explored first.
    root.child[0].total = 30;
    root.child[1].total = 9.5f;
    root.child[2].total = 6.2f;
    ScriptedRandom g{{63, 63}};
    EXPECT_EQ(root.choose_root_UCB(&g, Pebbleton::Sorvek::kDefaultSearchParams), 2);
    EXPECT_EQ(g.calls, 2);

    // All explored: mean of the best quarter plus exp(5 - 0.07 n) sqrt(ln visits).
    for (int i = 0; i < 3; ++i) root.child[i].total = 100;
    root.child[0].quarter[0].n = 100;  // mean 0.9, exploration 0.14 * 2.15
    root.child[0].quarter[0].sum = 90;
    root.child[1].quarter[0].n = 60;  // mean 0.5, exploration 2.2 * 2.15
    root.child[1].quarter[0].sum = 30;
    root.child[2].quarter[0].n = 200;  // mean 1.0, exploration ~0
    root.child[2].quarter[0].sum = 200;
    ScriptedRandom none{{0}};
    EXPECT_EQ(root.choose_root_UCB(&none, Pebbleton::Sorvek::kDefaultSearchParams), 1);
    EXPECT_EQ(none.calls, 0);
}

TEST(RootNode, AddChildStartsFreshAndIgnoresOverflow) {
    ThinkBoard empty;
    RootNode<MoveXY> root;
    root.init();
    for (int i = 0; i < 70; ++i) root.addChild(empty, MoveXY::make(1000 + i, 2000, 0, 10));
    EXPECT_EQ(root.count, 64);
    EXPECT_EQ(root.child[63].move, MoveXY::make(1063, 2000, 0, 10));
    EXPECT_EQ(root.child[5].total, 4.0f);
    EXPECT_EQ(root.child[5].quarter[3].sum2, 0.25f);
    EXPECT_EQ(root.child[5].hash, Pebbleton::genHash_Move(root.child[5].move));  // empty sheet key 0
}

class BoardTable : public ::testing::Test {
  protected:
    static constexpr uint64_t kSize = Pebbleton::Sorvek::BoardTable::kDefaultSize;
    Pebbleton::Sorvek::BoardTable bdTT{kSize};
};

TEST_F(BoardTable, InitWritesTheEmptySheetNodes) {
    EXPECT_EQ(bdTT.used, 16u);
    for (int t : {6, 7}) {
        RecursiveNode const& e = bdTT.entry[t];
        EXPECT_EQ(e.hash, static_cast<uint64_t>(t));
        EXPECT_EQ(e.turn, t);
        EXPECT_EQ(e.level, 0);
        EXPECT_EQ(e.total, 0.0);
        EXPECT_EQ(e.parent, reinterpret_cast<RecursiveNode*>(~uintptr_t{0}));
        ASSERT_EQ(e.nChild, 3);
        const int expected[2][3] = {{0, 5, 10}, {0, 3, 9}};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(e.child[k].killer, expected[t % 2][k]);
            EXPECT_EQ(e.child[k].n, 0.0f);
        }
    }
    EXPECT_EQ(bdTT.entry[16].hash, 0u);

    // An empty board hashes to 0 at every level, so turn 7 at level 11 is key 7.
    ThinkBoard empty;
    bool found = false;
    EXPECT_EQ(bdTT.read(7 ^ empty.hash[11], &found), &bdTT.entry[7]);
    EXPECT_TRUE(found);
    EXPECT_EQ(bdTT.used, 16u);
}

// init skips the bulk clear when no claim was made since the last one; whatever a
// search wrote (claimed nodes, statistics of the fixed nodes) must still be gone.
TEST_F(BoardTable, InitClearsEverythingASearchWrote) {
    struct Case {
        const char* what;
        bool claim;
    };
    for (Case c : {Case{"statistics of a fixed node only", false}, Case{"a claimed node too", true}}) {
        bool found = false;
        RecursiveNode* claimed = nullptr;
        if (c.claim) {
            claimed = bdTT.read(9 * kSize + 777, &found);
            ASSERT_NE(claimed, nullptr);
            claimed->total = 3.0;
            Pebbleton::Sorvek::publishEntry(claimed, 9 * kSize + 777);
        }
        bdTT.entry[3].child[1].n = 4.0f;
        bdTT.entry[3].total = 4.0;

        bdTT.init();
        EXPECT_EQ(bdTT.used, 16u) << c.what;
        EXPECT_EQ(bdTT.entry[3].child[1].n, 0.0f) << c.what;
        EXPECT_EQ(bdTT.entry[3].total, 0.0) << c.what;
        EXPECT_EQ(bdTT.entry[3].hash, 3u) << c.what;
        if (claimed) {
            EXPECT_EQ(claimed->hash, 0u) << c.what;
            EXPECT_EQ(claimed->total, 0.0) << c.what;
            EXPECT_EQ(bdTT.read(9 * kSize + 777, &found), claimed);
            EXPECT_FALSE(found) << "a cleared key must not be found again";
        }
    }
}

// A clear visits only the claimed entries while they are few, and clears the whole table
// at once past an eighth of it; either way every claimed node is gone.
TEST_F(BoardTable, InitClearsFewOrManyClaims) {
    for (const uint32_t claims : {5000u, 140000u}) {
        std::vector<RecursiveNode*> nodes;
        for (uint32_t k = 0; k < claims; ++k) {
            bool found = true;
            const uint64_t key = 3 * kSize + 16 + 7ull * k;
            RecursiveNode* e = bdTT.read(key, &found);
            ASSERT_NE(e, nullptr);
            ASSERT_FALSE(found);
            e->total = 1.0;
            Pebbleton::Sorvek::publishEntry(e, key);
            nodes.push_back(e);
        }
        EXPECT_EQ(bdTT.used, 16 + claims);
        bdTT.init();
        EXPECT_EQ(bdTT.used, 16u);
        for (RecursiveNode const* e : nodes) {
            ASSERT_EQ(e->hash, 0u) << claims;
            ASSERT_EQ(e->total, 0.0) << claims;
        }
    }
}

TEST_F(BoardTable, TurnZeroEntryCountsAsEmpty) {
    bool found = true;
    EXPECT_EQ(bdTT.read(5 * kSize, &found), &bdTT.entry[0]);
    EXPECT_FALSE(found);
    EXPECT_EQ(bdTT.used, 17u);
    Pebbleton::Sorvek::publishEntry(&bdTT.entry[0], 5 * kSize);
    EXPECT_EQ(bdTT.read(5 * kSize, &found), &bdTT.entry[0]);
    EXPECT_TRUE(found);
}

TEST_F(BoardTable, ProbeFailures) {
    bool found = false;
    // Five neighbours taken by other keys: no node even in a nearly empty table.
    const uint64_t base = 1000;
    for (uint64_t i = 0; i < 5; ++i) bdTT.entry[base + i].hash = (7 + i) * kSize + base + i;
    EXPECT_EQ(bdTT.read(3 * kSize + base, &found), nullptr);
    // Four taken: the fifth is claimed.
    bdTT.entry[base + 4].hash = 0;
    EXPECT_EQ(bdTT.read(3 * kSize + base, &found), &bdTT.entry[base + 4]);
    EXPECT_FALSE(found);

    // Over the claim limit: the first empty entry ends the probe.
    bdTT.used = 996158;
    EXPECT_EQ(bdTT.read(2 * kSize + 5000, &found), nullptr);
    bdTT.used = 996157;
    EXPECT_NE(bdTT.read(2 * kSize + 5000, &found), nullptr);

    // Keys that mark empty or busy entries never name a node.
    EXPECT_EQ(bdTT.read(0, &found), nullptr);
    EXPECT_EQ(bdTT.read(~0ULL, &found), nullptr);
}

TEST(MoveTable, IndexIsTheLow17BitsOfTheKey) {
    Pebbleton::Sorvek::MoveTable mvTT(Pebbleton::Sorvek::MoveTable::kDefaultSize);
    bool found = true;
    const uint64_t key = (uint64_t{0xabcdef} << 17) | 4242;
    DivNode* d = mvTT.read(key, &found);
    EXPECT_EQ(d, &mvTT.entry[4242]);
    EXPECT_FALSE(found);
    EXPECT_EQ(mvTT.used, 1u);
    mvTT.init();
    EXPECT_EQ(mvTT.used, 0u);
    EXPECT_EQ(mvTT.entry[4242].hash, 0u);
}

// Workers that create the nodes of the same keys at once end up sharing one
// initialised node per key.
TEST(MoveTable, ConcurrentCreationGivesOneNodePerKey) {
    Pebbleton::Sorvek::MoveTable mvTT(Pebbleton::Sorvek::MoveTable::kDefaultSize);
    constexpr int kThreads = 4, kKeys = 1500;
    std::vector<uint64_t> keys(kKeys);
    uint64_t s = 88172645463325252ULL;
    for (uint64_t& k : keys) {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        k = s;
    }
    std::vector<std::vector<DivNode*>> got(kThreads, std::vector<DivNode*>(kKeys));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kKeys; ++i) {
                const int k = (i * 7 + t * 389) % kKeys;
                bool found = false;
                DivNode* d = mvTT.read(keys[k], &found);
                if (d != nullptr && !found) {
                    d->reset(MoveXY::make(k, 0, 0, 5));
                    Pebbleton::Sorvek::publishEntry(d, keys[k]);
                }
                if (d != nullptr) {
                    EXPECT_EQ(d->move.x(), static_cast<uint32_t>(k));  // never half-made
                    ::lock(&d->lock);
                    d->feed_eval(0, 1.0, Pebbleton::Sorvek::kDefaultSearchParams);
                    ::unlock(&d->lock);
                }
                got[t][k] = d;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    // Every worker's update must have landed: the node looks like one fed kThreads times.
    DivNode expected = freshNode(MoveXY{});
    for (int t = 0; t < kThreads; ++t) expected.feed_eval(0, 1.0, Pebbleton::Sorvek::kDefaultSearchParams);
    uint32_t nodes = 0;
    for (int k = 0; k < kKeys; ++k) {
        DivNode* d = got[0][k];
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[t][k], d) << k;
        if (d == nullptr) continue;
        ++nodes;
        EXPECT_EQ(d->hash, keys[k]);
        EXPECT_EQ(d->quarter[0].n, expected.quarter[0].n) << k;
        EXPECT_EQ(d->total, expected.total) << k;
    }
    EXPECT_EQ(mvTT.used, nodes);
    EXPECT_GT(nodes, kKeys - 10u);
}

}  // namespace
