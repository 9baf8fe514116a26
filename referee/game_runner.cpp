#include "referee/game_runner.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "referee/cpu_time.h"
#include "referee/records/match_files.h"
#include "referee/messages.h"
#include "referee/process.h"
#include "rules/rules.h"

namespace Pebbleton::Referee {
namespace {

using Clock = std::chrono::steady_clock;

// A reply that has begun is judged when it ends (a NUL or a newline), or once the player
// has been quiet this long after its last byte: a pause that long inside one short line
// is no hiccup of a busy machine, and it keeps a reply cut short from costing a whole
// clock.
constexpr int kPartialReplyGraceMs = 1000;
// How long a player gets to exit by itself after DISCONNECT.
constexpr int kExitGraceMs = 3000;

int64_t usSince(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
}

int msUntil(Clock::time_point deadline) {
    const int64_t us = usSince(Clock::now(), deadline);
    return us <= 0 ? 0 : static_cast<int>(std::min<int64_t>((us + 999) / 1000, 1 << 30));
}

bool containsNoCase(const std::string& text, const char* word, size_t* after) {
    const size_t n = std::char_traits<char>::length(word);
    for (size_t i = 0; i + n <= text.size(); ++i) {
        size_t k = 0;
        while (k < n && std::toupper(static_cast<unsigned char>(text[i + k])) == word[k]) ++k;
        if (k == n) {
            *after = i + n;
            return true;
        }
    }
    return false;
}

// One player: how to start it, its process, and the output not yet consumed.
struct Seat {
    std::vector<std::string> argv;
    std::string name;
    std::string stderrPath;
    std::string analysisPath;  // handed to the player in kAnalysisEnv (empty: none)
    Child child;
    std::string buf;

    Seat() = default;
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;
    // On every way out (an error, an exception) the player's group is stopped.
    ~Seat() {
        if (child.pid > 0 && !child.stopped) stopChild(&child, 0);
    }
};

// Every game starts its players afresh, each told it plays one game ("-g 1").
bool startSeat(Seat* s, std::string* error) {
    std::vector<std::string> argv = s->argv;
    argv.push_back("-g");
    argv.push_back("1");
    s->buf.clear();
    // An empty value tells a player that reads the variable to keep no analysis (the
    // referee may itself run under one).
    return startChild(argv, s->stderrPath, {std::string(kAnalysisEnv) + "=" + s->analysisPath}, &s->child, error);
}

bool alive(Seat* s) { return !s->child.eof && childRunning(&s->child); }

// Drops output that arrived outside a request (late or stray bytes).
void discardPending(Seat* s) {
    // Bounded: a player that writes without pause must not keep us here.
    for (int k = 0; k < 64 && readSome(&s->child, &s->buf, 0) > 0; ++k) s->buf.clear();
    s->buf.clear();
}

// Makes sure the player runs (restarting it if it died) and answers ISREADY.
bool makeReady(Seat* s, const MatchOptions& o, std::string* reason) {
    if (!alive(s)) {
        stopChild(&s->child, 0);
        std::string error;
        if (!startSeat(s, &error)) {
            *reason = "could not be started: " + error;
            return false;
        }
    }
    std::string batch;
    appendMessage(&batch, "ISREADY");
    if (!sendBatch(&s->child, batch, o.readyMs)) {
        *reason = alive(s) ? "did not read ISREADY" : "exited before READYOK";
        stopChild(&s->child, 0);
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(o.readyMs);
    for (;;) {
        size_t after = 0;
        if (containsNoCase(s->buf, "READYOK", &after)) {
            s->buf.erase(0, after);
            return true;
        }
        const int left = msUntil(deadline);
        if (left == 0) {
            *reason = "no READYOK within " + std::to_string(o.readyMs) + " ms";
            stopChild(&s->child, 0);
            return false;
        }
        // Keep only a tail that may hold the start of READYOK, however much else arrives.
        if (s->buf.size() > 4096) s->buf.erase(0, s->buf.size() - 8);
        if (readSome(&s->child, &s->buf, left) < 0) {
            *reason = "exited before READYOK";
            stopChild(&s->child, 0);
            return false;
        }
    }
}

enum class Reply { Ok, Timeout, Crash, Malformed, Incomplete };

constexpr std::string_view kSeparators{" \t\r\n\0", 5};

// Waits for the mover's BESTSHOT until its time runs out. *usedUs is the time from
// goTime to the last byte of the reply (or to the deadline). A reply that has begun is
// judged when it ends, when the player has been quiet for kPartialReplyGraceMs, when
// the player exits, or at the deadline; one that is not whole then is Incomplete (at
// the deadline: Timeout, a reply still arriving is late), and *cut says when it was
// judged.
Reply awaitShot(Seat* s, Clock::time_point goTime, int64_t remainingUs, Shot* shot, int64_t* usedUs,
                std::string* cut) {
    const auto deadline = goTime + std::chrono::microseconds(remainingUs);
    auto lastByte = goTime;
    // A reply whose last byte came after the clock ran out is late, whatever it holds.
    auto judged = [&](ReplyState st) {
        *usedUs = usSince(goTime, lastByte);
        if (*usedUs > remainingUs) {
            s->buf.clear();
            return Reply::Timeout;
        }
        if (st == ReplyState::Malformed) return Reply::Malformed;
        s->buf.clear();
        return Reply::Ok;
    };
    for (;;) {
        const bool begun = s->buf.find_first_not_of(kSeparators) != std::string::npos;
        const int quietLeft = kPartialReplyGraceMs - static_cast<int>(usSince(lastByte, Clock::now()) / 1000);
        const int n = readSome(&s->child, &s->buf, begun ? std::max(0, std::min(msUntil(deadline), quietLeft))
                                                          : msUntil(deadline));
        if (n > 0) lastByte = Clock::now();
        const size_t start = s->buf.find_first_not_of(kSeparators);
        if (start == std::string::npos) {
            // Blanks count towards the reply's cap: a player writing them without end
            // would otherwise keep the referee reading at full speed until its clock ran out.
            if (s->buf.size() > kMaxReplyBytes) {
                *usedUs = usSince(goTime, lastByte);
                s->buf.erase(0, s->buf.size() - 16);
                return Reply::Malformed;
            }
            if (n < 0) {
                *usedUs = usSince(goTime, Clock::now());
                return Reply::Crash;
            }
            if (Clock::now() >= deadline) {
                *usedUs = remainingUs;
                return Reply::Timeout;
            }
            continue;
        }
        const size_t end = s->buf.find_first_of(std::string_view("\n\0", 2), start);
        const bool quiet = usSince(lastByte, Clock::now()) >= int64_t{kPartialReplyGraceMs} * 1000;
        const bool late = Clock::now() >= deadline;
        if (end == std::string::npos && n >= 0 && !quiet && !late) {
            // Judged early when it can be: a whole reply, or one that can never become one.
            const ReplyState st = parseBestShot(s->buf, false, shot);
            if (st != ReplyState::Incomplete) return judged(st);
            continue;
        }
        const ReplyState st =
            parseBestShot(end == std::string::npos ? std::string_view(s->buf) : std::string_view(s->buf).substr(0, end + 1),
                          true, shot);
        // Still arriving when the clock ran out (begun, neither ended nor whole): a loss on
        // time, not a malformed reply; the player was still writing it.
        if (late && end == std::string::npos && n >= 0 && st != ReplyState::Complete) {
            *usedUs = remainingUs;
            *cut = "while its reply was still arriving";
            return Reply::Timeout;
        }
        if (st != ReplyState::Incomplete) return judged(st);
        *usedUs = usSince(goTime, lastByte);
        if (end == std::string::npos && n < 0) return Reply::Crash;  // it exited in the middle
        *cut = end != std::string::npos ? "ended" : "then quiet for " + std::to_string(kPartialReplyGraceMs) + " ms";
        s->buf.erase(std::min(s->buf.size(), end == std::string::npos ? s->buf.size() : end));
        return Reply::Incomplete;
    }
}

std::string printable(const std::string& text) {
    std::string out;
    for (char ch : text.substr(0, 60)) out += std::isprint(static_cast<unsigned char>(ch)) ? ch : '?';
    return out;
}

}  // namespace

GameOutcome playGame(const GameSetup& s, int game, std::vector<std::string>* lines,
                     const std::function<void(const EndPlayed&)>& endPlayed) {
    const MatchOptions& o = s.o;
    const auto& book = s.book;
    const auto& names = s.names;
    const int pair = (game + 1) / 2;
    GameOutcome g;
    g.game = game;
    g.pair = pair;
    // Player 1 is black in the first game of a pair.
    g.black = (game - 1) % 2;
    const int playerOf[2] = {g.black, 1 - g.black};
    const BookEntry* entry = nullptr;
    if (!book.empty()) {
        g.bookEntry = (pair - 1) % static_cast<int>(book.size());
        entry = &book[static_cast<size_t>(g.bookEntry)];
    }

    // Fresh processes for every game: a game never depends on what a player went
    // through before it, so reruns, other job counts and shards replay it exactly.
    Seat seat[2];
    for (int p = 0; p < 2; ++p) {
        seat[p].argv = s.argv[p];
        seat[p].name = names[p];
        seat[p].stderrPath = stderrPath(o.outDir, game, p + 1);
        seat[p].analysisPath = analysisPath(o.outDir, game, p + 1);
        // A game played again (a resumed match) starts its players' stderr and analysis
        // afresh.
        std::remove(seat[p].stderrPath.c_str());
        std::remove(seat[p].analysisPath.c_str());
    }
    Reason why[2] = {Reason::Normal, Reason::Normal};
    std::string reason[2];
    bool ready[2];
    // Both start before either is waited for, so that they build their tables side by
    // side; one that cannot start is tried again (and reported) by makeReady.
    for (Seat& st : seat) {
        std::string ignored;
        startSeat(&st, &ignored);
    }
    for (int p = 0; p < 2; ++p) {
        ready[p] = makeReady(&seat[p], o, &reason[p]);
        if (!ready[p]) why[p] = Reason::NoReady;
    }
    const int64_t playerMs[2] = {o.timeMs, o.timeMs2 > 0 ? o.timeMs2 : o.timeMs};
    // remainingUs is the wall clock by colour; under the CPU clock it holds the wall-time
    // limit and cpuLeftUs the CPU budget, which GO then tells.
    const int64_t wallFactor = o.cpuClock ? o.wallFactor : 1;
    int64_t remainingUs[2] = {playerMs[playerOf[0]] * 1000 * wallFactor, playerMs[playerOf[1]] * 1000 * wallFactor};
    int64_t cpuLeftUs[2] = {playerMs[playerOf[0]] * 1000, playerMs[playerOf[1]] * 1000};
    int timedOut = -1;
    bool clockRuns = false;   // from the first message of the game's play
    int atEnd = 0, atShot = 0;  // where the game is, for a forfeit's reason
    // Every message waits until the player has read what it was sent before. Once the
    // clocks run, that wait is the player's time (it may be thinking instead of reading):
    // it counts on its clock and ends at its clock's end, a loss on time.
    auto send = [&](int p, const std::string& batch) {
        const int colour = g.black == p ? 0 : 1;
        const int waitMs =
            clockRuns ? static_cast<int>(std::clamp<int64_t>((remainingUs[colour] + 999) / 1000, 0, o.ioMs)) : o.ioMs;
        const auto t0 = Clock::now();
        const bool sent = sendBatch(&seat[p].child, batch, waitMs);
        if (clockRuns) remainingUs[colour] -= usSince(t0, Clock::now());
        if (sent && (!clockRuns || remainingUs[colour] > 0)) return true;
        if (clockRuns && alive(&seat[p]) && remainingUs[colour] <= 0) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "time ran out at end %d, stone %d, while its input went unread", atEnd + 1,
                          atShot);
            reason[p] = buf;
            why[p] = Reason::Time;
            timedOut = p;
            return false;
        }
        reason[p] = alive(&seat[p]) ? "stopped reading its input" : "exited during the game";
        why[p] = Reason::Crash;
        return false;
    };

    std::string newGame;
    appendMessage(&newGame, newGameText(names[playerOf[0]], names[playerOf[1]]));
    for (int p = 0; p < 2; ++p)
        if (ready[p] && !send(p, newGame)) ready[p] = false;
    clockRuns = true;

    GameScore score = newGameScore();
    int loser = -1;
    const bool bothLost = !ready[0] && !ready[1];
    if (!ready[0] || !ready[1]) loser = ready[0] ? 1 : 0;

    int regularEnds = entry ? entry->ends : o.ends;
    int firstEnd = 0;
    if (entry) {
        // The ends before the start state, told to both players as they would have
        // heard them, so that their own count of the score and the hammer agrees.
        const Position empty{};
        for (size_t e = 0; e < entry->history.size() && loser < 0; ++e) {
            const int end = static_cast<int>(e);
            const int hammer = score.hammer;
            const int v = entry->history[e];
            closeEnd(&score, v);
            const std::string batch = stoneBatch(0, end, regularEnds, colourToMove(0, hammer), empty, false, 0, 0) +
                                      scoreBatch(v, score.points[0], score.points[1]);
            for (int p = 0; p < 2 && loser < 0; ++p)
                if (!send(p, batch)) loser = p;
            lines->push_back(endJson(game, pair, end + 1, v, score, hammer, true));
        }
        firstEnd = entry->end;
    }

    int endCount = regularEnds;
    const auto cancelled = [&s] { return s.cancel && s.cancel->load(std::memory_order_relaxed); };
    for (int end = firstEnd; loser < 0 && !cancelled() && end < endCount; ++end) {
        const bool fromBook = entry && end == entry->end;
        Position pos = fromBook ? entry->pos : Position{};
        const int firstColour = 1 - score.hammer;
        const int hammerInEnd = score.hammer;
        for (int shot = fromBook ? entry->stones : 0; shot < 16 && loser < 0 && !cancelled(); ++shot) {
            atEnd = end, atShot = shot;
            const int colour = colourToMove(shot, score.hammer);
            const int mover = playerOf[colour];
            const int other = 1 - mover;
            if (!send(other, stoneBatch(shot, end, endCount, colour, pos, false, 0, 0))) {
                loser = other;
                break;
            }
            const int64_t* told = o.cpuClock ? cpuLeftUs : remainingUs;
            const int64_t msBlack = std::max<int64_t>(1, told[0] / 1000);
            const int64_t msWhite = std::max<int64_t>(1, told[1] / 1000);
            discardPending(&seat[mover]);
            const int64_t cpuBeforeUs = groupCpuUs(seat[mover].child.pid);
            if (!send(mover, stoneBatch(shot, end, endCount, colour, pos, true, msBlack, msWhite))) {
                loser = mover;
                break;
            }
            const auto goTime = Clock::now();
            Shot requested{};
            int64_t usedUs = 0;
            std::string cut;
            Reply reply = awaitShot(&seat[mover], goTime, remainingUs[colour], &requested, &usedUs, &cut);
            remainingUs[colour] -= usedUs;
            const int64_t cpuAfterUs = groupCpuUs(seat[mover].child.pid);
            const int64_t cpuUs = cpuBeforeUs >= 0 && cpuAfterUs >= cpuBeforeUs ? cpuAfterUs - cpuBeforeUs : -1;
            bool cpuRanOut = false;
            if (o.cpuClock) {
                // Unreadable CPU time charges the wall time instead.
                cpuLeftUs[colour] -= cpuUs >= 0 ? cpuUs : usedUs;
                cpuRanOut = reply == Reply::Ok && cpuLeftUs[colour] < 0;
                if (cpuRanOut) reply = Reply::Timeout;
            }
            if (reply != Reply::Ok) {
                loser = mover;
                char buf[160];
                if (reply == Reply::Timeout) {
                    if (cpuRanOut) {
                        std::snprintf(buf, sizeof buf, "CPU time ran out at end %d, stone %d", end + 1, shot);
                    } else {
                        char limit[64] = "time";
                        if (o.cpuClock)
                            std::snprintf(limit, sizeof limit, "wall-time limit (%d x the CPU budget)", o.wallFactor);
                        if (cut.empty()) {
                            std::snprintf(buf, sizeof buf, "%s ran out at end %d, stone %d", limit, end + 1, shot);
                        } else {
                            std::snprintf(buf, sizeof buf, "%s ran out at end %d, stone %d, %s: \"%s\"", limit, end + 1,
                                          shot, cut.c_str(), printable(seat[mover].buf).c_str());
                            seat[mover].buf.clear();
                        }
                    }
                    timedOut = mover;
                    why[mover] = Reason::Time;
                } else if (reply == Reply::Crash) {
                    std::snprintf(buf, sizeof buf, "exited at end %d, stone %d", end + 1, shot);
                    why[mover] = Reason::Crash;
                } else if (reply == Reply::Incomplete) {
                    std::snprintf(buf, sizeof buf, "incomplete reply at end %d, stone %d, %s: \"%s\"", end + 1, shot,
                                  cut.c_str(), printable(seat[mover].buf).c_str());
                    seat[mover].buf.clear();
                    why[mover] = Reason::Malformed;
                } else {
                    std::snprintf(buf, sizeof buf, "malformed reply at end %d, stone %d: \"%s\"", end + 1, shot,
                                  printable(seat[mover].buf).c_str());
                    seat[mover].buf.clear();
                    why[mover] = Reason::Malformed;
                }
                reason[mover] = buf;
                break;
            }
            g.shots[mover] += 1;
            g.thinkMs[mover] += static_cast<double>(usedUs) / 1000.0;
            const double cpuMs = cpuUs >= 0 ? static_cast<double>(cpuUs) / 1000.0 : -1.0;
            g.cpuMs[mover] = cpuMs < 0 || g.cpuMs[mover] < 0 ? -1.0 : g.cpuMs[mover] + cpuMs;

            DSFMT errors = errorStream(o.seed, pair, end, shot);
            const Shot executed = executeShot(requested, o.noise, &errors);
            ShotPath path;
            const StoneOutcome out = playStone(pos, shot, executed, 1, &path);
            pos = out.after;
            const ShotRecord rec{game,     pair,     end + 1,  shot, colour, mover + 1, requested, executed,
                                 out.guardRuleBroken, static_cast<double>(usedUs) / 1000.0, pos, std::move(path),
                                 cpuMs};
            lines->push_back(shotJson(rec));
            const std::string runShot = runShotBatch(executed);
            for (int p = 0; p < 2 && loser < 0; ++p)
                if (!send(p, runShot)) loser = p;
        }
        if (loser >= 0 || cancelled()) break;

        const int v = scoreEnd(pos, firstColour);
        closeEnd(&score, v);
        lines->push_back(endJson(game, pair, end + 1, v, score, hammerInEnd, false));
        const std::string total = scoreBatch(v, score.points[0], score.points[1]);
        for (int p = 0; p < 2 && loser < 0; ++p)
            if (!send(p, total)) loser = p;

        char title[256];
        std::snprintf(title, sizeof title, "game %d end %d  black P%d %s %d : %d %s P%d white", game, end + 1,
                      playerOf[0] + 1, names[playerOf[0]].c_str(), score.points[0], score.points[1],
                      names[playerOf[1]].c_str(), playerOf[1] + 1);
        endPlayed(EndPlayed{game, end + 1, &pos, firstColour, g.black, v, title});
        endCount = endsToPlay(end, regularEnds, score);
    }

    if (loser >= 0) {
        g.result[loser] = -1;
        g.result[1 - loser] = bothLost ? -1 : 1;
        g.reason = why[loser];
    } else {
        const int pb = score.points[0], pw = score.points[1];
        const int blackResult = pb > pw ? 1 : pb < pw ? -1 : 0;
        g.result[playerOf[0]] = blackResult;
        g.result[playerOf[1]] = -blackResult;
    }
    g.points[0] = score.points[0];
    g.points[1] = score.points[1];
    bool forfeited[2];
    for (int p = 0; p < 2; ++p) {
        forfeited[p] = p == loser || (bothLost && !reason[p].empty());
        if (forfeited[p]) g.forfeit[p] = reason[p];
        if (!alive(&seat[p])) continue;
        // A player whose time ran out may still be thinking: TIMEOUT and the result go
        // in one batch so that nothing waits behind it in the pipe. One that forfeited
        // is stopped right after; the other is asked to leave.
        std::string batch;
        if (p == timedOut) appendMessage(&batch, "TIMEOUT");
        appendMessage(&batch, g.result[p] > 0 ? "GAMEOVER WIN" : g.result[p] < 0 ? "GAMEOVER LOSE" : "GAMEOVER DRAW");
        if (!forfeited[p]) appendMessage(&batch, "DISCONNECT");
        sendBatch(&seat[p].child, batch, forfeited[p] ? 0 : o.ioMs);
    }
    for (int p = 0; p < 2; ++p) {
        stopChild(&seat[p].child, forfeited[p] ? 0 : kExitGraceMs);
        g.exit[p] = exitStatus(seat[p].child);
        // Once the player's group is gone nothing writes the file any more.
        g.analysis[p] = keepAnalysis(seat[p].analysisPath, kAnalysisCapBytes);
        g.analysisFile[p] = analysisPath("", game, p + 1).substr(1);
    }
    // What a player of this game (or an earlier one) started outside its group and that
    // has ended since.
    reapEscapedProcesses();
    return g;
}

// Starts both players once before the folder is touched: a misspelt program fails here.
// With needReady, each must also answer READYOK.
bool probePlayers(const MatchOptions& o, std::vector<std::string> argv[2], bool needReady, std::string* error) {
    Seat seat[2];
    bool ok = true;
    for (int p = 0; p < 2 && ok; ++p) {
        seat[p].argv = argv[p];
        std::string why;
        if (needReady) {
            ok = makeReady(&seat[p], o, &why);
        } else {
            ok = startSeat(&seat[p], &why);
        }
        if (!ok) *error = "player " + std::to_string(p + 1) + ": " + why;
    }
    std::string bye;
    appendMessage(&bye, "DISCONNECT");
    for (Seat& s : seat) {
        if (alive(&s)) sendBatch(&s.child, bye, 100);
        stopChild(&s.child, 200);
    }
    reapEscapedProcesses();
    return ok;
}

}  // namespace Pebbleton::Referee
