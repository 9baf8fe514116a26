/*
 * Decides one shot: the opening book may answer the first four stones of an end, and otherwise the
 * search does. The shot is collected as reply text, from which the logged velocity and spin are
 * read back, so the log agrees with what is sent. When the request asks to search always, the
 * book's or the decisive shot is only recorded beside the search's own. A cancelled search returns
 * early, without a log line.
 */
#include "client/decision.h"

#include <algorithm>
#include <chrono>

#include "board/killer.h"
#include "board/move.h"
#include "board/think_board.h"
#include "client/opening.h"
#include "client/options.h"
#include "client/search_facts.h"
#include "search/tools.h"

namespace Pebbleton {

static_assert(kMaxThreadsOption == kMaxSearchWorkers, "--threads allows what the search can run");

namespace {

// The facts of the request and the reply (everything but the search's).
void fillRequestFacts(DecisionSetup const& setup, DecisionRequest const& request,
                      std::chrono::steady_clock::time_point started, std::string const& reply, GoFacts* out) {
    // Call this once the reply is complete: the time used is measured here and the shot is parsed
    // from the text.
    GoFacts& facts = *out;
    ClientField const& field = request.field;
    facts.timeUsedMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    facts.end = field.end;
    facts.shot = field.shot;
    facts.endCount = field.endCount;
    facts.colour = field.myColor;
    facts.score[0] = request.score[0];
    facts.score[1] = request.score[1];
    facts.hammer = request.hammer;
    // The request carries a single time, so both sides are logged with it.
    facts.timeLeft[0] = facts.timeLeft[1] = request.timeLeftMs;
    for (auto const& c : Sorvek::changedParams(setup.params)) facts.params.emplace_back(c.name, c.value);
    // Compared before subtracting, so an overspent clock reads 0: with 1000 allowed and 1200 used,
    // a difference of -200 would be logged as no node clock at all.
    if (setup.nodeClock > 0)
        facts.nodeClockLeft = static_cast<int64_t>(
            setup.nodeClock > request.nodeClockUsed ? setup.nodeClock - request.nodeClockUsed : 0);
    parseBestShot(reply, &facts.vx, &facts.vy, &facts.spin);
}

}  // namespace

DecisionOutcome decide(DecisionSetup const& setup, DecisionRequest const& request, Sorvek::Search& search) {
    DecisionOutcome d;
    const auto started = std::chrono::steady_clock::now();
    ClientField const& field = request.field;
    const ReplySink sink = [&d](const char* data, size_t n) { d.reply.append(data, n); };
    const ReplySink ruleSink = [&d](const char* data, size_t n) { d.ruleReply.append(data, n); };

    GoFacts& facts = d.facts;
    facts.source = GoSource::Opening;
    bool answered = false;
    if (field.shot >= 0 && field.shot <= 3) {
        GAMESTATE s = request.server;
        // The plan is made at the side's first stone of the end (stone 0 or 1) and kept.
        GAMESTATE first = s;
        // The low bit gives the side's first stone: shots 0 and 2 plan from 0, shots 1 and 3 from
        // 1. The area and the book still get the real shot in s.
        first.shot = field.shot & 1;
        ENDPLAN plan{};
        SetEndPlan(&plan, &first);
        AREASTATE area{};
        SetArea(&area, &s);
        if (!request.searchAlways) {
            answered = OpenningBook(&plan, &area, &s, sink);
        } else if (OpenningBook(&plan, &area, &s, ruleSink)) {
            d.ruleSource = "opening";
        } else {
            // Drops any text left by a book that declined, so that ruleReply is filled only along
            // with ruleSource.
            d.ruleReply.clear();
        }
    }
    if (request.searchAlways && d.ruleSource.empty()) {
        // The decisive shot the search plays without searching (an empty sheet), if any.
        const Sorvek::ThinkBoard board = Sorvek::loadSearchBoard(field);
        KillerMove killers[64] = {};
        // Bounds the count by the size of the array before the loop reads it.
        const int nk = std::clamp(pushKillerRoot(killers, board), 0, 64);
        for (int i = 0; i < nk && d.ruleSource.empty(); ++i) {
            if ((killers[i] & kKillerDecisive) == 0) continue;
            fMoveXY<double> shot{};
            genKiller(board, killers[i], &shot);
            SendBestShot(ruleSink, sheetShot(Sorvek::gridShot(shot)));
            // Setting the source also ends the loop, so the first decisive killer in the list is
            // the one kept.
            d.ruleSource = "killer";
        }
    }
    if (!answered) {
        Sorvek::SearchOptions opts;
        opts.workers = std::clamp(setup.threads, 1, kMaxSearchWorkers);
        opts.contactModel = setup.contactModel;
        opts.params = setup.params;
        if (setup.net != nullptr) {
            opts.params.evalNet = setup.net;
            opts.params.evalMix = setup.evalMix;
        }
        opts.nodeClock = setup.nodeClock;
        // Off when a search is always wanted, as the decisive shot was already recorded above and
        // must not replace the search.
        opts.playDecisive = !request.searchAlways;
        // Iterations win over milliseconds when both are set; with neither, the limit keeps its
        // defaults.
        if (setup.nodes > 0) {
            opts.limit = Sorvek::fixedIterations(setup.nodes, opts.workers);
        } else if (request.searchMs > 0) {
            opts.limit.hardFrom = opts.limit.clock();
            opts.limit.hardLimitMs = request.searchMs;
        }
        opts.limit.cancel = request.cancel;
        opts.reportedCandidates = request.candidates;
        // Each snapshot becomes a log line as the final one would be.
        Sorvek::SearchProgress progress;
        progress.everyIterations = request.progressEveryIterations;
        progress.everyMs = request.progressEveryMs;
        // Runs during play and refers to locals of this call, so it must not be kept beyond it.
        progress.onSnapshot = [&](Sorvek::SearchReport const& snapshot, MoveXY shot) {
            Sorvek::SearchReport now = snapshot;
            // The same cap as on the final report: a budget of 5000 under a searchMs of 2000 is
            // logged as 2000.
            if (request.searchMs > 0 && setup.nodes == 0) now.budgetMs = std::min(now.budgetMs, request.searchMs);
            DecisionOutcome so;
            so.ruleSource = d.ruleSource;
            so.ruleReply = d.ruleReply;
            GoFacts f;
            f.source = GoSource::Search;
            addSearchFacts(&f, now);
            f.contactModel = contactModelName(now.contactModel);
            SendBestShot([&so](const char* data, size_t n) { so.reply.append(data, n); }, sheetShot(shot));
            fillRequestFacts(setup, request, started, so.reply, &f);
            so.logLine = analysisLine(f);
            request.onProgress(so);
        };
        // Needs both a receiver and a schedule, which also keeps an empty onProgress from being
        // called.
        if (request.onProgress && (progress.everyIterations > 0 || progress.everyMs > 0)) opts.progress = &progress;
        Sorvek::SearchReport report;
        MoveXY m{};
        // Cleared before each search, so that what an earlier request left in the tables does not
        // carry into this one.
        clearSearchTables(search);
        const int decisive = Sorvek::MonteCarloPlayer::play(search, field, &m, opts, &report, request.nodeClockUsed);
        // Checked before the report is used: a cancel that arrives as the search finishes still
        // discards its shot.
        if (request.cancel != nullptr && request.cancel->load()) {
            d.cancelled = true;
            return d;
        }
        // A search cut short by its own time budget says so.
        if (request.searchMs > 0 && setup.nodes == 0) report.budgetMs = std::min(report.budgetMs, request.searchMs);
        d.searched = true;
        for (int i = 0; i < report.topCount; ++i) {
            const double mean = report.top[i].mean;
            // A candidate without a mean gets a default reading instead of being skipped, so index
            // i here matches report.top[i].
            d.candidateRead.push_back(hasMean(mean) ? readableValue(report.scale, mean) : ReadableValue{});
        }
        // A decisive shot was not valued by a search, so its reading stays at the default.
        if (decisive != 1) d.chosenRead = readableValue(report.scale, report.value);
        d.report = report;
        SendBestShot(sink, sheetShot(m));
        facts.source = decisive == 1 ? GoSource::Killer : GoSource::Search;
        addSearchFacts(&facts, report);
        facts.contactModel = contactModelName(report.contactModel);
    } else {
        // The book's answer bypasses the search, so the model is taken from the setup.
        facts.contactModel = contactModelName(setup.contactModel);
    }
    // Comes after both branches because it needs the finished reply, and before the log line that
    // is built from these facts.
    fillRequestFacts(setup, request, started, d.reply, &facts);
    d.logLine = analysisLine(facts);
    return d;
}

}  // namespace Pebbleton
