/*
 * Turns the command lines of the referee's three modes into option structs. A match line passes
 * through several steps in order: joinSprtWords gathers loose SPRT settings, noAbbreviations
 * refuses shortened names, getopt_long walks the options, and the players left at the end are
 * checked last. Whole-number options are driven by a table, the others by a switch. Merge and view
 * have small hand-written loops that do not use getopt. Each parser reports through a
 * ParseOutcome, with a message in *error when it is Error; the option struct may by then be partly
 * filled, so its contents count only after Run.
 */
#include "referee/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "referee/process.h"
#include "util/options.h"

namespace Pebbleton::Referee {
namespace {

// Digits only, as every program reads its whole numbers.
bool readInt(const char* text, long long lo, long long hi, long long* out) {
    // The bounds are cast to unsigned for the reader, so lo must not be negative.
    uint64_t v = 0;
    // On failure *out keeps its old value.
    if (!readWholeNumber(text, static_cast<uint64_t>(lo), static_cast<uint64_t>(hi), &v)) return false;
    *out = static_cast<long long>(v);
    return true;
}

// "I/N" with 1 <= I <= N.
bool readShard(const char* text, int* index, int* count) {
    // %n stores how many characters were read and is not counted in sscanf's result, which is why
    // 2 means success. For "2/4x" used is 3 and text[3] is 'x', so the trailing character is
    // refused. With fewer than two numbers the test stops before used is looked at.
    int i = 0, n = 0, used = 0;
    if (std::sscanf(text, "%d/%d%n", &i, &n, &used) != 2 || text[used] != '\0' || n < 1 || n > 100000 || i < 1 ||
        i > n)
        return false;
    *index = i;
    *count = n;
    return true;
}

// The keys start at 1000 to stay clear of the character codes getopt_long also returns: 'h', '?'
// and ':'. kGames must stay first and kVersion last, because parseOptions uses the two as the
// bounds of its check for repeated options.
enum Key {
    kGames = 1000, kEnds, kTime, kTime2, kNoise, kSeed, kOut, kReady, kQuiet, kHelp, kJobs, kSprt, kBook, kShard,
    kResume, kForce, kClock, kWallFactor, kVersion
};

// The flag field is nullptr throughout, which makes getopt_long return the key itself. The
// all-null entry ends the table for getopt_long; the loops in this file run over it too and
// therefore test the name before using it.
const option kLong[] = {
    {"games", required_argument, nullptr, kGames},     {"ends", required_argument, nullptr, kEnds},
    {"time-ms", required_argument, nullptr, kTime},    {"time-ms2", required_argument, nullptr, kTime2},
    {"noise", required_argument, nullptr, kNoise},     {"seed", required_argument, nullptr, kSeed},
    {"out", required_argument, nullptr, kOut},         {"ready-ms", required_argument, nullptr, kReady},
    {"quiet", no_argument, nullptr, kQuiet},           {"help", no_argument, nullptr, kHelp},
    {"jobs", required_argument, nullptr, kJobs},       {"sprt", required_argument, nullptr, kSprt},
    {"book", required_argument, nullptr, kBook},       {"shard", required_argument, nullptr, kShard},
    {"resume", no_argument, nullptr, kResume},         {"force", no_argument, nullptr, kForce},
    {"version", no_argument, nullptr, kVersion},       {"clock", required_argument, nullptr, kClock},
    {"wall-factor", required_argument, nullptr, kWallFactor}, {nullptr, 0, nullptr, 0}};

// The long option of a key, "--name".
std::string optionName(int key) {
    for (const option& k : kLong)
        if (k.name && k.val == key) return std::string("--") + k.name;
    return "?";
}

// The whole-number options: each one's range and unit written once, here; its error
// message is made from them and from its name.
struct NumberOption {
    int key;
    // Both ends are allowed values. lo must be 0 or more, since readInt compares unsigned.
    long long lo, hi;
    const char* unit;  // after "a whole number": "" or " of milliseconds"
    // A plain function pointer, so a setter cannot capture anything. It is called after the range
    // check and relies on it for its narrowing cast.
    void (*set)(MatchOptions* o, long long v);
};
// An upper limit here must fit the type its setter casts to: 1 << 30 fits an int, and 0xffffffff
// is the largest uint32_t. A new whole-number option needs a key, a kLong entry and a row here,
// but no case in the switch of parseOptions.
const NumberOption kNumberOptions[] = {
    {kGames, 1, 1000000, "", [](MatchOptions* o, long long v) { o->games = static_cast<int>(v); }},
    {kEnds, 1, 10, "", [](MatchOptions* o, long long v) { o->ends = static_cast<int>(v); }},
    {kTime, 1, int64_t{1} << 40, " of milliseconds", [](MatchOptions* o, long long v) { o->timeMs = v; }},
    {kTime2, 1, int64_t{1} << 40, " of milliseconds", [](MatchOptions* o, long long v) { o->timeMs2 = v; }},
    {kReady, 1, 1 << 30, " of milliseconds", [](MatchOptions* o, long long v) { o->readyMs = static_cast<int>(v); }},
    {kJobs, 1, 256, "", [](MatchOptions* o, long long v) { o->jobs = static_cast<int>(v); }},
    {kSeed, 0, 0xffffffffLL, "", [](MatchOptions* o, long long v) { o->seed = static_cast<uint32_t>(v); }},
    {kWallFactor, 1, 1000, "", [](MatchOptions* o, long long v) { o->wallFactor = static_cast<int>(v); }},
};

// nullptr tells parseOptions to go on to its switch; that covers the other options as well as
// getopt's own '?' and ':'.
const NumberOption* numberOption(int key) {
    for (const NumberOption& n : kNumberOptions)
        if (n.key == key) return &n;
    return nullptr;
}

// Reads the value of a whole-number option into *o; false with the option's message.
bool readNumberOption(const NumberOption& n, const char* text, MatchOptions* o, std::string* error) {
    // *o is left alone unless the text is a number within the range.
    long long v = 0;
    if (!readInt(text, n.lo, n.hi, &v)) {
        *error = optionName(n.key) + " must be a whole number" + n.unit + " from " + std::to_string(n.lo) + " to " +
                 std::to_string(n.hi);
        return false;
    }
    n.set(o, v);
    return true;
}

// Refuses a long option written in part ("--f" for --force, "--res" for --resume): the
// option parser would take any unique beginning, and a match's settings are spelt out.
// Values are skipped, so that a value starting with "--" is not taken for an option.
bool noAbbreviations(const std::vector<std::string>& words, std::string* error) {
    // Word 0 is the program's name.
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") return true;  // the rest are players
        if (w.rfind("--", 0) != 0) continue;
        // For "--games=10" the '=' is at 7, so 5 characters are taken: "games". Without '=' find
        // gives npos, and npos - 2 is still far beyond the end, so substr takes the whole rest.
        const std::string name = w.substr(2, w.find('=') - 2);
        const option* exact = nullptr;
        std::string longer;
        // The whole table is searched before deciding, because a full name can also begin a longer
        // one: "--time-ms" is exact although it starts "--time-ms2", and exact wins below.
        // "--time" matches neither, so the message offers both.
        for (const option& k : kLong) {
            if (!k.name) continue;
            if (name == k.name) exact = &k;
            else if (!name.empty() && std::string(k.name).rfind(name, 0) == 0) longer += (longer.empty() ? "--" : " or --") + std::string(k.name);
        }
        if (exact) {
            // With "--opt=value" the value is in the same word and there is nothing to skip.
            if (exact->has_arg == required_argument && w.find('=') == std::string::npos) ++i;
            continue;
        }
        // A name that begins no option is let through here; getopt_long then stops at it and
        // getoptError reports it as unknown.
        if (!longer.empty()) {
            *error = "--" + name + " is not an option; write " + longer + " in full";
            return false;
        }
    }
    return true;
}

// The command line with the separate-word form of --sprt joined into one value: engine
// match runners write "--sprt elo0=0 elo1=5 alpha=0.05 beta=0.05", so the words right
// after --sprt's value that are SPRT settings belong to it, not to the players.
std::vector<std::string> joinSprtWords(int argc, const char* const* argv) {
    // For example "--sprt", "elo0=0", "elo1=5", "P1", "P2" becomes "--sprt", "elo0=0 elo1=5",
    // "P1", "P2". Without the joining, "elo1=5" would be counted as a player.
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        out.push_back(a);
        // For the "--sprt=..." form the option word itself is the last element of out, so the
        // settings that follow are appended to it directly.
        if (i == 0 || (a != "--sprt" && a.rfind("--sprt=", 0) != 0)) continue;
        if (a == "--sprt") {
            // A trailing --sprt stays without a value, for getopt_long to report.
            if (i + 1 >= argc) break;
            // The first value is taken without a test, so that a wrong one reaches parseSprt and
            // gets its message instead of being taken for a player.
            out.push_back(argv[++i]);
        }
        while (i + 1 < argc && isSprtSetting(argv[i + 1])) out.back() += std::string(" ") + argv[++i];
    }
    return out;
}

// getopt's own message for the option it stopped at, in one line.
std::string getoptError(int argc, const char* const* argv) {
    // Works from getopt's globals optind and optopt, so it must run before getopt is called again.
    // The index is checked against argc before argv is read.
    const int at = optind - 1;
    const std::string arg = at >= 1 && at < argc ? argv[at] : "";
    // A nonzero optopt is either a key from kLong or the character of a short option; zero is left
    // for a long option that getopt did not know.
    if (optopt != 0) {
        // getopt sets optopt both for a missing value and for a value given to a switch.
        for (const option& k : kLong)
            if (k.name && k.val == optopt)
                return std::string("--") + k.name + (k.has_arg == no_argument ? " takes no value" : " needs a value");
        return "unknown option -" + std::string(1, static_cast<char>(optopt));
    }
    if (arg.rfind("--", 0) == 0) {
        // Cut at '=', so "--foo=3" is reported as "--foo". Without '=' the whole word remains.
        const std::string name = arg.substr(0, arg.find('='));
        for (const option& k : kLong)
            if (k.name && name == std::string("--") + k.name) {
                return k.has_arg == no_argument ? name + " takes no value" : name + " needs a value";
            }
        return "unknown option " + name;
    }
    return "unknown option " + arg;
}

}  // namespace

std::string usageText() {
    // The defaults in the text are read from a fresh MatchOptions, so a changed default shows up
    // here by itself.
    const MatchOptions d;
    // snprintf cuts the text off silently after 5999 characters, so the buffer has to grow along
    // with the help. The arguments at the end must follow the order of the % fields, and a literal
    // percent sign in the text must be written twice.
    char buf[6000];
    std::snprintf(
        buf, sizeof buf,
        "usage: referee [options] PLAYER1 PLAYER2\n"
        "       referee merge --out DIR [--force] DIR1 DIR2 ...\n"
        "       referee view DIR [--games LIST] [--out FILE]   (rebuilds DIR/match.html, the match viewer,\n"
        "                          from its record; LIST such as 1-40,77: the games whose shots it replays,\n"
        "                          by default all, in DIR/match-games-1-40_77.html unless --out names the page)\n"
        "Plays a curling match between two player programs over the text protocol.\n"
        "Each PLAYER is a command line split on spaces (quote it as one argument); it is\n"
        "started without a shell, afresh for every game, with -g 1 appended.\n"
        "Games come in pairs with colours swapped (player 1 is black in the first game of\n"
        "a pair) and the same execution errors in both games of a pair.\n"
        "\n"
        "options (--opt value or --opt=value):\n"
        "  --games N      games to play (default %d); an odd N is rounded up to whole pairs\n"
        "  --ends E       ends per game, 1 to 10 (default %d); a tie adds one end\n"
        "  --time-ms T    thinking time per side per game in ms (default %lld)\n"
        "  --time-ms2 T   player 2's thinking time per game instead, in ms\n"
        "  --clock C      wall (default) or cpu: charge each side the CPU time (user and\n"
        "                 system, all its threads and processes) it used while thinking;\n"
        "                 --time-ms is then CPU time, GO tells the CPU time left, and a\n"
        "                 side whose thinking takes --wall-factor times its CPU budget in\n"
        "                 wall time loses on time too\n"
        "  --wall-factor N  with --clock cpu: the wall-time limit in CPU budgets (default %d)\n"
        "  --noise S      scale of the execution error, 0 (exact shots) to 10 (default %g)\n"
        "  --seed N       seed of the execution error (default %u)\n"
        "  --out DIR      record, pictures and players' stderr (default %s); a folder\n"
        "                 that holds a match is refused unless --resume or --force\n"
        "  --resume       finish the match in --out: keep its finished games, play the rest\n"
        "  --force        replace the match in --out, once both players answered READYOK\n"
        "  --jobs N       games played at once, each with its own two player processes\n"
        "                 (default 1). Clocked players share the cores: keep --jobs 1 for\n"
        "                 them. More jobs are fair for fixed-iteration players on one\n"
        "                 thread each (pebbleton --threads 1 --nodes N), up to cores / 2.\n"
        "  --sprt \"elo0=E0 elo1=E1 [alpha=A] [beta=B] [minpairs=K]\"\n"
        "                 stop as soon as a sequential test on the pairs accepts\n"
        "                 H0 (Elo <= E0) or H1 (Elo >= E1); alpha and beta default to 0.05;\n"
        "                 no verdict before K pairs (default %lld). The settings may also\n"
        "                 follow as separate words: --sprt elo0=0 elo1=5 alpha=0.05\n"
        "  --book FILE    start states, one a line (see books/); pair k plays entry k\n"
        "                 modulo the book's length; an entry sets its game's ends\n"
        "  --shard I/N    play only the pairs k with (k - 1) mod N = I - 1; combine the\n"
        "                 folders afterwards with referee merge\n"
        "  --ready-ms T   longest wait for a player's READYOK (default %d)\n"
        "  --quiet        no progress lines, only the results\n"
        "  --help         this text\n"
        "  --version      the referee's version and the commit it was built from\n"
        "\n"
        "A side that runs out of time, exits, or answers GO with anything but\n"
        "\"BESTSHOT vx vy spin\" loses that game.\n"
        "In the --out folder: record.jsonl (the match, every shot, end and game, and the\n"
        "totals; see docs/record.md), gameG-endE.svg (the house after every end),\n"
        "gameG-playerN.stderr (what player N wrote there in game G, up to 1 MiB) and\n"
        "gameG-playerN.analysis.jsonl (what player N wrote to the file named in its\n"
        "environment variable REFEREE_ANALYSIS_FILE in game G, up to 1 MiB).\n",
        d.games, d.ends, static_cast<long long>(d.timeMs), d.wallFactor, d.noise, d.seed, d.outDir.c_str(),
        static_cast<long long>(d.sprt.minPairs), d.readyMs);
    return buf;
}

ParseOutcome parseOptions(int argcGiven, const char* const* argvGiven, MatchOptions* o, std::string* error) {
    // words owns the characters that pointers, and later optarg, point into. It must stay
    // unchanged and alive until parsing is over.
    const std::vector<std::string> words = joinSprtWords(argcGiven, argvGiven);
    std::vector<char*> pointers;
    for (const std::string& w : words) pointers.push_back(const_cast<char*>(w.c_str()));
    // Keeps the convention that argv[argc] is a null pointer; argc below does not count it.
    pointers.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    const char* const* argv = pointers.data();
    // getopt_long permutes the pointers (not the strings) to put the players last.
    char* const* av = pointers.data();
    // Has to come before getopt_long, which would accept a shortened name without a word. It reads
    // the whole line first, so a shortened option is an error even when --help stands before it.
    if (!noAbbreviations(words, error)) return ParseOutcome::Error;
    optind = 0;  // full re-initialisation of getopt (a test may parse several lines)
    // Keeps getopt from printing to stderr itself; the message goes back through *error.
    opterr = 0;
    std::vector<int> seen;
    for (;;) {
        // getoptError tells its cases apart by whether optopt is zero, so a value from an earlier
        // call must not linger.
        optopt = 0;
        // The leading ':' makes a missing value come back as ':' instead of '?'. Both end in the
        // default case, where getoptError words the message. The 'h' allows -h, which is outside
        // the key range and so not subject to the check for repeats.
        const int c = getopt_long(argc, av, ":h", kLong, nullptr);
        if (c == -1) break;
        // Null for a switch; the cases that read v belong to options declared with
        // required_argument.
        const char* v = optarg;
        // An option given twice would silently take its last value.
        if (c >= kGames && c <= kVersion) {
            if (std::find(seen.begin(), seen.end(), c) != seen.end()) {
                *error = optionName(c) + " is given twice";
                return ParseOutcome::Error;
            }
            // The list is needed again after the loop, to know whether --wall-factor was given at
            // all.
            seen.push_back(c);
        }
        // Number options are finished here and never reach the switch.
        if (const NumberOption* n = numberOption(c)) {
            if (!readNumberOption(*n, v, o, error)) return ParseOutcome::Error;
            continue;
        }
        switch (c) {
            case 'h':
            case kHelp:
                // Returns at once: later options and the number of players are not looked at, so
                // "referee --help" works without players. An error further left on the line is
                // still reported first.
                return ParseOutcome::Help;
            case kVersion:
                return ParseOutcome::Version;
            case kQuiet: o->quiet = true; break;
            case kResume: o->resume = true; break;
            case kForce: o->force = true; break;
            case kNoise: {
                double s = 0;
                // Above kMaxNoise the error alone outruns the strongest shots, and far above
                // it (1e308) no executed shot is even a finite number.
                if (!readRealNumber(v, 0, kMaxNoise, &s)) {
                    *error = "--noise must be a number from 0 to " + std::to_string(static_cast<int>(kMaxNoise)) +
                             " (1 is the modelled error)";
                    return ParseOutcome::Error;
                }
                // Stored only after the range check, so a refused value never reaches *o.
                o->noise = s;
                break;
            }
            case kClock:
                if (std::string(v) != "wall" && std::string(v) != "cpu") {
                    *error = "--clock must be wall or cpu";
                    return ParseOutcome::Error;
                }
                o->cpuClock = std::string(v) == "cpu";
                break;
            case kOut:
                o->outDir = v;
                // "--out=" counts as a value for getopt. An empty folder name would turn the
                // record's path into "/record.jsonl", at the root of the file system.
                if (o->outDir.empty()) {
                    *error = "--out needs a folder";
                    return ParseOutcome::Error;
                }
                break;
            case kSprt:
                // v holds all the settings in one string, whether they were written as one
                // argument or as separate words.
                if (!parseSprt(v, &o->sprt, error)) return ParseOutcome::Error;
                o->useSprt = true;
                o->sprtText = v;
                break;
            case kBook:
                o->book = v;
                // runMatch takes an empty book name to mean that there is no book, so "--book="
                // would otherwise play without one and say nothing.
                if (o->book.empty()) {
                    *error = "--book needs a file";
                    return ParseOutcome::Error;
                }
                break;
            case kShard:
                // Index and count are written together or not at all. With 2/3, runMatch plays
                // pairs 2, 5, 8 and so on.
                if (!readShard(v, &o->shardIndex, &o->shardCount)) {
                    *error = "--shard must be I/N with 1 <= I <= N";
                    return ParseOutcome::Error;
                }
                break;
            // Reached for ':' and '?', a missing value and an option that was not accepted.
            default:
                *error = getoptError(argc, argv);
                return ParseOutcome::Error;
        }
    }
    // getopt moved the players behind the options (options may stand anywhere).
    std::vector<std::string> players(argv + optind, argv + argc);
    if (players.size() != 2) {
        *error = "expected two player command lines, got " + std::to_string(players.size());
        return ParseOutcome::Error;
    }
    // The split words serve only as a check here. The command is stored unsplit and runMatch
    // splits it again, so a bad quote or an empty command is refused before any folder or process
    // is touched.
    for (int p = 0; p < 2; ++p) {
        std::vector<std::string> words;
        if (!splitCommand(players[p], &words, error)) {
            *error = "player " + std::to_string(p + 1) + ": " + *error;
            return ParseOutcome::Error;
        }
        if (words.empty()) {
            *error = "player " + std::to_string(p + 1) + " has an empty command line";
            return ParseOutcome::Error;
        }
        o->command[p] = players[p];
    }
    // The checks on pairs of options wait until the loop is over, because options may come in
    // either order.
    if (o->resume && o->force) {
        *error = "--resume and --force exclude each other";
        return ParseOutcome::Error;
    }
    // Looks at whether the option was given, not at its value, so naming the default factor with
    // the wall clock is refused too.
    if (!o->cpuClock && std::find(seen.begin(), seen.end(), kWallFactor) != seen.end()) {
        *error = "--wall-factor is for --clock cpu";
        return ParseOutcome::Error;
    }
    return ParseOutcome::Run;
}

ParseOutcome parseMergeOptions(int argc, const char* const* argv, MergeOptions* o, std::string* error) {
    // main passes argv + 1, so word 0 is "merge" and the arguments start at 1.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return ParseOutcome::Help;
        if (a == "--force") {
            o->force = true;
        } else if (a == "--out" || a.rfind("--out=", 0) == 0) {
            if (a == "--out" && i + 1 >= argc) {
                *error = "--out needs a value";
                return ParseOutcome::Error;
            }
            // 6 is the length of "--out=". In the two-word form ++i also steps over the value, so
            // it is not read again as an input folder.
            o->outDir = a == "--out" ? argv[++i] : a.substr(6);
        } else if (a.rfind("-", 0) == 0 && a.size() > 1) {
            *error = "unknown option " + a.substr(0, a.find('=')) + " of merge";
            return ParseOutcome::Error;
        } else {
            // Folders are kept in the order given. A lone "-" lands here too, since the option
            // test asks for more than one character.
            o->inputs.push_back(a);
        }
    }
    // Catches a missing --out as well as an empty value.
    if (o->outDir.empty()) {
        *error = "merge needs --out DIR";
        return ParseOutcome::Error;
    }
    if (o->inputs.empty()) {
        *error = "merge needs the folders of the shards";
        return ParseOutcome::Error;
    }
    return ParseOutcome::Run;
}

bool parseGameList(const std::string& text, GameList* out, std::string* error) {
    // Filled locally and moved to *out at the end, so a bad item leaves the caller's list as it
    // was.
    GameList list;
    size_t at = 0;
    // The <= gives the text after a trailing comma, and an empty text, a pass of their own, so
    // that an empty item is examined and not skipped. "1-40,77" has 7 characters: the items start
    // at 0 and 5, then at becomes 8 and the loop ends.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const size_t dash = item.find('-');
        long long first = 0, last = 0;
        // A single number is stored as a range of itself, 77 as 77 to 77; the comma expression
        // copies first into last and yields true. The limit of 1000000000 keeps both ends within
        // an int, and a range written backwards, such as 40-1, is refused.
        const bool ok = dash == std::string::npos
                            ? readInt(item.c_str(), 1, 1000000000, &first) && (last = first, true)
                            : readInt(item.substr(0, dash).c_str(), 1, 1000000000, &first) &&
                                  readInt(item.substr(dash + 1).c_str(), 1, 1000000000, &last) && first <= last;
        if (!ok) {
            *error = "--games wants game numbers from 1 and ranges such as 1-40,77 (not \"" + item + "\")";
            return false;
        }
        list.emplace_back(static_cast<int>(first), static_cast<int>(last));
        at = comma + 1;
    }
    *out = std::move(list);
    return true;
}

bool inGameList(const GameList& list, int n) {
    // An empty list means no selection, so every game is in it.
    if (list.empty()) return true;
    // Both ends belong to a range: with 1-40,77 game 40 is in and 41 is not. Ranges may overlap or
    // stand in any order, since the first hit decides.
    for (const auto& [first, last] : list)
        if (n >= first && n <= last) return true;
    return false;
}

ParseOutcome parseViewOptions(int argc, const char* const* argv, ViewOptions* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return ParseOutcome::Help;
        if (a == "--games" || a.rfind("--games=", 0) == 0) {
            if (a == "--games" && i + 1 >= argc) {
                *error = "--games needs a value";
                return ParseOutcome::Error;
            }
            // 8 is the length of "--games=". parseGameList replaces the list, so a second --games
            // discards the first one.
            if (!parseGameList(a == "--games" ? argv[++i] : a.substr(8), &o->detail, error)) return ParseOutcome::Error;
        } else if (a == "--out" || a.rfind("--out=", 0) == 0) {
            if (a == "--out" && i + 1 >= argc) {
                *error = "--out needs a file";
                return ParseOutcome::Error;
            }
            o->out = a == "--out" ? argv[++i] : a.substr(6);
            if (o->out.empty()) {
                *error = "--out needs a file";
                return ParseOutcome::Error;
            }
        } else if (a.rfind("-", 0) == 0 && a.size() > 1) {
            *error = "unknown option " + a.substr(0, a.find('=')) + " of view";
            return ParseOutcome::Error;
        } else if (!o->dir.empty()) {
            *error = "view takes one folder";
            return ParseOutcome::Error;
        } else {
            // A filled dir is what marks the folder as given, so a second one ends in the error
            // above.
            o->dir = a;
        }
    }
    // Also reached when the folder was given as an empty argument, which leaves dir empty.
    if (o->dir.empty()) {
        *error = "view needs the folder holding a record.jsonl";
        return ParseOutcome::Error;
    }
    return ParseOutcome::Run;
}

}  // namespace Pebbleton::Referee
