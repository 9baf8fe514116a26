// oneply: a one-ply baseline player. Every stone is chosen by throwing a grid of candidate
// deliveries on the rigid-body board the game is played on, keeping the best few by the
// end's score, re-rating them with the execution error and answering the best mean
// (baselines/oneply.h). It speaks the player's protocol loop with the opening rules off.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "client/protocol.h"
#include "client/streams.h"
#include "baselines/oneply.h"
#include "sheet/records.h"

using namespace Pebbleton::Referee;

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

const char kUsage[] =
    "usage: oneply [options]\n"
    "A one-ply baseline player for the referee: it throws a grid of candidate shots on the\n"
    "rigid-body board, keeps the best by the end's score, re-rates them with the execution\n"
    "error and answers the best mean. On a clock, a reply takes at most half of an even\n"
    "share of the time left over the stones still to throw; the grid and the re-rating\n"
    "shrink to fit.\n"
    "  -g N         stop after N games (default 100)\n"
    "  --seed S     seed of the re-rating's execution errors (default 1)\n"
    "  --grid N     candidates in the full grid (default %d)\n"
    "  --keep K     best candidates re-rated (default %d)\n"
    "  --rerate R   throws per re-rated candidate (default %d; 0: no re-rating)\n"
    "  --noise S    scale of the execution error in re-rating (default 1)\n"
    "  --help       this text\n";

// "--name value" or "--name=value"; advances i past a separate value.
bool optionValue(int argc, char** argv, int* i, std::string_view name, std::string* value) {
    const std::string_view arg = argv[*i];
    if (arg == name) {
        if (*i + 1 >= argc) return false;
        *value = argv[++*i];
        return true;
    }
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        *value = std::string(arg.substr(name.size() + 1));
        return true;
    }
    return false;
}

// Whole-token number within [lo, hi].
bool readNumber(const std::string& text, double lo, double hi, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

// Returns -1 to run, otherwise the exit code.
int parseOptions(int argc, char** argv, int* gameLimit, int* gridSize) {
    struct Numeric {
        std::string_view name;
        double lo, hi;
        bool whole;
    };
    const Numeric table[] = {{"-g", 1, 1e9, true},      {"--seed", 0, 4294967295.0, true}, {"--grid", 1, 1e6, true},
                             {"--keep", 1, 1e4, true}, {"--rerate", 0, 1e4, true},        {"--noise", 0, 1e3, false}};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(kUsage, OnePly::kDefaultGridSize, OnePly::kDefaultKeep, OnePly::kDefaultRerateShots);
            return 0;
        }
        bool known = false;
        for (const Numeric& o : table) {
            std::string text;
            if (!optionValue(argc, argv, &i, o.name, &text)) continue;
            double v = 0;
            if (!readNumber(text, o.lo, o.hi, &v) || (o.whole && v != static_cast<double>(static_cast<int64_t>(v)))) {
                std::fprintf(stderr, "oneply: %.*s needs a %s from %g to %g, not \"%s\"\n",
                             static_cast<int>(o.name.size()), o.name.data(), o.whole ? "whole number" : "number", o.lo,
                             o.hi, text.c_str());
                return 2;
            }
            if (o.name == "-g") *gameLimit = static_cast<int>(v);
            if (o.name == "--seed") gPlayer.settings.seed = static_cast<uint32_t>(v);
            if (o.name == "--grid") *gridSize = static_cast<int>(v);
            if (o.name == "--keep") gPlayer.settings.keep = static_cast<int>(v);
            if (o.name == "--rerate") gPlayer.settings.rerateShots = static_cast<int>(v);
            if (o.name == "--noise") gPlayer.settings.noise = v;
            known = true;
            break;
        }
        if (!known) {
            std::fprintf(stderr, "oneply: unknown option %s (see --help)\n", argv[i]);
            return 2;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    int gameLimit = 100, gridSize = OnePly::kDefaultGridSize;
    if (const int rc = parseOptions(argc, argv, &gameLimit, &gridSize); rc >= 0) return rc;
    prepareStandardStreams();
    gNLimitGames = gameLimit;
    gPlayer.grid = OnePly::candidateGrid(gridSize);
    measureStartPace();
    Pebbleton::myField.resetTallies();

    ProtocolHooks hooks;
    hooks.play = playOnePly;
    hooks.openingRules = false;
    recvCommand(standardStreamsIO(), hooks);
    Pebbleton::myField.closeAll();
    return 0;
}
