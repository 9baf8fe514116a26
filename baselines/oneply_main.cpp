// oneply: a one-ply baseline player. Every stone is chosen by throwing a grid of candidate
// deliveries on the rigid-body board the game is played on, keeping the best few by the
// end's score, re-rating them with the execution error and answering the best mean
// (baselines/oneply.h). It speaks the player's protocol loop with the opening rules off.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "client/streams.h"
#include "baselines/oneply.h"
#include "sheet/records.h"
#include "util/options.h"

using namespace Pebbleton::Referee;
using namespace Pebbleton::Baselines;

namespace {

struct Player {
    std::vector<Shot> grid;
    OnePly::Settings settings;
    double usPerShot = 0;  // measured pace of one simulated shot, updated after every reply
    uint32_t replies = 0;  // numbers the execution-error stream of each reply
};

Player gPlayer;

int64_t steadyUs(void*) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Blends a reply's measured pace into the running one (a crowded house costs more per shot).
void notePace(const OnePly::Choice& c) {
    if (c.simulated <= 0) return;
    const double pace = static_cast<double>(c.usedUs) / c.simulated;
    gPlayer.usPerShot = gPlayer.usPerShot > 0 ? 0.5 * (gPlayer.usPerShot + pace) : pace;
}

int playOnePly(const Pebbleton::ClientField& f, _ShotVec* out) {
    Position p{};
    for (int i = 0; i < 16; ++i) p.xy[i][0] = f.stone[i][0], p.xy[i][1] = f.stone[i][1];
    // The side to move is this player: its clock is the mover's.
    const int64_t timeLeftMs = f.timeLeft[Pebbleton::gGameState.moverColor ? 1 : 0];
    const int64_t budget = timeLeftMs > 0 ? OnePly::replyBudgetUs(timeLeftMs, f.shot, f.end, f.endCount) : -1;
    const OnePly::Plan plan =
        OnePly::planReply(budget, gPlayer.usPerShot, static_cast<int>(gPlayer.grid.size()), gPlayer.settings);
    const OnePly::Clock clock{steadyUs, nullptr};
    const int64_t deadline = budget < 0 ? -1 : clock.now() + budget;
    const OnePly::Choice c =
        OnePly::choose(p, f.shot, gPlayer.grid, plan, gPlayer.settings, gPlayer.replies++, clock, deadline);
    notePace(c);
    *out = _ShotVec{c.shot.vx, c.shot.vy, static_cast<unsigned char>(c.shot.spin)};
    return 0;
}

// First pace estimate: a few grid shots on an empty sheet, before any reply measures one.
void measureStartPace() {
    const OnePly::Clock clock{steadyUs, nullptr};
    const OnePly::Plan plan{std::min<int>(16, static_cast<int>(gPlayer.grid.size())), 1, 0};
    notePace(OnePly::choose(Position{}, 0, gPlayer.grid, plan, gPlayer.settings, 0, clock, -1));
}

// What the command line sets.
struct CommandLine {
    int games = 100;
    int gridSize = OnePly::kDefaultGridSize;
    OnePly::Settings settings;
    bool help = false;
};

using Row = Pebbleton::Option<CommandLine>;
using Value = Pebbleton::OptionValue;

// oneply's options, in the order --help lists them: a new option is one row here.
const std::vector<Row>& optionTable() {
    static const std::vector<Row> table = {
        {"g", "N", Pebbleton::OptionKind::Games, 0, 0, "stop after N games (default 100; 0 plays none)",
         [](CommandLine* c, const Value& v) { c->games = static_cast<int>(v.whole); return std::string(); }},
        {"seed", "S", Pebbleton::OptionKind::Whole, 0, 4294967295u,
         "seed of the re-rating's execution errors (default 1)",
         [](CommandLine* c, const Value& v) { c->settings.seed = static_cast<uint32_t>(v.whole); return std::string(); }},
        {"grid", "N", Pebbleton::OptionKind::Whole, 1, 1000000,
         "candidates in the full grid (default " + std::to_string(OnePly::kDefaultGridSize) + ")",
         [](CommandLine* c, const Value& v) { c->gridSize = static_cast<int>(v.whole); return std::string(); }},
        {"keep", "K", Pebbleton::OptionKind::Whole, 1, 10000,
         "best candidates re-rated (default " + std::to_string(OnePly::kDefaultKeep) + ")",
         [](CommandLine* c, const Value& v) { c->settings.keep = static_cast<int>(v.whole); return std::string(); }},
        {"rerate", "R", Pebbleton::OptionKind::Whole, 0, 10000,
         "throws per re-rated candidate (default " + std::to_string(OnePly::kDefaultRerateShots) +
             "; 0: no re-rating)",
         [](CommandLine* c, const Value& v) {
             c->settings.rerateShots = static_cast<int>(v.whole);
             return std::string();
         }},
        {"noise", "S", Pebbleton::OptionKind::Real, 0, 1000, "scale of the execution error in re-rating (default 1)",
         [](CommandLine* c, const Value& v) { c->settings.noise = v.real; return std::string(); }},
        {"help", "", Pebbleton::OptionKind::Switch, 0, 0, "this text",
         [](CommandLine* c, const Value&) { c->help = true; return std::string(); }, true},
    };
    return table;
}

std::string usage() {
    return "usage: oneply [options]\n"
           "A one-ply baseline player for the referee: it throws a grid of candidate shots on the\n"
           "rigid-body board, keeps the best by the end's score, re-rates them with the execution\n"
           "error and answers the best mean. On a clock, a reply takes at most half of an even\n"
           "share of the time left over the stones still to throw; the grid and the re-rating\n"
           "shrink to fit.\n" +
           Pebbleton::optionUsage(optionTable(), 15);
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    const std::string why = Pebbleton::readOptions(optionTable(), {argv, argv + argc}, &line, nullptr);
    if (!why.empty()) {
        std::fprintf(stderr, "oneply: %s\n", why.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    prepareStandardStreams();
    gNLimitGames = line.games;
    gPlayer.settings = line.settings;
    gPlayer.grid = OnePly::candidateGrid(line.gridSize);
    measureStartPace();
    Pebbleton::myField.resetTallies();

    ProtocolHooks hooks;
    hooks.play = playOnePly;
    hooks.openingRules = false;
    recvCommand(standardStreamsIO(), hooks);
    Pebbleton::myField.closeAll();
    return 0;
}
