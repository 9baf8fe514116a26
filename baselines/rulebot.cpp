// rulebot: the player's own protocol loop and opening rules without the search. Every
// shot the opening rules leave to the search is answered with a draw to the tee, so it
// is the baseline that shows what the search adds to the rules.

#include <cstdio>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "sheet/records.h"
#include "client/streams.h"
#include "util/options.h"

namespace {

struct CommandLine {
    int games = 100;
    bool help = false;
};

const std::vector<Pebbleton::Option<CommandLine>>& optionTable() {
    using Pebbleton::OptionValue;
    static const std::vector<Pebbleton::Option<CommandLine>> table = {
        {"g", "N", Pebbleton::OptionKind::Games, 0, 0, "stop after N games (default 100; 0 plays none)",
         [](CommandLine* c, const OptionValue& v) { c->games = static_cast<int>(v.whole); return std::string(); }},
        {"help", "", Pebbleton::OptionKind::Switch, 0, 0, "this text",
         [](CommandLine* c, const OptionValue&) { c->help = true; return std::string(); }, true},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    const std::string why = Pebbleton::readOptions(optionTable(), {argv, argv + argc}, &line, nullptr);
    if (!why.empty()) {
        std::fprintf(stderr, "rulebot: %s\n", why.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(("usage: rulebot [options]\n"
                    "A baseline player for the referee: the player's protocol loop and opening rules\n"
                    "without the search; a shot the rules leave to the search is a draw to the tee.\n" +
                    Pebbleton::optionUsage(optionTable(), 10))
                       .c_str(),
                   stdout);
        return 0;
    }
    prepareStandardStreams();
    gNLimitGames = line.games;
    Pebbleton::myField.resetTallies();

    recvCommand(standardStreamsIO(), ProtocolHooks{});  // no search: the loop's own fallback answers
    Pebbleton::myField.closeAll();
    return 0;
}
