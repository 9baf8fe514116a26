#include "client/protocol.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/opening.h"

using Pebbleton::gGameState;
using Pebbleton::myField;

int gNLimitGames = 100;

int ParseGameLimit(int argc, const char* const* argv, int current) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strstr(argv[i], "-g")) current = std::atoi(argv[i + 1]);
    return current;
}

bool GetArgument(char* dst, unsigned long long size, const char* text, int n) {
    if (!text) return false;
    const char* p = text;
    while (*p == '\r' || *p == ' ' || *p == '\n') ++p;
    for (int k = 0; k < n; ++k) {
        while (*p && *p != ' ') ++p;
        if (!*p) return false;
        while (*p == ' ') ++p;
    }
    const char* start = p;
    while (*p && *p != ' ') ++p;
    const unsigned long long len = static_cast<unsigned long long>(p - start);
    if (len >= size) return false;
    std::memcpy(dst, start, len);
    dst[len] = '\0';
    return true;
}

int sendCommand(const ReplySink& out, const char* text) {
    out(text, std::strlen(text));
    return 0;
}

namespace {

constexpr size_t kBufSize = 1024;

// The search needs a stone 0..15 of an end numbered from 0. An end at or past the count
// (a server may number an extra end that way) is searched as the last end: the search
// holds its ends left at zero and within its tables.
bool searchableState(const Pebbleton::ClientField& f) {
    return f.shot >= 0 && f.shot <= 15 && f.end >= 0;
}

// Reads argument n both for the client record (size 32) and the server record (size 1024).
bool twoReads(const char* text, int n, char (&small)[32], char (&large)[kBufSize]) {
    return GetArgument(large, sizeof large, text, n) && GetArgument(small, sizeof small, text, n);
}

struct Loop {
    const ProtocolIO& io;
    const ProtocolHooks& hooks;
    Pebbleton::ENDPLAN plan{};
    Pebbleton::AREASTATE area{};
    int gamesFinished = 0;

    void clearTables() const {
        if (hooks.clearTables) hooks.clearTables();
    }

    LoopResult position(const char* text) {
        char small[32], large[kBufSize];
        float mine[16][2], server[16][2];
        for (int i = 0; i < 32; ++i) {
            if (!twoReads(text, i + 1, small, large)) return kLoopMissingArgument;
            mine[i / 2][i % 2] = static_cast<float>(std::atof(small));
            server[i / 2][i % 2] = static_cast<float>(std::atof(large));
        }
        myField.setPositions(mine);
        Pebbleton::setGamePositions(&gGameState, server);
        return kLoopGoOn;
    }

    LoopResult setState(const char* text) {
        char small[3][32], large[4][kBufSize];
        for (int i = 0; i < 4; ++i) {
            if (!GetArgument(large[i], kBufSize, text, i + 1)) return kLoopMissingArgument;
            if (i < 3 && !GetArgument(small[i], 32, text, i + 1)) return kLoopMissingArgument;
        }
        myField.setState(std::atoi(small[0]), std::atoi(small[1]), std::atoi(small[2]));
        Pebbleton::setGameState(&gGameState, std::atoi(large[0]), std::atoi(large[1]), std::atoi(large[3]));
        return kLoopGoOn;
    }

    LoopResult score(const char* text) {
        char small[32], large[kBufSize];
        if (!twoReads(text, 1, small, large)) return kLoopMissingArgument;
        myField.closeEnd(std::atoi(small));
        Pebbleton::closeGameStateEnd(&gGameState, std::atoi(large));
        clearTables();
        return kLoopGoOn;
    }

    LoopResult gameOver(const char* text) {
        char word[32];
        myField.closeGame(GetArgument(word, sizeof word, text, 1) ? word : nullptr);
        gamesFinished += 1;
        return gamesFinished >= gNLimitGames ? kLoopFinished : kLoopGoOn;
    }

    void go(const char* text) {
        if (hooks.goStarted) hooks.goStarted();
        const GoSource source = answer(text);
        if (hooks.goAnswered) hooks.goAnswered(source);
    }

    GoSource answer(const char* text) {
        const int s = gGameState.shot;
        const bool opening = s >= 0 && s <= 3;
        if (s == 0 || s == 1) SetEndPlan(&plan, &gGameState);
        if (opening) SetArea(&area, &gGameState);

        char arg[32];
        int64_t t[2];
        for (int i = 0; i < 2; ++i) {
            t[i] = GetArgument(arg, sizeof arg, text, i + 1) ? std::atoi(arg) : 0;
            if (t[i] == 0) t[i] = -1;
        }
        myField.setClock(t[0], t[1]);
        myField.learnColor();

        if (hooks.openingRules && opening && OpenningBook(&plan, &area, &gGameState, io.write)) return GoSource::Opening;

        if (!hooks.play || !searchableState(myField)) {
            // Fallback shot: a draw to the tee. Used while no search is linked in, and for
            // a request whose game state the search cannot work from.
            Shot_DrawToTee(io.write);
            return GoSource::Fallback;
        }
        _ShotVec shot{};
        const int decisive = hooks.play(myField, &shot);
        SendBestShot(io.write, shot);
        if (hooks.clearAfterReply) hooks.clearAfterReply();
        return decisive == 1 ? GoSource::Killer : GoSource::Search;
    }

    // Handles one message; returns kLoopGoOn or the loop's result.
    LoopResult handle(const char* text) {
        if (std::strstr(text, "CONNECTED")) return kLoopGoOn;
        if (std::strstr(text, "LOGIN OK")) return kLoopGoOn;
        if (std::strstr(text, "LOGIN NG")) return kLoopLoginRejected;
        if (std::strstr(text, "ISREADY")) {
            clearTables();
            Pebbleton::resetGameState(&gGameState);
            sendCommand(io.write, "READYOK");
            return kLoopGoOn;
        }
        if (std::strstr(text, "NEWGAME")) {
            myField.newGame();
            if (hooks.newGame) hooks.newGame();
            clearTables();
            return kLoopGoOn;
        }
        if (std::strstr(text, "POSITION")) return position(text);
        if (std::strstr(text, "SETSTATE")) return setState(text);
        if (std::strstr(text, "GO")) return go(text), kLoopGoOn;
        if (std::strstr(text, "TIMEOUT") || std::strstr(text, "CONCEDE") ||
            std::strstr(text, "RUNSHOT") || std::strstr(text, "TOTALSCORE"))
            return kLoopGoOn;
        if (std::strstr(text, "SCORE")) return score(text);
        if (std::strstr(text, "GAMEOVER")) return gameOver(text);
        if (std::strstr(text, "DISCONNECT")) return kLoopFinished;
        if (io.sleep1ms) io.sleep1ms();
        return kLoopGoOn;
    }
};

}  // namespace

LoopResult recvCommand(const ProtocolIO& io, const ProtocolHooks& hooks) {
    Loop loop{io, hooks};
    // A text is handled once its zero byte has arrived, however the reads cut the stream:
    // the bytes after the last zero byte of a read wait in `text` for the rest of their
    // message. A text keeps at most kBufSize bytes, so a longer one is handled as its
    // first kBufSize bytes and the rest, up to its zero byte, is dropped; nothing is
    // written past either buffer.
    char in[kBufSize];
    char text[kBufSize + 1];
    size_t held = 0;     // bytes of the text under way
    bool pending = false;  // some byte of the text under way has arrived (kept or dropped)
    auto finishText = [&]() {
        text[held] = '\0';
        held = 0;
        pending = false;
        return loop.handle(text);
    };
    for (;;) {
        const ssize_t got = io.read(in, kBufSize);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking input with no data yet: an idle pass, as for an empty text.
            if (io.sleep1ms) io.sleep1ms();
            continue;
        }
        // A closed or broken input can bring nothing more: its last unfinished text is
        // handled as if its zero byte had come, then the loop leaves as on "DISCONNECT".
        if (got <= 0) {
            if (pending) {
                const LoopResult r = finishText();
                if (r != kLoopGoOn) return r;
            }
            return kLoopFinished;
        }
        for (size_t k = 0; k < static_cast<size_t>(got); ++k) {
            const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(in[k])));
            if (c == '\0') {
                const LoopResult r = finishText();
                if (r != kLoopGoOn) return r;
                continue;
            }
            pending = true;
            if (held < kBufSize) text[held++] = c;
        }
    }
}
