// Per-thread generators, the worker clock and the time budget of one search.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "search/player.h"
#include "search/tools.h"
#include "search/worker.h"

using Pebbleton::XorShift;

namespace {

TEST(XorShift, SeedSpreadsTheSeedOverTheState) {
    XorShift g;
    g.seed(0);  // zero takes the fixed start word
    EXPECT_EQ(g.x, 0x0123456789abcdefULL);
    EXPECT_EQ(g.y, 0x01u);
    EXPECT_EQ(g.z, 0x0100u);
    EXPECT_EQ(g.w, 0x010000u);

    g.seed(0x00000000deadbeefULL);  // y takes in the z left by the previous seeding
    EXPECT_EQ(g.x, 0xdeadbeefdeadbeefULL);
    EXPECT_EQ(g.y, 0x0100deu);
    EXPECT_EQ(g.z, 0x0100de00u);
    EXPECT_EQ(g.w, 0x0100de0000u);

    const uint64_t t = g.x ^ (g.x << 11);
    const uint64_t w = g.w ^ (g.w >> 19) ^ t ^ (t >> 8);
    EXPECT_EQ(g.next(), w);
    EXPECT_EQ(g.x, 0x0100deu);
}

bool sameTools(Pebbleton::ThreadTools const& a, Pebbleton::ThreadTools const& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A player without a seed takes the calendar second's low 32 bits; every worker gets its
// own stream, and the generator pair they came from has made 17 draws (one for its own
// DSFMT, two per worker of the default eight).
TEST(SeedThreadTools, CalendarSecondsGiveEveryWorkerItsOwnStream) {
    EXPECT_EQ(Pebbleton::calendarSeed(0x500000007LL), 7u);
    EXPECT_EQ(Pebbleton::calendarSeed(0x100000000LL), 0u);

    static Pebbleton::WorkerTools tools;
    const Pebbleton::ThreadTools client = Pebbleton::seedThreadTools(Pebbleton::calendarSeed(0x100000000LL), &tools);
    XorShift expected;
    expected.seed(0);
    for (int i = 0; i < 17; ++i) expected.next();
    EXPECT_EQ(client.xorshift.w, expected.w);
    for (int i = 0; i < 8; ++i) {
        for (int j = i + 1; j < 8; ++j) {
            EXPECT_NE(tools.worker[i].xorshift.w, tools.worker[j].xorshift.w);
            EXPECT_NE(tools.worker[i].dsfmt.rand(), tools.worker[j].dsfmt.rand());
        }
    }
}

// The same seed gives the same generators whatever was there before; the high bits of
// a chosen seed count. Workers past the eight leave those eight and the pair they came
// from as an eight-worker seeding does, and get streams of their own.
TEST(SeedThreadTools, ChosenSeedAndWorkersPastTheDefaultEight) {
    using Pebbleton::kMaxSearchWorkers;
    static Pebbleton::WorkerTools first, again;
    const uint64_t clientW = Pebbleton::seedThreadTools(7, &first).xorshift.w;
    Pebbleton::seedThreadTools(99, &again);
    EXPECT_EQ(Pebbleton::seedThreadTools(7, &again).xorshift.w, clientW);
    for (int i = 0; i < kMaxSearchWorkers; ++i) EXPECT_TRUE(sameTools(first.worker[i], again.worker[i])) << i;

    Pebbleton::seedThreadTools(0x500000007ULL, &again);
    EXPECT_FALSE(sameTools(first.worker[0], again.worker[0]));

    Pebbleton::seedThreadTools(0, &again);
    for (int i = 0; i < kMaxSearchWorkers; ++i)
        for (int j = i + 1; j < kMaxSearchWorkers; ++j)
            EXPECT_NE(again.worker[i].xorshift.x, again.worker[j].xorshift.x) << i << " " << j;
}

TEST(WorkerClock, ElapsedMilliseconds) {
    using Pebbleton::Sorvek::ClockReading;
    using Pebbleton::Sorvek::elapsedMs;
    struct Case {
        ClockReading start, now;
        uint64_t ms;
    };
    const Case cases[] = {
        {{5, 999000}, {6, 500}, 2},  // microseconds behind the start: 1000 - 998
        {{100, 0}, {100, 999}, 0},
        {{100, 0}, {112, 50000}, 12050},
        {{100, 500000}, {100, 0}, ~uint64_t{0} - 499},  // clock ran back: huge, so the worker stops
    };
    for (Case const& c : cases) EXPECT_EQ(elapsedMs(c.start, c.now), c.ms) << c.now.seconds << "." << c.now.microseconds;
}

TEST(SearchBudget, SharesTheTimeLeftOverTheStonesToThrow) {
    struct Case {
        int64_t timeLeft;
        int shot, end, endCount;
        uint64_t budget;
    };
    const Case cases[] = {
        {-1, 6, 3, 8, 10000},     // no time given
        {100000, 0, 7, 8, 12050},  // first stone of the last end: 8 stones to throw
        {3000, 0, 7, 8, 187},      // below the reserve: half of an even share
        {5000, 14, 7, 8, 2800},    // last stone of the game
        {5000, 15, 7, 8, 2800},
        {2000, 15, 7, 8, 1000},  // last stone below the reserve: half, never the whole clock
        {2000, 13, 7, 8, 500},   // two stones left
        {60000, 5, 2, 8, (60000 - 2000 - 200 * 46) / 46},
        {600000, 0, 0, 8, (600000 - 2000 - 200 * 64) / 64},  // first stone of the game
        {600000, 1, 0, 8, (600000 - 2000 - 200 * 64) / 64},
        {60000, 15, 6, 8, (60000 - 2000 - 200 * 9) / 9},  // last stone, one end to come
        {60000, 4, 7, 8, (60000 - 2000 - 200 * 6) / 6},   // shot 4 of the last end: 6 stones
        // An extra end (end at or past the game's count of ends) is the last end: only
        // this side's stones of this end are left, never fewer than one.
        {60000, 4, 8, 8, (60000 - 2000 - 200 * 6) / 6},
        {60000, 5, 8, 8, (60000 - 2000 - 200 * 6) / 6},
        {60000, 0, 10, 10, (60000 - 2000 - 200 * 8) / 8},
        {5000, 14, 8, 8, 2800},
        {2000, 15, 1, 1, 1000},
        // Inputs no server should send still give a finite, positive budget.
        {-2, 6, 3, 8, 1},
        {-1000000, 6, 3, 8, 1},
        {5000, 30, 7, 8, 2800},  // shot past the last stone: counts as the last stone
        {5000, 4, 9, 8, (5000 - 2000 - 200 * 6) / 6},  // end past the extra end: as the last end
        {INT64_MAX, 4, 0, 10, static_cast<uint64_t>((INT64_MAX - 2000 - 200 * 78) / 78)},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Pebbleton::Sorvek::searchBudgetMs(c.timeLeft, c.shot, c.end, c.endCount, Pebbleton::Sorvek::kDefaultSearchParams), c.budget)
            << c.timeLeft << " " << c.shot << " " << c.end << "/" << c.endCount;
    }
}

// A reply on the clock must land within its stone's even share of the time left, less
// what replies cost beyond their search.
TEST(ReplyDeadline, ShareOfTheTimeLeftLessTheOverhead) {
    using Pebbleton::Sorvek::kNoHardLimit;
    struct Case {
        int64_t timeLeft;
        int shot, end, endCount;
        uint64_t overhead, limit;
    };
    const Case cases[] = {
        {-1, 6, 3, 8, 2, kNoHardLimit},  // no time given
        {-5, 6, 3, 8, 2, 0},
        {100000, 0, 7, 8, 4, 12500 - 4},  // 8 stones to throw
        {20, 4, 7, 8, 2, 1},              // 6 stones: a share of 3 ms
        {20, 4, 0, 8, 2, 0},              // 62 stones: nothing to spend
        {20, 15, 7, 8, 30, 0},            // the overhead is more than the share
        {2000, 15, 7, 8, 2, 1998},        // the last stone may take nearly all
        {60000, 30, 9, 8, 0, 60000},      // stones and ends past the last: one stone
        {INT64_MAX, 4, 0, 10, 2, static_cast<uint64_t>(INT64_MAX / 78) - 2},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Pebbleton::Sorvek::replyDeadlineMs(c.timeLeft, c.shot, c.end, c.endCount, c.overhead), c.limit)
            << c.timeLeft << " " << c.shot << " " << c.end << "/" << c.endCount;
    }
}

// The overhead estimate follows the worst recent excess: a larger one at once, a smaller
// one only as the old estimate decays; the reserve is twice it, never below 2 ms.
TEST(ReplyDeadline, OverheadEstimate) {
    Pebbleton::Sorvek::ReplyOverhead o;
    EXPECT_EQ(o.reserveMs(), 2u);
    o.observe(10);
    EXPECT_EQ(o.reserveMs(), 20u);
    o.observe(1);  // 10 * 7/8
    EXPECT_EQ(o.reserveMs(), 18u);
    o.observe(-40);  // a search that stopped early
    EXPECT_EQ(o.reserveMs(), 16u);
    for (int k = 0; k < 100; ++k) o.observe(0);
    EXPECT_EQ(o.reserveMs(), 2u);
}

// Every call takes its budget plus an overhead the budget does not count (set-up, the
// final batch, a busy machine). Played out over the stones of an end begun short of
// time, the clock must last to the last stone.
TEST(SearchBudget, ClockLastsThroughAnEndBegunShortOfTime) {
    struct Case {
        int64_t timeLeft;  // at the side's first stone of the end
        int firstShot, end, endCount;
    };
    const Case cases[] = {
        {2100, 0, 2, 3},  // an extra end: the regular last stone kept only the reserve
        {2100, 1, 8, 9},
        {2100, 0, 2, 2},  // the same extra end sent with the regular count of ends
        {2100, 1, 8, 8},
        {3000, 0, 7, 8},  // the last end, below the reserve from the start
        {1000, 9, 7, 8},
    };
    const int64_t overhead = 100;  // ms per call
    for (Case const& c : cases) {
        int64_t left = c.timeLeft;
        for (int shot = c.firstShot; shot < 16; shot += 2) {
            left -= static_cast<int64_t>(Pebbleton::Sorvek::searchBudgetMs(left, shot, c.end, c.endCount, Pebbleton::Sorvek::kDefaultSearchParams)) + overhead;
            EXPECT_GT(left, 0) << "lost on time at shot " << shot << " of an end begun with " << c.timeLeft << " ms";
        }
    }
}

// On a CPU clock the workers spend the time left side by side: the time rule reads each
// worker's share of it. A wall clock, and the values that mean no time or a broken one,
// are read as given.
TEST(SearchBudget, CpuClockSharesTheTimeLeftAmongTheWorkers) {
    using Pebbleton::Sorvek::clockTimeLeftMs;
    struct Case {
        int64_t timeLeft;
        int workers;
        bool cpu;
        int64_t read;
    };
    const Case cases[] = {
        {60000, 8, false, 60000},  // a wall clock, whatever the workers
        {60000, 8, true, 7500},
        {60000, 1, true, 60000},
        {60007, 8, true, 7500},  // rounded down: never more than was left
        {7, 8, true, 0},
        {0, 8, true, 0},
        {-1, 8, true, -1},  // no time given: the rule's own default
        {-5, 8, true, -5},  // a clock past zero stays past it
        {60000, 0, true, 60000},  // fewer than one worker counts as one
        {INT64_MAX, 64, true, INT64_MAX / 64},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(clockTimeLeftMs(c.timeLeft, c.workers, c.cpu), c.read)
            << c.timeLeft << " ms, " << c.workers << " workers, cpu " << c.cpu;
    }
}

// Eight workers charged to a CPU clock: played out over the game's last end, each reply
// costing every worker's share of its budget plus an overhead, the clock read through
// clockTimeLeftMs lasts to the last stone (read as wall time it would not).
TEST(SearchBudget, CpuClockLastsThroughTheLastEndWithEightWorkers) {
    using Pebbleton::Sorvek::clockTimeLeftMs;
    using Pebbleton::Sorvek::kDefaultSearchParams;
    using Pebbleton::Sorvek::searchBudgetMs;
    const int workers = 8;
    const int64_t overheadCpu = 100 * workers;  // every worker's set-up and final batch
    for (int64_t start : {int64_t{20000}, int64_t{60000}, int64_t{300000}}) {
        for (bool cpu : {true, false}) {
            int64_t left = start;
            for (int shot = 0; shot < 16; shot += 2) {
                const uint64_t budget = searchBudgetMs(clockTimeLeftMs(left, workers, cpu), shot, 7, 8, kDefaultSearchParams);
                left -= static_cast<int64_t>(budget) * workers + overheadCpu;
            }
            if (cpu) EXPECT_GT(left, 0) << "lost on time with " << start << " ms of CPU for the last end";
            else EXPECT_LT(left, 0) << "the wall reading of " << start << " ms was expected to run out";
        }
    }
}

}  // namespace
