// The command-line table: the one -g reader, what the parser accepts and refuses, and the
// usage layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/options.h"

using namespace Pebbleton;

namespace {

TEST(GameLimit, ZeroOrMoreWholeGames) {
    struct Case {
        const char* text;
        bool ok;
        int games;
    };
    // The whole text must be the number: a leading space or a trailing letter refuses it. The
    // upper limit is the largest 32-bit int, 2147483647, and one more is refused rather than
    // wrapped.
    const Case cases[] = {
        {"0", true, 0},   {"7", true, 7},    {"2147483647", true, 2147483647},
        {"", false, 0},   {"-1", false, 0},  {"5x", false, 0},
        {" 3", false, 0}, {"abc", false, 0}, {"2147483648", false, 0},
    };
    for (const Case& c : cases) {
        // A value no accepted text can give, so a success that stores nothing and a refusal that
        // stores something both show.
        int games = -5;
        const std::string why = readGameLimit(c.text, &games);
        if (c.ok) {
            EXPECT_EQ(why, "") << c.text;
            EXPECT_EQ(games, c.games) << c.text;
        } else {
            EXPECT_EQ(why, std::string("-g: expected a number of games (0 or more), got '") + c.text + "'");
            EXPECT_EQ(games, -5) << c.text << ": changed on a refusal";
        }
    }
}

// A small program's options: one of each kind.
struct Settings {
    int games = 100;
    // Zero lies outside the option's range of 1 to 64, so it can only mean that --count was not
    // given.
    uint64_t count = 0;
    double mix = 1;
    std::string name;
    bool flag = false, help = false;
    // Three states are told apart: "unset" when the option was not read, "plain" when it came
    // bare, "json" when it came with a text.
    const char* listed = "unset";
};

// Each row holds the name, the value's placeholder, the kind, the lowest and highest value, the
// help text and the setter; a final true marks an option that ends the reading. The bounds matter
// for Whole and Real here: the Games row has 0 and 0 yet accepts 3. A setter returns an empty
// string to accept the value or the reason for refusing it.
const std::vector<Option<Settings>>& table() {
    static const std::vector<Option<Settings>> t = {
        {"g", "N", OptionKind::Games, 0, 0, "games",
         [](Settings* s, const OptionValue& v) { s->games = static_cast<int>(v.whole); return std::string(); }},
        {"count", "N", OptionKind::Whole, 1, 64, "a count",
         [](Settings* s, const OptionValue& v) { s->count = v.whole; return std::string(); }},
        {"mix", "L", OptionKind::Real, 0, 1, "a share",
         [](Settings* s, const OptionValue& v) { s->mix = v.real; return std::string(); }},
        {"name", "NAME", OptionKind::Text, 0, 0, "a name",
         [](Settings* s, const OptionValue& v) {
             // Refused before anything is stored; the parser puts the option in front, giving
             // "--name: not that one".
             if (std::string(v.text) == "bad") return std::string("not that one");
             s->name = v.text;
             return std::string();
         }},
        {"list", "[=json]", OptionKind::OptionalText, 0, 0, "lists",
         [](Settings* s, const OptionValue& v) { s->listed = v.text ? "json" : "plain"; return std::string(); }, true},
        {"flag", "", OptionKind::Switch, 0, 0, "a switch",
         [](Settings* s, const OptionValue&) { s->flag = true; return std::string(); }},
        {"help", "", OptionKind::Switch, 0, 0, "this text",
         [](Settings* s, const OptionValue&) { s->help = true; return std::string(); }, true},
    };
    return t;
}

// Puts a program name in front, as in argv, because the parser does not read the first word as an
// argument. The words are taken by value, so the caller's row stays as it was for the failure
// messages. With operands null, a stray word is a fault instead of being collected.
std::string read(std::vector<std::string> words, Settings* s, std::vector<std::string>* operands = nullptr) {
    words.insert(words.begin(), "program");
    return readOptions(table(), words, s, operands);
}

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) line += " " + w;
    return line;
}

TEST(OptionTable, AcceptedCommandLines) {
    struct Case {
        std::vector<std::string> words;
        int games;
        uint64_t count;
        double mix;
        const char* name;
        bool flag;
    };
    // Fields whose option is absent must keep the defaults of Settings, which is why most rows
    // repeat 100, 0 and 1.
    const Case cases[] = {
        {{}, 100, 0, 1, "", false},
        {{"-g", "0"}, 0, 0, 1, "", false},
        {{"-g3", "--count=64"}, 3, 64, 1, "", false},
        {{"--count", "1", "--mix", "0.25", "--flag"}, 100, 1, 0.25, "", true},
        {{"-g", "3", "-g", "9"}, 9, 0, 1, "", false},  // the last one wins
        // A value holding "-g" is its own option's value, not a game limit.
        {{"--name", "pebble-games.jsonl", "-g", "4"}, 4, 0, 1, "pebble-games.jsonl", false},
        {{"--name", "-g"}, 100, 0, 1, "-g", false},
        {{"--fl", "--co", "2"}, 100, 2, 1, "", true},  // unique beginnings of long names
    };
    for (const Case& c : cases) {
        Settings s;
        // Stops the test on a refusal, since the settings of a line read only in part say nothing
        // about the checks below.
        ASSERT_EQ(read(c.words, &s), "") << joined(c.words);
        EXPECT_EQ(s.games, c.games) << joined(c.words);
        EXPECT_EQ(s.count, c.count) << joined(c.words);
        EXPECT_EQ(s.mix, c.mix) << joined(c.words);
        EXPECT_EQ(s.name, c.name) << joined(c.words);
        EXPECT_EQ(s.flag, c.flag) << joined(c.words);
    }
}

TEST(OptionTable, RefusedCommandLines) {
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    // Both ends of a range are allowed, so 0 and 65 are the nearest misses for 1 to 64. The nan
    // row matters because nan compares false with everything: a test for "below 0 or above 1"
    // alone would let it through.
    const Case cases[] = {
        {{"-g", "-1"}, "-g: expected a number of games (0 or more), got '-1'"},
        {{"-g"}, "-g: missing value"},
        {{"--count", "0"}, "--count: expected a whole number from 1 to 64, got '0'"},
        {{"--count=65"}, "--count: expected a whole number from 1 to 64, got '65'"},
        {{"--count", "2.0"}, "--count: expected a whole number from 1 to 64, got '2.0'"},
        {{"--count"}, "--count: missing value"},
        {{"--mix", "1.5"}, "--mix: expected a number from 0 to 1, got '1.5'"},
        {{"--mix", "nan"}, "--mix: expected a number from 0 to 1, got 'nan'"},
        {{"--flag=1"}, "--flag: takes no value, got '--flag=1'"},
        {{"--name", "bad"}, "--name: not that one"},
        {{"--bogus"}, "unknown option '--bogus' (see --help)"},
        {{"-x"}, "unknown option '-x' (see --help)"},
        {{"-g", "1", "stray"}, "unexpected argument 'stray' (see --help)"},
        // The first fault is the one told.
        {{"--count", "0", "--bogus"}, "--count: expected a whole number from 1 to 64, got '0'"},
    };
    for (const Case& c : cases) {
        Settings s;
        // Messages are compared in full, so a change of wording or of a bound in the table must be
        // made here too.
        EXPECT_EQ(read(c.words, &s), c.message) << joined(c.words);
    }
}

// Help and lists end the reading where they stand: a fault after them is not read.
TEST(OptionTable, StoppingOptionsEndTheReading) {
    Settings s;
    EXPECT_EQ(read({"-g", "2", "--help", "--bogus", "stray"}, &s), "");
    EXPECT_TRUE(s.help);
    // What stood before --help has already been applied and stays.
    EXPECT_EQ(s.games, 2);
    // Reading runs from left to right, so a fault ahead of --help is still reported.
    EXPECT_EQ(read({"--count", "0", "--help"}, &s), "--count: expected a whole number from 1 to 64, got '0'");

    // Separate settings, so the second reading cannot pass on what the first one stored. A bare
    // --list hands its setter a null text, which gives "plain".
    Settings plain, json;
    EXPECT_EQ(read({"--list"}, &plain), "");
    EXPECT_STREQ(plain.listed, "plain");
    EXPECT_EQ(read({"--list=json", "--bogus"}, &json), "");
    EXPECT_STREQ(json.listed, "json");
}

TEST(OptionTable, OperandsCollectedWhenWanted) {
    Settings s;
    std::vector<std::string> operands;
    // An operand ahead of an option does not end the options: -g is still read, its "1" is taken
    // as its value, and the two remaining words are kept in order.
    EXPECT_EQ(read({"first", "-g", "1", "second"}, &s, &operands), "");
    EXPECT_EQ(operands, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(s.games, 1);
}

// The parser keeps no state between calls (getopt's own is restarted every time).
TEST(OptionTable, ReadsAgainFromScratch) {
    // Each round follows a refused line with a good one, so a position left behind by one reading
    // would upset the next.
    for (int i = 0; i < 3; ++i) {
        Settings s;
        EXPECT_EQ(read({"--count", "5", "stray"}, &s), "unexpected argument 'stray' (see --help)");
        EXPECT_EQ(read({"--count", "5"}, &s), "");
        EXPECT_EQ(s.count, 5u);
    }
}

TEST(OptionTable, UsageColumns) {
    // Help texts start at column 14. "  --name NAME" is 13 wide and just fits with one space after
    // it; "  --list[=json]" is 15 wide, so its help moves to a line of its own, indented by 14.
    EXPECT_EQ(optionUsage(table(), 14),
              "  -g N        games\n"
              "  --count N   a count\n"
              "  --mix L     a share\n"
              "  --name NAME a name\n"
              "  --list[=json]\n"
              "              lists\n"
              "  --flag      a switch\n"
              "  --help      this text\n");
    // "  --seed S" is 10 wide and is padded to column 12; a line break inside the help text starts
    // a new line with the same indent.
    EXPECT_EQ(optionUsageLine("seed", "S", "first line\nsecond line", 12),
              "  --seed S  first line\n"
              "            second line\n");
}

}  // namespace
