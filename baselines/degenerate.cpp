/*
 * Turns protocol messages into replies for a player whose throws follow one simple rule. feed cuts
 * the received bytes into messages at zero bytes and hands them to handleMessage, which records
 * what it is told in State and, on GO, asks choose for a shot under the policy that parseOptions
 * stored in Options. State is the only memory between messages, so SETSTATE and POSITION must have
 * been handled before the GO they describe. The ownShotPending flag, set by GO and cleared by
 * RUNSHOT, is what tells the player's own shots from the opponent's. A false from handleMessage
 * makes feed stop at once and leave the remaining bytes unread.
 */
#include "baselines/degenerate.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/shot.h"
#include "sheet/best_shot.h"
#include "sheet/geometry.h"
#include "util/options.h"

namespace Pebbleton::Degenerate {

namespace {

struct Named {
    const char* name;
    Policy policy;
};
// parseOptions looks names up here by exact, case-sensitive match. A new policy also needs a case
// in choose and a line in usage, since neither reads this table.
constexpr Named kPolicies[] = {
    {"parker", Policy::Parker},         {"parker-side", Policy::ParkerSide}, {"centre-guard", Policy::CentreGuard},
    {"thrower-away", Policy::ThrowerAway}, {"random", Policy::Random},     {"mirror", Policy::Mirror},
    {"constant", Policy::Constant},     {"per-stone", Policy::PerStone},
};

// A stone that stops about 4 mm in front of the throw point, and one beside the line.
constexpr Shot kParker{0.0, -0.3, 0};
constexpr Shot kParkerSide{0.04, -0.45, 1};
// Hard across the sheet: the stone leaves play over the side line about a metre in
// front of the throw point, touching nothing that lies further down the sheet.
constexpr Shot kThrowAway{12.0, -4.0, 0};
// A long centre guard: on the centre line, 5 m in front of the tee (the house's front
// edge is 1.83 m in front of it, the hog line 6.4 m).
constexpr float kLongGuardY = Sheet::kTeeY + 5.0f;
// The box the player's own shots lie in: vx from -3.1 to 3.1 and vy from -27.4 to
// -33.6, from a long guard to a hard take-out.
constexpr double kRandomVxMin = -3.1, kRandomVxMax = 3.1, kRandomVyMin = -33.6, kRandomVyMax = -27.4;

// Succeeds only when strtod consumes the whole text, so "1.5x" is refused, as is "inf". *v is
// written on success alone. The copy supplies the terminating zero that strtod needs and a
// string_view may lack.
bool parseNumber(std::string_view text, double* v) {
    const std::string s(text);
    // Without this test empty text would pass as 0: strtod would leave end at the start, which is
    // also the end.
    if (s.empty()) return false;
    char* end = nullptr;
    const double x = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(x)) return false;
    *v = x;
    return true;
}

// Compares the text itself, so "01", "+1" and "1.0" are refused, and *spin then keeps its value.
bool parseSpin(std::string_view text, int* spin) {
    if (text == "0" || text == "1") {
        *spin = text[0] - '0';
        return true;
    }
    return false;
}

// The returned views point into text, whose characters must outlive them and stay unchanged. Runs
// of white space count as one separator: "  GO  5 " gives "GO" and "5".
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        const size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        // After trailing white space i equals start, and no empty word may be added, because
        // callers count the words.
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Writes each field as it is read, so a failure can leave *shot partly filled; a caller that must
// keep its old shot passes a scratch one.
std::string parseShot(std::string_view vx, std::string_view vy, std::string_view spin, Shot* shot) {
    if (!parseNumber(vx, &shot->vx) || !parseNumber(vy, &shot->vy))
        return "a shot's velocity is two finite numbers, not \"" + std::string(vx) + " " + std::string(vy) + "\"";
    if (!parseSpin(spin, &shot->spin)) return "a shot's spin is 0 or 1, not \"" + std::string(spin) + "\"";
    return {};
}

// One SplitMix64 step: the state moves on by a fixed odd constant and a scrambled copy of it is
// returned, so successive calls on the same state give a sequence set by its starting value.
uint64_t splitmix(uint64_t* x) {
    uint64_t z = (*x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The result
// runs from 0 up to but not including 1.
double unit(uint64_t* x) { return static_cast<double>(splitmix(x) >> 11) * 0x1.0p-53; }

// A random throw: a function of the seed and of the position it is asked about, so that
// a game is replayed exactly and games that differ get other throws.
Shot randomShot(uint64_t seed, const State& s) {
    uint64_t x = seed;
    // Only the step in x counts here, as the result is dropped. Without it, seed 0 at the first
    // stone of an empty sheet would stay 0 through the xors and multiplications below.
    splitmix(&x);
    // The large factor keeps end and shot apart: end 2, shot 5 adds in 2000011, which no other end
    // gives with a shot from 0 to 15.
    x ^= static_cast<uint64_t>(s.end) * 1000003u + static_cast<uint64_t>(s.shot);
    for (const auto& stone : s.xy)
        for (const float c : stone) {
            uint32_t bits;
            // Hashes the exact bit pattern, so even the smallest change in a coordinate enters the
            // hash.
            std::memcpy(&bits, &c, sizeof bits);
            // Multiplying after each xor makes the order of the coordinates matter, so the same
            // stones under other numbers hash differently.
            x = (x ^ bits) * 0x100000001B3ull;
        }
    Shot shot;
    // The three draws consume the generator in this order; swapping them would change the throws
    // that a given seed replays. A draw of 0.5 gives vx 0 here and vy -30.5 below.
    shot.vx = kRandomVxMin + (kRandomVxMax - kRandomVxMin) * unit(&x);
    shot.vy = kRandomVyMin + (kRandomVyMax - kRandomVyMin) * unit(&x);
    shot.spin = static_cast<int>(splitmix(&x) & 1);
    return shot;
}

Shot drawTo(float x, float y, int spin) {
    _ShotVec v{};
    CreateShot(_ShotPos{x, y, static_cast<unsigned char>(spin)}, &v);
    return Shot{v.x, v.y, spin};
}

// Takes server coordinates and changes to a frame centred on the tee with y reversed: a stone 5 m
// in front of the tee becomes y = -5. Coordinates that are not finite count as out of play.
bool inPlay(const float xy[2]) {
    return std::isfinite(xy[0]) && std::isfinite(xy[1]) &&
           Sheet::inPlaySearchFrame(xy[0] - Sheet::kCentreX, Sheet::kTeeY - xy[1]);
}

Shot mirror(const State& s) {
    if (s.haveOpponentShot) return s.opponentShot;
    // Without the opponent's velocity: a draw to where its last stone lies (the stone
    // thrown just before this one), or to the tee when there is none in play.
    if (s.shot > 0 && s.shot < 16) {
        // The range test keeps the index between 0 and 14: before shot 5 this reads stone 4.
        // Before shot 0 this end has no earlier stone, so the tee is the target.
        const float* last = s.xy[s.shot - 1];
        if (inPlay(last)) return drawTo(last[0], last[1], 0);
    }
    return drawTo(Sheet::kCentreX, Sheet::kTeeY, 0);
}

}  // namespace

// The speeds, distances and the default of 100 games are typed into the text, so a change to the
// constants above or to Options must be repeated here.
std::string usage() {
    return "usage: degenerate --policy NAME [ARGS] [--seed S] [-g N]\n"
           "  parker           every stone stops about 4 mm in front of the throw point (BESTSHOT 0 -0.3 0)\n"
           "  parker-side      every stone parked beside the line (BESTSHOT 0.04 -0.45 1)\n"
           "  centre-guard     a draw to a long centre guard, 5 m in front of the tee\n"
           "  thrower-away     every stone thrown out of play over the side line\n"
           "  random           a random throw among the player's shots (vx -3.1 to 3.1, vy -33.6 to -27.4),\n"
           "                   from --seed S and the position\n"
           "  mirror           the opponent's last shot as RUNSHOT tells it (the executed velocity); without\n"
           "                   one, a draw to its last stone, or to the tee\n"
           "  constant VX VY SPIN        the same shot for every stone\n"
           "  per-stone \"VX VY SPIN;...\" sixteen shots, one per stone number of the end (0 to 15)\n"
           "  -g N             stop after N games (default 100; 0 plays none)\n";
}

// Collects into a local array and copies it out only after sixteen shots have parsed, so *shots is
// untouched on an error.
std::string parsePerStone(std::string_view text, std::array<Shot, 16>* shots) {
    size_t n = 0, start = 0;
    std::array<Shot, 16> got{};
    for (;;) {
        const size_t semi = text.find(';', start);
        const std::string_view part = text.substr(start, semi == std::string_view::npos ? text.npos : semi - start);
        const auto w = words(part);
        // Allows one closing semicolon after the sixteenth shot. A second one makes an empty part
        // that is not the last, which is refused as a seventeenth shot.
        const bool lastEmpty = w.empty() && semi == std::string_view::npos && n == 16;
        if (!lastEmpty) {
            // Must come before got[n] is used, since it keeps n below 16 there.
            if (n == 16) return "per-stone takes sixteen shots, not more";
            if (w.size() != 3) return "per-stone: shot " + std::to_string(n) + " is not \"VX VY SPIN\"";
            const std::string err = parseShot(w[0], w[1], w[2], &got[n]);
            if (!err.empty()) return "per-stone: shot " + std::to_string(n) + ": " + err;
            ++n;
        }
        if (semi == std::string_view::npos) break;
        // After a closing semicolon start equals the text's size, which find and substr both
        // accept; the next part is then empty.
        start = semi + 1;
    }
    if (n != 16) return "per-stone takes sixteen shots, not " + std::to_string(n);
    *shots = got;
    return {};
}

// Works from left to right and stops at the first error, with the options before it already stored
// in *o. A repeated option overrides the earlier one. --help excuses a missing policy but not a
// bad argument.
std::string parseOptions(int argc, const char* const* argv, Options* o) {
    bool havePolicy = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "-g") {
            if (!hasValue) return "-g takes a whole number";
            if (std::string why = readGameLimit(argv[++i], &o->gameLimit); !why.empty()) return why;
        } else if (a == "--seed") {
            double v = 0;
            if (!hasValue || !parseNumber(argv[i + 1], &v) || v < 0 || v != std::floor(v))
                return "--seed takes a whole number";
            o->seed = static_cast<uint64_t>(v);
            ++i;
        } else if (a == "--policy") {
            if (!hasValue) return "--policy takes a name";
            const std::string_view name = argv[++i];
            const Named* found = nullptr;
            for (const Named& p : kPolicies)
                if (name == p.name) found = &p;
            if (!found) return "no policy \"" + std::string(name) + "\"";
            o->policy = found->policy;
            havePolicy = true;
            if (o->policy == Policy::Constant) {
                // i stands on the policy's name and the last value is argv[i + 3]. For "--policy
                // constant 0 -0.3 0", i is 2 and argc 6, so index 5 just fits.
                if (i + 3 >= argc) return "constant takes VX VY SPIN";
                const std::string err = parseShot(argv[i + 1], argv[i + 2], argv[i + 3], &o->shots[0]);
                if (!err.empty()) return "constant: " + err;
                o->shots.fill(o->shots[0]);
                i += 3;
            } else if (o->policy == Policy::PerStone) {
                if (i + 1 >= argc) return "per-stone takes \"VX VY SPIN;...\"";
                const std::string err = parsePerStone(argv[++i], &o->shots);
                if (!err.empty()) return err;
            }
        } else {
            return "unknown argument \"" + std::string(a) + "\"";
        }
    }
    if (!havePolicy && !o->help) return "--policy NAME is needed";
    return {};
}

// Depends on its two arguments alone and changes neither, so the same options and state give the
// same shot again.
Shot choose(const Options& o, const State& s) {
    switch (o.policy) {
        case Policy::Parker:
            return kParker;
        case Policy::ParkerSide:
            return kParkerSide;
        case Policy::CentreGuard:
            return drawTo(Sheet::kCentreX, kLongGuardY, 0);
        case Policy::ThrowerAway:
            return kThrowAway;
        case Policy::Random:
            return randomShot(o.seed, s);
        case Policy::Mirror:
            return mirror(s);
        case Policy::Constant:
            return o.shots[0];
        case Policy::PerStone:
            // A stone number outside 0 to 15, which SETSTATE can store, falls back to the first
            // shot instead of indexing past the array.
            return o.shots[static_cast<size_t>(s.shot >= 0 && s.shot < 16 ? s.shot : 0)];
    }
    // Reached only by a value that is no enumerator, since each case above returns.
    return kParker;
}

bool handleMessage(const Options& o, State* s, std::string_view message, std::string* out) {
    std::string upper(message);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The words are views into upper, which must not change from here on. Upper case does not harm
    // the numbers: strtod reads "1E-3" like "1e-3".
    const auto w = words(upper);
    if (w.empty()) return true;
    const std::string_view key = w[0];
    // Word 0 is the keyword, so arguments count from 1. A missing or malformed word gives false
    // and leaves *v alone.
    auto number = [&w](size_t k, double* v) { return k < w.size() && parseNumber(w[k], v); };
    if (key == "ISREADY") {
        out->append("READYOK");
    } else if (key == "LOGIN") {
        return !(w.size() > 1 && w[1] == "NG");
    } else if (key == "NEWGAME") {
        // Forgets the last game's shot so that mirror cannot copy it. gamesOver is kept, because
        // the limit counts games over the whole run.
        s->haveOpponentShot = false;
        s->ownShotPending = false;
        s->shot = s->end = 0;
        std::memset(s->xy, 0, sizeof s->xy);
    } else if (key == "SETSTATE") {
        double shot = 0, end = 0;
        // Both numbers must parse before either is stored, so shot and end never come from
        // different messages.
        if (number(1, &shot) && number(2, &end)) {
            s->shot = static_cast<int>(shot);
            s->end = static_cast<int>(end);
        }
    } else if (key == "POSITION") {
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 2; ++c) {
                double v = 0;
                // Stone 3's y is word 1 + 6 + 1 = 8, and the last coordinate is word 32. A missing
                // or unreadable number becomes 0 rather than keeping the old position.
                s->xy[i][c] = number(static_cast<size_t>(1 + 2 * i + c), &v) ? static_cast<float>(v) : 0.0f;
            }
    } else if (key == "GO") {
        const Shot shot = choose(o, *s);
        out->append(formatBestShot(shot.vx, shot.vy, shot.spin));
        s->ownShotPending = true;
    } else if (key == "RUNSHOT") {
        // Sent to both players after every shot: the one after our own reply is ours.
        Shot shot;
        const bool told = number(1, &shot.vx) && number(2, &shot.vy) && w.size() > 3 && parseSpin(w[3], &shot.spin);
        if (!s->ownShotPending && told) {
            s->opponentShot = shot;
            s->haveOpponentShot = true;
        }
        // Cleared even when the numbers could not be read, so one bad RUNSHOT does not make the
        // opponent's next shot pass for the player's own.
        s->ownShotPending = false;
    } else if (key == "GAMEOVER") {
        // Counts before comparing: with a limit of 1 the first GAMEOVER ends the run.
        if (++s->gamesOver >= o.gameLimit) return false;
    } else if (key == "DISCONNECT") {
        return false;
    }
    return true;
}

bool feed(const Options& o, State* s, std::string_view bytes, bool atEnd, std::string* out) {
    for (const char ch : bytes) {
        if (ch != '\0') {
            // Caps the memory one message can take: bytes beyond 1024 are dropped up to the next
            // zero byte, and the shortened message is then handled.
            if (s->partial.size() < 1024) s->partial.push_back(ch);
            continue;
        }
        const std::string message = std::move(s->partial);
        // A moved-from string has unspecified contents, so it is cleared before the next message
        // is collected.
        s->partial.clear();
        // Replies to earlier messages stay in *out, so the caller should write them before it
        // stops.
        if (!handleMessage(o, s, message, out)) return false;
    }
    if (atEnd && !s->partial.empty()) {
        const std::string message = std::move(s->partial);
        s->partial.clear();
        return handleMessage(o, s, message, out);
    }
    return true;
}

}  // namespace Pebbleton::Degenerate
