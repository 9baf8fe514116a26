// Playouts, refinement of position nodes, the descent through the division tree, and the
// driver from position to shot.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "board/eval.h"
#include "board/killer.h"
#include "board/learned_eval.h"
#include "board/move.h"
#include "search/player.h"
#include "search/uct.h"
#include "search_test_util.h"

using Pebbleton::ClientField;
using Pebbleton::fMoveXY;
using Pebbleton::MoveXY;
using Pebbleton::ThreadTools;
using Pebbleton::Sorvek::RecursiveNode;
using Pebbleton::Sorvek::Search;
using Pebbleton::Sorvek::SearchOptions;
using Pebbleton::Sorvek::SearchReport;
using Pebbleton::Sorvek::ThinkBoard;
using searchtest::Position;
using searchtest::shared;

namespace {

ThinkBoard boardOf(Position const& p) {
    ClientField f;
    searchtest::fillField(p, &f);
    return Pebbleton::Sorvek::loadSearchBoard(f);
}

// Options for a search of a fixed size, independent of the clock.
SearchOptions fixedSearch(int workers, uint32_t batches) {
    SearchOptions o;
    o.workers = workers;
    o.limit.batches = batches;
    return o;
}

TEST(Playout, JudgeMateStrictly) {
    struct Case {
        int turn, score, endScore, onSheet0, onSheet1;
        int loser;
    };
    const Case cases[] = {
        {3, -4, 0, 1, 0, 0},   // -4 < -(1 + 2): colour 0 cannot catch up
        {3, -3, 0, 1, 0, -1},
        {0, -1, 0, 2, 1, 0},   // last stone to come: only the end score can still help
        {0, -1, 1, 2, 1, -1},
        {5, 6, 0, 0, 2, 1},    // 6 > 2 + 3
        {5, 5, 0, 0, 2, -1},
        {0, 3, 0, 0, 1, 1},    // 3 > 1 + 1
    };
    for (Case const& c : cases) {
        ThinkBoard b;
        b.turn = c.turn;
        b.score = c.score;
        b.endScore = c.endScore;
        b.onSheet[0] = c.onSheet0;
        b.onSheet[1] = c.onSheet1;
        EXPECT_EQ(Pebbleton::Sorvek::judgeMateStrictly(b), c.loser) << c.turn << " " << c.score;
    }
}

TEST(Playout, StoneCountBias) {
    struct Case {
        int turn, score, endsLeft, inHouse1, onSheet1, onSheet0;
        double bias;
    };
    const Case cases[] = {
        {5, 1, 0, 2, 3, 1, -0.53},          // -(0.26 + 0.24 + 0.03)
        {1, 1, 0, 2, 3, 1, 0.06 - 0.5},     // colour 0's last stone: its own stones do not count
        {5, 0, 5, 2, 3, 1, -0.53},          // level with many ends left
        {5, 0, 4, 2, 3, 1, 0.0},
        {5, -1, 6, 2, 3, 1, 0.0},           // behind
        {4, 1, 6, 2, 3, 1, 0.0},            // colour 1 threw
    };
    for (Case const& c : cases) {
        ThinkBoard b;
        b.turn = c.turn;
        b.score = c.score;
        b.endsLeft = c.endsLeft;
        b.inHouse[1] = c.inHouse1;
        b.onSheet[1] = c.onSheet1;
        b.onSheet[0] = c.onSheet0;
        EXPECT_NEAR(Pebbleton::Sorvek::stoneCountBias(b, Pebbleton::Sorvek::kDefaultSearchParams), c.bias, 1e-12) << c.turn << " " << c.score;
    }
}

TEST(Playout, LastStoneOfTheEndIsScoredFromTheBoard) {
    ThinkBoard b = boardOf({.shot = 15, .end = 3, .stones = {{0, 0.2, 0.1}, {1, -0.6, 0.4}, {0, 0.9, -2.5}}});
    Pebbleton::setEndReward(b, nullptr, &shared().reward);
    const fMoveXY<double> draw{0.05, 29.6, 1};

    ThinkBoard replay = b;
    ThreadTools tools = shared().tools.worker[3];
    replay.makeMove(draw, &tools.dsfmt);
    const double expected = shared().reward.value[1][8 + replay.countEndScore()];

    tools = shared().tools.worker[3];
    EXPECT_EQ(Pebbleton::Sorvek::do_uct<Pebbleton::FastSimulator::ClosedFormContacts>(shared(), b, draw, 3, &tools, Pebbleton::Sorvek::kDefaultSearchParams), expected);
    EXPECT_EQ(b.turn, 0);  // no procTurn after the last stone
}

// A shot so fast that it leaves play: the board only moves on by one stone.
const fMoveXY<double> kThrowAway{0.0, 33.6, 0};

TEST(Playout, ShortcutsOnceTheOutcomeIsKnown) {
    struct Case {
        const char* name;
        Position p;
        int index[2];  // reward table entry for colour c: [c][index[0]] or, if the hammer
                       // side prefers one point to a blank, [c][index[1]]
        double extra;
    };
    const Case cases[] = {
        {"only the hammer's last stone left, empty house, many ends", {.shot = 14, .end = 1}, {8, 8}, 0},
        {"only the hammer's last stone left, empty house, few ends", {.shot = 14, .end = 5}, {8, 7}, 0},
        {"only the hammer in the house", {.shot = 14, .end = 1, .stones = {{1, 1.2, 0.3}, {1, -1.3, -0.5}}}, {5, 5}, 0},
        // Last end, colour 1 throws at turn 4 and leads by 4 against one stone: won.
        {"decided game", {.shot = 11, .end = 7, .lead = -4, .stones = {{0, -1.6, -4.0}}}, {-1, -1}, 0.004 * 4},
    };
    for (Case const& c : cases) {
        ThinkBoard b = boardOf(c.p);
        Pebbleton::setEndReward(b, nullptr, &shared().reward);
        const int colour = 1 - b.turn % 2;
        double expected;
        if (c.index[0] < 0) {
            expected = shared().reward.value[1][0] + c.extra;
        } else {
            const bool blankBetter = shared().reward.value[1][8] > shared().reward.value[1][7];
            expected = shared().reward.value[colour][blankBetter ? c.index[0] : c.index[1]] + c.extra;
        }
        ThreadTools tools = shared().tools.worker[2];
        EXPECT_DOUBLE_EQ(Pebbleton::Sorvek::do_uct<Pebbleton::FastSimulator::ClosedFormContacts>(shared(), b, kThrowAway, 0, &tools, Pebbleton::Sorvek::kDefaultSearchParams), expected) << c.name;
    }
}

// A network that always predicts the side to move scores two (every weight zero, the
// output bias of class 10 large).
Pebbleton::Sorvek::EvalNet sideToMoveScoresTwo() {
    using namespace Pebbleton::Sorvek;
    EvalNet net;
    net.layers = 1;
    net.sizes[0] = kEvalNetInputs;
    net.sizes[1] = kEvalNetClasses;
    net.biasAt[0] = static_cast<size_t>(kEvalNetInputs * kEvalNetClasses);
    net.values.assign(net.biasAt[0] + kEvalNetClasses, 0.0f);
    net.values[net.biasAt[0] + 10] = 60.0f;
    return net;
}

// The learned evaluation takes over where the default policy would begin, on the board
// after the shot (the opponent to move), alone or mixed with the playout it leaves
// unchanged; the shortcuts before that point still come first.
TEST(Playout, LearnedEvaluationWhereTheDefaultPolicyBegins) {
    const Pebbleton::Sorvek::EvalNet net = sideToMoveScoresTwo();
    using Contacts = Pebbleton::FastSimulator::ClosedFormContacts;
    Pebbleton::Sorvek::SearchParams plain;
    Pebbleton::Sorvek::SearchParams learned;
    learned.evalNet = &net;
    Pebbleton::Sorvek::SearchParams mixed = learned;
    mixed.evalMix = 0.25;

    const ThinkBoard start = boardOf({.shot = 4, .end = 1, .stones = {{0, 0.2, 0.1}, {1, -0.6, 0.4}}});
    Pebbleton::setEndReward(start, nullptr, &shared().reward);
    // Colour 0 throws; colour 1 is to move afterwards and scores two: colour 0's -2.
    const double network = shared().reward.value[0][8 - 2];
    auto value = [&](Pebbleton::Sorvek::SearchParams const& p) {
        ThinkBoard b = start;
        ThreadTools tools = shared().tools.worker[4];
        return Pebbleton::Sorvek::do_uct<Contacts>(shared(), b, kThrowAway, 0, &tools, p);
    };
    EXPECT_EQ(value(learned), network);
    EXPECT_DOUBLE_EQ(value(mixed), 0.25 * network + 0.75 * value(plain));

    // Only the hammer's last stone left with an empty house: the blank-or-one shortcut.
    const ThinkBoard last = boardOf({.shot = 14, .end = 1});
    Pebbleton::setEndReward(last, nullptr, &shared().reward);
    ThinkBoard b = last;
    ThreadTools tools = shared().tools.worker[4];
    EXPECT_EQ(Pebbleton::Sorvek::do_uct<Contacts>(shared(), b, kThrowAway, 0, &tools, learned), shared().reward.value[0][8]);
}

// On the root shot's playout the learned value carries the root shot's stone-count bias
// as the playout's own value does: without it a network-guided search would stop
// keeping the sheet clear while ahead. No killer plies, so the playout reaches the
// network straight from the root shot.
TEST(Playout, LearnedValueOfTheRootShotKeepsItsBias) {
    const Pebbleton::Sorvek::EvalNet net = sideToMoveScoresTwo();
    using Contacts = Pebbleton::FastSimulator::ClosedFormContacts;
    struct Case {
        const char* name;
        Position p;
        bool biased;  // whether colour 0, throwing, keeps the sheet clear
    };
    const Case cases[] = {
        {"ahead", {.shot = 4, .end = 6, .lead = 2, .stones = {{0, 0.2, 0.1}, {1, -0.6, 0.4}}}, true},
        {"level, many ends left", {.shot = 6, .end = 1, .stones = {{1, 0.3, -0.2}, {1, -1.1, 1.3}}}, true},
        {"behind", {.shot = 4, .end = 6, .lead = -1, .stones = {{0, 0.2, 0.1}, {1, -0.6, 0.4}}}, false},
    };
    const double mixes[] = {1.0, 0.25};
    for (Case const& c : cases) {
        const ThinkBoard start = boardOf(c.p);
        ASSERT_EQ(start.turn % 2, 1) << c.name;  // colour 0 throws
        Pebbleton::setEndReward(start, nullptr, &shared().reward);
        ThinkBoard after = start;
        ThreadTools replay = shared().tools.worker[5];
        after.makeMove<Contacts>(kThrowAway, &replay.dsfmt);
        const double bias = Pebbleton::Sorvek::stoneCountBias(after, Pebbleton::Sorvek::kDefaultSearchParams);
        EXPECT_EQ(bias != 0.0, c.biased) << c.name;
        const double network = shared().reward.value[0][8 - 2];

        for (double mix : mixes) {
            Pebbleton::Sorvek::SearchParams p;
            p.rootTreeDepth = 0;
            auto value = [&](Pebbleton::Sorvek::SearchParams const& q) {
                ThinkBoard b = start;
                ThreadTools tools = shared().tools.worker[5];
                return Pebbleton::Sorvek::do_uct<Contacts>(shared(), b, kThrowAway, 0, &tools, q);
            };
            const double playout = value(p);  // its bias included
            p.evalNet = &net;
            p.evalMix = mix;
            EXPECT_DOUBLE_EQ(value(p), mix * (network + bias) + (1 - mix) * playout) << c.name << " mix " << mix;
        }
    }
}

TEST(PositionNode, SucceedTakesAThirdOfTheCoarseStatistics) {
    // Turn 4: colour 0 is the opponent, with one stone in the house: killers 14, 15, 1, 2.
    ThinkBoard b = boardOf({.shot = 11, .stones = {{0, 0.3, 0.2}, {1, 1.0, -3.0}}});
    RecursiveNode coarse{};
    coarse.level = 9;
    coarse.nChild = 3;
    coarse.child[0] = {6, 5, 2, 1};  // not among the new children
    coarse.child[1] = {14, 6, 3, 2};
    coarse.child[2] = {14, 9, 9, 9};  // only the first match counts
    RecursiveNode fine{};
    fine.lock = 1;
    fine.succeed(b, coarse, 0x1234567ULL, Pebbleton::Sorvek::kDefaultSearchParams.refinedPrior,
                 Pebbleton::Sorvek::kDefaultSearchParams.shortStoneKillers);

    EXPECT_EQ(fine.hash, 0x1234567ULL);
    EXPECT_EQ(fine.lock, 0);
    EXPECT_EQ(fine.level, 8);
    EXPECT_EQ(fine.turn, 4);
    EXPECT_EQ(fine.parent, &coarse);
    ASSERT_EQ(fine.nChild, 4);
    EXPECT_EQ(fine.child[0].killer, 14);
    EXPECT_EQ(fine.child[0].n, 2.0f);
    EXPECT_EQ(fine.child[0].sum, 1.0f);
    EXPECT_EQ(fine.child[0].sum2, 2 * 0.33333334f);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(fine.child[i].n, 0.0f) << i;
    EXPECT_EQ(fine.total, 2.0);
}

// A position node hands an iteration to a finer one only while it is busy enough and
// coarser than the finest level refinement goes to: a node already at that level keeps
// its iterations, so the search never builds nodes finer than asked for. An iteration
// that refines claims the finer node's table entry; one that does not claims none (no
// killer plies below it).
TEST(PositionNode, RefinesOnlyWhenBusyAndAboveTheFinestLevel) {
    using Contacts = Pebbleton::FastSimulator::ClosedFormContacts;
    struct Case {
        int level, refineLevel;
        double total;  // the node's visit total; refine_total is 4
        bool refines;
    };
    const Case cases[] = {
        {5, 4, 100.0, true},
        {4, 4, 100.0, false},  // already at the finest level
        {8, 8, 100.0, false},
        {11, 10, 100.0, true},
        {1, 0, 100.0, true},
        {5, 4, 4.0, false},  // not yet busy: the total must exceed refine_total
        {5, 4, 4.5, true},
    };
    SearchOptions o;
    o.tableMegabytes = 1;
    Search s(o, 7);
    const ThinkBoard start = boardOf({.shot = 11, .stones = {{0, 0.3, 0.2}, {1, 1.0, -3.0}}});
    Pebbleton::setEndReward(start, nullptr, &s.reward);
    for (Case const& c : cases) {
        clearSearchTables(s);
        Pebbleton::Sorvek::SearchParams p;
        p.refineLevel = c.refineLevel;
        RecursiveNode node{};
        node.setNull(c.level);
        node.turn = start.turn;
        node.nChild = Pebbleton::pushKiller(node.child, start);
        node.total = c.total;
        ThinkBoard b = start;
        ThreadTools tools = s.tools.worker[0];
        const uint32_t before = s.boardTable.used;
        Pebbleton::Sorvek::dive_try_node<Contacts, 0>(s, b, node, 0, &tools, p);
        EXPECT_EQ(s.boardTable.used - before, c.refines ? 1u : 0u) << c.level << " " << c.refineLevel << " " << c.total;
        EXPECT_EQ(node.total, c.total + 1) << c.level;  // fed either way
    }
}

// Each division step below the root spends one unit of the descent's depth: an iteration
// given depth d passes through d nodes below the one it starts at and no further, so a
// chain of division nodes is fed down to depth d, and a quarter is divided anew only
// where depth is left. Every quarter of the chain is busy and links to the next node.
TEST(DivisionTree, EachStepDownSpendsOneUnitOfDepth) {
    using Contacts = Pebbleton::FastSimulator::ClosedFormContacts;
    using Division = Pebbleton::Sorvek::RecursiveDivChild<MoveXY, 4>;
    struct Case {
        int depth;
        int fed;       // chain nodes the iteration passes through
        bool divides;  // whether the last chain node gets a quarter node of its own
    };
    const Case cases[] = {
        {0, 1, false},
        {1, 2, false},
        {2, 3, false},
        {3, 3, true},
    };
    SearchOptions o;
    o.tableMegabytes = 1;
    Search s(o, 11);
    const ThinkBoard start = boardOf({.shot = 5, .end = 2, .stones = {{0, 0.4, -0.3}, {1, -0.8, 1.1}}});
    Pebbleton::setEndReward(start, nullptr, &s.reward);
    for (Case const& c : cases) {
        clearSearchTables(s);
        Pebbleton::Sorvek::SearchParams p;
        p.rootTreeDepth = 0;  // only the division tree matters here
        Division chain[3];
        MoveXY region = MoveXY::make(16384, 16384, 0, 15).part(0);
        for (int i = 0; i < 3; ++i) {
            chain[i].reset(region);
            for (int q = 0; q < 4; ++q) {
                chain[i].quarter[q] = {i + 1 < 3 ? &chain[i + 1] : nullptr, 100.0f, 50.0f, 30.0f};
            }
            chain[i].total = 400.0f;
            region = region.part(0);
        }
        ThinkBoard b = start;
        ThreadTools tools = s.tools.worker[0];
        Pebbleton::Sorvek::dive_try_child<Contacts>(s, b, chain[0], c.depth, &tools, p);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(chain[i].total != 400.0f, i < c.fed) << "depth " << c.depth << " node " << i;
        }
        EXPECT_EQ(s.moveTable.used, c.divides ? 1u : 0u) << "depth " << c.depth;
        bool linked = false;
        for (int q = 0; q < 4; ++q) linked = linked || chain[2].quarter[q].next != nullptr;
        EXPECT_EQ(linked, c.divides) << "depth " << c.depth;
    }
}

class Driver : public ::testing::Test {
  protected:
    void SetUp() override { clearSearchTables(shared()); }
    void TearDown() override { clearSearchTables(shared()); }
};

TEST_F(Driver, DecisiveShotIsPlayedWithoutSearch) {
    struct Case {
        Position p;
        int code;
    };
    const Case cases[] = {
        {{.shot = 14, .end = 1}, 3},              // colour 0's last stone, level, many ends left
        {{.shot = 15, .end = 7, .lead = 1}, 1},   // hammer's last stone of the game, behind
        {{.shot = 15, .end = 2, .lead = -1}, 5},  // hammer ahead
    };
    for (Case const& c : cases) {
        ClientField f;
        searchtest::fillField(c.p, &f);
        f.timeLeft[0] = 50000;
        const ThreadTools before = shared().tools.worker[0];
        MoveXY out;
        EXPECT_EQ(Pebbleton::Sorvek::MonteCarloPlayer::play(shared(), f, &out), 1) << c.code;

        const ThinkBoard b = Pebbleton::Sorvek::loadSearchBoard(f);
        fMoveXY<double> s{};
        Pebbleton::genKiller(b, Pebbleton::KillerMove{c.code}, &s);
        EXPECT_EQ(out, Pebbleton::Sorvek::gridShot(s)) << c.code;
        EXPECT_EQ(out.level(), 0u);
        // Nothing ran: no table entry, no random draw.
        EXPECT_EQ(shared().boardTable.used, 16u);
        EXPECT_EQ(shared().moveTable.used, 0u);
        EXPECT_EQ(std::memcmp(&before, &shared().tools.worker[0], sizeof before), 0);
    }
}

TEST_F(Driver, EmptySheetSearchesFourRegionsOfOneSpin) {
    // Colour 0's last stone, level with three ends left: no killer, no decisive shot.
    const ThinkBoard b = boardOf({.shot = 14, .end = 4});
    Pebbleton::DSFMT spinSource = shared().tools.worker[0].dsfmt;
    const uint32_t spin = spinSource.rand() & 1;
    MoveXY out;
    SearchReport rep;
    EXPECT_EQ(Pebbleton::Sorvek::searchBoard(shared(), b, 0, &out, fixedSearch(1, 4), &rep), 0);
    EXPECT_EQ(rep.candidates, 4);
    EXPECT_EQ(rep.iterations, 64u);
    EXPECT_EQ(out.spin(), spin);
    EXPECT_EQ(out.level(), 0u);
    EXPECT_LE(out.x(), 32768u);
    EXPECT_LE(out.y(), 32768u);
}

// Small on purpose: it also runs under ThreadSanitizer.
TEST_F(Driver, WorkersShareOneRoot) {
    const ThinkBoard b = boardOf({.shot = 9, .end = 2,
                                  .stones = {{0, 0.1, 0.3}, {1, -0.4, -0.2}, {0, 0.5, -1.0}, {1, 0.8, 1.1}}});
    MoveXY out;
    SearchReport rep;
    EXPECT_EQ(Pebbleton::Sorvek::searchBoard(shared(), b, 0, &out, fixedSearch(2, 2), &rep), 0);
    EXPECT_EQ(rep.iterations, 64u);
    EXPECT_EQ(rep.candidates, 8 + 16);  // two opponent stones in the house: 16 killer regions
    EXPECT_GT(rep.boardNodes, 16u);
    EXPECT_EQ(out.level(), 0u);

    clearSearchTablesAfterReply(shared());
    EXPECT_EQ(shared().boardTable.used, 16u);
    EXPECT_EQ(shared().moveTable.used, 0u);
}

TEST(FixedIterations, RoundUpToWholeBatchesOfEveryWorker) {
    struct Case {
        uint64_t nodes;
        int workers;
        uint32_t batches;
    };
    const Case cases[] = {
        {4000, 1, 250}, {4001, 1, 251}, {1, 1, 1}, {100, 3, 3}, {96, 3, 2},
        {1, 64, 1}, {1000000000, 1, 62500000}, {5, 0, 1},  // no workers counts as one
    };
    for (Case const& c : cases) {
        const Pebbleton::Sorvek::WorkerLimit l = Pebbleton::Sorvek::fixedIterations(c.nodes, c.workers);
        EXPECT_EQ(l.batches, c.batches) << c.nodes << " on " << c.workers;
    }
}

// More workers than the default eight each get their own generators, and the report
// lists the best candidates, best first, the first being the winner.
TEST_F(Driver, ManyWorkersAndTheReportOfTheBestCandidates) {
    const ThinkBoard b = boardOf({.shot = 9, .end = 2,
                                  .stones = {{0, 0.1, 0.3}, {1, -0.4, -0.2}, {0, 0.5, -1.0}, {1, 0.8, 1.1}}});
    SearchOptions o;
    o.workers = 12;
    o.limit = Pebbleton::Sorvek::fixedIterations(100, 12);
    MoveXY out;
    SearchReport rep;
    EXPECT_EQ(Pebbleton::Sorvek::searchBoard(shared(), b, 250, &out, o, &rep), 0);
    EXPECT_EQ(rep.iterations, 12u * 16u);
    EXPECT_EQ(rep.budgetMs, 250u);
    ASSERT_EQ(rep.topCount, Pebbleton::Sorvek::kReportedCandidates);
    EXPECT_EQ(rep.top[0].mean, rep.value);
    for (int k = 1; k < rep.topCount; ++k) EXPECT_GE(rep.top[k - 1].mean, rep.top[k].mean) << k;
    // Candidates not marked as killer regions are quarters of the whole grid.
    for (int k = 0; k < rep.topCount; ++k) {
        if (!rep.top[k].killer) {
            EXPECT_EQ(rep.top[k].region.level(), 14u) << k;
        }
    }
}

// A report may list every root candidate; a cancel flag that is set stops every worker
// after its first batch, however long the limit.
TEST_F(Driver, EveryCandidateReportedAndACancelledSearchStops) {
    const ThinkBoard b = boardOf({.shot = 9, .end = 2,
                                  .stones = {{0, 0.1, 0.3}, {1, -0.4, -0.2}, {0, 0.5, -1.0}, {1, 0.8, 1.1}}});
    const std::atomic<bool> cancelled{true};
    SearchOptions o;
    o.workers = 2;
    o.limit = Pebbleton::Sorvek::fixedIterations(1000000, 2);
    o.limit.cancel = &cancelled;
    o.reportedCandidates = Pebbleton::Sorvek::kMaxRootCandidates;
    MoveXY out;
    SearchReport rep;
    Pebbleton::Sorvek::searchBoard(shared(), b, 250, &out, o, &rep);
    EXPECT_EQ(rep.iterations, 2u * 16u);
    ASSERT_EQ(rep.topCount, rep.candidates);
    EXPECT_GT(rep.topCount, Pebbleton::Sorvek::kReportedCandidates);
    for (int k = 1; k < rep.topCount; ++k) EXPECT_GE(rep.top[k - 1].mean, rep.top[k].mean) << k;
}

// The snapshot schedule: a snapshot each time a step of iterations or of milliseconds
// is passed, the next one a whole step further (steps skipped by a long batch are
// skipped, not caught up).
TEST(Progress, SnapshotsAreDueOnWholeStepsOfEitherSchedule) {
    using Pebbleton::Sorvek::ProgressMark;
    using Pebbleton::Sorvek::SearchProgress;
    struct Step {
        uint64_t iterations, ms;
        bool due;
    };
    struct Case {
        const char* name;
        uint64_t everyIterations, everyMs;
        std::vector<Step> steps;
    } cases[] = {
        {"iterations", 100, 0, {{16, 5, false}, {96, 900, false}, {112, 900, true}, {192, 0, false}, {208, 0, true},
                                {560, 0, true}, {592, 0, false}, {608, 0, true}}},
        {"ms", 0, 50, {{1000, 10, false}, {2000, 49, false}, {2016, 50, true}, {9999, 99, false}, {10000, 175, true},
                       {10016, 199, false}, {10032, 200, true}}},
        {"both", 100, 50, {{112, 10, true}, {128, 60, true}, {144, 70, false}, {208, 70, true}}},
        {"none", 0, 0, {{100000, 100000, false}}},
    };
    for (Case const& c : cases) {
        SearchProgress p;
        p.everyIterations = c.everyIterations;
        p.everyMs = c.everyMs;
        ProgressMark mark;
        for (Step const& s : c.steps)
            EXPECT_EQ(Pebbleton::Sorvek::progressDue(p, s.iterations, s.ms, &mark), s.due)
                << c.name << " at " << s.iterations << " it, " << s.ms << " ms";
    }
}

// Each reported candidate carries the lower confidence bound the final choice by lower
// bound compares: with that choice the search plays the candidate whose reported bound is
// the highest; a width of zero makes the bound the mean.
TEST_F(Driver, ReportedLowerBoundsAreWhatTheChoiceCompares) {
    const ThinkBoard b = boardOf({.shot = 9, .end = 2,
                                  .stones = {{0, 0.1, 0.3}, {1, -0.4, -0.2}, {0, 0.5, -1.0}, {1, 0.8, 1.1}}});
    for (double width : {0.0, 1.0, 30.0}) {
        SearchOptions o = fixedSearch(1, 40);
        o.reportedCandidates = Pebbleton::Sorvek::kMaxRootCandidates;
        o.params.finalChoice = 2;
        o.params.finalLcbWidth = width;
        Search s(o, 7);
        MoveXY out;
        SearchReport rep;
        Pebbleton::Sorvek::searchBoard(s, b, 250, &out, o, &rep);
        ASSERT_EQ(rep.topCount, rep.candidates) << width;
        int best = 0;
        for (int k = 0; k < rep.topCount; ++k) {
            EXPECT_LE(rep.top[k].lowerBound, rep.top[k].mean) << width << " " << k;
            if (width == 0.0) {
                EXPECT_EQ(rep.top[k].lowerBound, rep.top[k].mean) << k;
            }
            if (rep.top[k].lowerBound > rep.top[best].lowerBound) best = k;
        }
        EXPECT_EQ(rep.top[best].mean, rep.value) << width;
        if (width == 30.0) {
            EXPECT_NE(best, 0) << "a wide bound should pick other than the best mean here";
        }
    }
}

// Snapshots come on schedule with the report a finished search fills, and taking them
// changes nothing in the search: one worker on fixed batches plays the same shot with
// the same report either way. Every iteration goes through exactly one candidate.
TEST_F(Driver, SnapshotsOnScheduleLeaveTheSearchAlone) {
    const ThinkBoard b = boardOf({.shot = 9, .end = 2,
                                  .stones = {{0, 0.1, 0.3}, {1, -0.4, -0.2}, {0, 0.5, -1.0}, {1, 0.8, 1.1}}});
    auto run = [&](Pebbleton::Sorvek::SearchProgress const* progress, MoveXY* out, SearchReport* rep) {
        SearchOptions o = fixedSearch(1, 40);
        o.reportedCandidates = Pebbleton::Sorvek::kMaxRootCandidates;
        o.progress = progress;
        Search s(o, 7);
        Pebbleton::Sorvek::searchBoard(s, b, 250, out, o, rep);
    };
    MoveXY plain, watched;
    SearchReport plainRep, watchedRep;
    run(nullptr, &plain, &plainRep);

    std::vector<SearchReport> snapshots;
    std::vector<MoveXY> shots;
    Pebbleton::Sorvek::SearchProgress p;
    p.everyIterations = 200;
    p.onSnapshot = [&](SearchReport const& r, MoveXY shot) {
        snapshots.push_back(r);
        shots.push_back(shot);
    };
    run(&p, &watched, &watchedRep);

    EXPECT_EQ(watched.v, plain.v);
    EXPECT_EQ(watchedRep.value, plainRep.value);
    EXPECT_EQ(watchedRep.chosen, plainRep.chosen);
    ASSERT_EQ(snapshots.size(), 3u);  // 640 iterations: after 208, 400 and 608
    const uint32_t at[] = {208, 400, 608};
    for (size_t k = 0; k < snapshots.size(); ++k) {
        SearchReport const& r = snapshots[k];
        EXPECT_EQ(r.iterations, at[k]) << k;
        EXPECT_EQ(r.candidates, plainRep.candidates);
        EXPECT_EQ(r.topCount, plainRep.topCount);
        EXPECT_EQ(r.top[0].mean, r.value);
        EXPECT_EQ(r.budgetMs, 250u);
        uint32_t through = 0;
        for (int i = 0; i < r.topCount; ++i) through += r.top[i].iterations;
        EXPECT_EQ(through, r.iterations) << k;
        EXPECT_EQ(shots[k].level(), 0u) << k;  // a grid shot, as the final one
    }
    uint32_t through = 0;
    for (int i = 0; i < plainRep.topCount; ++i) {
        through += plainRep.top[i].iterations;
        // A candidate's decayed weight never exceeds its 4 starting units plus its iterations.
        EXPECT_LE(plainRep.top[i].visits, 4.0f + static_cast<float>(plainRep.top[i].iterations)) << i;
    }
    EXPECT_EQ(through, plainRep.iterations);
}

TEST_F(Driver, ZeroBudgetStillRunsOneBatchPerWorker) {
    const ThinkBoard b = boardOf({.shot = 8, .end = 4});  // empty sheet, turn 7
    MoveXY out;
    SearchReport rep;
    Pebbleton::Sorvek::searchBoard(shared(), b, 0, &out, SearchOptions{}, &rep);
    EXPECT_GE(rep.iterations, 128u);
    EXPECT_EQ(rep.iterations % 16, 0u);
    // Throws that leave the sheet empty go on through the fixed node of turn 6.
    RecursiveNode const& empty6 = shared().boardTable.entry[6];
    EXPECT_GT(empty6.total, 0.0);
    double visits = 0;
    for (int k = 0; k < empty6.nChild; ++k) visits += empty6.child[k].n;
    EXPECT_EQ(visits, empty6.total);
}

namespace {
// A clock that never moves: only a hard limit of 0 can stop a worker early.
Pebbleton::Sorvek::ClockReading stoppedClock() { return {100, 0}; }
}  // namespace

// On a nearly spent clock the reply must not wait for whole batches: a hard limit that
// has already passed leaves each worker its one unconditional iteration. A clock of 20 ms
// with 62 stones to throw has a share of 0 ms, so the player's search is cut the same way.
TEST_F(Driver, HardLimitCutsTheFirstBatch) {
    const ThinkBoard b = boardOf({.shot = 9, .end = 2,
                                  .stones = {{0, 0.1, 0.3}, {1, -0.4, -0.2}, {0, 0.5, -1.0}, {1, 0.8, 1.1}}});
    for (const int workers : {1, 8}) {
        SCOPED_TRACE(workers);
        clearSearchTables(shared());
        SearchOptions o;
        o.workers = workers;
        o.limit.clock = stoppedClock;
        o.limit.hardLimitMs = 0;
        MoveXY out;
        SearchReport rep;
        EXPECT_EQ(Pebbleton::Sorvek::searchBoard(shared(), b, 1000, &out, o, &rep), 0);
        EXPECT_EQ(rep.iterations, static_cast<uint32_t>(workers));
        EXPECT_EQ(out.level(), 0u);

        ClientField f;
        f.myColor = 0;
        f.timeLeft[0] = 20;
        f.shot = 4;
        f.end = 0;
        f.endCount = 8;
        f.stone[0][0] = 2.4f;
        f.stone[0][1] = 5.0f;
        SearchOptions onTheClock;
        onTheClock.workers = workers;
        onTheClock.limit.clock = stoppedClock;
        onTheClock.replyOverheadMs = 2;
        clearSearchTables(shared());
        EXPECT_EQ(Pebbleton::Sorvek::MonteCarloPlayer::play(shared(), f, &out, onTheClock, &rep, 0), 0);
        EXPECT_EQ(rep.iterations, static_cast<uint32_t>(workers));
        EXPECT_EQ(rep.budgetMs, 0u);
    }
}

// An end numbered at or past the count plays as the last end, a count beyond the longest
// game as that game; every such state, extreme numbers included, is searched.
TEST_F(Driver, EndsPastTheCountAreSearchedAsTheLastEnd) {
    struct Case {
        int end, endCount, endsLeft;
    };
    const Case cases[] = {
        {8, 8, 0}, {9, 8, 0}, {0, 0, 0}, {20, 30, 9}, {0, 16, 15}, {0, 100, 15},
        {INT_MAX, INT_MIN, 0}, {0, INT_MAX, 15},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end << " of " << c.endCount);
        const ThinkBoard b = boardOf({.shot = 4, .end = c.end, .endCount = c.endCount,
                                      .stones = {{0, 0.1, 0.3}, {1, -0.4, -0.2}, {0, 0.5, -1.0}, {1, 0.8, 1.1}}});
        EXPECT_EQ(b.endsLeft, c.endsLeft);
        clearSearchTables(shared());
        MoveXY out;
        SearchReport rep;
        EXPECT_EQ(Pebbleton::Sorvek::searchBoard(shared(), b, 0, &out, fixedSearch(1, 2), &rep), 0);
        EXPECT_EQ(rep.iterations, 32u);
        EXPECT_EQ(out.level(), 0u);
    }
}

// The contact model travels with each search's options: searches with either model, one
// after the other in one process, each give what that model gives when it runs first
// (as in a process of its own), and the two models give different searches.
TEST_F(Driver, SearchesWithDifferentContactModelsShareAProcess) {
    using Pebbleton::ContactModel;
    const ThinkBoard b = boardOf({.shot = 9, .end = 2,
                                  .stones = {{0, 0.1, 0.3}, {1, -0.4, -0.2}, {0, 0.5, -1.0}, {1, 0.8, 1.1}}});
    struct Result {
        MoveXY out;
        SearchReport rep;
    };
    auto search = [&](ContactModel model) {
        Search s(SearchOptions{}, 7);
        SearchOptions o = fixedSearch(1, 8);
        o.contactModel = model;
        Result r;
        Pebbleton::Sorvek::searchBoard(s, b, 0, &r.out, o, &r.rep);
        EXPECT_EQ(r.rep.contactModel, model);
        return r;
    };
    const Result closedFirst = search(ContactModel::ClosedForm);
    const Result boardSecond = search(ContactModel::Board);
    const Result boardFirst = search(ContactModel::Board);
    const Result closedSecond = search(ContactModel::ClosedForm);
    for (auto [first, second] : {std::pair{&closedFirst, &closedSecond}, std::pair{&boardFirst, &boardSecond}}) {
        EXPECT_EQ(first->out, second->out);
        EXPECT_EQ(first->rep.value, second->rep.value);
        EXPECT_EQ(first->rep.boardNodes, second->rep.boardNodes);
        EXPECT_EQ(first->rep.moveNodes, second->rep.moveNodes);
    }
    EXPECT_NE(closedFirst.rep.value, boardFirst.rep.value);
}

// The hammer's last stone against a single opponent stone on the button: the chosen
// shot, thrown without error, must keep the opponent from scoring.
TEST_F(Driver, LastStoneDealsWithTheShotStone) {
    const ThinkBoard b = boardOf({.shot = 15, .end = 2, .stones = {{0, 0.0, 0.0}}});
    int good = 0;
    for (uint64_t seed : {1, 2, 3, 4, 5}) {
        Search s(SearchOptions{}, seed);
        MoveXY out;
        Pebbleton::Sorvek::searchBoard(s, b, 0, &out, fixedSearch(1, 64), nullptr);
        ThinkBoard after = b;
        Pebbleton::FastSimulator::simulateF(&after, Pebbleton::centreShot(out));
        if (after.countEndScore() <= 0) ++good;
    }
    EXPECT_GE(good, 4);
}

// Searches in Searches of their own share nothing but the read-only tables: two running
// at once, one worker each for a fixed count, choose exactly what each chooses alone from
// the same seed, and each one's reward table stays that of its own position. Small on
// purpose: it also runs under ThreadSanitizer.
TEST(SearchObject, ConcurrentSearchesMatchEachAlone) {
    struct Job {
        ThinkBoard board;
        uint64_t seed;
    };
    const Job jobs[2] = {
        {boardOf({.shot = 9, .end = 2, .stones = {{0, 0.1, 0.3}, {1, -0.4, -0.2}, {0, 0.5, -1.0}, {1, 0.8, 1.1}}}),
         7},
        {boardOf({.shot = 6, .end = 6, .lead = 2, .stones = {{1, 0.0, -3.5}, {0, -0.3, 0.6}}}), 8},
    };
    SearchOptions o = fixedSearch(1, 8);
    o.tableMegabytes = 16;
    struct Result {
        MoveXY out;
        SearchReport rep;
        Pebbleton::EndReward reward;
    };
    auto run = [&](Search& s, Job const& j, Result* r) {
        Pebbleton::Sorvek::searchBoard(s, j.board, 0, &r->out, o, &r->rep);
        r->reward = s.reward;
    };
    Result alone[2], together[2];
    for (int k = 0; k < 2; ++k) {
        Search s(o, jobs[k].seed);
        run(s, jobs[k], &alone[k]);
    }
    {
        Search a(o, jobs[0].seed), b(o, jobs[1].seed);
        std::thread other([&] { run(b, jobs[1], &together[1]); });
        run(a, jobs[0], &together[0]);
        other.join();
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(together[k].out, alone[k].out);
        EXPECT_EQ(together[k].rep.value, alone[k].rep.value);
        EXPECT_EQ(together[k].rep.chosen, alone[k].rep.chosen);
        EXPECT_EQ(together[k].rep.iterations, 128u);
        EXPECT_EQ(together[k].rep.boardNodes, alone[k].rep.boardNodes);
        EXPECT_EQ(together[k].rep.moveNodes, alone[k].rep.moveNodes);
        Pebbleton::EndReward own;
        Pebbleton::setEndReward(jobs[k].board, nullptr, &own);
        EXPECT_EQ(std::memcmp(&together[k].reward, &own, sizeof own), 0);
    }
    // The two positions' reward tables differ, so a table written by the other search
    // would have shown above.
    EXPECT_NE(std::memcmp(&together[0].reward, &together[1].reward, sizeof together[0].reward), 0);
}

// A Search made to use the played ends builds its reward table from its own end-score
// tables; another Search in the same process keeps the fixed ones.
TEST(SearchObject, PlayedEndScoresStayWithTheirSearch) {
    const ThinkBoard b = boardOf({.shot = 9, .end = 6, .stones = {{0, 0.1, 0.3}, {1, -0.4, -0.2}}});
    SearchOptions o = fixedSearch(1, 1);
    o.tableMegabytes = 16;
    Search fixed(o, 3);
    o.playedEndScores = true;
    Search played(o, 3);
    ASSERT_NE(played.endScores, nullptr);
    EXPECT_EQ(fixed.endScores, nullptr);
    MoveXY out;
    SearchReport rep;
    Pebbleton::Sorvek::searchBoard(played, b, 0, &out, o, &rep);
    Pebbleton::Sorvek::searchBoard(fixed, b, 0, &out, fixedSearch(1, 1), &rep);
    Pebbleton::EndReward own, standard;
    Pebbleton::setEndReward(b, played.endScores.get(), &own);
    Pebbleton::setEndReward(b, nullptr, &standard);
    EXPECT_EQ(std::memcmp(&played.reward, &own, sizeof own), 0);
    EXPECT_EQ(std::memcmp(&fixed.reward, &standard, sizeof standard), 0);
    EXPECT_NE(std::memcmp(&own, &standard, sizeof own), 0);
}

// The tables' size: exactly today's tables at the default, proportional otherwise (the
// move table a power of two), never below 64 entries.
TEST(SearchObject, TableSizesFollowTheMegabytes) {
    struct Case {
        uint32_t megabytes, board, move;
    };
    const Case cases[] = {
        {200, 1048579, 131072},
        {100, 524289, 65536},
        {16, 83886, 8192},
        {300, 1572868, 131072},  // 196608 rounded down
        {0, 5242, 512},          // read as 1 MB
    };
    for (Case const& c : cases) {
        const Pebbleton::Sorvek::TableSizes t = Pebbleton::Sorvek::tableSizes(c.megabytes);
        EXPECT_EQ(t.board, c.board) << c.megabytes;
        EXPECT_EQ(t.move, c.move) << c.megabytes;
    }
    SearchOptions o;
    o.tableMegabytes = 16;
    Search s(o, 1);
    EXPECT_EQ(s.boardTable.size, 83886u);
    EXPECT_EQ(s.boardTable.limit, static_cast<uint32_t>(uint64_t{83886} * 996157 / 1048579));
    EXPECT_EQ(s.moveTable.size, 8192u);
    EXPECT_EQ(s.boardTable.used, 16u);  // made cleared, the empty-sheet nodes in place
    EXPECT_EQ(s.moveTable.used, 0u);
}

}  // namespace
