#include "python/player.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "board/eval.h"
#include "board/killer.h"
#include "board/think_board.h"
#include "client/opening.h"
#include "client/search_facts.h"
#include "referee/messages.h"
#include "search/player.h"

namespace Pebbleton::Python {
namespace {

// The search's tables and generators are the process's: one search at a time.
std::mutex gSearchMutex;

// The client's record as the protocol builds it over a game: NEWGAME, each finished
// end's SETSTATE and SCORE, then this request's SETSTATE, POSITION and GO.
ClientField clientRecord(const GameState& g, int64_t timeLeftMs) {
    ClientField f;
    f.newGame();
    for (size_t e = 0; e < g.endScores.size(); ++e) {
        f.setState(15, static_cast<int>(e), g.regularEnds);
        f.closeEnd(g.endScores[e]);
    }
    f.setState(g.shot, g.end, g.endCount);
    f.setPositions(g.pos.xy);
    f.setClock(timeLeftMs, timeLeftMs);
    f.myColor = colourToMove(g);
    return f;
}

// The server's record the opening rules read.
GAMESTATE serverRecord(const GameState& g) {
    GAMESTATE s;
    resetGameState(&s);
    for (size_t e = 0; e < g.endScores.size() && e < 10; ++e) s.endScore[e] = g.endScores[e];
    setGameState(&s, g.shot, g.end, colourToMove(g));
    setGamePositions(&s, g.pos.xy);
    return s;
}

}  // namespace

std::string newPlayer(const PlayerSetup& setup, PlayerState* state) {
    std::shared_ptr<Sorvek::EvalNet> net;
    if (setup.learnedEval) {
        net = std::make_shared<Sorvek::EvalNet>();
        const std::string why = Sorvek::loadEvalNet(setup.weightsPath, net.get());
        if (!why.empty()) return why;
    }
    std::lock_guard<std::mutex> lock(gSearchMutex);
    if (setup.seeded)
        seedThreadToolsFrom(setup.seed);
    else
        seedThreadTools();
    *state = PlayerState{setup, std::vector<ThreadTools>(thread_tools, thread_tools + kMaxSearchWorkers), net};
    return "";
}

Decision choose(PlayerState* p, const GameState& g, const ChooseRequest& request) {
    const int64_t timeLeftMs = request.timeLeftMs;
    Decision d;
    const auto started = std::chrono::steady_clock::now();
    const ClientField field = clientRecord(g, timeLeftMs);
    std::string reply;
    const ReplySink sink = [&reply](const char* data, size_t n) { reply.append(data, n); };

    GoFacts facts;
    facts.source = GoSource::Opening;
    bool answered = false;
    if (g.shot <= 3) {
        GAMESTATE s = serverRecord(g);
        // The plan is made at the side's first stone of the end (stone 0 or 1) and kept.
        GAMESTATE first = s;
        first.shot = g.shot & 1;
        ENDPLAN plan{};
        SetEndPlan(&plan, &first);
        AREASTATE area{};
        SetArea(&area, &s);
        if (!request.searchAlways) {
            answered = OpenningBook(&plan, &area, &s, sink);
        } else {
            std::string ruled;
            const ReplySink ruleSink = [&ruled](const char* data, size_t n) { ruled.append(data, n); };
            if (OpenningBook(&plan, &area, &s, ruleSink) &&
                Referee::parseBestShot(ruled, true, &d.ruleShot) == ReplyState::Complete)
                d.ruleSource = "opening";
        }
    }
    if (request.searchAlways && d.ruleSource.empty()) {
        // The decisive shot the search plays without searching (an empty sheet), if any.
        const Sorvek::ThinkBoard board = Sorvek::loadSearchBoard(field);
        KillerMove killers[64] = {};
        const int nk = std::clamp(pushKillerRoot(killers, board), 0, 64);
        for (int i = 0; i < nk && d.ruleSource.empty(); ++i) {
            if ((killers[i] & kKillerDecisive) == 0) continue;
            fMoveXY<double> shot{};
            genKiller(board, killers[i], &shot);
            std::string ruled;
            SendBestShot([&ruled](const char* data, size_t n) { ruled.append(data, n); },
                         sheetShot(Sorvek::gridShot(shot)));
            if (Referee::parseBestShot(ruled, true, &d.ruleShot) == ReplyState::Complete) d.ruleSource = "killer";
        }
    }
    if (!answered) {
        Sorvek::SearchOptions opts;
        opts.workers = std::clamp(p->setup.threads, 1, kMaxSearchWorkers);
        opts.contactModel = p->setup.contactModel;
        opts.params = p->setup.params;
        if (p->net) {
            opts.params.evalNet = p->net.get();
            opts.params.evalMix = p->setup.evalMix;
        }
        opts.nodeClock = p->setup.nodeClock;
        opts.playDecisive = !request.searchAlways;
        if (p->setup.nodes > 0) opts.limit = Sorvek::fixedIterations(p->setup.nodes, opts.workers);
        opts.limit.cancel = request.cancel;
        opts.reportedCandidates = request.candidates;
        Sorvek::SearchReport report;
        MoveXY m{};
        int decisive = 0;
        {
            std::lock_guard<std::mutex> lock(gSearchMutex);
            std::copy(p->tools.begin(), p->tools.end(), thread_tools);
            clearSearchTables();
            decisive = Sorvek::MonteCarloPlayer::play(field, &m, opts, &report, request.nodeClockUsed);
            // An abandoned search leaves the player's generators as they were.
            if (request.cancel != nullptr && request.cancel->load()) {
                d.cancelled = true;
                return d;
            }
            std::copy(thread_tools, thread_tools + kMaxSearchWorkers, p->tools.begin());
        }
        d.searched = true;
        for (int i = 0; i < report.topCount; ++i) {
            const double mean = report.top[i].mean;
            d.candidateRead.push_back(mean > -9999 ? readableValue(report.scale, mean) : ReadableValue{});
        }
        if (decisive != 1) d.chosenRead = readableValue(report.scale, report.value);
        d.report = report;
        SendBestShot(sink, sheetShot(m));
        facts.source = decisive == 1 ? GoSource::Killer : GoSource::Search;
        addSearchFacts(&facts, report);
        facts.contactModel = contactModelName(report.contactModel);
    } else {
        facts.contactModel = contactModelName(p->setup.contactModel);
    }
    facts.timeUsedMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    facts.end = field.end;
    facts.shot = field.shot;
    facts.endCount = field.endCount;
    facts.colour = field.myColor;
    facts.score[0] = g.score.points[0];
    facts.score[1] = g.score.points[1];
    facts.hammer = g.score.hammer;
    facts.timeLeft[0] = facts.timeLeft[1] = timeLeftMs;
    for (auto const& c : Sorvek::changedParams(p->setup.params)) facts.params.emplace_back(c.name, c.value);
    if (p->setup.nodeClock > 0)
        facts.nodeClockLeft = static_cast<int64_t>(
            p->setup.nodeClock > request.nodeClockUsed ? p->setup.nodeClock - request.nodeClockUsed : 0);
    parseBestShot(reply, &facts.vx, &facts.vy, &facts.spin);

    d.logLine = analysisLine(facts);
    Referee::parseBestShot(reply, true, &d.shot);
    return d;
}

}  // namespace Pebbleton::Python
