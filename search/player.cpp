#include "search/player.h"

#include <algorithm>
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
void runWorkers(RootNode<MoveXY>* root, ThinkBoard const* board, SearchOptions const& opts) {
    const int workers = std::clamp(opts.workers, 1, kMaxSearchWorkers);
    std::thread threads[kMaxSearchWorkers];
    bool started[kMaxSearchWorkers] = {};
    for (int id = 0; id < workers; ++id) {
        try {
            threads[id] = std::thread([=, &opts] { mc_thread<Contacts>(id, root, board, opts.limit); });
            started[id] = true;
        } catch (std::system_error const&) {
        }
    }
    for (int id = 0; id < workers; ++id) {
        if (started[id]) threads[id].join();
    }
    for (int id = 0; id < workers; ++id) {
        if (!started[id]) mc_thread<Contacts>(id, root, board, opts.limit);
    }
}

double candidateScore(RecursiveDivChild<MoveXY, 4> const& c) {
    QuarterStat const& b = c.quarter[c.best];
    return b.n > 0 ? static_cast<double>(b.sum) / b.n : -99999.0;
}

// The best candidates by score into the report (after the workers have joined).
void reportTop(RootNode<MoveXY> const& root, int killers, SearchReport* rep) {
    int order[64];
    const int n = std::clamp(root.count, 0, 64);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order, order + n, [&](int a, int b) {
        return candidateScore(root.child[a]) > candidateScore(root.child[b]);
    });
    rep->topCount = std::min(n, kReportedCandidates);
    for (int k = 0; k < rep->topCount; ++k) {
        RecursiveDivChild<MoveXY, 4> const& c = root.child[order[k]];
        rep->top[k] = CandidateReport{c.move, order[k] < killers, c.total, candidateScore(c)};
    }
}

}  // namespace

WorkerLimit fixedIterations(uint64_t nodes, int workers) {
    const uint64_t perBatch = static_cast<uint64_t>(kBatchIterations) * static_cast<uint64_t>(std::max(workers, 1));
    WorkerLimit limit;
    limit.batches = static_cast<uint32_t>(std::max<uint64_t>((nodes + perBatch - 1) / perBatch, 1));
    return limit;
}

uint64_t searchBudgetMs(int64_t timeLeft, int shot, int end, int endCount) {
    if (timeLeft == -1) return 10000;
    if (timeLeft < -1) return 1;
    // Stones this side still throws: the rest of this end (this one included) and eight
    // in each regular end after it. An extra end (end at or past endCount) is the last.
    const int64_t endsAfter = std::max<int64_t>(static_cast<int64_t>(endCount) - 1 - end, 0);
    int64_t n = (15 - static_cast<int64_t>(shot)) / 2 + 1 + 8 * endsAfter;
    if (n < 1) n = 1;
    const int64_t reserve = 200 * n + 2000;
    // Below the reserve only half of the even share is searched: every call also spends
    // its set-up and final batch, which the budget does not count, and spreading the
    // whole clock would lose the last stones on time (an extra end, for one, starts with
    // little more than the reserve). The other half keeps that overhead covered.
    const int64_t budget = timeLeft > reserve ? (timeLeft - reserve) / n : timeLeft / (2 * n);
    return static_cast<uint64_t>(budget);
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

int searchBoard(ThinkBoard const& board, uint64_t timeLimit, MoveXY* out, SearchOptions const& opts,
                SearchReport* report) {
    SearchReport rep;
    rep.contactModel = opts.contactModel;
    KillerMove killers[64] = {};
    const int nk = std::clamp(pushKillerRoot(killers, board), 0, 64);

    for (int i = 0; i < nk; ++i) {
        if ((killers[i] & kKillerDecisive) == 0) continue;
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
    if (board.onSheet[0] + board.onSheet[1] == 0) {
        const uint32_t spin = thread_tools[0].dsfmt.rand() & 1;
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

    setTmpEndReward(board, 0);
    if (opts.contactModel == ContactModel::Board)
        runWorkers<FastSimulator::BoardContacts>(&root, &board, opts);
    else
        runWorkers<FastSimulator::ClosedFormContacts>(&root, &board, opts);

    int chosen = 0;
    double top = -99999;
    for (int i = 0; i < root.count; ++i) {
        const double score = candidateScore(root.child[i]);
        if (score > top) {
            top = score;
            chosen = i;
        }
    }
    const MoveXY region = root.child[chosen].dive_largest();
    *out = region.genNR(&thread_tools[0].dsfmt);

    rep.candidates = root.count;
    rep.chosen = chosen;
    rep.iterations = root.visits.load();
    rep.boardNodes = bdTT.used;
    rep.moveNodes = mvTT.used;
    rep.budgetMs = timeLimit;
    rep.value = top;
    if (report != nullptr) {
        reportTop(root, nk, &rep);
        *report = rep;
    }
    return 0;
}

template <class F>
int MonteCarloPlayer::play(F const& field, MoveXY* out, SearchOptions const& opts, SearchReport* report) {
    const ThinkBoard board = loadSearchBoard(field);
    // An unknown colour has no clock entry: search as if no time were given.
    const int64_t timeLeft = (field.myColor == 0 || field.myColor == 1) ? field.timeLeft[field.myColor] : -1;
    const uint64_t budget = searchBudgetMs(timeLeft, field.shot, field.end, field.endCount);
    return searchBoard(board, budget, out, opts, report);
}

template <class F>
int MonteCarloPlayer::play(F const& field, MoveXY* out) {
    return play(field, out, SearchOptions{}, nullptr);
}

template int MonteCarloPlayer::play<ClientField>(ClientField const&, MoveXY*);
template int MonteCarloPlayer::play<ClientField>(ClientField const&, MoveXY*, SearchOptions const&,
                                                 SearchReport*);

}  // namespace Pebbleton::Sorvek

namespace {
Pebbleton::Sorvek::SearchOptions gSearchPlayOptions;
Pebbleton::Sorvek::SearchReport gSearchPlayReport;
}  // namespace

void configureSearchPlay(Pebbleton::Sorvek::SearchOptions const& opts) { gSearchPlayOptions = opts; }

Pebbleton::Sorvek::SearchReport const& lastSearchPlayReport() { return gSearchPlayReport; }

int searchPlay(const Pebbleton::ClientField& field, _ShotVec* shot) {
    Pebbleton::MoveXY m{};
    gSearchPlayReport = Pebbleton::Sorvek::SearchReport{};
    const int r = Pebbleton::Sorvek::MonteCarloPlayer::play(field, &m, gSearchPlayOptions, &gSearchPlayReport);
    *shot = Pebbleton::sheetShot(m);
    return r;
}

void clearSearchTables() {
    Pebbleton::Sorvek::bdTT.init();
    Pebbleton::Sorvek::mvTT.init();
}

void clearSearchTablesAfterReply() {
    if (Pebbleton::Sorvek::mvTT.used != 0) Pebbleton::Sorvek::mvTT.init();
    if (Pebbleton::Sorvek::bdTT.used > 16) Pebbleton::Sorvek::bdTT.init();
}
