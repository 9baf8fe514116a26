#include "client/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <vector>

#include "client/profiles.h"

namespace Pebbleton {

namespace {

enum LongOnly {
    kThreads = 1000, kSeed, kNodes, kLog, kContactModel, kParam, kListParams, kNodeClock, kProfile, kEval, kWeights,
    kEvalMix, kEndScores, kAnalysis, kCpuClock, kHelp, kVersion
};

constexpr option kLongOptions[] = {
    {"threads", required_argument, nullptr, kThreads},
    {"seed", required_argument, nullptr, kSeed},
    {"nodes", required_argument, nullptr, kNodes},
    {"log", required_argument, nullptr, kLog},
    {"contact-model", required_argument, nullptr, kContactModel},
    {"param", required_argument, nullptr, kParam},
    {"list-params", optional_argument, nullptr, kListParams},
    {"node-clock", required_argument, nullptr, kNodeClock},
    {"profile", required_argument, nullptr, kProfile},
    {"eval", required_argument, nullptr, kEval},
    {"weights", required_argument, nullptr, kWeights},
    {"eval-mix", required_argument, nullptr, kEvalMix},
    {"end-scores", required_argument, nullptr, kEndScores},
    {"analysis", no_argument, nullptr, kAnalysis},
    {"cpu-clock", no_argument, nullptr, kCpuClock},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Iterations per searched shot are counted in 32 bits; this keeps the rounding up to
// whole batches of every worker well inside that.
constexpr uint64_t kMaxNodes = 1000000000;
// A node clock's share for one shot must also fit the 32-bit count of one search.
constexpr uint64_t kMaxNodeClock = 10000000000;

const char* optionName(int code) {
    switch (code) {
        case 'g': return "-g";
        case kThreads: return "--threads";
        case kSeed: return "--seed";
        case kNodes: return "--nodes";
        case kLog: return "--log";
        case kContactModel: return "--contact-model";
        case kParam: return "--param";
        case kListParams: return "--list-params";
        case kNodeClock: return "--node-clock";
        case kProfile: return "--profile";
        case kEval: return "--eval";
        case kWeights: return "--weights";
        case kEvalMix: return "--eval-mix";
        case kEndScores: return "--end-scores";
        case kAnalysis: return "--analysis";
        case kCpuClock: return "--cpu-clock";
        case kHelp: return "--help";
        case kVersion: return "--version";
        default: return "an option";
    }
}

// A whole decimal number (digits only) within [lo, hi].
bool readNumber(const char* text, uint64_t lo, uint64_t hi, uint64_t* out) {
    const char* end = text;
    while (*end) ++end;
    uint64_t v = 0;
    const auto [p, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || p != end || text == end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

ParsedCommandLine failure(std::string message) {
    ParsedCommandLine r;
    r.action = ParsedCommandLine::Error;
    r.message = std::move(message);
    return r;
}

// Reads the whole number within [lo, hi] of the option with this getopt code into *out;
// otherwise says why not.
std::string readOptionNumber(int code, const char* text, uint64_t lo, uint64_t hi, uint64_t* out) {
    if (readNumber(text, lo, hi, out)) return {};
    return std::string(optionName(code)) + ": expected a whole number from " + std::to_string(lo) + " to " +
           std::to_string(hi) + ", got '" + text + "'";
}

// Parses the words (program name first).
ParsedCommandLine parseWords(std::vector<std::string> copies) {
    const int argc = static_cast<int>(copies.size());
    // getopt_long may permute its argument vector and keeps its position in globals:
    // hand it copies, and restart it from scratch (optind 0) on every call.
    std::vector<char*> args;
    for (std::string& s : copies) args.push_back(s.data());
    args.push_back(nullptr);
    optind = 0;
    opterr = 0;

    ParsedCommandLine r;
    PlayerOptions& o = r.options;
    for (;;) {
        const int c = getopt_long(argc, args.data(), ":g:", kLongOptions, nullptr);
        if (c == -1) break;
        uint64_t v = 0;
        switch (c) {
            case 'g':
                if (!readNumber(optarg, 0, INT_MAX, &v))
                    return failure(std::string("-g: expected a number of games (0 or more), got '") + optarg + "'");
                o.games = static_cast<int>(v);
                break;
            case kThreads:
                if (std::string why = readOptionNumber(c, optarg, 1, kMaxThreadsOption, &v); !why.empty())
                    return failure(why);
                o.threads = static_cast<int>(v);
                break;
            case kSeed:
                if (std::string why = readOptionNumber(c, optarg, 0, UINT64_MAX, &v); !why.empty())
                    return failure(why);
                o.seeded = true;
                o.seed = v;
                break;
            case kNodes:
                if (std::string why = readOptionNumber(c, optarg, 1, kMaxNodes, &v); !why.empty())
                    return failure(why);
                o.nodes = v;
                break;
            case kLog:
                if (*optarg == '\0') return failure("--log: expected a file name, got ''");
                o.logPath = optarg;
                break;
            case kContactModel:
                if (!parseContactModel(optarg, &o.contactModel))
                    return failure(std::string("--contact-model: expected 'closed-form' or 'board', got '") + optarg + "'");
                break;
            case kParam: {
                const std::string text = optarg;
                const size_t eq = text.find('=');
                if (eq == std::string::npos)
                    return failure("--param: expected NAME=VALUE, got '" + text + "'");
                const std::string why = Sorvek::setParam(&o.params, text.substr(0, eq), text.substr(eq + 1));
                if (!why.empty()) return failure("--param: " + why);
                break;
            }
            case kListParams:
                if (optarg != nullptr && std::string(optarg) != "json")
                    return failure(std::string("--list-params: expected no value or 'json', got '") + optarg + "'");
                r.action = optarg != nullptr ? ParsedCommandLine::ListParamsJson : ParsedCommandLine::ListParams;
                return r;
            case kNodeClock:
                if (std::string why = readOptionNumber(c, optarg, 1, kMaxNodeClock, &v); !why.empty())
                    return failure(why);
                o.nodeClock = v;
                break;
            case kProfile:
                if (findPlayerProfile(optarg) == nullptr)
                    return failure(std::string("--profile: unknown profile '") + optarg + "' (see --help)");
                o.profile = optarg;
                break;
            case kEval:
                if (std::string(optarg) == "playout") o.learnedEval = false;
                else if (std::string(optarg) == "learned") o.learnedEval = true;
                else return failure(std::string("--eval: expected 'playout' or 'learned', got '") + optarg + "'");
                break;
            case kWeights:
                if (*optarg == '\0') return failure("--weights: expected a file name, got ''");
                o.weightsPath = optarg;
                break;
            case kEvalMix: {
                const char* end = optarg;
                while (*end) ++end;
                double v = -1;
                const auto [p, ec] = std::from_chars(optarg, end, v);
                if (ec != std::errc() || p != end || optarg == end || !(v >= 0.0 && v <= 1.0))
                    return failure(std::string("--eval-mix: expected a number from 0 to 1, got '") + optarg + "'");
                o.evalMix = v;
                break;
            }
            case kEndScores:
                if (std::string(optarg) == "fixed") o.playedEndScores = false;
                else if (std::string(optarg) == "played") o.playedEndScores = true;
                else return failure(std::string("--end-scores: expected 'fixed' or 'played', got '") + optarg + "'");
                break;
            case kAnalysis:
                o.analysis = true;
                break;
            case kCpuClock:
                o.cpuClock = true;
                break;
            case kHelp:
                r.action = ParsedCommandLine::Help;
                return r;
            case kVersion:
                r.action = ParsedCommandLine::Version;
                return r;
            case ':':
                return failure(std::string(optionName(optopt)) + ": missing value");
            default: {
                // A long option of ours given a value it does not take: optopt is its code.
                if (optopt >= kThreads)
                    return failure(std::string(optionName(optopt)) + ": takes no value, got '" +
                                   args[optind - 1] + "'");
                // An unknown long option is the argument just passed; a short one is optopt.
                const std::string name = optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                                     : std::string(args[optind - 1]);
                return failure("unknown option '" + name + "' (see --help)");
            }
        }
    }
    if (optind < argc) return failure(std::string("unexpected argument '") + args[optind] + "' (see --help)");
    return r;
}

// Options that only make sense together, checked once the profile's words are in.
ParsedCommandLine checkCombinations(ParsedCommandLine r) {
    PlayerOptions const& o = r.options;
    if (r.action != ParsedCommandLine::Run) return r;
    if (o.learnedEval && o.weightsPath.empty()) return failure("--eval learned: needs --weights FILE");
    if (!o.learnedEval && !o.weightsPath.empty()) return failure("--weights: read only with --eval learned");
    if (!o.learnedEval && o.evalMix != 1.0) return failure("--eval-mix: used only with --eval learned");
    // A query carries its own budget and its answers go to standard output.
    if (o.analysis && o.nodeClock > 0) return failure("--node-clock: not used with --analysis (a query gives its budget)");
    if (o.analysis && !o.logPath.empty()) return failure("--log: not used with --analysis (the answers are the log)");
    return r;
}

}  // namespace

ParsedCommandLine parsePlayerOptions(int argc, const char* const* argv) {
    std::vector<std::string> words(argv, argv + argc);
    ParsedCommandLine r = parseWords(words);
    if (r.action != ParsedCommandLine::Run || r.options.profile.empty()) return checkCombinations(std::move(r));
    // Again with the profile's words first, so that the rest of the command line
    // overrides them.
    PlayerProfile const* p = findPlayerProfile(r.options.profile);
    words.insert(words.begin() + std::min<size_t>(words.size(), 1), p->options.begin(), p->options.end());
    return checkCombinations(parseWords(words));
}

std::string playerUsage(const char* program) {
    std::string profiles;
    for (PlayerProfile const& p : playerProfiles()) {
        std::string words;
        for (const char* w : p.options) words += std::string(" ") + w;
        profiles += std::string("                  '") + p.name + "': " + p.meaning + " (" + words.substr(1) + ")\n";
    }
    return std::string("Usage: ") + program + " [options]\n" +
           "A computer curling player. A game server starts it and speaks the protocol on\n"
           "standard input and output; standard error carries the tally at exit.\n"
           "\n"
           "  -g N            stop after N finished games (default 100; 0 plays none)\n"
           "  --threads N     search workers, 1 to 64 (default 8)\n"
           "  --seed S        seed the search from S instead of the clock; with --threads 1\n"
           "                  and --nodes the same requests always get the same replies\n"
           "  --nodes N       search N iterations per shot (rounded up to whole batches of\n"
           "                  16 per worker) instead of the time budget\n"
           "  --log FILE      append one JSON line per shot request to FILE (a regular file):\n"
           "                  the state, the budget and time used, the best candidates and\n"
           "                  the shot chosen\n"
           "                  (also written, without the option, to the file a server names\n"
           "                  in the environment variable REFEREE_ANALYSIS_FILE)\n"
           "  --contact-model M\n"
           "                  how the search simulates contacts between stones: 'closed-form'\n"
           "                  (default, closed-form collisions) or 'board' (as the game's\n"
           "                  rigid-body board resolves them at its 0.01 s steps)\n"
           "  --param NAME=VALUE\n"
           "                  set one of the search's tuning numbers (repeatable; the list,\n"
           "                  with defaults and ranges: --list-params)\n"
           "  --list-params[=json]\n"
           "                  print the tuning numbers: name, default, range and meaning, a\n"
           "                  line each (or one JSON array)\n"
           "  --node-clock N  each side has N iterations per game, spent by the time rule as\n"
           "                  if they were milliseconds; the server's clock is not read (give\n"
           "                  the server a generous clock: it still applies its own)\n"
           "  --cpu-clock     the times left are CPU time (a server's --clock cpu): the time\n"
           "                  rule shares them among the --threads workers, which spend them\n"
           "                  side by side (without the option they are wall time)\n"
           "  --eval E        how a playout values the position where its default policy\n"
           "                  begins: 'playout' (default: play the end out with that policy)\n"
           "                  or 'learned' (the network of --weights predicts the end's score)\n"
           "  --weights FILE  the learned evaluation's weights (scripts/train-eval writes them;\n"
           "                  the shipped ones are in nets/), read once at start-up\n"
           "  --eval-mix L    with --eval learned: the network's share of a playout's value,\n"
           "                  0 to 1 (default 1); below 1 the playout also plays on and its\n"
           "                  value is mixed in\n"
           "  --end-scores S  the end-score distribution the reward table is built from: 'fixed'\n"
           "                  (default) or 'played' (the ends of the player's self-play games)\n"
           "  --analysis      answer JSON queries, one a line on standard input, with JSON\n"
           "                  analysis lines on standard output instead of playing the\n"
           "                  protocol (--nodes: the budget of a query that gives none)\n"
           "  --profile NAME  a named set of options, read before the others (which override\n"
           "                  its part):\n" +
           profiles +
           "  --help          this text\n"
           "  --version       version and the commit it was built from\n";
}

}  // namespace Pebbleton
