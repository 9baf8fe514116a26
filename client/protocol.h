// The server protocol: a message loop over a raw byte stream. The server sends texts,
// each ended by one zero byte, and a text may arrive over several reads; the player
// answers "READYOK" and "BESTSHOT vx vy spin".
// The loop takes its streams and the later layers as arguments so that it can be
// driven from memory.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "sheet/records.h"

// Receives the bytes of one reply (no terminator, no newline).
using ReplySink = std::function<void(const char* data, size_t n)>;

// The loop's view of the outside world; main passes the real standard streams.
struct ProtocolIO {
    // Up to n bytes; 0 end of input, < 0 error with errno set (EAGAIN or EWOULDBLOCK:
    // no data yet, read again later).
    std::function<ssize_t(char* buf, size_t n)> read;
    ReplySink write;
    std::function<void()> sleep1ms;  // idle pass after a read with no data yet; may be empty
    // One line (with its newline) about a message the loop skipped; may be empty.
    std::function<void(const std::string& line)> warn;
};

// Where the reply to a "GO" came from.
enum class GoSource { Opening, Killer, Search, Fallback };

// Later layers plugged into the loop; each may be null.
struct ProtocolHooks {
    int (*play)(const Pebbleton::ClientField&, _ShotVec* shot) = nullptr;  // search; shot is the reply
    void (*clearTables)() = nullptr;      // "ISREADY", "NEWGAME", "SCORE"
    void (*clearAfterReply)() = nullptr;  // after a searched "BESTSHOT"
    void (*newGame)() = nullptr;          // "NEWGAME", after the record's reset
    // Observers of each "GO" (the analysis log): called when it arrives and once its
    // "BESTSHOT" has been sent, with where the shot came from.
    void (*goStarted)() = nullptr;
    void (*goAnswered)(GoSource source) = nullptr;
    // false: the opening rules answer nothing, every "GO" goes to play (a baseline player
    // that chooses every stone itself).
    bool openingRules = true;
};

// Number of finished games after which the loop stops (0: before the first message).
extern int gNLimitGames;

// The times of a "GO" are held to a day either way (ms), and an end's score to the
// eight stones a side throws.
inline constexpr int64_t kMaxClockMs = 86400000;
inline constexpr int64_t kMaxEndScore = 8;

// Copies token n of text (token 0 is the keyword) into dst; false when text is null,
// has no token n, or the token needs size bytes or more.
bool GetArgument(char* dst, unsigned long long size, const char* text, int n);

// Writes the text's bytes (strlen of them) to out.
void sendCommand(const ReplySink& out, const char* text);


// How the message loop ended; kLoopGoOn is a handled message with the loop going on,
// never the loop's result. The values are those servers' harnesses compare with.
enum LoopResult : int {
    kLoopLoginRejected = -1,   // "LOGIN NG"
    kLoopMissingArgument = 0,  // no longer returned: a message lacking an argument is skipped
    kLoopFinished = 1,         // "DISCONNECT", the game limit, the end of the input or a read error
    kLoopGoOn = 2,
};

// Runs the message loop: the input is upper-cased and cut at every zero byte into texts,
// each handled once its zero byte has arrived, whatever the reads' boundaries, and
// dispatched by its first word exactly. A text of more than 1024 bytes, an unknown
// keyword or arguments that cannot be read are skipped with one line on io.warn and the
// loop goes on; an empty text is passed over. At the end of the input an unfinished
// last text is handled as it stands. Returns kLoopFinished after "DISCONNECT", the game
// limit (at once for a limit of 0), the end of the input or a read error other than "no
// data yet", and kLoopLoginRejected after "LOGIN NG".
LoopResult recvCommand(const ProtocolIO& io, const ProtocolHooks& hooks = {});
