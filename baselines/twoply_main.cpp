// twoply: a two-ply baseline player. Every stone is chosen from shots aimed at the
// position and the one-ply grid, thrown on the rigid-body board the game is played on,
// re-rated with the execution error, the best few extended by the opponent's best
// one-ply reply (baselines/twoply.h). It speaks the player's protocol loop with the opening
// rules off, and sizes its work to its clock as the one-ply player does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "client/streams.h"
#include "baselines/twoply.h"
#include "sheet/records.h"
#include "util/options.h"

using namespace Pebbleton::Referee;
using namespace Pebbleton::Baselines;

namespace {

struct Player {
    std::vector<Shot> grid, replyGrid;
    TwoPly::Settings settings;
    double usPerShot = 0;  // measured pace of one simulated shot, updated after every reply
    uint32_t replies = 0;  // numbers the execution-error stream of each reply
};

Player gPlayer;

int64_t steadyUs(void*) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Blends a reply's measured pace into the running one (a crowded house costs more per shot).
void notePace(int64_t usedUs, int simulated) {
    if (simulated <= 0) return;
    const double pace = static_cast<double>(usedUs) / simulated;
    gPlayer.usPerShot = gPlayer.usPerShot > 0 ? 0.5 * (gPlayer.usPerShot + pace) : pace;
}

int playTwoPly(const Pebbleton::ClientField& f, _ShotVec* out) {
    const OnePly::Clock clock{steadyUs, nullptr};
    const int64_t start = clock.now();
    Position p{};
    for (int i = 0; i < 16; ++i) p.xy[i][0] = f.stone[i][0], p.xy[i][1] = f.stone[i][1];
    // The side to move is this player: its clock is the mover's.
    const int64_t timeLeftMs = f.timeLeft[Pebbleton::gGameState.moverColor ? 1 : 0];
    const int64_t budget = timeLeftMs > 0 ? OnePly::replyBudgetUs(timeLeftMs, f.shot, f.end, f.endCount) : -1;
    const int64_t deadline = budget < 0 ? -1 : start + budget;

    int trials = 0;
    const std::vector<Shot> targets = TwoPly::targetedShots(p, f.shot, &trials);
    const int64_t left = budget < 0 ? -1 : std::max<int64_t>(0, deadline - clock.now());
    const TwoPly::Plan plan =
        TwoPly::planReply(left, gPlayer.usPerShot, static_cast<int>(targets.size()), gPlayer.settings);
    const TwoPly::Choice c = TwoPly::choose(p, f.shot, targets, gPlayer.grid, gPlayer.replyGrid, plan,
                                            gPlayer.settings, gPlayer.replies++, clock, deadline);
    notePace(clock.now() - start, c.simulated + trials);
    *out = _ShotVec{c.shot.vx, c.shot.vy, static_cast<unsigned char>(c.shot.spin)};
    return 0;
}

// First pace estimate: a few grid shots on an empty sheet, before any reply measures one.
void measureStartPace() {
    const OnePly::Clock clock{steadyUs, nullptr};
    const OnePly::Plan plan{std::min<int>(16, static_cast<int>(gPlayer.grid.size())), 1, 0};
    const OnePly::Choice c = OnePly::choose(Position{}, 0, gPlayer.grid, plan, OnePly::Settings{}, 0, clock, -1);
    notePace(c.usedUs, c.simulated);
}

// What the command line sets.
struct CommandLine {
    int games = 100;
    TwoPly::Settings settings;
    bool help = false;
};

using Row = Pebbleton::Option<CommandLine>;
using Value = Pebbleton::OptionValue;

// A whole-number setting of the two-ply search.
template <int TwoPly::Settings::*Field>
std::string setWhole(CommandLine* c, const Value& v) {
    c->settings.*Field = static_cast<int>(v.whole);
    return {};
}

std::string defaulted(const char* text, int value) { return text + (" (default " + std::to_string(value)) + ")"; }

// twoply's options, in the order --help lists them: a new option is one row here.
const std::vector<Row>& optionTable() {
    using Pebbleton::OptionKind;
    using S = TwoPly::Settings;
    static const std::vector<Row> table = {
        {"g", "N", OptionKind::Games, 0, 0, "stop after N games (default 100; 0 plays none)",
         [](CommandLine* c, const Value& v) { c->games = static_cast<int>(v.whole); return std::string(); }},
        {"seed", "S", OptionKind::Whole, 0, 4294967295u, "seed of the execution errors it rates with (default 1)",
         [](CommandLine* c, const Value& v) { c->settings.seed = static_cast<uint32_t>(v.whole); return std::string(); }},
        {"grid", "N", OptionKind::Whole, 1, 1000000, defaulted("grid candidates of its own shot", TwoPly::kDefaultGridSize),
         setWhole<&S::grid>},
        {"keep", "K", OptionKind::Whole, 1, 10000, defaulted("best candidates re-rated", TwoPly::kDefaultKeep),
         setWhole<&S::keep>},
        {"rerate", "R", OptionKind::Whole, 0, 10000,
         "throws per re-rated candidate (default " + std::to_string(TwoPly::kDefaultRerateShots) +
             "; 0: no re-rating)",
         setWhole<&S::rerateShots>},
        {"extend", "E", OptionKind::Whole, 0, 1000,
         "best re-rated candidates rated after the reply (default " + std::to_string(TwoPly::kDefaultExtend) +
             "; 0: one ply)",
         setWhole<&S::extend>},
        {"extend-shots", "T", OptionKind::Whole, 1, 1000,
         defaulted("throws per extended candidate", TwoPly::kDefaultExtendShots), setWhole<&S::extendShots>},
        {"reply-grid", "N", OptionKind::Whole, 1, 1000000,
         defaulted("grid candidates of the opponent's reply", TwoPly::kDefaultReplyGridSize),
         setWhole<&S::replyGrid>},
        {"noise", "S", OptionKind::Real, 0, 1000, "scale of the execution error it rates with (default 1)",
         [](CommandLine* c, const Value& v) { c->settings.noise = v.real; return std::string(); }},
        {"help", "", OptionKind::Switch, 0, 0, "this text",
         [](CommandLine* c, const Value&) { c->help = true; return std::string(); }, true},
    };
    return table;
}

std::string usage() {
    return "usage: twoply [options]\n"
           "A two-ply baseline player for the referee: it throws shots aimed at the position\n"
           "(draws to open spots, take-outs, taps, freezes, guards, raises) and a grid of\n"
           "candidates on the rigid-body board, keeps the best by the end's score, re-rates them\n"
           "with the execution error, and rates the best few by the position after the\n"
           "opponent's best one-ply reply. On a clock, a reply takes at most half of an even\n"
           "share of the time left over the stones still to throw; the reply stage shrinks\n"
           "first, then the grid, and without time for a reply it plays one ply.\n" +
           Pebbleton::optionUsage(optionTable(), 19);
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    const std::string why = Pebbleton::readOptions(optionTable(), {argv, argv + argc}, &line, nullptr);
    if (!why.empty()) {
        std::fprintf(stderr, "twoply: %s\n", why.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    prepareStandardStreams();
    gNLimitGames = line.games;
    gPlayer.settings = line.settings;
    gPlayer.grid = OnePly::candidateGrid(gPlayer.settings.grid);
    gPlayer.replyGrid = OnePly::candidateGrid(gPlayer.settings.replyGrid);
    // The plan counts the grids as built (a grid rounds its size to its lattice).
    gPlayer.settings.grid = static_cast<int>(gPlayer.grid.size());
    gPlayer.settings.replyGrid = static_cast<int>(gPlayer.replyGrid.size());
    measureStartPace();
    Pebbleton::myField.resetTallies();

    ProtocolHooks hooks;
    hooks.play = playTwoPly;
    hooks.openingRules = false;
    recvCommand(standardStreamsIO(), hooks);
    Pebbleton::myField.closeAll();
    return 0;
}
