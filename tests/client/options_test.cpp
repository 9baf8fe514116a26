// The player's command line, parsed without starting anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/options.h"
#include "client/profiles.h"

using Pebbleton::ParsedCommandLine;
using Pebbleton::parsePlayerOptions;

namespace {

// Puts a program name in front, because the parser takes argc and argv and argv[0] is not an
// option. The vector comes by value, so the insert leaves the caller's table row as it was and the
// rows can list just the words the player would type.
ParsedCommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "pebbleton");
    return parsePlayerOptions(static_cast<int>(args.size()), args.data());
}

// Each row gives the full set of expected options, not just those it names, so the rows also pin
// the defaults: 100 games, 8 threads, no seed, 0 nodes and an empty log path. A changed default
// fails in nearly every row.
TEST(PlayerOptions, AcceptedCommandLines) {
    struct Case {
        std::vector<const char*> args;
        int games, threads;
        // Kept apart from the number because 0 is a valid seed: `--seed 0` must give seeded true
        // with seed 0, while a line without --seed gives seeded false with the same 0.
        bool seeded;
        // Both are 64 bits wide. The largest seed in the table, 18446744073709551615, is the top
        // of that range, so parsing through a signed or narrower type would lose it.
        uint64_t seed, nodes;
        const char* log;
    };
    // Covers the spellings getopt_long allows: value in the next word, value attached (`-g5`), and
    // `--name=value`. An option that needs a value takes the next word whatever it looks like, so
    // in `--log -g` the log path is "-g" and the game limit stays at the 4 given before.
    const Case cases[] = {
        {{}, 100, 8, false, 0, 0, ""},
        {{"-g", "7"}, 7, 8, false, 0, 0, ""},
        {{"-g", "0"}, 0, 8, false, 0, 0, ""},
        {{"-g5"}, 5, 8, false, 0, 0, ""},
        {{"-g", "3", "-g", "9"}, 9, 8, false, 0, 0, ""},  // the last one wins
        // As the match runner starts players: its -g at the end.
        {{"--threads", "1", "--seed", "7", "--nodes", "4000", "-g", "2"}, 2, 1, true, 7, 4000, ""},
        {{"--threads=64", "--seed=18446744073709551615"}, 100, 64, true, 18446744073709551615ULL, 0, ""},
        {{"--seed", "0"}, 100, 8, true, 0, 0, ""},
        // A value that contains "-g" is the value of its own option, not a game limit.
        {{"--log", "runs/pebble-games.jsonl", "-g", "4"}, 4, 8, false, 0, 0, "runs/pebble-games.jsonl"},
        {{"-g", "4", "--log", "-g"}, 4, 8, false, 0, 0, "-g"},
        {{"--nodes", "1000000000"}, 100, 8, false, 0, 1000000000, ""},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine r = parse(c.args);
        std::string line;
        // Joins the words so that a failure shows which command line it came from; the rows have
        // no other label.
        for (const char* a : c.args) line += std::string(" ") + a;
        // ASSERT rather than EXPECT: after a failed parse the option values mean nothing, so the
        // test stops here with the parser's message instead of reporting six misleading
        // mismatches.
        ASSERT_EQ(r.action, ParsedCommandLine::Run) << line << ": " << r.message;
        EXPECT_EQ(r.options.games, c.games) << line;
        EXPECT_EQ(r.options.threads, c.threads) << line;
        EXPECT_EQ(r.options.seeded, c.seeded) << line;
        EXPECT_EQ(r.options.seed, c.seed) << line;
        EXPECT_EQ(r.options.nodes, c.nodes) << line;
        EXPECT_EQ(r.options.logPath, c.log) << line;
    }
}

// --analysis answers JSON queries, with the rest of the command line as for a game.
TEST(PlayerOptions, AnalysisEngine) {
    // The default is checked first, so that the true expected below can only come from the option.
    EXPECT_FALSE(parse({}).options.analysis);
    const ParsedCommandLine r = parse({"--analysis", "--threads", "2", "--nodes", "800", "--profile", "strong"});
    ASSERT_EQ(r.action, ParsedCommandLine::Run) << r.message;
    EXPECT_TRUE(r.options.analysis);
    EXPECT_EQ(r.options.threads, 2);
    EXPECT_EQ(r.options.nodes, 800u);
    // No --contact-model was given, and the default is the closed form. Board comes from the
    // strong profile, which shows that a profile still applies in analysis mode.
    EXPECT_EQ(r.options.contactModel, Pebbleton::ContactModel::Board);
}

// The contact model: the closed-form one unless the option names the board's.
TEST(PlayerOptions, ContactModel) {
    using Pebbleton::ContactModel;
    // The last row matters most: board and then closed-form must end at the closed form. A parser
    // that merely switched to the board whenever it saw that word would pass the other three rows
    // and fail this one.
    const struct {
        std::vector<const char*> args;
        ContactModel model;
    } cases[] = {
        {{"-g", "1"}, ContactModel::ClosedForm},
        {{"--contact-model", "board", "-g", "1"}, ContactModel::Board},
        {{"--contact-model=closed-form"}, ContactModel::ClosedForm},
        {{"--contact-model", "board", "--contact-model", "closed-form"}, ContactModel::ClosedForm},
    };
    for (const auto& c : cases) {
        const ParsedCommandLine r = parse(c.args);
        ASSERT_EQ(r.action, ParsedCommandLine::Run) << r.message;
        // The word count labels the failing row: 2, 4, 1 and 4 in table order. The two rows of 4
        // words expect different models, so the printed values tell them apart.
        EXPECT_EQ(r.options.contactModel, c.model) << c.args.size();
    }
}

// Command lines that do not start a game, either because they ask for information or because they
// are wrong. For the wrong ones the text matters as well as the action, since it has to name the
// option the player must correct.
TEST(PlayerOptions, HelpVersionAndMistakes) {
    struct Case {
        std::vector<const char*> args;
        ParsedCommandLine::Action action;
        const char* message;  // expected inside the error line
    };
    // Limits are tested one step outside: threads 0 and 65 around 1 to 64, nodes 1000000001 just
    // above the 1000000000 accepted earlier, and seed 18446744073709551616, which is 2^64. Forms
    // that strtol or strtod would take are refused too: a leading space, a plus sign, trailing
    // letters. "nan" has a row because both `x < 0` and `x > 1` are false for it, so a range check
    // written that way would let it through.
    const Case cases[] = {
        {{"--help"}, ParsedCommandLine::Help, ""},
        {{"-g", "3", "--help"}, ParsedCommandLine::Help, ""},
        {{"--version"}, ParsedCommandLine::Version, ""},
        {{"--frobnicate"}, ParsedCommandLine::Error, "unknown option '--frobnicate'"},
        {{"-x"}, ParsedCommandLine::Error, "unknown option '-x'"},
        {{"--help=1"}, ParsedCommandLine::Error, "--help"},
        {{"stray"}, ParsedCommandLine::Error, "unexpected argument 'stray'"},
        {{"-g"}, ParsedCommandLine::Error, "-g: missing value"},
        {{"--threads"}, ParsedCommandLine::Error, "--threads: missing value"},
        {{"--log"}, ParsedCommandLine::Error, "--log: missing value"},
        {{"--log", ""}, ParsedCommandLine::Error, "--log: expected a file name"},
        {{"-g", "abc"}, ParsedCommandLine::Error, "-g: expected"},
        {{"-g", "-1"}, ParsedCommandLine::Error, "-g: expected"},
        {{"-g", "5x"}, ParsedCommandLine::Error, "-g: expected"},
        {{"-g", "99999999999"}, ParsedCommandLine::Error, "-g: expected"},
        {{"-g", "--threads", "2"}, ParsedCommandLine::Error, "got '--threads'"},
        {{"--threads", "0"}, ParsedCommandLine::Error, "--threads: expected a whole number from 1 to 64"},
        {{"--threads", "65"}, ParsedCommandLine::Error, "--threads"},
        {{"--threads", " 4"}, ParsedCommandLine::Error, "--threads"},
        {{"--threads", "+4"}, ParsedCommandLine::Error, "--threads"},
        {{"--seed", "-1"}, ParsedCommandLine::Error, "--seed"},
        {{"--seed", "18446744073709551616"}, ParsedCommandLine::Error, "--seed"},
        {{"--nodes", "0"}, ParsedCommandLine::Error, "--nodes"},
        {{"--nodes", "1000000001"}, ParsedCommandLine::Error, "--nodes"},
        {{"--nodes", "1e4"}, ParsedCommandLine::Error, "--nodes"},
        {{"--contact-model"}, ParsedCommandLine::Error, "--contact-model: missing value"},
        {{"--contact-model", "Board"}, ParsedCommandLine::Error, "--contact-model: expected 'closed-form' or 'board'"},
        {{"--contact-model", "exact"}, ParsedCommandLine::Error, "--contact-model: expected"},
        {{"--contact-model", ""}, ParsedCommandLine::Error, "--contact-model: expected"},
        {{"--list-params"}, ParsedCommandLine::ListParams, ""},
        {{"--list-params=json"}, ParsedCommandLine::ListParamsJson, ""},
        {{"--list-params=xml"}, ParsedCommandLine::Error, "--list-params: expected no value or 'json'"},
        {{"--param"}, ParsedCommandLine::Error, "--param: missing value"},
        {{"--param", "quarter_explore"}, ParsedCommandLine::Error, "--param: expected NAME=VALUE"},
        {{"--param", "quarter_exploration=1"}, ParsedCommandLine::Error, "unknown parameter 'quarter_exploration'"},
        {{"--param", "quarter_explore=11"}, ParsedCommandLine::Error, "quarter_explore: 11 is outside 0 .. 10"},
        {{"--param", "killer_plies=2.5"}, ParsedCommandLine::Error, "killer_plies: expected a whole number"},
        {{"--param", "killer_plies="}, ParsedCommandLine::Error, "killer_plies: expected a number"},
        {{"--node-clock", "0"}, ParsedCommandLine::Error, "--node-clock: expected a whole number from 1"},
        {{"--node-clock", "10000000001"}, ParsedCommandLine::Error, "--node-clock"},
        {{"--profile", "weak"}, ParsedCommandLine::Error, "--profile: unknown profile 'weak'"},
        {{"--profile"}, ParsedCommandLine::Error, "--profile: missing value"},
        // A profile's options are checked like the rest: a mistake after it still fails.
        {{"--profile", "strong", "--param", "x=1"}, ParsedCommandLine::Error, "unknown parameter 'x'"},
        {{"--eval", "network"}, ParsedCommandLine::Error, "--eval: expected 'playout' or 'learned', got 'network'"},
        {{"--eval", "learned"}, ParsedCommandLine::Error, "--eval learned: needs --weights FILE"},
        {{"--weights", "nets/a.bin"}, ParsedCommandLine::Error, "--weights: read only with --eval learned"},
        {{"--eval", "learned", "--weights", "w.bin", "--eval", "playout"}, ParsedCommandLine::Error,
         "--weights: read only with --eval learned"},
        {{"--weights", ""}, ParsedCommandLine::Error, "--weights: expected a file name"},
        {{"--eval-mix", "0.5"}, ParsedCommandLine::Error, "--eval-mix: used only with --eval learned"},
        {{"--eval", "learned", "--weights", "w.bin", "--eval-mix", "1.5"}, ParsedCommandLine::Error,
         "--eval-mix: expected a number from 0 to 1, got '1.5'"},
        {{"--eval", "learned", "--weights", "w.bin", "--eval-mix", "nan"}, ParsedCommandLine::Error, "--eval-mix"},
        {{"--eval", "learned", "--weights", "w.bin", "--eval-mix", "0.5x"}, ParsedCommandLine::Error, "--eval-mix"},
        {{"--end-scores", "measured"}, ParsedCommandLine::Error, "--end-scores: expected 'fixed' or 'played', got 'measured'"},
        // A query of the analysis engine gives its own budget; its answers are the log.
        {{"--analysis", "--node-clock", "5000"}, ParsedCommandLine::Error, "--node-clock: not used with --analysis"},
        {{"--analysis", "--log", "a.jsonl"}, ParsedCommandLine::Error, "--log: not used with --analysis"},
        {{"--analysis=1"}, ParsedCommandLine::Error, "--analysis: takes no value, got '--analysis=1'"},
        {{"--help=yes"}, ParsedCommandLine::Error, "--help: takes no value"},
        {{"--cpu-clock=yes"}, ParsedCommandLine::Error, "--cpu-clock: takes no value"},
    };
    // Some rows can be judged only once the whole line is read. In `--eval learned --weights w.bin
    // --eval playout` each word is fine by itself, but the last --eval wins and leaves a weights
    // file that nothing reads, so the result is an error.
    for (const Case& c : cases) {
        const ParsedCommandLine r = parse(c.args);
        std::string line;
        for (const char* a : c.args) line += std::string(" ") + a;
        // EXPECT here, so one wrong row does not hide the results of the rows after it.
        EXPECT_EQ(r.action, c.action) << line << ": " << r.message;
        // A fragment is searched for, so the rest of the wording may change freely. Searching for
        // an empty string succeeds at position 0, which means the help, version and list rows
        // check the action alone.
        EXPECT_NE(r.message.find(c.message), std::string::npos) << line << ": " << r.message;
        // The message must stay a single line, with no line break even at its end.
        EXPECT_EQ(r.message.find('\n'), std::string::npos) << line;
    }
}

// Parameters by name (the last value of a name wins), the node clock, and a profile read
// before the rest of the command line, so that any other option overrides its part.
TEST(PlayerOptions, ParamsNodeClockAndProfile) {
    using Pebbleton::ContactModel;
    using Pebbleton::Sorvek::paramValue;
    // quarter_explore is given twice, 3 and then 1.5, with another parameter between, and both
    // `--param X` and `--param=X` are used. The second value must replace the first.
    const ParsedCommandLine plain = parse({"--param", "quarter_explore=3", "--param=killer_plies=2", "--param",
                                           "quarter_explore=1.5", "--node-clock", "50000"});
    ASSERT_EQ(plain.action, ParsedCommandLine::Run) << plain.message;
    EXPECT_EQ(paramValue(plain.options.params, "quarter_explore"), 1.5);
    // Read through the struct field instead of by name, which ties the command line's killer_plies
    // to the field rootTreeDepth. Renaming or rewiring either one shows up here.
    EXPECT_EQ(plain.options.params.rootTreeDepth, 2);
    EXPECT_EQ(plain.options.nodeClock, 50000u);
    // Three --param options but two names: a repeated name counts once, and parameters left at
    // their defaults are not listed.
    EXPECT_EQ(Pebbleton::Sorvek::changedParams(plain.options.params).size(), 2u);
    // 0 means that no node clock was given. It cannot be mistaken for a player's choice, because
    // `--node-clock 0` is refused as an error.
    EXPECT_EQ(parse({}).options.nodeClock, 0u);
    // The server's clock is wall time unless --cpu-clock says it charges CPU time.
    EXPECT_FALSE(parse({}).options.cpuClock);
    // The option takes no value, so the words after it must still be read as options of their own.
    EXPECT_TRUE(parse({"--cpu-clock", "--threads", "4"}).options.cpuClock);
    EXPECT_TRUE(parse({"--profile", "strong", "--cpu-clock"}).options.cpuClock);

    // The third row is the telling one: --profile stands after `--contact-model closed-form`, yet
    // the closed form stays. Reading strictly from left to right would let the profile's board
    // overwrite it.
    const struct {
        std::vector<const char*> args;
        ContactModel model;
    } cases[] = {
        {{"--profile", "strong"}, ContactModel::Board},
        {{"--profile=strong", "-g", "1"}, ContactModel::Board},
        {{"--contact-model", "closed-form", "--profile", "strong"}, ContactModel::ClosedForm},
        {{"--profile", "strong", "--contact-model", "closed-form"}, ContactModel::ClosedForm},
    };
    for (const auto& c : cases) {
        const ParsedCommandLine r = parse(c.args);
        ASSERT_EQ(r.action, ParsedCommandLine::Run) << r.message;
        EXPECT_EQ(r.options.profile, "strong");
        EXPECT_EQ(r.options.contactModel, c.model) << c.args.size();
    }
    // The profile changes the three search parameters against stones short of the hog
    // line, and a --param after it still applies.
    const auto changed = Pebbleton::Sorvek::changedParams(parse({"--profile", "strong"}).options.params);
    // Must stop the test on a mismatch, since the loop below indexes three entries.
    ASSERT_EQ(changed.size(), 3u);
    // Compared by position, so changedParams has to return the names in this order, which is
    // alphabetical here.
    const char* const want[] = {"delivery_shots", "playout_clear", "short_stone_killers"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(changed[i].name, want[i]);
        EXPECT_EQ(changed[i].value, 1.0);
    }
    // Sets one of the profile's own three parameters back from 1 to 0, so the explicit value has
    // to win over the profile's.
    EXPECT_EQ(paramValue(parse({"--profile", "strong", "--param", "delivery_shots=0"}).options.params,
                         "delivery_shots"),
              0.0);
    // refined_prior is not among the three the profile changes, so this shows that a further
    // parameter can be added beside it.
    EXPECT_EQ(paramValue(parse({"--profile", "strong", "--param", "refined_prior=0.5"}).options.params,
                         "refined_prior"),
              0.5);
    // Every profile's own words parse, and the help lists it.
    for (auto const& p : Pebbleton::playerProfiles()) {
        // The words are parsed directly, without --profile, so a profile must be a valid command
        // line by itself. A misspelt option or an out-of-range value in the profile table fails
        // here under that profile's name.
        std::vector<const char*> words(p.options.begin(), p.options.end());
        EXPECT_EQ(parse(words).action, ParsedCommandLine::Run) << p.name;
        // The quotes are part of the search, so a name that merely occurs inside another word of
        // the help does not count.
        EXPECT_NE(Pebbleton::playerUsage("pebbleton").find(std::string("'") + p.name + "'"), std::string::npos);
    }
}

// The evaluation: the playout unless --eval learned names a weights file; a profile's
// words come first, so the learned evaluation can be added to it.
TEST(PlayerOptions, Evaluation) {
    const ParsedCommandLine plain = parse({"-g", "1"});
    EXPECT_FALSE(plain.options.learnedEval);
    EXPECT_FALSE(plain.options.playedEndScores);
    EXPECT_TRUE(parse({"--end-scores", "played"}).options.playedEndScores);
    EXPECT_FALSE(parse({"--end-scores=played", "--end-scores", "fixed"}).options.playedEndScores);
    // The default mix is 1, although an explicit --eval-mix is refused unless the learned
    // evaluation is chosen.
    EXPECT_EQ(plain.options.evalMix, 1.0);
    const ParsedCommandLine learned =
        parse({"--profile", "strong", "--eval", "learned", "--weights", "nets/eval-x.bin", "--eval-mix=0.25"});
    ASSERT_EQ(learned.action, ParsedCommandLine::Run) << learned.message;
    EXPECT_TRUE(learned.options.learnedEval);
    EXPECT_EQ(learned.options.weightsPath, "nets/eval-x.bin");
    EXPECT_EQ(learned.options.evalMix, 0.25);
    // Board comes from the profile and must survive the evaluation options added after it.
    EXPECT_EQ(learned.options.contactModel, Pebbleton::ContactModel::Board);
    const std::string help = Pebbleton::playerUsage("pebbleton");
    for (const char* o : {"--eval E", "--weights FILE", "--eval-mix L", "--end-scores S"}) EXPECT_NE(help.find(o), std::string::npos) << o;
}

// getopt_long keeps its place in globals: a second parse must start afresh.
TEST(PlayerOptions, ParsesAgainFromTheStart) {
    EXPECT_EQ(parse({"--threads", "3"}).options.threads, 3);
    // With getopt's position left over from the first parse, this one would start at index 3 of a
    // three-word argv, find no options and return the default 8 instead of 5.
    EXPECT_EQ(parse({"--threads", "5"}).options.threads, 5);
    // A parse that ends in an error must not leave its position or error state behind either; the
    // next line checks that by parsing a good command line straight after it.
    EXPECT_EQ(parse({"-x"}).action, ParsedCommandLine::Error);
    EXPECT_EQ(parse({"-g", "2"}).options.games, 2);
}

}  // namespace
