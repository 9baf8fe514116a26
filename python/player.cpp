#include "python/player.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "board/eval.h"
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

PlayerState newPlayer(const PlayerSetup& setup) {
    std::lock_guard<std::mutex> lock(gSearchMutex);
    if (setup.seeded)
        seedThreadToolsFrom(setup.seed);
    else
        seedThreadTools();
    return PlayerState{setup, std::vector<ThreadTools>(thread_tools, thread_tools + kMaxSearchWorkers)};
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
    if (g.shot <= 3 && !request.searchAlways) {
        GAMESTATE s = serverRecord(g);
        // The plan is made at the side's first stone of the end (stone 0 or 1) and kept.
        GAMESTATE first = s;
        first.shot = g.shot & 1;
        ENDPLAN plan{};
        SetEndPlan(&plan, &first);
        AREASTATE area{};
        SetArea(&area, &s);
        answered = OpenningBook(&plan, &area, &s, sink);
    }
    if (!answered) {
        Sorvek::SearchOptions opts;
        opts.workers = std::clamp(p->setup.threads, 1, kMaxSearchWorkers);
        opts.contactModel = p->setup.contactModel;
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
            decisive = Sorvek::MonteCarloPlayer::play(field, &m, opts, &report);
            // An abandoned search leaves the player's generators as they were.
            if (request.cancel != nullptr && request.cancel->load()) {
                d.cancelled = true;
                return d;
            }
            std::copy(thread_tools, thread_tools + kMaxSearchWorkers, p->tools.begin());
        }
        d.searched = true;
        // The side to move's win probability a value stands for, where the search's
        // rewards are win probabilities (-1 while they count points, and for a candidate
        // never visited, whose mean is a large negative stand-in).
        auto win = [&report](double value) {
            return report.scale.points || !(value > -9999) ? -1.0 : readableValue(report.scale, value).winProbability;
        };
        for (int i = 0; i < report.topCount; ++i) d.candidateWin.push_back(win(report.top[i].mean));
        d.win = decisive == 1 ? -1.0 : win(report.value);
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
    parseBestShot(reply, &facts.vx, &facts.vy, &facts.spin);

    d.logLine = analysisLine(facts);
    Referee::parseBestShot(reply, true, &d.shot);
    return d;
}

}  // namespace Pebbleton::Python
