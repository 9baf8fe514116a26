// The degenerate players: one small protocol player with a fixed, simple policy each
// (a stone parked at the throw point, a long centre guard, every stone thrown away, a
// random throw, the opponent's last shot copied, or shots given on the command line),
// to find the blind spots of a player that meets only normal curling. The exploit
// search replays any policy it finds through the "constant" and "per-stone" policies.
//
// The message loop is written over byte buffers (feed) so that a scripted exchange can
// be checked without pipes; the program in degenerate_main.cpp only reads and writes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pebbleton::Degenerate {

enum class Policy { Parker, ParkerSide, CentreGuard, ThrowerAway, Random, Mirror, Constant, PerStone };

struct Shot {
    double vx = 0, vy = 0;
    int spin = 0;
};

struct Options {
    Policy policy = Policy::Parker;
    // Constant: shots[0]; per-stone: the shot for each stone number of the end.
    std::array<Shot, 16> shots{};
    uint64_t seed = 1;
    int gameLimit = 100;
    bool help = false;
};

// Reads the command line (argv[0] skipped): --policy NAME [ARGS], --seed S, -g N, --help.
// Returns an empty text, or what is wrong with it.
std::string parseOptions(int argc, const char* const* argv, Options* o);

// The text of --help.
std::string usage();

// "v0x v0y s0;v1x v1y s1;...": sixteen shots, one per stone number of the end. Returns
// an empty text, or what is wrong with it.
std::string parsePerStone(std::string_view text, std::array<Shot, 16>* shots);

// What the player has been told. The stone positions are the server's, sheet frame.
struct State {
    int shot = 0, end = 0;
    float xy[16][2] = {};
    // The opponent's last shot as RUNSHOT gave it (the executed velocity, after the
    // execution error), known since the game began.
    bool haveOpponentShot = false;
    Shot opponentShot{};
    // The next RUNSHOT is the player's own: it has answered a GO since the last one.
    bool ownShotPending = false;
    int gamesOver = 0;
    std::string partial;  // a message whose zero byte has not arrived yet
};

// The shot the policy throws in the position State describes.
Shot choose(const Options& o, const State& s);

// Handles one message (any letter case), appending a reply, if any, to *out. Returns
// false when the player is done (DISCONNECT, LOGIN NG, or the game limit reached).
bool handleMessage(const Options& o, State* s, std::string_view message, std::string* out);

// Feeds received bytes: every message ended by a zero byte is handled in order, an
// unfinished one is kept for the next call (atEnd: the input has ended, so it is handled
// as it stands). Returns false when the player is done.
bool feed(const Options& o, State* s, std::string_view bytes, bool atEnd, std::string* out);

}  // namespace Pebbleton::Degenerate
