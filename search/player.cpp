#include "search/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "board/eval.h"
#include "board/killer.h"

namespace Pebbleton::Sorvek {

namespace {

uint32_t gridIndex(double offset) {
    const double i = std::trunc(offset * kGridPerUnit);
    return static_cast<uint32_t>(std::clamp(i, 0.0, 65535.0));
}

// Runs the workers on root with the contact model Contacts. Threads are started in id
// order and joined in the same order; a worker whose thread cannot be started runs on
// this thread afterwards, so the search still ends with a shot.
template <class Contacts>
void runWorkers(Search& s, RootNode<MoveXY>* root, ThinkBoard const* board, SearchOptions const& opts,
                WorkerLimit const& limit) {
    const int workers = std::clamp(opts.workers, 1, kMaxSearchWorkers);
    std::thread threads[kMaxSearchWorkers];
    bool started[kMaxSearchWorkers] = {};
    for (int id = 0; id < workers; ++id) {
        try {
            threads[id] = std::thread([=, &s, &opts, &limit] { mc_thread<Contacts>(s, id, root, board, limit, opts.params); });
            started[id] = true;
        } catch (std::system_error const&) {
        }
    }
    for (int id = 0; id < workers; ++id) {
        if (started[id]) threads[id].join();
    }
    for (int id = 0; id < workers; ++id) {
        if (!started[id]) mc_thread<Contacts>(s, id, root, board, limit, opts.params);
    }
}

double candidateScore(RecursiveDivChild<MoveXY, 4> const& c) {
    QuarterStat const& b = c.quarter[c.best];
    return b.n > 0 ? static_cast<double>(b.sum) / b.n : kFinalNoScore;
}

// The best candidates by score into the report (after the workers have joined).
// A candidate's mean less width standard errors of its best quarter's values; the mean
// itself before that quarter's first value.
double candidateLowerBound(RecursiveDivChild<MoveXY, 4> const& c, double width) {
    const double mean = candidateScore(c);
    QuarterStat const& b = c.quarter[c.best];
    if (b.n <= 0) return mean;
    const double variance = std::max(static_cast<double>(b.sum2) / b.n - mean * mean, 0.0);
    return mean - width * std::sqrt(variance / b.n);
}

void reportTop(RootNode<MoveXY> const& root, int killers, int count, double lcbWidth, SearchReport* rep) {
    int order[kMaxRootCandidates];
    const int n = std::clamp(root.count, 0, kMaxRootCandidates);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order, order + n, [&](int a, int b) {
        return candidateScore(root.child[a]) > candidateScore(root.child[b]);
    });
    rep->topCount = std::min(n, std::clamp(count, 1, kMaxRootCandidates));
    for (int k = 0; k < rep->topCount; ++k) {
        RecursiveDivChild<MoveXY, 4> const& c = root.child[order[k]];
        rep->top[k] = CandidateReport{c.move, order[k] < killers, loadShared(c.total), candidateScore(c),
                                      root.passes[order[k]].load(std::memory_order_relaxed),
                                      candidateLowerBound(c, lcbWidth)};
    }
}

}  // namespace

bool progressDue(SearchProgress const& p, uint64_t iterations, uint64_t elapsedMs, ProgressMark* next) {
    bool due = false;
    if (p.everyIterations > 0 && iterations >= next->iterations + p.everyIterations) {
        due = true;
        next->iterations = iterations - iterations % p.everyIterations;
    }
    if (p.everyMs > 0 && elapsedMs >= next->ms + p.everyMs) {
        due = true;
        next->ms = elapsedMs - elapsedMs % p.everyMs;
    }
    return due;
}

WorkerLimit fixedIterations(uint64_t nodes, int workers) {
    const uint64_t perBatch = static_cast<uint64_t>(kBatchIterations) * static_cast<uint64_t>(std::max(workers, 1));
    WorkerLimit limit;
    limit.batches = static_cast<uint32_t>(std::max<uint64_t>((nodes + perBatch - 1) / perBatch, 1));
    limit.planned = limit.batches * perBatch;
    return limit;
}

int finalChoice(RootNode<MoveXY> const& root, SearchParams const& params) {
    auto score = [&](RecursiveDivChild<MoveXY, 4> const& c) {
        if (params.finalChoice == kChooseMostVisited) return static_cast<double>(c.total);
        if (params.finalChoice != kChooseLowerBound) return candidateScore(c);
        return candidateLowerBound(c, params.finalLcbWidth);
    };
    int chosen = 0;
    double top = kFinalNoScore;
    for (int i = 0; i < root.count; ++i) {
        const double s = score(root.child[i]);
        if (s > top) {
            top = s;
            chosen = i;
        }
    }
    return chosen;
}

namespace {

// The weight of shot s's stone in the thinking-time share (see searchBudgetMs).
double stoneWeight(int s, double hammer, SearchParams const& p) {
    return (s >= 14 ? p.lastStoneWeight : 1.0) * hammer;
}

}  // namespace

uint64_t searchBudgetMs(int64_t timeLeft, int shot, int end, int endCount, SearchParams const& params) {
    if (timeLeft == -1) return 10000;
    if (timeLeft < -1) return 1;
    // Stones this side still throws: the rest of this end (this one included) and eight
    // in each regular end after it. An extra end (end at or past endCount) is the last.
    const int64_t endsAfter = std::max<int64_t>(static_cast<int64_t>(endCount) - 1 - end, 0);
    int64_t n = (15 - static_cast<int64_t>(shot)) / 2 + 1 + 8 * endsAfter;
    if (n < 1) n = 1;
    const int64_t reserve = params.reservePerStoneMs * n + params.reserveMs;
    // Below the reserve only part (by default half) of the even share is searched: every
    // call also spends its set-up and final batch, which the budget does not count, and
    // spreading the whole clock would lose the last stones on time (an extra end, for
    // one, starts with little more than the reserve). The rest keeps that overhead covered.
    const int64_t divisor = params.lowClockDivisor;
    const bool even = params.lastStoneWeight == 1.0 && params.hammerWeight == 1.0;
    if (even || shot < 0 || shot > 15)
        return static_cast<uint64_t>(timeLeft > reserve ? (timeLeft - reserve) / n : timeLeft / (divisor * n));
    // Weighted: this stone's weight over the weights of every stone still to throw.
    const double hammer = shot % 2 == 1 ? params.hammerWeight : 1.0;
    double total = 0;
    for (int s = shot; s <= 15; s += 2) total += stoneWeight(s, hammer, params);
    total += static_cast<double>(endsAfter) * (7.0 + params.lastStoneWeight) * (1.0 + params.hammerWeight) / 2.0;
    const double share = stoneWeight(shot, hammer, params) / total;
    const double spendable = timeLeft > reserve ? static_cast<double>(timeLeft - reserve)
                                                : static_cast<double>(timeLeft) / static_cast<double>(divisor);
    return static_cast<uint64_t>(std::floor(spendable * share));
}

int64_t clockTimeLeftMs(int64_t timeLeft, int workers, bool cpuClock) {
    if (!cpuClock || timeLeft < 0) return timeLeft;
    return timeLeft / std::max(workers, 1);
}

uint64_t replyDeadlineMs(int64_t timeLeft, int shot, int end, int endCount, uint64_t overheadMs) {
    if (timeLeft == -1) return kNoHardLimit;
    if (timeLeft < -1) return 0;
    const int64_t endsAfter = std::max<int64_t>(static_cast<int64_t>(endCount) - 1 - end, 0);
    const int64_t n = std::max<int64_t>((15 - static_cast<int64_t>(std::clamp(shot, 0, 15))) / 2 + 1 + 8 * endsAfter, 1);
    const uint64_t share = static_cast<uint64_t>(timeLeft / n);
    return share > overheadMs ? share - overheadMs : 0;
}

MoveXY gridShot(fMoveXY<double> const& s) {
    return MoveXY::make(gridIndex(s.vx - kGridVx0), gridIndex(s.vy - kGridVy0), static_cast<uint32_t>(s.spin & 1), 0);
}

ThinkBoard loadSearchBoard(ClientField const& field) {
    ThinkBoard b;
    b.init();
    b.set(field);
    b.turn = std::clamp(b.turn, 0, 15);
    // An end at or past the count plays as the last one; more ends left than the
    // longest game has (16 ends) play as that game.
    b.endsLeft = std::clamp(b.endsLeft, 0, 15);
    return b;
}

int searchBoard(Search& s, ThinkBoard const& board, uint64_t timeLimit, MoveXY* out, SearchOptions const& opts,
                SearchReport* report) {
    SearchReport rep;
    rep.contactModel = opts.contactModel;
    KillerMove killers[64] = {};
    int nk = std::clamp(pushKillerRoot(killers, board), 0, 64);

    bool decisiveSkipped = false;
    for (int i = 0; i < nk; ++i) {
        if ((killers[i] & kKillerDecisive) == 0) continue;
        if (!opts.playDecisive) {
            decisiveSkipped = true;
            nk = 0;
            break;
        }
        fMoveXY<double> s{};
        genKiller(board, killers[i], &s);
        *out = gridShot(s);
        rep.decisive = 1;
        rep.budgetMs = timeLimit;
        if (report != nullptr) *report = rep;
        return 1;
    }

    RootNode<MoveXY> root;
    root.init();
    for (int i = 0; i < nk; ++i) {
        fRMoveXY<double> r{};
        genRKiller(board, killers[i], &r);
        MoveXY m;
        convRMove(r, &m);
        root.addChild(board, m);
    }
    if (opts.params.deliveryShots != 0) {
        fRMoveXY<double> shots[kMaxDeliveryShots] = {};
        const int n = genDeliveryShots(board, shots);
        for (int i = 0; i < n; ++i) {
            MoveXY m;
            convRMove(shots[i], &m);
            root.addChild(board, m);
        }
    }
    if (board.onSheet[0] + board.onSheet[1] == 0 && !decisiveSkipped) {
        const uint32_t spin = s.tools.worker[0].dsfmt.rand() & 1;
        const MoveXY whole = MoveXY::make(16384, 16384, spin, 15);
        for (int q = 0; q < 4; ++q) root.addChild(board, whole.part(q));
    } else {
        const MoveXY whole0 = MoveXY::make(16384, 16384, 0, 15);
        const MoveXY whole1 = MoveXY::make(16384, 16384, 1, 15);
        for (int q = 0; q < 4; ++q) {
            root.addChild(board, whole0.part(q));
            root.addChild(board, whole1.part(q));
        }
    }
    root.timeLimit = timeLimit;

    // Early stopping saves time on the clock and iterations on a node clock; a fixed
    // count of batches per shot (no node clock) has nothing to save it for.
    WorkerLimit limit = opts.limit;
    if (limit.batches == 0 || opts.nodeClock > 0) limit.earlyStop = opts.params.earlyStop;
    // The reward table's board: with extra_end_draw, a tie after an extra end is a draw.
    ThinkBoard rewardBoard = board;
    rewardBoard.tieIsDraw = opts.params.extraEndDraw != 0 && board.extraEnd != 0 ? 1 : 0;
    const RewardScale scale = rewardScale(rewardBoard, s.endScores.get());
    ProgressMark mark;
    const ClockReading started = opts.progress != nullptr ? limit.clock() : ClockReading{0, 0};
    // Runs on worker 0 between its batches: its generator is copied, not drawn from.
    const auto takeSnapshot = [&] {
        SearchProgress const& p = *opts.progress;
        if (!progressDue(p, root.visits.load(), elapsedMs(started, limit.clock()), &mark)) return;
        SearchReport now;
        now.contactModel = opts.contactModel;
        now.candidates = root.count;
        now.chosen = finalChoice(root, opts.params);
        now.iterations = root.visits.load();
        now.budgetMs = timeLimit;
        now.value = candidateScore(root.child[now.chosen]);
        now.scale = scale;
        reportTop(root, nk, opts.reportedCandidates, opts.params.finalLcbWidth, &now);
        auto g = s.tools.worker[0].dsfmt;
        p.onSnapshot(now, root.child[now.chosen].dive_largest().genNR(&g));
    };
    std::function<void()> snapshot;
    if (opts.progress != nullptr && opts.progress->onSnapshot) {
        snapshot = takeSnapshot;
        limit.afterBatch = &snapshot;
    }
    setEndReward(rewardBoard, s.endScores.get(), &s.reward);
    if (opts.contactModel == ContactModel::Board)
        runWorkers<FastSimulator::BoardContacts>(s, &root, &board, opts, limit);
    else
        runWorkers<FastSimulator::ClosedFormContacts>(s, &root, &board, opts, limit);

    const int chosen = finalChoice(root, opts.params);
    const double top = candidateScore(root.child[chosen]);
    const MoveXY region = root.child[chosen].dive_largest();
    *out = region.genNR(&s.tools.worker[0].dsfmt);

    rep.candidates = root.count;
    rep.chosen = chosen;
    rep.iterations = root.visits.load();
    rep.boardNodes = s.boardTable.used;
    rep.moveNodes = s.moveTable.used;
    rep.budgetMs = timeLimit;
    rep.value = top;
    rep.scale = scale;
    if (report != nullptr) {
        reportTop(root, nk, opts.reportedCandidates, opts.params.finalLcbWidth, &rep);
        *report = rep;
    }
    return 0;
}

template <class F>
int MonteCarloPlayer::play(Search& s, F const& field, MoveXY* out, SearchOptions const& opts, SearchReport* report,
                           uint64_t nodeClockUsed) {
    const ThinkBoard board = loadSearchBoard(field);
    if (opts.nodeClock > 0) {
        // The iterations left stand in for the milliseconds left; the wall clock is not read.
        const uint64_t left = opts.nodeClock > nodeClockUsed ? opts.nodeClock - nodeClockUsed : 0;
        const uint64_t budget = searchBudgetMs(static_cast<int64_t>(left), field.shot, field.end, field.endCount,
                                               opts.params);
        SearchOptions counted = opts;
        counted.limit = fixedIterations(budget, opts.workers);
        return searchBoard(s, board, budget, out, counted, report);
    }
    // An unknown colour has no clock entry: search as if no time were given.
    const int64_t clockLeft = (field.myColor == 0 || field.myColor == 1) ? field.timeLeft[field.myColor] : -1;
    const int64_t timeLeft = clockTimeLeftMs(clockLeft, opts.workers, opts.cpuClock);
    const uint64_t budget = searchBudgetMs(timeLeft, field.shot, field.end, field.endCount, opts.params);
    if (opts.replyOverheadMs == 0 || opts.limit.batches > 0) return searchBoard(s, board, budget, out, opts, report);
    // The reply must not come late: the search ends by the hard limit, counted from here.
    SearchOptions bounded = opts;
    bounded.limit.hardFrom = opts.limit.clock();
    bounded.limit.hardLimitMs = replyDeadlineMs(timeLeft, field.shot, field.end, field.endCount, opts.replyOverheadMs);
    return searchBoard(s, board, std::min(budget, bounded.limit.hardLimitMs), out, bounded, report);
}

template <class F>
int MonteCarloPlayer::play(Search& s, F const& field, MoveXY* out) {
    return play(s, field, out, SearchOptions{}, nullptr, 0);
}

template int MonteCarloPlayer::play<ClientField>(Search&, ClientField const&, MoveXY*);
template int MonteCarloPlayer::play<ClientField>(Search&, ClientField const&, MoveXY*, SearchOptions const&,
                                                 SearchReport*, uint64_t);

}  // namespace Pebbleton::Sorvek

namespace {
using Pebbleton::Sorvek::Search;
bool onTheClock(Search const& s) { return s.options.nodeClock == 0 && s.options.limit.batches == 0; }
double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

void searchPlayNewGame(Search& s) { s.nodeClockUsed = 0; }

uint64_t searchPlayNodeClockLeft(Search const& s) {
    const uint64_t total = s.options.nodeClock;
    return total > s.nodeClockUsed ? total - s.nodeClockUsed : 0;
}

int searchPlay(Search& s, const Pebbleton::ClientField& field, _ShotVec* shot) {
    Pebbleton::MoveXY m{};
    s.report = Pebbleton::Sorvek::SearchReport{};
    const auto started = std::chrono::steady_clock::now();
    Pebbleton::Sorvek::SearchOptions opts = s.options;
    if (onTheClock(s)) opts.replyOverheadMs = s.replyOverhead.reserveMs();
    const int r = Pebbleton::Sorvek::MonteCarloPlayer::play(s, field, &m, opts, &s.report, s.nodeClockUsed);
    s.nodeClockUsed += s.report.iterations;
    *shot = Pebbleton::sheetShot(m);
    // The excess over the budget, with the last clearing, which a server that asks again
    // at once also counts against this side's clock.
    if (onTheClock(s) && r == 0)
        s.replyOverhead.observe(msSince(started) - static_cast<double>(s.report.budgetMs) + s.lastClearMs);
    return r;
}

void clearSearchTables(Search& s) {
    s.boardTable.init();
    s.moveTable.init();
}

void clearSearchTablesAfterReply(Search& s) {
    const auto started = std::chrono::steady_clock::now();
    if (s.moveTable.used != 0) s.moveTable.init();
    if (s.boardTable.used > 16) s.boardTable.init();
    s.lastClearMs = msSince(started);
}
