// twoply: a two-ply baseline player. Every stone is chosen from shots aimed at the
// position and the one-ply grid, thrown on the rigid-body board the game is played on,
// re-rated with the execution error, the best few extended by the opponent's best
// one-ply reply (baselines/twoply.h). It speaks the player's protocol loop with the opening
// rules off, and sizes its work to its clock as the one-ply player does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "client/protocol.h"
#include "client/streams.h"
#include "baselines/twoply.h"
#include "sheet/records.h"

using namespace Pebbleton::Referee;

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

const char kUsage[] =
    "usage: twoply [options]\n"
    "A two-ply baseline player for the referee: it throws shots aimed at the position\n"
    "(draws to open spots, take-outs, taps, freezes, guards, raises) and a grid of\n"
    "candidates on the rigid-body board, keeps the best by the end's score, re-rates them\n"
    "with the execution error, and rates the best few by the position after the\n"
    "opponent's best one-ply reply. On a clock, a reply takes at most half of an even\n"
    "share of the time left over the stones still to throw; the reply stage shrinks\n"
    "first, then the grid, and without time for a reply it plays one ply.\n"
    "  -g N             stop after N games (default 100)\n"
    "  --seed S         seed of the execution errors it rates with (default 1)\n"
    "  --grid N         grid candidates of its own shot (default %d)\n"
    "  --keep K         best candidates re-rated (default %d)\n"
    "  --rerate R       throws per re-rated candidate (default %d; 0: no re-rating)\n"
    "  --extend E       best re-rated candidates rated after the reply (default %d; 0: one ply)\n"
    "  --extend-shots T throws per extended candidate (default %d)\n"
    "  --reply-grid N   grid candidates of the opponent's reply (default %d)\n"
    "  --noise S        scale of the execution error it rates with (default 1)\n"
    "  --help           this text\n";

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
int parseOptions(int argc, char** argv, int* gameLimit) {
    TwoPly::Settings& s = gPlayer.settings;
    struct Numeric {
        std::string_view name;
        double lo, hi;
        bool whole;
    };
    const Numeric table[] = {{"-g", 1, 1e9, true},         {"--seed", 0, 4294967295.0, true},
                             {"--grid", 1, 1e6, true},     {"--keep", 1, 1e4, true},
                             {"--rerate", 0, 1e4, true},   {"--extend", 0, 1e3, true},
                             {"--extend-shots", 1, 1e3, true}, {"--reply-grid", 1, 1e6, true},
                             {"--noise", 0, 1e3, false}};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(kUsage, TwoPly::kDefaultGridSize, TwoPly::kDefaultKeep, TwoPly::kDefaultRerateShots,
                        TwoPly::kDefaultExtend, TwoPly::kDefaultExtendShots, TwoPly::kDefaultReplyGridSize);
            return 0;
        }
        bool known = false;
        for (const Numeric& o : table) {
            std::string text;
            if (!optionValue(argc, argv, &i, o.name, &text)) continue;
            double v = 0;
            if (!readNumber(text, o.lo, o.hi, &v) || (o.whole && v != static_cast<double>(static_cast<int64_t>(v)))) {
                std::fprintf(stderr, "twoply: %.*s needs a %s from %g to %g, not \"%s\"\n",
                             static_cast<int>(o.name.size()), o.name.data(), o.whole ? "whole number" : "number", o.lo,
                             o.hi, text.c_str());
                return 2;
            }
            if (o.name == "-g") *gameLimit = static_cast<int>(v);
            if (o.name == "--seed") s.seed = static_cast<uint32_t>(v);
            if (o.name == "--grid") s.grid = static_cast<int>(v);
            if (o.name == "--keep") s.keep = static_cast<int>(v);
            if (o.name == "--rerate") s.rerateShots = static_cast<int>(v);
            if (o.name == "--extend") s.extend = static_cast<int>(v);
            if (o.name == "--extend-shots") s.extendShots = static_cast<int>(v);
            if (o.name == "--reply-grid") s.replyGrid = static_cast<int>(v);
            if (o.name == "--noise") s.noise = v;
            known = true;
            break;
        }
        if (!known) {
            std::fprintf(stderr, "twoply: unknown option %s (see --help)\n", argv[i]);
            return 2;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    int gameLimit = 100;
    if (const int rc = parseOptions(argc, argv, &gameLimit); rc >= 0) return rc;
    prepareStandardStreams();
    gNLimitGames = gameLimit;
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
