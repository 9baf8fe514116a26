#include "client/protocol.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/opening.h"

using Pebbleton::gGameState;
using Pebbleton::myField;

int gNLimitGames = 100;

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

void sendCommand(const ReplySink& out, const char* text) { out(text, std::strlen(text)); }

namespace {

constexpr size_t kBufSize = 1024;
// Arguments are read as tokens of at most 31 characters: a longer one is no number a
// server sends.
constexpr unsigned long long kTokenSize = 32;

// The search needs a stone 0..15 of an end numbered from 0. An end at or past the count
// (a server may number an extra end that way) is searched as the last end: the search
// holds its ends left at zero and within its tables.
bool searchableState(const Pebbleton::ClientField& f) {
    return f.shot >= 0 && f.shot <= 15 && f.end >= 0;
}

// Whether only line ends (a server may end its texts with them) follow p.
bool onlyLineEnds(const char* p) {
    while (*p == '\r' || *p == '\n') ++p;
    return *p == '\0';
}

// A whole decimal integer token (optional sign, digits, then at most line ends), read as
// 64 bits; values beyond them saturate.
bool readInteger(const char* token, int64_t* out) {
    const char* p = token;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(token, &end, 10);
    if (end == token || !onlyLineEnds(end)) return false;
    *out = v;  // strtoll saturates at the 64-bit limits (ERANGE)
    return true;
}

int32_t clampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A decimal number token (as strtod reads it, "nan" and "inf" included).
bool readReal(const char* token, double* out) {
    char* end = nullptr;
    const double v = std::strtod(token, &end);
    if (end == token || !onlyLineEnds(end)) return false;
    *out = v;
    return true;
}

// A time of a "GO" in milliseconds: a whole number, or a decimal one such as 1e9 (its
// whole part), held to kMaxClockMs either way; 0, absent or unreadable: not given (-1).
int64_t readClock(const char* text, int n, bool* unreadable) {
    char arg[kTokenSize];
    if (!GetArgument(arg, sizeof arg, text, n)) return -1;
    int64_t v = 0;
    double d = 0;
    if (readInteger(arg, &v)) {
    } else if (readReal(arg, &d) && std::isfinite(d)) {
        v = static_cast<int64_t>(std::clamp(d, -static_cast<double>(kMaxClockMs), static_cast<double>(kMaxClockMs)));
    } else {
        *unreadable = true;
        return -1;
    }
    v = std::clamp<int64_t>(v, -kMaxClockMs, kMaxClockMs);
    return v == 0 ? -1 : v;
}

// The message's first word (its keyword) into word; false when it has none or a longer
// one than any keyword.
bool keyword(const char* text, char (&word)[16]) {
    const char* p = text;
    while (*p == '\r' || *p == ' ' || *p == '\n') ++p;
    size_t n = 0;
    while (p[n] != '\0' && p[n] != ' ' && p[n] != '\r' && p[n] != '\n') ++n;
    if (n == 0 || n >= sizeof word) return false;
    std::memcpy(word, p, n);
    word[n] = '\0';
    return true;
}

struct Loop {
    const ProtocolIO& io;
    const ProtocolHooks& hooks;
    Pebbleton::ENDPLAN plan{};
    Pebbleton::AREASTATE area{};
    int gamesFinished = 0;
    // A SETSTATE has named the side to move since the game began: the colour is learned
    // from it, not from the stone's parity.
    bool moverKnown = false;

    void clearTables() const {
        if (hooks.clearTables) hooks.clearTables();
    }

    // One line on the error stream about a message the loop does not act on: what
    // began it (printable characters only, at most 40) and why.
    void skip(const char* text, const char* why) const {
        if (!io.warn) return;
        std::string shown;
        for (const char* p = text; *p != '\0' && shown.size() < 40; ++p)
            shown.push_back(std::isprint(static_cast<unsigned char>(*p)) ? *p : '?');
        if (std::strlen(text) > shown.size()) shown += "...";
        io.warn("pebbleton: skipped message '" + shown + "': " + why + "\n");
    }

    void position(const char* text) {
        char arg[kTokenSize];
        float xy[16][2];
        for (int i = 0; i < 32; ++i) {
            double v = 0;
            if (!GetArgument(arg, sizeof arg, text, i + 1) || !readReal(arg, &v))
                return skip(text, "expected 32 numbers");
            xy[i / 2][i % 2] = static_cast<float>(v);
        }
        myField.setPositions(xy);
        Pebbleton::setGamePositions(&gGameState, xy);
    }

    void setState(const char* text) {
        char arg[kTokenSize];
        int64_t v[4];
        for (int i = 0; i < 4; ++i) {
            if (!GetArgument(arg, sizeof arg, text, i + 1) || !readInteger(arg, &v[i]))
                return skip(text, "expected 4 whole numbers");
        }
        const int32_t shot = clampToInt32(v[0]), end = clampToInt32(v[1]);
        myField.setState(shot, end, clampToInt32(v[2]));
        Pebbleton::setGameState(&gGameState, shot, end, v[3] != 0 ? 1 : 0);
        moverKnown = true;
    }

    void score(const char* text) {
        char arg[kTokenSize];
        int64_t v = 0;
        if (!GetArgument(arg, sizeof arg, text, 1) || !readInteger(arg, &v))
            return skip(text, "expected a whole number");
        // No end scores more than the eight stones a side throws.
        const int s = static_cast<int>(std::clamp<int64_t>(v, -kMaxEndScore, kMaxEndScore));
        myField.closeEnd(s);
        Pebbleton::closeGameStateEnd(&gGameState, s);
        clearTables();
    }

    LoopResult gameOver(const char* text) {
        char word[kTokenSize];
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

        // Every request is answered: a time that cannot be read counts as not given.
        bool unreadable = false;
        const int64_t t0 = readClock(text, 1, &unreadable);
        const int64_t t1 = readClock(text, 2, &unreadable);
        if (unreadable) skip(text, "a time that is no number, read as not given");
        myField.setClock(t0, t1);
        if (moverKnown)
            myField.learnColor(gGameState.moverColor);
        else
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

    // Handles one message by its first word; returns kLoopGoOn or the loop's result. An
    // empty text is passed over; a message with no keyword of the protocol, or whose
    // arguments cannot be read, gets one line on the error stream and nothing else.
    LoopResult handle(const char* text) {
        char word[16];
        if (!keyword(text, word)) {
            if (*text != '\0' && std::strspn(text, " \r\n") != std::strlen(text)) skip(text, "unknown message");
            return kLoopGoOn;
        }
        const auto is = [&](const char* k) { return std::strcmp(word, k) == 0; };
        if (is("GO")) return go(text), kLoopGoOn;
        if (is("POSITION")) return position(text), kLoopGoOn;
        if (is("SETSTATE")) return setState(text), kLoopGoOn;
        if (is("SCORE")) return score(text), kLoopGoOn;
        if (is("ISREADY")) {
            clearTables();
            Pebbleton::resetGameState(&gGameState);
            sendCommand(io.write, "READYOK");
            return kLoopGoOn;
        }
        if (is("NEWGAME")) {
            myField.newGame();
            moverKnown = false;
            if (hooks.newGame) hooks.newGame();
            clearTables();
            return kLoopGoOn;
        }
        if (is("GAMEOVER")) return gameOver(text);
        if (is("DISCONNECT")) return kLoopFinished;
        if (is("LOGIN")) {
            // "LOGIN OK" and "LOGIN NG" are two words.
            char answer[kTokenSize];
            const bool read = GetArgument(answer, sizeof answer, text, 1);
            const auto says = [&](const char* w) { return read && std::strncmp(answer, w, 2) == 0 && onlyLineEnds(answer + 2); };
            if (says("NG")) return kLoopLoginRejected;
            if (!says("OK")) skip(text, "expected LOGIN OK or LOGIN NG");
            return kLoopGoOn;
        }
        if (is("CONNECTED") || is("TIMEOUT") || is("CONCEDE") || is("RUNSHOT") || is("TOTALSCORE")) return kLoopGoOn;
        skip(text, "unknown message");
        return kLoopGoOn;
    }
};

}  // namespace

LoopResult recvCommand(const ProtocolIO& io, const ProtocolHooks& hooks) {
    Loop loop{io, hooks};
    // A limit of no games is reached before the first message.
    if (gNLimitGames <= 0) return kLoopFinished;
    // A text is handled once its zero byte has arrived, however the reads cut the stream:
    // the bytes after the last zero byte of a read wait in `text` for the rest of their
    // message. A text of more than kBufSize bytes is no message of the protocol: its
    // first kBufSize bytes are kept for the line that says so, the rest is dropped, and
    // nothing is written past either buffer.
    char in[kBufSize];
    char text[kBufSize + 1];
    size_t held = 0;       // bytes of the text under way
    bool pending = false;  // some byte of the text under way has arrived (kept or dropped)
    bool overlong = false;  // the text under way has lost bytes past kBufSize
    auto finishText = [&]() {
        text[held] = '\0';
        const bool cut = overlong;
        held = 0;
        pending = overlong = false;
        if (cut) {
            loop.skip(text, "longer than 1024 bytes");
            return kLoopGoOn;
        }
        return loop.handle(text);
    };
    for (;;) {
        const ssize_t got = io.read(in, kBufSize);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking input with no data yet: an idle pass.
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
                if (!pending) continue;  // an empty text: nothing to handle
                const LoopResult r = finishText();
                if (r != kLoopGoOn) return r;
                continue;
            }
            pending = true;
            if (held < kBufSize)
                text[held++] = c;
            else
                overlong = true;
        }
    }
}
