// The command line of a baseline that takes only -g and --help (drawbot, rulebot).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "util/options.h"

namespace Pebbleton::Baselines {

struct GamesOnlyLine {
    int games = 100;
    bool help = false;
};

inline const std::vector<Option<GamesOnlyLine>>& gamesOnlyTable() {
    static const std::vector<Option<GamesOnlyLine>> table = {
        {"g", "N", OptionKind::Games, 0, 0, "stop after N games (default 100; 0 plays none)",
         [](GamesOnlyLine* c, const OptionValue& v) { c->games = static_cast<int>(v.whole); return std::string(); }},
        {"help", "", OptionKind::Switch, 0, 0, "this text",
         [](GamesOnlyLine* c, const OptionValue&) { c->help = true; return std::string(); }, true},
    };
    return table;
}

// Reads the command line: -1 to play *games games, else the exit status (2 after an
// error, on standard error with the program's name; 0 after the usage, `usage: program
// [options]`, then about, on standard output).
inline int readGamesOnly(const char* program, const char* about, int argc, char** argv, int* games) {
    GamesOnlyLine line;
    const std::string why = readOptions(gamesOnlyTable(), {argv, argv + argc}, &line, nullptr);
    if (!why.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, why.c_str());
        return 2;
    }
    if (line.help) {
        const std::string text =
            std::string("usage: ") + program + " [options]\n" + about + optionUsage(gamesOnlyTable(), 10);
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    *games = line.games;
    return -1;
}

}  // namespace Pebbleton::Baselines
