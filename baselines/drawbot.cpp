// drawbot: the simplest player that speaks the protocol. It answers every "GO" with a
// draw to the button, alternating the spin, and is the baseline opponent of the
// referee's matches.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "baselines/write_all.h"
#include "physics/shot.h"
#include "sheet/best_shot.h"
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
        std::fprintf(stderr, "drawbot: %s\n", why.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(("usage: drawbot [options]\n"
                    "A baseline player for the referee: it answers every shot with a draw to the\n"
                    "button, alternating the spin.\n" +
                    Pebbleton::optionUsage(optionTable(), 10))
                       .c_str(),
                   stdout);
        return 0;
    }
    const int gameLimit = line.games;
    if (gameLimit == 0) return 0;  // no game to play: nothing is read

    int gamesOver = 0, spin = 0;
    char buf[1025];
    for (;;) {
        const ssize_t got = ::read(0, buf, 1024);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;  // the server has gone
        buf[got] = '\0';
        // One read carries one batch of messages, each ended by a zero byte.
        for (ssize_t start = 0; start < got;) {
            std::string msg(buf + start);
            start += static_cast<ssize_t>(msg.size()) + 1;
            for (char& ch : msg) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (msg.find("ISREADY") != std::string::npos) {
                if (!Pebbleton::writeAll("READYOK", 7)) return 0;
            } else if (msg.find("DISCONNECT") != std::string::npos) {
                return 0;
            } else if (msg.find("GAMEOVER") != std::string::npos) {
                if (++gamesOver >= gameLimit) return 0;
            } else if (msg.rfind("GO", 0) == 0) {
                _ShotVec v{};
                CreateShot(_ShotPos{Pebbleton::Sheet::kCentreX, Pebbleton::Sheet::kTeeY, static_cast<unsigned char>(spin)}, &v);
                const std::string reply = Pebbleton::formatBestShot(v.x, v.y, spin);
                if (!Pebbleton::writeAll(reply.data(), reply.size())) return 0;
                spin = 1 - spin;
            }
        }
    }
}
