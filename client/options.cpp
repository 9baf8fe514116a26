/*
 * Turns the command line into a ParsedCommandLine and writes the usage text, both from one option
 * table, so that parsing and help cannot list different options. Each row's handler stores its
 * value in the result and returns an empty string, or returns a message that turns the whole
 * result into an Error. A command line that names a profile is read twice, the second time with
 * the profile's words in front of the user's. Rules that involve several options are checked last,
 * on the result of the final pass.
 */
#include "client/options.h"

#include <algorithm>
#include <vector>

#include "client/profiles.h"
#include "util/options.h"

namespace Pebbleton {

namespace {

// A node clock's share for one shot must also fit the 32-bit count of one search.
constexpr uint64_t kMaxNodeClock = 10000000000;

using Row = Option<ParsedCommandLine>;
using Value = OptionValue;

// Builds the help text of the profile row from the profiles themselves: a line each with name,
// meaning and the words it stands for, so 'strong' ends in "(--contact-model board --param
// delivery_shots=1 ...)".
std::string profileHelp() {
    std::string text = "a named set of options, read before the others (which override\nits part):";
    for (PlayerProfile const& p : playerProfiles()) {
        std::string words;
        for (const char* w : p.options) words += std::string(" ") + w;
        // Each word was added with a space before it, and substr(1) drops the first of these. A
        // profile therefore needs at least one word: on an empty string substr(1) throws.
        text += std::string("\n'") + p.name + "': " + p.meaning + " (" + words.substr(1) + ")";
    }
    return text;
}

// The player's options, in the order --help lists them: a new option is one row here.
const std::vector<Row>& playerOptionTable() {
    // Built once, on the first call, and shared by every later parse and by the usage text. The
    // handlers capture nothing and write only through the result pointer they are given, so one
    // parse leaves nothing behind for the next. The closing true stands on the rows that choose an
    // action instead of setting an option.
    static const std::vector<Row> table = {
        {"g", "N", OptionKind::Games, 0, 0, "stop after N finished games (default 100; 0 plays none)",
         [](ParsedCommandLine* r, const Value& v) { r->options.games = static_cast<int>(v.whole); return std::string(); }},
        {"threads", "N", OptionKind::Whole, 1, kMaxThreadsOption, "search workers, 1 to " + std::to_string(kMaxThreadsOption) + " (default 8)",
         [](ParsedCommandLine* r, const Value& v) { r->options.threads = static_cast<int>(v.whole); return std::string(); }},
        {"seed", "S", OptionKind::Whole, 0, UINT64_MAX,
         "seed the search from S instead of the clock; with --threads 1\n"
         "and --nodes the same requests always get the same replies",
         [](ParsedCommandLine* r, const Value& v) {
             // A flag of its own, because 0 is a valid seed: --seed 0 must differ from no --seed
             // at all.
             r->options.seeded = true;
             r->options.seed = v.whole;
             return std::string();
         }},
        {"nodes", "N", OptionKind::Whole, 1, kMaxNodesOption,
         "search N iterations per shot (rounded up to whole batches of\n"
         "16 per worker) instead of the time budget",
         [](ParsedCommandLine* r, const Value& v) { r->options.nodes = v.whole; return std::string(); }},
        {"log", "FILE", OptionKind::Text, 0, 0,
         "append one JSON line per shot request to FILE (a regular file):\n"
         "the state, the budget and time used, the best candidates and\n"
         "the shot chosen\n"
         "(also written, without the option, to the file a server names\n"
         "in the environment variable REFEREE_ANALYSIS_FILE)",
         [](ParsedCommandLine* r, const Value& v) {
             // An empty logPath means no log, so an empty name would otherwise pass as if the
             // option had not been given.
             if (*v.text == '\0') return std::string("expected a file name, got ''");
             r->options.logPath = v.text;
             return std::string();
         }},
        {"contact-model", "M", OptionKind::Text, 0, 0,
         "how the search simulates contacts between stones: 'closed-form'\n"
         "(default, closed-form collisions) or 'board' (as the game's\n"
         "rigid-body board resolves them at its 0.01 s steps)",
         [](ParsedCommandLine* r, const Value& v) {
             if (parseContactModel(v.text, &r->options.contactModel)) return std::string();
             return std::string("expected 'closed-form' or 'board', got '") + v.text + "'";
         }},
        {"param", "NAME=VALUE", OptionKind::Text, 0, 0,
         "set one of the search's tuning numbers (repeatable; the list,\n"
         "with defaults and ranges: --list-params)",
         [](ParsedCommandLine* r, const Value& v) {
             const std::string text = v.text;
             const size_t eq = text.find('=');
             if (eq == std::string::npos) return "expected NAME=VALUE, got '" + text + "'";
             // Splits at the first '=', so "playout_clear=1" gives the name "playout_clear" and
             // the value "1", and any later '=' stays in the value. Repeated options all write to
             // the same params, so settings of different names add up. The string setParam returns
             // serves as the handler's own result.
             return Sorvek::setParam(&r->options.params, text.substr(0, eq), text.substr(eq + 1));
         }},
        {"list-params", "[=json]", OptionKind::OptionalText, 0, 0,
         "print the tuning numbers: name, default, range and meaning, a\n"
         "line each (or one JSON array)",
         [](ParsedCommandLine* r, const Value& v) {
             // The text is null when the option came without a value, so that test must come
             // before a std::string is made from it.
             if (v.text != nullptr && std::string(v.text) != "json")
                 return std::string("expected no value or 'json', got '") + v.text + "'";
             r->action = v.text != nullptr ? ParsedCommandLine::ListParamsJson : ParsedCommandLine::ListParams;
             return std::string();
         },
         true},
        {"node-clock", "N", OptionKind::Whole, 1, kMaxNodeClock,
         "each side has N iterations per game, spent by the time rule as\n"
         "if they were milliseconds; the server's clock is not read (give\n"
         "the server a generous clock: it still applies its own)",
         [](ParsedCommandLine* r, const Value& v) { r->options.nodeClock = v.whole; return std::string(); }},
        {"cpu-clock", "", OptionKind::Switch, 0, 0,
         "the times left are CPU time (a server's --clock cpu): the time\n"
         "rule shares them among the --threads workers, which spend them\n"
         "side by side (without the option they are wall time)",
         [](ParsedCommandLine* r, const Value&) { r->options.cpuClock = true; return std::string(); }},
        {"eval", "E", OptionKind::Text, 0, 0,
         "how a playout values the position where its default policy\n"
         "begins: 'playout' (default: play the end out with that policy)\n"
         "or 'learned' (the network of --weights predicts the end's score)",
         [](ParsedCommandLine* r, const Value& v) {
             const std::string e = v.text;
             if (e != "playout" && e != "learned") return "expected 'playout' or 'learned', got '" + e + "'";
             // Assigned both ways rather than only set to true, so that a later --eval playout
             // undoes an earlier --eval learned. The check above leaves just these two words.
             r->options.learnedEval = e == "learned";
             return std::string();
         }},
        {"weights", "FILE", OptionKind::Text, 0, 0,
         "the learned evaluation's weights (scripts/train-eval writes them;\n"
         "the shipped ones are in nets/), read once at start-up",
         [](ParsedCommandLine* r, const Value& v) {
             // checkCombinations takes an empty weightsPath to mean that --weights was not given.
             if (*v.text == '\0') return std::string("expected a file name, got ''");
             r->options.weightsPath = v.text;
             return std::string();
         }},
        {"eval-mix", "L", OptionKind::Real, 0, 1,
         "with --eval learned: the network's share of a playout's value,\n"
         "0 to 1 (default 1); below 1 the playout also plays on and its\n"
         "value is mixed in",
         [](ParsedCommandLine* r, const Value& v) { r->options.evalMix = v.real; return std::string(); }},
        {"end-scores", "S", OptionKind::Text, 0, 0,
         "the end-score distribution the reward table is built from: 'fixed'\n"
         "(default) or 'played' (the ends of the player's self-play games)",
         [](ParsedCommandLine* r, const Value& v) {
             const std::string e = v.text;
             if (e != "fixed" && e != "played") return "expected 'fixed' or 'played', got '" + e + "'";
             r->options.playedEndScores = e == "played";
             return std::string();
         }},
        {"analysis", "", OptionKind::Switch, 0, 0,
         "answer JSON queries, one a line on standard input, with JSON\n"
         "analysis lines on standard output instead of playing the\n"
         "protocol (--nodes: the budget of a query that gives none)",
         [](ParsedCommandLine* r, const Value&) { r->options.analysis = true; return std::string(); }},
        {"profile", "NAME", OptionKind::Text, 0, 0, profileHelp(),
         [](ParsedCommandLine* r, const Value& v) {
             // Refusing unknown names here is what lets parsePlayerOptions use the profile it
             // looks up without a null check.
             if (findPlayerProfile(v.text) == nullptr)
                 return std::string("unknown profile '") + v.text + "' (see --help)";
             // Only the name is recorded; parsePlayerOptions puts the profile's words in.
             r->options.profile = v.text;
             return std::string();
         }},
        {"help", "", OptionKind::Switch, 0, 0, "this text",
         [](ParsedCommandLine* r, const Value&) { r->action = ParsedCommandLine::Help; return std::string(); }, true},
        {"version", "", OptionKind::Switch, 0, 0, "version and the commit it was built from",
         [](ParsedCommandLine* r, const Value&) { r->action = ParsedCommandLine::Version; return std::string(); },
         true},
    };
    return table;
}

// Starts from a fresh result, so an Error carries default options and none of the values read
// before the failure.
ParsedCommandLine failure(std::string message) {
    ParsedCommandLine r;
    r.action = ParsedCommandLine::Error;
    r.message = std::move(message);
    return r;
}

// Parses the words (program name first).
ParsedCommandLine parseWords(std::vector<std::string> words) {
    ParsedCommandLine r;
    if (std::string why = readOptions(playerOptionTable(), std::move(words), &r, nullptr); !why.empty())
        return failure(why);
    return r;
}

// Options that only make sense together, checked once the profile's words are in.
ParsedCommandLine checkCombinations(ParsedCommandLine r) {
    PlayerOptions const& o = r.options;
    // Help, version and parameter lists need no consistent options, and an Error must keep its
    // first message.
    if (r.action != ParsedCommandLine::Run) return r;
    if (o.learnedEval && o.weightsPath.empty()) return failure("--eval learned: needs --weights FILE");
    if (!o.learnedEval && !o.weightsPath.empty()) return failure("--weights: read only with --eval learned");
    // Judged by value: --eval-mix 0.5 without the learned evaluation is refused, while an explicit
    // 1 equals the default and passes.
    if (!o.learnedEval && o.evalMix != 1.0) return failure("--eval-mix: used only with --eval learned");
    // A query carries its own budget and its answers go to standard output.
    if (o.analysis && o.nodeClock > 0) return failure("--node-clock: not used with --analysis (a query gives its budget)");
    if (o.analysis && !o.logPath.empty()) return failure("--log: not used with --analysis (the answers are the log)");
    return r;
}

}  // namespace

ParsedCommandLine parsePlayerOptions(int argc, const char* const* argv) {
    // Kept as a copy because parseWords consumes its argument and a second pass may need the words
    // again.
    std::vector<std::string> words(argv, argv + argc);
    ParsedCommandLine r = parseWords(words);
    // With a profile named, the combination checks wait for the second pass, since the profile may
    // supply the option that another one needs.
    if (r.action != ParsedCommandLine::Run || r.options.profile.empty()) return checkCombinations(std::move(r));
    // Again with the profile's words first, so that the rest of the command line
    // overrides them.
    PlayerProfile const* p = findPlayerProfile(r.options.profile);
    // Inserted after the program name, so "player --profile strong --contact-model closed-form"
    // becomes "player --contact-model board ... --profile strong --contact-model closed-form", and
    // the user's later word wins. The min keeps the position valid when argc is 0.
    words.insert(words.begin() + std::min<size_t>(words.size(), 1), p->options.begin(), p->options.end());
    // Parses from defaults again, dropping the first result. The --profile word is still there but
    // only stores its name, so nothing is expanded twice.
    return checkCombinations(parseWords(words));
}

// The program name is printed as given and must not be null. The option list comes from the table,
// so a new row shows up here without further work.
std::string playerUsage(const char* program) {
    return std::string("Usage: ") + program + " [options]\n" +
           "A computer curling player. A game server starts it and speaks the protocol on\n"
           "standard input and output; standard error carries the tally at exit.\n"
           "\n" +
           optionUsage(playerOptionTable(), 18);
}

}  // namespace Pebbleton
