#include "referee/match.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "referee/game.h"
#include "referee/messages.h"
#include "referee/process.h"
#include "referee/record.h"
#include "referee/rules.h"

namespace Pebbleton::Referee {
namespace {

using Clock = std::chrono::steady_clock;

// A reply is judged once the player has been quiet this long after sending bytes.
constexpr int kSettleMs = 50;
// How long a player gets to exit by itself after DISCONNECT.
constexpr int kExitGraceMs = 3000;

int64_t usSince(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
}

int msUntil(Clock::time_point deadline) {
    const int64_t us = usSince(Clock::now(), deadline);
    return us <= 0 ? 0 : static_cast<int>(std::min<int64_t>((us + 999) / 1000, 1 << 30));
}

bool readInt(const char* text, long long lo, long long hi, long long* out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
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
    Child child;
    std::string buf;
};

bool startSeat(Seat* s, int gamesLeft, std::string* error) {
    std::vector<std::string> argv = s->argv;
    argv.push_back("-g");
    argv.push_back(std::to_string(gamesLeft));
    s->buf.clear();
    return startChild(argv, s->stderrPath, &s->child, error);
}

bool alive(Seat* s) { return !s->child.eof && childRunning(&s->child); }

// Drops output that arrived outside a request (late or stray bytes).
void discardPending(Seat* s) {
    // Bounded: a player that writes without pause must not keep us here.
    for (int k = 0; k < 64 && readSome(&s->child, &s->buf, 0) > 0; ++k) s->buf.clear();
    s->buf.clear();
}

// Makes sure the player runs (restarting it if it died) and answers ISREADY.
bool makeReady(Seat* s, int gamesLeft, const MatchOptions& o, std::string* reason) {
    if (!alive(s)) {
        stopChild(&s->child, 0);
        std::string error;
        if (!startSeat(s, gamesLeft, &error)) {
            *reason = "could not be restarted: " + error;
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

enum class Reply { Ok, Timeout, Crash, Malformed };

// Waits for the mover's BESTSHOT until its time runs out. *usedUs is the time from
// goTime to the last byte of the reply (or to the deadline).
Reply awaitShot(Seat* s, Clock::time_point goTime, int64_t remainingUs, Shot* shot, int64_t* usedUs) {
    const auto deadline = goTime + std::chrono::microseconds(remainingUs);
    auto lastByte = goTime;
    for (;;) {
        const int left = msUntil(deadline);
        const int wait = s->buf.empty() ? left : std::min(left, kSettleMs);
        const int n = readSome(&s->child, &s->buf, wait);
        if (n > 0) {
            lastByte = Clock::now();
            const ReplyState st = parseBestShot(s->buf, false, shot);
            if (st == ReplyState::Incomplete) continue;
            *usedUs = usSince(goTime, lastByte);
            if (st == ReplyState::Malformed) return Reply::Malformed;
            s->buf.clear();
            return *usedUs > remainingUs ? Reply::Timeout : Reply::Ok;
        }
        const bool closed = n < 0;
        if (!s->buf.empty() && (closed || usSince(lastByte, Clock::now()) >= int64_t{kSettleMs} * 1000)) {
            const ReplyState st = parseBestShot(s->buf, true, shot);
            if (st != ReplyState::Incomplete) {
                *usedUs = usSince(goTime, lastByte);
                if (st == ReplyState::Malformed) return Reply::Malformed;
                s->buf.clear();
                return *usedUs > remainingUs ? Reply::Timeout : Reply::Ok;
            }
        }
        if (closed) {
            *usedUs = usSince(goTime, Clock::now());
            return Reply::Crash;
        }
        if (Clock::now() >= deadline) {
            *usedUs = remainingUs;
            return Reply::Timeout;
        }
    }
}

std::string printable(const std::string& text) {
    std::string out;
    for (char ch : text.substr(0, 60)) out += std::isprint(static_cast<unsigned char>(ch)) ? ch : '?';
    return out;
}

struct MatchRun {
    const MatchOptions& o;
    std::ostream& progress;
    MatchResult* r;
    Seat seat[2];
    DSFMT noise;  // execution error of every delivery
    std::ofstream record;

    void forfeit(int player, int game, const std::string& reason) {
        r->player[player].forfeits.push_back("game " + std::to_string(game) + ": " + reason);
    }

    // Sends a batch; a player that no longer takes input forfeits with a reason.
    bool send(int player, const std::string& batch, std::string* reason) {
        if (sendBatch(&seat[player].child, batch, o.ioMs)) return true;
        *reason = alive(&seat[player]) ? "stopped reading its input" : "exited during the game";
        return false;
    }

    void playGame(int game);
};

void MatchRun::playGame(int game) {
    const int gamesLeft = o.games - game + 1;
    // Player index of each colour: player 1 is black in odd-numbered games.
    const int playerOf[2] = {(game - 1) % 2, 1 - (game - 1) % 2};
    if (!o.quiet) {
        progress << "game " << game << ": black P" << playerOf[0] + 1 << " " << seat[playerOf[0]].name << ", white P"
                 << playerOf[1] + 1 << " " << seat[playerOf[1]].name << std::endl;
    }
    std::string reason[2];
    bool ready[2];
    for (int p = 0; p < 2; ++p) ready[p] = makeReady(&seat[p], gamesLeft, o, &reason[p]);

    std::string newGame;
    appendMessage(&newGame, "NEWGAME " + seat[playerOf[0]].name + " " + seat[playerOf[1]].name);
    for (int p = 0; p < 2; ++p)
        if (ready[p] && !send(p, newGame, &reason[p])) ready[p] = false;

    GameScore score = newGameScore();
    // Clocks are kept per colour but the time belongs to the player, who changes colour
    // from game to game.
    const int64_t playerMs[2] = {o.timeMs, o.timeMs2 > 0 ? o.timeMs2 : o.timeMs};
    int64_t remainingUs[2] = {playerMs[playerOf[0]] * 1000, playerMs[playerOf[1]] * 1000};
    int loser = -1;  // player index of the side that forfeited
    int timedOut = -1;
    bool bothLost = !ready[0] && !ready[1];
    if (!ready[0] || !ready[1]) loser = ready[0] ? 1 : 0;

    int endCount = o.ends;
    for (int end = 0; loser < 0 && end < endCount; ++end) {
        Position pos{};
        const int firstColour = 1 - score.hammer;
        for (int shot = 0; shot < 16 && loser < 0; ++shot) {
            const int colour = colourToMove(shot, score.hammer);
            const int mover = playerOf[colour];
            const int other = 1 - mover;
            const int64_t msBlack = std::max<int64_t>(1, remainingUs[0] / 1000);
            const int64_t msWhite = std::max<int64_t>(1, remainingUs[1] / 1000);
            if (!send(other, stoneBatch(shot, end, endCount, colour, pos, false, 0, 0), &reason[other])) {
                loser = other;
                break;
            }
            discardPending(&seat[mover]);
            const std::string go = stoneBatch(shot, end, endCount, colour, pos, true, msBlack, msWhite);
            if (!send(mover, go, &reason[mover])) {
                loser = mover;
                break;
            }
            const auto goTime = Clock::now();
            Shot requested{};
            int64_t usedUs = 0;
            const Reply reply = awaitShot(&seat[mover], goTime, remainingUs[colour], &requested, &usedUs);
            remainingUs[colour] -= usedUs;
            if (reply != Reply::Ok) {
                loser = mover;
                char buf[160];
                if (reply == Reply::Timeout) {
                    std::snprintf(buf, sizeof buf, "time ran out at end %d, stone %d", end + 1, shot);
                    timedOut = mover;
                } else if (reply == Reply::Crash) {
                    std::snprintf(buf, sizeof buf, "exited at end %d, stone %d", end + 1, shot);
                } else {
                    std::snprintf(buf, sizeof buf, "malformed reply at end %d, stone %d: \"%s\"", end + 1, shot,
                                  printable(seat[mover].buf).c_str());
                    seat[mover].buf.clear();
                }
                reason[mover] = buf;
                break;
            }
            PlayerTotals& t = r->player[mover];
            t.shots += 1;
            t.thinkMs += static_cast<double>(usedUs) / 1000.0;

            const Shot executed = executeShot(requested, o.noise, &noise);
            const StoneOutcome out = playStone(pos, shot, executed);
            pos = out.after;
            const ShotRecord rec{game,     end + 1,  shot, colour, mover + 1, requested, executed, out.guardRuleBroken,
                                 static_cast<double>(usedUs) / 1000.0, pos};
            record << shotJson(rec) << '\n' << std::flush;
            const std::string runShot = runShotBatch(executed);
            for (int p = 0; p < 2 && loser < 0; ++p)
                if (!send(p, runShot, &reason[p])) loser = p;
        }
        if (loser >= 0) break;

        const int v = scoreEnd(pos, firstColour);
        closeEnd(&score, v);
        const std::string total = scoreBatch(v, score.points[0], score.points[1]);
        for (int p = 0; p < 2 && loser < 0; ++p)
            if (!send(p, total, &reason[p])) loser = p;

        char title[256];
        std::snprintf(title, sizeof title, "game %d end %d  black %s %d : %d %s white", game, end + 1,
                      seat[playerOf[0]].name.c_str(), score.points[0], score.points[1], seat[playerOf[1]].name.c_str());
        const std::string svgPath = o.outDir + "/game" + std::to_string(game) + "-end" + std::to_string(end + 1) + ".svg";
        std::ofstream(svgPath) << houseSvg(pos, firstColour, title);
        if (!o.quiet) {
            progress << title << "  (end: " << (v > 0 ? "black +" : v < 0 ? "white +" : "blank")
                     << (v != 0 ? std::to_string(std::abs(v)) : "") << ")" << std::endl;
        }
        endCount = endsToPlay(end, o.ends, score);
    }

    // Results by player index: 1 win, 0 draw, -1 loss.
    int result[2];
    if (loser >= 0) {
        result[loser] = -1;
        result[1 - loser] = bothLost ? -1 : 1;
    } else {
        const int pb = score.points[0], pw = score.points[1];
        const int blackResult = pb > pw ? 1 : pb < pw ? -1 : 0;
        result[playerOf[0]] = blackResult;
        result[playerOf[1]] = -blackResult;
    }
    for (int p = 0; p < 2; ++p) {
        PlayerTotals& t = r->player[p];
        const int colour = playerOf[0] == p ? 0 : 1;
        t.points += score.points[colour];
        if (result[p] > 0) ++t.wins;
        else if (result[p] < 0) ++t.losses;
        else ++t.draws;
        const bool forfeited = p == loser || (bothLost && !reason[p].empty());
        if (forfeited) forfeit(p, game, reason[p]);
        if (!alive(&seat[p])) continue;
        // A player whose time ran out may still be thinking: TIMEOUT and the result go
        // in one batch so that nothing waits behind it in the pipe.
        std::string batch;
        if (p == timedOut) appendMessage(&batch, "TIMEOUT");
        appendMessage(&batch, result[p] > 0 ? "GAMEOVER WIN" : result[p] < 0 ? "GAMEOVER LOSE" : "GAMEOVER DRAW");
        sendBatch(&seat[p].child, batch, forfeited ? 0 : o.ioMs);
    }
    if (!o.quiet) {
        progress << "game " << game << " over: black " << seat[playerOf[0]].name << " " << score.points[0] << " : "
                 << score.points[1] << " " << seat[playerOf[1]].name << " white";
        if (loser >= 0) progress << "  (forfeit by player " << loser + 1 << ": " << reason[loser] << ")";
        progress << std::endl;
    }
    r->gamesPlayed += 1;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string usageText() {
    const MatchOptions d;
    char buf[4096];
    std::snprintf(buf, sizeof buf,
                  "usage: referee [options] PLAYER1 PLAYER2\n"
                  "Plays a curling match between two player programs over the text protocol.\n"
                  "Each PLAYER is a command line split on spaces (quote it as one argument);\n"
                  "it is started without a shell, with -g GAMES appended.\n"
                  "Player 1 is black in the first game; colours alternate from game to game.\n"
                  "\n"
                  "options:\n"
                  "  --games N      games to play (default %d)\n"
                  "  --ends E       ends per game, 1 to 10 (default %d); a tie adds one end\n"
                  "  --time-ms T    thinking time per side per game in ms (default %lld)\n"
                  "  --time-ms2 T   player 2's thinking time per game instead, in ms\n"
                  "  --noise S      scale of the execution error, 0 for exact shots (default %g)\n"
                  "  --seed N       seed of the execution error (default %u)\n"
                  "  --out DIR      game record, pictures and players' stderr (default %s)\n"
                  "  --ready-ms T   longest wait for a player's READYOK (default %d)\n"
                  "  --quiet        no progress lines, only the results\n"
                  "  --help         this text\n"
                  "\n"
                  "A side that runs out of time, exits, or answers GO with anything but\n"
                  "\"BESTSHOT vx vy spin\" loses that game; a dead player is restarted for the next.\n"
                  "In the --out folder: record.jsonl (one JSON line per shot), gameG-endE.svg\n"
                  "(the house after every end) and playerN.stderr (what each player wrote there).\n",
                  d.games, d.ends, static_cast<long long>(d.timeMs), d.noise, d.seed, d.outDir.c_str(), d.readyMs);
    return buf;
}

ParseOutcome parseOptions(int argc, const char* const* argv, MatchOptions* o, std::string* error) {
    std::vector<std::string> players;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return ParseOutcome::Help;
        if (a == "--quiet") {
            o->quiet = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) {
            players.push_back(a);
            continue;
        }
        if (i + 1 >= argc) {
            *error = a + " needs a value";
            return ParseOutcome::Error;
        }
        const char* v = argv[++i];
        long long n = 0;
        if (a == "--games") {
            if (!readInt(v, 1, 100000, &n)) {
                *error = "--games must be a whole number from 1";
                return ParseOutcome::Error;
            }
            o->games = static_cast<int>(n);
        } else if (a == "--ends") {
            if (!readInt(v, 1, 10, &n)) {
                *error = "--ends must be a whole number from 1 to 10";
                return ParseOutcome::Error;
            }
            o->ends = static_cast<int>(n);
        } else if (a == "--time-ms") {
            if (!readInt(v, 1, int64_t{1} << 40, &n)) {
                *error = "--time-ms must be a positive number of milliseconds";
                return ParseOutcome::Error;
            }
            o->timeMs = n;
        } else if (a == "--time-ms2") {
            if (!readInt(v, 1, int64_t{1} << 40, &n)) {
                *error = "--time-ms2 must be a positive number of milliseconds";
                return ParseOutcome::Error;
            }
            o->timeMs2 = n;
        } else if (a == "--ready-ms") {
            if (!readInt(v, 1, 1 << 30, &n)) {
                *error = "--ready-ms must be a positive number of milliseconds";
                return ParseOutcome::Error;
            }
            o->readyMs = static_cast<int>(n);
        } else if (a == "--seed") {
            if (!readInt(v, 0, 0xffffffffLL, &n)) {
                *error = "--seed must be a whole number from 0 to 4294967295";
                return ParseOutcome::Error;
            }
            o->seed = static_cast<uint32_t>(n);
        } else if (a == "--noise") {
            char* end = nullptr;
            const double s = std::strtod(v, &end);
            if (end == v || *end != '\0' || !std::isfinite(s) || s < 0) {
                *error = "--noise must be a number of 0 or more";
                return ParseOutcome::Error;
            }
            o->noise = s;
        } else if (a == "--out") {
            o->outDir = v;
            if (o->outDir.empty()) {
                *error = "--out needs a folder";
                return ParseOutcome::Error;
            }
        } else {
            *error = "unknown option " + a;
            return ParseOutcome::Error;
        }
    }
    if (players.size() != 2) {
        *error = "expected two player command lines, got " + std::to_string(players.size());
        return ParseOutcome::Error;
    }
    for (int p = 0; p < 2; ++p) {
        if (splitCommand(players[p]).empty()) {
            *error = "player " + std::to_string(p + 1) + " has an empty command line";
            return ParseOutcome::Error;
        }
        o->command[p] = players[p];
    }
    return ParseOutcome::Run;
}

bool runMatch(const MatchOptions& o, std::ostream& progress, MatchResult* r, std::string* error) {
    ignoreBrokenPipes();
    *r = MatchResult{};
    std::error_code ec;
    std::filesystem::create_directories(o.outDir, ec);
    if (ec) {
        *error = "cannot create " + o.outDir + ": " + ec.message();
        return false;
    }
    MatchRun run{o, progress, r, {}, {}, {}};
    run.record.open(o.outDir + "/record.jsonl", std::ios::trunc);
    if (!run.record) {
        *error = "cannot write " + o.outDir + "/record.jsonl";
        return false;
    }
    run.noise.init(o.seed);
    for (int p = 0; p < 2; ++p) {
        Seat& s = run.seat[p];
        s.argv = splitCommand(o.command[p]);
        s.name = baseName(s.argv[0]);
        s.stderrPath = o.outDir + "/player" + std::to_string(p + 1) + ".stderr";
        std::ofstream(s.stderrPath, std::ios::trunc);
        r->player[p].name = s.name;
        if (!startSeat(&s, o.games, error)) {
            *error = "player " + std::to_string(p + 1) + ": " + *error;
            if (p == 1) stopChild(&run.seat[0].child, 0);
            return false;
        }
    }
    for (int game = 1; game <= o.games; ++game) run.playGame(game);
    std::string bye;
    appendMessage(&bye, "DISCONNECT");
    for (Seat& s : run.seat) {
        if (alive(&s)) sendBatch(&s.child, bye, 1000);
    }
    for (Seat& s : run.seat) stopChild(&s.child, kExitGraceMs);
    return true;
}

void printResults(const MatchResult& r, std::ostream& out) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-24s %5s %6s %5s %6s %12s %8s\n", "player", "wins", "losses", "draws", "points",
                  "ms per shot", "forfeits");
    out << buf;
    for (int p = 0; p < 2; ++p) {
        const PlayerTotals& t = r.player[p];
        const std::string label = "P" + std::to_string(p + 1) + " " + t.name;
        std::snprintf(buf, sizeof buf, "%-24s %5d %6d %5d %6d %12.2f %8zu\n", label.c_str(), t.wins, t.losses, t.draws,
                      t.points, t.shots ? t.thinkMs / t.shots : 0.0, t.forfeits.size());
        out << buf;
    }
    for (int p = 0; p < 2; ++p)
        for (const std::string& f : r.player[p].forfeits) out << "forfeit P" << p + 1 << ", " << f << '\n';
}

}  // namespace Pebbleton::Referee
