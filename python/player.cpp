/*
 * Creates players and answers requests for a shot. newPlayer fills a PlayerState, which choose
 * then uses on each call. choose turns the GameState into a client record and a server record,
 * passes both to decide with the player's settings, and parses the reply text into a Shot. The
 * player's mutex is held just around decide, so records are built and replies parsed outside it.
 */
#include "python/player.h"

#include <ctime>
#include <mutex>

#include "client/decision.h"
#include "referee/messages.h"

namespace Pebbleton::Python {
namespace {

// The client's record as the protocol builds it over a game: NEWGAME, each finished
// end's SETSTATE and SCORE, then this request's SETSTATE, POSITION and GO.
ClientField clientRecord(const GameState& g, int64_t timeLeftMs) {
    ClientField f;
    f.newGame();
    // Ends are replayed in order, each setState before its closeEnd: two finished ends give
    // setState for end 0, its score, then end 1 and its score.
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
    // Stops after ten ends: with eleven finished, the score at index 10 is left out here, though
    // clientRecord replays it.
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
    const uint64_t seed = setup.seeded ? setup.seed : calendarSeed(static_cast<int64_t>(std::time(nullptr)));
    state->setup = setup;
    state->search = std::make_unique<Sorvek::Search>(Sorvek::SearchOptions{}, seed);
    state->net = net;
    return "";
}

Decision choose(PlayerState* p, const GameState& g, const ChooseRequest& request) {
    DecisionSetup setup;
    setup.threads = p->setup.threads;
    setup.nodes = p->setup.nodes;
    setup.contactModel = p->setup.contactModel;
    setup.params = p->setup.params;
    setup.nodeClock = p->setup.nodeClock;
    // Borrowed pointer: p->net keeps the weights alive during decide, and it is null when the
    // learned evaluation is off.
    setup.net = p->net.get();
    setup.evalMix = p->setup.evalMix;
    DecisionRequest r;
    r.field = clientRecord(g, request.timeLeftMs);
    r.server = serverRecord(g);
    r.score[0] = g.score.points[0];
    r.score[1] = g.score.points[1];
    r.hammer = g.score.hammer;
    r.timeLeftMs = request.timeLeftMs;
    r.searchAlways = request.searchAlways;
    r.candidates = request.candidates;
    r.nodeClockUsed = request.nodeClockUsed;
    r.cancel = request.cancel;
    DecisionOutcome o;
    {
        std::lock_guard<std::mutex> lock(*p->searching);
        o = decide(setup, r, *p->search);
    }

    Decision d;
    d.cancelled = o.cancelled;
    // Leaves before any reply is parsed, so the other fields keep their defaults.
    if (o.cancelled) return d;
    d.searched = o.searched;
    d.report = o.report;
    d.candidateRead = std::move(o.candidateRead);
    d.chosenRead = o.chosenRead;
    // ruleSource is set only once the rule's reply parses completely, so a non-empty ruleSource
    // tells the caller that ruleShot can be read.
    if (!o.ruleSource.empty() && Referee::parseBestShot(o.ruleReply, true, &d.ruleShot) == ReplyState::Complete)
        d.ruleSource = o.ruleSource;
    d.logLine = std::move(o.logLine);
    Referee::parseBestShot(o.reply, true, &d.shot);
    return d;
}

}  // namespace Pebbleton::Python
