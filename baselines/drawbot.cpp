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
#include "baselines/games_only.h"

int main(int argc, char** argv) {
    int games = 0;
    const char* about =
        "A baseline player for the referee: it answers every shot with a draw to the\n"
        "button, alternating the spin.\n";
    const int status = Pebbleton::Baselines::readGamesOnly("drawbot", about, argc, argv, &games);
    if (status >= 0) return status;
    const int gameLimit = games;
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
