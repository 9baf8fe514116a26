// What the referee writes to players, how it reads their replies, and its command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "referee/match.h"
#include "referee/messages.h"

using namespace Pebbleton::Referee;
using namespace std::string_literals;

namespace {

// Cuts a batch at each zero byte and drops the zero itself, so "a\0b\0" gives "a" and "b". After
// each cut, start is the index just past the last zero, which equals the batch size only when
// nothing follows that zero. An unterminated tail fails the check but is left out of the result;
// an empty batch passes and gives an empty list.
std::vector<std::string> splitAtZeros(const std::string& batch) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (batch[i] == '\0') {
            out.push_back(batch.substr(start, i - start));
            start = i + 1;
        }
    }
    EXPECT_EQ(start, batch.size()) << "every message ends with a zero byte";
    return out;
}

}  // namespace

// Builds a batch from long numbers and requires it to stay under 1024 bytes. The size is taken
// from the std::string, so the zero bytes between messages count too.
TEST(RefereeMessages, StoneBatchFitsOneReadOfThePlayer) {
    Position p{};
    // Small negative fractions cost a sign and leading zeros on top of their digits. All 16 stones
    // get such a pair, from -0.000123456789 for stone 0 to about -0.00197530862 for stone 15, so
    // the POSITION message carries 32 long numbers.
    for (int i = 0; i < 16; ++i) {
        p.xy[i][0] = -0.000123456789f * static_cast<float>(i + 1);  // widest numbers we can print
        p.xy[i][1] = -41.2345678f;
    }
    const std::string batch = stoneBatch(15, 9, 11, 1, p, true, 123456789012LL, 987654321098LL);
    EXPECT_LT(batch.size(), 1024u);
    const std::vector<std::string> msgs = splitAtZeros(batch);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0], "SETSTATE 15 9 11 1");
    // rfind with position 0 can only match at the very start, so this is a prefix test.
    EXPECT_EQ(msgs[1].rfind("POSITION ", 0), 0u);
    EXPECT_EQ(msgs[2], "GO 123456789012 987654321098");
    // With the flag false the batch has no GO message: two messages instead of three.
    EXPECT_EQ(splitAtZeros(stoneBatch(0, 0, 8, 0, Position{}, false, 0, 0)).size(), 2u);
}

// Prints positions and reads them back with strtof, then compares with exact equality. A float
// survives this only if enough digits are printed; nine significant digits are always enough,
// while fewer could turn 4.8800001f into a neighbouring value.
TEST(RefereeMessages, PositionsReachThePlayerExactly) {
    Position p{};
    p.xy[3][0] = 2.3751f;
    p.xy[3][1] = 4.8800001f;
    const std::vector<std::string> msgs = splitAtZeros(stoneBatch(4, 0, 8, 0, p, false, 0, 0));
    std::vector<float> values;
    // "POSITION" is eight characters, so s starts at the blank after it, which strtof skips. Both
    // s and end point into msgs[1], which must therefore stay unchanged during the loop.
    const char* s = msgs[1].c_str() + 8;
    char* end = nullptr;
    // strtof leaves end equal to s when it can convert nothing, which ends the loop at the end of
    // the text or at the first word that is not a number.
    for (float v = std::strtof(s, &end); end != s; v = std::strtof(s, &end)) {
        values.push_back(v);
        s = end;
    }
    // Sixteen stones with two coordinates each. This has to be an ASSERT, since the lines below
    // index into the list.
    ASSERT_EQ(values.size(), 32u);
    // Coordinates are sent stone by stone, so stone i is at 2 * i and 2 * i + 1: stone 3 is at 6
    // and 7.
    EXPECT_EQ(values[6], p.xy[3][0]);
    EXPECT_EQ(values[7], p.xy[3][1]);
    EXPECT_EQ(values[0], 0.0f);
}

// Runs the reply parser on text as it might arrive piece by piece. The settled flag says whether
// the text is final: an unended last word gives Incomplete while more may come, but is judged as
// it stands once settled.
TEST(RefereeMessages, BestShotReply) {
    struct Case {
        std::string text;
        bool settled;
        ReplyState state;
        float vx, vy;
        int spin;
    };
    // A word is judged once a blank ends it: "BESTSHOT left" is Incomplete, "BESTSHOT left " is
    // Malformed. A last word of 0 or 1 completes the reply even without a blank, while 2 has to
    // wait. "READYOK" is refused at once because no further text could make it a BESTSHOT. The s
    // suffix on the third case keeps its leading zero byte, which a plain literal would turn into
    // an empty string.
    const Case cases[] = {
        {"BESTSHOT -0.990740 -29.559774 0", false, ReplyState::Complete, -0.99074f, -29.559774f, 0},
        {"bestshot 1 -30 1\n", false, ReplyState::Complete, 1.0f, -30.0f, 1},
        {"\0BESTSHOT 0.5 -28.0 1"s, false, ReplyState::Complete, 0.5f, -28.0f, 1},
        {"", false, ReplyState::Incomplete, 0, 0, 0},
        {"BEST", false, ReplyState::Incomplete, 0, 0, 0},
        {"BESTSHOT -0.99", false, ReplyState::Incomplete, 0, 0, 0},
        {"BESTSHOT -0.99 -29.5", false, ReplyState::Incomplete, 0, 0, 0},
        {"BESTSHOT -0.99 -29.5 ", false, ReplyState::Incomplete, 0, 0, 0},
        {"BESTSHOT -0.99 -29.5 2", false, ReplyState::Incomplete, 0, 0, 0},  // could still grow
        {"BESTSHOT -0.99 -29.5 2", true, ReplyState::Malformed, 0, 0, 0},
        {"BESTSHOT -0.99 -29.5 2 ", false, ReplyState::Malformed, 0, 0, 0},
        {"BESTSHOT -0.99 -29.5 0 7", false, ReplyState::Malformed, 0, 0, 0},
        {"BESTSHOT nan -29.5 0", false, ReplyState::Malformed, 0, 0, 0},
        {"BESTSHOT 1 inf 0", false, ReplyState::Malformed, 0, 0, 0},
        {"BESTSHOT 1e60 -29 0", false, ReplyState::Malformed, 0, 0, 0},  // not a single-precision number
        {"BESTSHOT left fast 0", false, ReplyState::Malformed, 0, 0, 0},
        {"BESTSHOT left", false, ReplyState::Incomplete, 0, 0, 0},
        {"BESTSHOT left ", false, ReplyState::Malformed, 0, 0, 0},
        {"READYOK", false, ReplyState::Malformed, 0, 0, 0},
        {"BESTSHOTS 1 2 0", false, ReplyState::Malformed, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // No case expects a 9, so a parser that reports Complete without filling in the shot fails
        // the comparisons below.
        Shot s{9, 9, 9};
        EXPECT_EQ(parseBestShot(c.text, c.settled, &s), c.state) << '"' << c.text << '"';
        if (c.state == ReplyState::Complete) {
            EXPECT_EQ(s.vx, c.vx) << c.text;
            EXPECT_EQ(s.vy, c.vy) << c.text;
            EXPECT_EQ(s.spin, c.spin) << c.text;
        }
    }
    Shot s{};
    // Waiting has a limit: an empty reply is Incomplete, but 1100 blanks are Malformed even though
    // the text is not settled.
    EXPECT_EQ(parseBestShot(std::string(1100, ' '), false, &s), ReplyState::Malformed);
}

// Names go into NEWGAME as one word each, whatever the program is called.
TEST(RefereeMessages, NewGameNamesAreSingleWords) {
    // Each blank, tab, newline or zero byte becomes one underscore, and an empty name becomes a
    // lone underscore so that the line still has two names. The length 7 given for "nul\0bot"
    // keeps the part after the zero byte.
    const struct {
        std::string black, white, text;
    } cases[] = {
        {"pebbleton", "drawbot", "NEWGAME pebbleton drawbot"},
        {"my bot", "drawbot", "NEWGAME my_bot drawbot"},
        {"tab\tbot", std::string("nul\0bot", 7), "NEWGAME tab_bot nul_bot"},
        {"", "x\ny", "NEWGAME _ x_y"},
    };
    for (const auto& c : cases) EXPECT_EQ(newGameText(c.black, c.white), c.text) << c.black;
}

TEST(RefereeOptions, CommandLine) {
    {
        // The seed is 2^32 - 1, the largest one accepted. The array has no closing null pointer,
        // so the parser must go by the count passed to it, here 18 with the program name.
        const char* argv[] = {"referee", "--games", "3",    "--ends", "10",         "--time-ms", "5000",
                              "--time-ms2", "2500", "--noise", "0", "--seed", "4294967295", "--out",
                              "x/y", "--quiet", "a -v", "b"};
        MatchOptions o;
        std::string error;
        ASSERT_EQ(parseOptions(18, argv, &o, &error), ParseOutcome::Run) << error;
        EXPECT_EQ(o.games, 3);
        EXPECT_EQ(o.ends, 10);
        EXPECT_EQ(o.timeMs, 5000);
        EXPECT_EQ(o.timeMs2, 2500);
        EXPECT_EQ(o.noise, 0.0);
        EXPECT_EQ(o.seed, 4294967295u);
        EXPECT_EQ(o.outDir, "x/y");
        EXPECT_TRUE(o.quiet);
        // A player's command stays one string here, with its arguments inside it.
        EXPECT_EQ(o.command[0], "a -v");
        EXPECT_EQ(o.command[1], "b");
    }
    {
        // "--opt=value", options after the players, and the match runner's own options.
        const char* argv[] = {"referee", "a", "--games=5", "b", "--jobs", "3", "--shard=2/3",
                              "--sprt", "elo0=0 elo1=10 alpha=0.1", "--book=x.txt", "--resume"};
        MatchOptions o;
        std::string error;
        ASSERT_EQ(parseOptions(11, argv, &o, &error), ParseOutcome::Run) << error;
        EXPECT_EQ(o.games, 5);
        // An odd number of games rounds up: 5 games make 3 pairs, the last with a single game.
        EXPECT_EQ(pairCount(o), 3);
        EXPECT_EQ(o.jobs, 3);
        // Shards are numbered from 1, so 2/3 is stored as 2 and 3; the table below refuses 0/2 and
        // 3/2.
        EXPECT_EQ(o.shardIndex, 2);
        EXPECT_EQ(o.shardCount, 3);
        EXPECT_TRUE(o.useSprt);
        EXPECT_EQ(o.sprt.elo1, 10.0);
        EXPECT_EQ(o.book, "x.txt");
        EXPECT_TRUE(o.resume);
        EXPECT_EQ(o.command[0], "a");
        EXPECT_EQ(o.command[1], "b");
    }
    {
        const char* argv[] = {"referee", "--clock=cpu", "a", "b", "--wall-factor", "5"};
        MatchOptions o;
        std::string error;
        ASSERT_EQ(parseOptions(6, argv, &o, &error), ParseOutcome::Run) << error;
        EXPECT_TRUE(o.cpuClock);
        EXPECT_EQ(o.wallFactor, 5);
        // Untouched options show the defaults: wall clock and a factor of 3.
        MatchOptions d;
        EXPECT_FALSE(d.cpuClock);
        EXPECT_EQ(d.wallFactor, 3);
    }
    struct Case {
        std::vector<const char*> args;
        ParseOutcome outcome;
    };
    // Exactly two players are needed unless --help or --version is given. Limits are tried from
    // both sides where it matters: a noise of 10 runs, and a seed of 4294967296 is one too large.
    // A flag such as --quiet takes no value, and a command of blanks is no player.
    const Case cases[] = {
        {{"--help"}, ParseOutcome::Help},
        {{"--version"}, ParseOutcome::Version},
        {{"--version", "a", "b"}, ParseOutcome::Version},
        {{"a"}, ParseOutcome::Error},
        {{"a", "b", "c"}, ParseOutcome::Error},
        {{"--ends", "0", "a", "b"}, ParseOutcome::Error},
        {{"--ends", "11", "a", "b"}, ParseOutcome::Error},
        {{"--games", "0", "a", "b"}, ParseOutcome::Error},
        {{"--games", "2x", "a", "b"}, ParseOutcome::Error},
        {{"--time-ms", "-5", "a", "b"}, ParseOutcome::Error},
        {{"--time-ms2", "0", "a", "b"}, ParseOutcome::Error},
        {{"--noise", "-1", "a", "b"}, ParseOutcome::Error},
        {{"--noise", "nan", "a", "b"}, ParseOutcome::Error},
        {{"--noise", "10", "a", "b"}, ParseOutcome::Run},
        {{"--seed", "4294967296", "a", "b"}, ParseOutcome::Error},
        {{"--colour", "1", "a", "b"}, ParseOutcome::Error},
        {{"a", "b", "--games"}, ParseOutcome::Error},
        {{"  ", "b"}, ParseOutcome::Error},
        {{"--gamez=3", "a", "b"}, ParseOutcome::Error},
        {{"--quiet=1", "a", "b"}, ParseOutcome::Error},
        {{"--jobs", "0", "a", "b"}, ParseOutcome::Error},
        {{"--shard", "0/2", "a", "b"}, ParseOutcome::Error},
        {{"--shard", "3/2", "a", "b"}, ParseOutcome::Error},
        {{"--shard", "1/2x", "a", "b"}, ParseOutcome::Error},
        {{"--sprt", "elo0=5", "a", "b"}, ParseOutcome::Error},
        {{"--sprt", "elo0=0", "a", "b", "elo1=5"}, ParseOutcome::Error},  // elo1 is a third player
        {{"--sprt", "elo0=0", "elo1=5", "gamma=1", "a", "b"}, ParseOutcome::Error},
        {{"--resume", "--force", "a", "b"}, ParseOutcome::Error},
        {{"--book=", "a", "b"}, ParseOutcome::Error},
        {{"--out", "--weird", "a", "b"}, ParseOutcome::Run},  // a value, not an option
    };
    for (const Case& c : cases) {
        // The parser expects the program name first, as in main, so it is put before each case's
        // words.
        std::vector<const char*> argv{"referee"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Fresh options for each case, so that no setting carries over from the one before.
        MatchOptions o;
        std::string error;
        EXPECT_EQ(parseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error), c.outcome)
            << c.args.size() << " arguments, first " << c.args[0];
        if (c.outcome == ParseOutcome::Error) {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Each option is spelt out and given once: the parser would otherwise take any unique
// beginning of a name, and silently keep the last of two values. The message names the
// option and, for a number, its range.
TEST(RefereeOptions, AbbreviatedRepeatedOrOutOfRangeOptionsAreNamed) {
    // A shortened name that fits several options gets all of them in its message, as --time does
    // with --time-ms and --time-ms2. "+4" and " 4" are refused although the C number functions
    // would read both as 4. The upper limit for --time-ms is 2^40.
    const struct {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {{"--f", "a", "b"}, "--f is not an option; write --force in full"},
        {{"--res", "a", "b"}, "--res is not an option; write --resume in full"},
        {{"--time=5", "a", "b"}, "--time is not an option; write --time-ms or --time-ms2 in full"},
        {{"--games", "2", "a", "b", "--games=4"}, "--games is given twice"},
        {{"--quiet", "--quiet", "a", "b"}, "--quiet is given twice"},
        {{"--ends", "11", "a", "b"}, "--ends must be a whole number from 1 to 10"},
        {{"--time-ms", "0", "a", "b"}, "--time-ms must be a whole number of milliseconds from 1 to 1099511627776"},
        {{"--seed", "-1", "a", "b"}, "--seed must be a whole number from 0 to 4294967295"},
        {{"--jobs", "x", "a", "b"}, "--jobs must be a whole number from 1 to 256"},
        {{"--games", "+4", "a", "b"}, "--games must be a whole number from 1 to 1000000"},
        {{"--games", " 4", "a", "b"}, "--games must be a whole number from 1 to 1000000"},
        // A noise at which no executed shot is a finite number, and one at which the error
        // alone outruns every shot: refused before a game is played.
        {{"--noise", "1e308", "a", "b"}, "--noise must be a number from 0 to 10 (1 is the modelled error)"},
        {{"--noise", "10.5", "a", "b"}, "--noise must be a number from 0 to 10 (1 is the modelled error)"},
        {{"--noise", "inf", "a", "b"}, "--noise must be a number from 0 to 10 (1 is the modelled error)"},
        {{"--clock", "gpu", "a", "b"}, "--clock must be wall or cpu"},
        {{"--wall-factor", "5", "a", "b"}, "--wall-factor is for --clock cpu"},
        {{"--clock", "cpu", "--wall-factor", "0", "a", "b"}, "--wall-factor must be a whole number from 1 to 1000"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"referee"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        MatchOptions o;
        std::string error;
        EXPECT_EQ(parseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error), ParseOutcome::Error) << c.message;
        // The whole text is compared, so a change to a range or to its wording must be made here
        // as well.
        EXPECT_EQ(error, c.message);
    }
}

// The settings of --sprt as one value, as today, or as separate words after it, the form
// engine match runners use; the words that follow and are not settings are the players'.
TEST(RefereeOptions, SprtSettingsAsOneValueOrSeparateWords) {
    // Where want leaves out its fifth value, minPairs takes the default of SprtParams, which is
    // then what the parsed options must hold.
    struct Case {
        std::vector<const char*> args;
        SprtParams want;
        int games;
    };
    // Settings may be split by blanks, commas or separate words, in either order, and the forms
    // mix: "elo0=0 elo1=5" followed by beta=0.1 sets all three. An alpha or beta not given is
    // 0.05, and without --games the match has 2 games.
    const Case cases[] = {
        {{"--sprt", "elo0=0", "elo1=5", "alpha=0.1", "beta=0.2", "a", "b"}, {0, 5, 0.1, 0.2}, 2},
        {{"--sprt", "elo0=0 elo1=5", "a", "b"}, {0, 5, 0.05, 0.05}, 2},
        {{"--sprt=elo0=0", "elo1=5", "a", "b"}, {0, 5, 0.05, 0.05}, 2},
        {{"--sprt=elo0=0,elo1=5", "a", "b"}, {0, 5, 0.05, 0.05}, 2},
        {{"a", "--sprt", "elo0=-5", "elo1=0", "minpairs=3", "b"}, {-5, 0, 0.05, 0.05, 3}, 2},
        {{"--sprt", "elo1=5", "elo0=0", "--games", "4", "a", "b"}, {0, 5, 0.05, 0.05}, 4},
        {{"--sprt", "elo0=0 elo1=5", "beta=0.1", "a", "b"}, {0, 5, 0.05, 0.1}, 2},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"referee"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        MatchOptions o;
        std::string error;
        ASSERT_EQ(parseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error), ParseOutcome::Run)
            << c.args[0] << " " << c.args[1] << ": " << error;
        EXPECT_TRUE(o.useSprt);
        // Exact comparison of doubles works because the text "0.1" and the literal 0.1 round to
        // the same value.
        EXPECT_EQ(o.sprt.elo0, c.want.elo0);
        EXPECT_EQ(o.sprt.elo1, c.want.elo1);
        EXPECT_EQ(o.sprt.alpha, c.want.alpha);
        EXPECT_EQ(o.sprt.beta, c.want.beta);
        EXPECT_EQ(o.sprt.minPairs, c.want.minPairs);
        EXPECT_EQ(o.games, c.games);
        // Shows that collecting settings stopped at the right word: one taken too few would appear
        // as a player, one too many would swallow "a" or "b".
        EXPECT_EQ(o.command[0], "a");
        EXPECT_EQ(o.command[1], "b");
    }
}
