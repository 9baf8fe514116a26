// The degenerate players: their options, each policy's reply to a scripted exchange, the
// mirror's reading of RUNSHOT, the message loop's framing and game limit, and where the
// fixed shots come to rest on the referee's board.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "baselines/degenerate.h"
#include "physics/shot.h"
#include "rules/game.h"
#include "sheet/best_shot.h"

using namespace Pebbleton::Degenerate;

namespace {

// Prepends a program name because parseOptions takes an argc/argv pair whose first entry is not an
// option. Without an error pointer the arguments must parse, and a message fails the test at once.
// With one, the message goes to the caller, which is how the tests of bad arguments use it. That
// branch also never looks at args[1], so an empty argument list is allowed only together with an
// error pointer.
Options parsed(std::vector<const char*> args, std::string* error = nullptr) {
    args.insert(args.begin(), "degenerate");
    Options o;
    const std::string e = parseOptions(static_cast<int>(args.size()), args.data(), &o);
    if (error) *error = e;
    else EXPECT_EQ(e, "") << args[1];
    return o;
}

// Everything the player answered to the messages, each sent with its zero byte.
std::string exchange(const Options& o, const std::vector<std::string>& messages, State* s = nullptr) {
    // A caller that passes no state gets a fresh one, so nothing learnt in one exchange reaches
    // the next.
    State local;
    State* st = s ? s : &local;
    std::string bytes;
    // The zero byte is appended as a character of its own, since std::string keeps embedded zeros
    // and the player splits its input on them.
    for (const std::string& m : messages) bytes += m + '\0';
    std::string out;
    // The false says that more input may follow, so only messages closed by their zero byte are
    // answered here.
    feed(o, st, bytes, false, &out);
    return out;
}

// A position message: stone i at xy[i], the rest (0, 0).
std::string position(const std::vector<std::pair<float, float>>& stones) {
    std::string m = "POSITION";
    for (int i = 0; i < 16; ++i) {
        const size_t k = static_cast<size_t>(i);
        // Stones past the end of the list are written as (0, 0), so the message carries sixteen
        // pairs however few are given.
        const auto xy = k < stones.size() ? stones[k] : std::pair<float, float>{0, 0};
        m += " " + std::to_string(xy.first) + " " + std::to_string(xy.second);
    }
    return m;
}

// The expected text of a draw with spin 0 to a point of the sheet frame. It goes through
// CreateShot and formatBestShot, so a policy matches only if its velocity prints to the same
// characters.
std::string drawTo(float x, float y) {
    _ShotVec v{};
    CreateShot(_ShotPos{x, y, 0}, &v);
    return Pebbleton::formatBestShot(v.x, v.y, 0);
}

const std::string kEmpty = position({});

}  // namespace

TEST(DegeneratePlayer, EachPolicyAnswersAScriptedExchange) {
    // Entry i has vx = i, vy = -(20 + i) and spin i % 2, so a reply shows which entry was picked:
    // stone 5 gives "5 -25 1" and stone 14 gives "14 -34 0". The cases below keep a pointer into
    // this string, so it must be complete before they are built and stay unchanged while they run.
    std::string perStone;
    for (int i = 0; i < 16; ++i)
        perStone += std::to_string(i) + " -" + std::to_string(20 + i) + " " + std::to_string(i % 2) + ";";
    // The reply is the player's whole output with the answers run together, as in "READYOKBESTSHOT
    // ...". An answer to a message that should stay silent therefore fails the case too.
    struct Case {
        const char* what;
        std::vector<const char*> args;
        std::vector<std::string> messages;
        std::string reply;
    } const cases[] = {
        {"parker", {"--policy", "parker"}, {"ISREADY", "NEWGAME a b", "SETSTATE 0 0 2 0", kEmpty, "GO 1000 1000"},
         "READYOKBESTSHOT 0.000000 -0.300000 0"},
        {"parker, any letter case", {"--policy", "parker"}, {"isready", "setstate 3 0 2 1", kEmpty, "go 1000 1000"},
         "READYOKBESTSHOT 0.000000 -0.300000 0"},
        {"parker beside the line", {"--policy", "parker-side"}, {"SETSTATE 1 0 2 1", kEmpty, "GO 1000 1000"},
         "BESTSHOT 0.040000 -0.450000 1"},
        {"long centre guard", {"--policy", "centre-guard"}, {"SETSTATE 2 0 2 0", kEmpty, "GO 1000 1000"},
         drawTo(2.375f, 4.88f + 5.0f)},
        {"thrower-away", {"--policy", "thrower-away"}, {"SETSTATE 2 0 2 0", kEmpty, "GO 1000 1000"},
         "BESTSHOT 12.000000 -4.000000 0"},
        {"constant", {"--policy", "constant", "0.5", "-29", "1"}, {"SETSTATE 7 1 2 1", kEmpty, "GO 1000 1000"},
         "BESTSHOT 0.500000 -29.000000 1"},
        {"per-stone: the entry of the stone number SETSTATE gives", {"--policy", "per-stone", perStone.c_str()},
         {"SETSTATE 5 0 2 1", kEmpty, "GO 1000 1000", "SETSTATE 14 0 2 0", kEmpty, "GO 1000 1000"},
         "BESTSHOT 5.000000 -25.000000 1BESTSHOT 14.000000 -34.000000 0"},
        {"mirror: the opponent's shot as RUNSHOT tells it",
         {"--policy", "mirror"}, {"NEWGAME a b", "SETSTATE 0 0 2 0", kEmpty, "RUNSHOT 0.25 -30.5 1",
                                 "SETSTATE 1 0 2 1", position({{2.4f, 5.0f}}), "GO 1000 1000"},
         "BESTSHOT 0.250000 -30.500000 1"},
        {"mirror: its own shot's RUNSHOT is not copied",
         {"--policy", "mirror"}, {"NEWGAME a b", "SETSTATE 0 0 2 1", kEmpty, "RUNSHOT 0.25 -30.5 1",
                                 "SETSTATE 1 0 2 0", kEmpty, "GO 1000 1000", "RUNSHOT -1 -31 0",
                                 "SETSTATE 2 0 2 1", kEmpty, "RUNSHOT 0.5 -29 0", "SETSTATE 3 0 2 0", kEmpty,
                                 "GO 1000 1000"},
         "BESTSHOT 0.250000 -30.500000 1BESTSHOT 0.500000 -29.000000 0"},
        {"mirror: without the velocity, a draw to the opponent's last stone",
         {"--policy", "mirror"}, {"NEWGAME a b", "SETSTATE 0 0 2 0", kEmpty, "RUNSHOT", "SETSTATE 1 0 2 1",
                                 position({{2.0f, 6.0f}}), "GO 1000 1000"},
         drawTo(2.0f, 6.0f)},
        {"mirror: nothing to copy (first stone, last stone out of play), a draw to the tee",
         {"--policy", "mirror"}, {"NEWGAME a b", "SETSTATE 0 0 2 0", kEmpty, "GO 1000 1000", "SETSTATE 2 0 2 0",
                                 kEmpty, "GO 1000 1000"},
         drawTo(2.375f, 4.88f) + drawTo(2.375f, 4.88f)},
        {"mirror: a new game forgets the last game's shots",
         {"--policy", "mirror"}, {"NEWGAME a b", "RUNSHOT 0.25 -30.5 1", "NEWGAME a b", "SETSTATE 0 0 2 0", kEmpty,
                                 "GO 1000 1000"},
         drawTo(2.375f, 4.88f)},
    };
    for (const Case& c : cases) EXPECT_EQ(exchange(parsed(c.args), c.messages), c.reply) << c.what;
}

TEST(DegeneratePlayer, RandomThrowsDependOnTheSeedAndThePositionOnly) {
    const Options a = parsed({"--policy", "random", "--seed", "3"});
    const Options b = parsed({"--policy", "random", "--seed", "4"});
    const std::vector<std::string> ask = {"SETSTATE 4 0 2 0", position({{2.0f, 5.0f}}), "GO 1000 1000"};
    const std::string once = exchange(a, ask);
    // Each exchange starts from a new State, so equal output here means that the throw comes from
    // the seed and the messages, not from a generator that runs on between calls.
    EXPECT_EQ(exchange(a, ask), once);
    EXPECT_NE(exchange(b, ask), once);
    // Moving one stone by 0.1 m, with the seed unchanged, must be enough to change the throw.
    EXPECT_NE(exchange(a, {"SETSTATE 4 0 2 0", position({{2.0f, 5.1f}}), "GO 1000 1000"}), once);
    // Every throw lies in the player's own box of shots.
    for (int shot = 0; shot < 16; ++shot) {
        // The stone number is set directly and choose is called without the message loop, so the
        // limits are checked on the numbers themselves and not on their printed form.
        State s;
        s.shot = shot;
        const Shot t = choose(a, s);
        EXPECT_TRUE(t.vx >= -3.1 && t.vx <= 3.1 && t.vy >= -33.6 && t.vy <= -27.4 && (t.spin == 0 || t.spin == 1))
            << shot;
    }
}

TEST(DegeneratePlayer, OptionsAndTheirMistakes) {
    // The velocity -0.3 starts with a dash but must be read as a value of the policy, and the
    // options after the three values must still be recognised.
    const Options o = parsed({"--policy", "constant", "0", "-0.3", "0", "-g", "1", "--seed", "9"});
    EXPECT_EQ(o.gameLimit, 1);
    EXPECT_EQ(o.seed, 9u);
    // The last of the sixteen entries is checked because a constant policy has to answer with the
    // same shot for the last stone as well.
    EXPECT_EQ(o.shots[15].vy, -0.3);
    // The messages are compared in full. "0 -1;0 -1 0" has both a malformed entry and too few of
    // them, and the expected message names the entry, counted from 0, so the form of an entry is
    // reported ahead of the count.
    struct Case {
        std::vector<const char*> args;
        const char* error;
    } const cases[] = {
        {{}, "--policy NAME is needed"},
        {{"--policy", "sleeper"}, "no policy \"sleeper\""},
        {{"--policy", "constant", "0", "-0.3"}, "constant takes VX VY SPIN"},
        {{"--policy", "constant", "0", "x", "0"}, "constant: a shot's velocity is two finite numbers, not \"0 x\""},
        {{"--policy", "constant", "0", "-1", "2"}, "constant: a shot's spin is 0 or 1, not \"2\""},
        {{"--policy", "per-stone", "0 -1 0;0 -1 0"}, "per-stone takes sixteen shots, not 2"},
        {{"--policy", "per-stone", "0 -1;0 -1 0"}, "per-stone: shot 0 is not \"VX VY SPIN\""},
        {{"--policy", "parker", "-g"}, "-g takes a whole number"},
        {{"--policy", "parker", "--games", "3"}, "unknown argument \"--games\""},
    };
    for (const Case& c : cases) {
        std::string error;
        parsed(c.args, &error);
        EXPECT_EQ(error, c.error) << (c.args.empty() ? "" : c.args[0]);
    }
    // Sixteen shots, with or without a closing semicolon; a seventeenth is refused.
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "0.1 -29 1;";
    std::array<Shot, 16> shots{};
    EXPECT_EQ(parsePerStone(sixteen, &shots), "");
    // Dropping the last character removes just the closing semicolon and leaves sixteen complete
    // entries.
    EXPECT_EQ(parsePerStone(sixteen.substr(0, sixteen.size() - 1), &shots), "");
    EXPECT_EQ(parsePerStone(sixteen + "0 -1 0", &shots), "per-stone takes sixteen shots, not more");
}

TEST(DegeneratePlayer, MessagesSplitAcrossReadsAndTheGameLimit) {
    const Options o = parsed({"--policy", "parker", "-g", "2"});
    // One State serves the calls below, because it carries both the unfinished message and the
    // number of games played from one feed to the next.
    State s;
    std::string out;
    // A message cut between two reads is handled once its zero byte arrives.
    EXPECT_TRUE(feed(o, &s, std::string("SETSTATE 0 0 2 0\0GO 10", 21), false, &out));
    EXPECT_EQ(out, "");
    // The lengths are given explicitly because a string built from the bare literal would stop at
    // its first zero byte.
    EXPECT_TRUE(feed(o, &s, std::string("00 1000\0", 8), false, &out));
    EXPECT_EQ(out, "BESTSHOT 0.000000 -0.300000 0");
    // An unfinished last message is handled at the end of the input.
    out.clear();
    // With true for the end of input, the missing zero byte no longer holds the message back. The
    // result is still true, since no game has finished yet.
    EXPECT_TRUE(feed(o, &s, "ISREADY", true, &out));
    EXPECT_EQ(out, "READYOK");
    // The first of the two games allowed by -g 2, so the player goes on. The second GAMEOVER below
    // reaches the limit, and the ISREADY behind it in the same read must be dropped.
    EXPECT_TRUE(feed(o, &s, std::string("GAMEOVER WIN\0", 13), false, &out));
    EXPECT_FALSE(feed(o, &s, std::string("GAMEOVER LOSE\0ISREADY\0", 22), false, &out));
    EXPECT_EQ(out, "READYOK");  // nothing is answered after the last game
    // A new state has no finished games, so the false results below come from the messages
    // themselves and not from the game limit.
    State t;
    EXPECT_FALSE(feed(o, &t, std::string("DISCONNECT\0", 11), false, &out));
    EXPECT_FALSE(feed(o, &t, std::string("LOGIN NG\0", 9), false, &out));
}

TEST(DegeneratePlayer, FixedShotsRestWhereTheirNamesSay) {
    using Pebbleton::Referee::Position;
    using Pebbleton::Referee::inPlay;
    using Pebbleton::Referee::isGuard;
    using Pebbleton::Referee::sameStone;
    State s;
    Position empty{};
    // Throws a policy's shot on the referee's board and returns the position after it. The
    // velocity is narrowed to single precision, which the referee's Shot holds.
    auto throwOn = [](const Position& before, int shot, const Shot& t) {
        const Pebbleton::Referee::Shot v{static_cast<float>(t.vx), static_cast<float>(t.vy), t.spin};
        return Pebbleton::Referee::playStone(before, shot, v).after;
    };
    // The parkers stay in play within a few centimetres of the throw point.
    for (const char* name : {"parker", "parker-side"}) {
        // At kDecel a stone thrown at 0.3 m/s slides 0.3 * 0.3 / (2 * 12.009), about 0.004 m, so
        // it stays well above y = 41.2 when it starts from 41.28.
        const Position p = throwOn(empty, 0, choose(parsed({"--policy", name}), s));
        EXPECT_TRUE(inPlay(p, 0)) << name;
        EXPECT_GT(p.xy[0][1], 41.2f) << name;
    }
    // The long guard is a guard on the centre line.
    const Position g = throwOn(empty, 0, choose(parsed({"--policy", "centre-guard"}), s));
    // The target is 5 m in front of the tee, at y = 4.88 + 5 = 9.88, which lies between the house
    // and the hog line at 11.28. The tolerances leave room for where the stone really stops.
    EXPECT_TRUE(isGuard(g.xy[0][0], g.xy[0][1]));
    EXPECT_NEAR(g.xy[0][0], 2.375f, 0.05f);
    EXPECT_NEAR(g.xy[0][1], 9.88f, 0.1f);
    // The thrown-away stone leaves play and touches no stone down the sheet.
    Position house{};
    // One stone on the tee and one on the centre line in front of it, both in the way of a
    // straight throw. At 12 across and 4 down, the thrown stone passes the side limit of 2.23 m
    // after roughly 0.74 m down the sheet, far short of either.
    house.xy[0][0] = 2.375f, house.xy[0][1] = 4.88f;
    house.xy[1][0] = 2.375f, house.xy[1][1] = 9.0f;
    const Position away = throwOn(house, 2, choose(parsed({"--policy", "thrower-away"}), s));
    EXPECT_FALSE(inPlay(away, 2));
    EXPECT_TRUE(sameStone(away, house, 0) && sameStone(away, house, 1));
}
