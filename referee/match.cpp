#include "referee/match.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "referee/book.h"
#include "referee/game.h"
#include "referee/messages.h"
#include "referee/process.h"
#include "referee/record.h"
#include "referee/replace_file.h"
#include "referee/rules.h"
#include "referee/viewer.h"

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

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string recordPath(const std::string& dir) { return dir + "/record.jsonl"; }

// Header fields that must agree between runs of one match (resume) and between its
// shards (merge). The number of games may grow on resume; merge checks it itself.
const char* const kMatchKeys[] = {"players", "ends", "seed", "noise", "book"};

bool sameMatch(const Json& a, const Json& b, std::string* which) {
    for (const char* k : kMatchKeys) {
        if (a.value(k, Json()) != b.value(k, Json())) {
            *which = k;
            return false;
        }
    }
    return true;
}

// One game of a record: its shot and end lines and the game line that closes it.
struct GameBlock {
    std::vector<std::string> lines;
    GameOutcome outcome;
};

struct RecordFile {
    Json header;
    std::map<int, GameBlock> games;  // finished games by number
};

// Reads a record; games without their closing game line (a run stopped in the middle)
// and totals lines are left out.
bool readRecord(const std::string& path, RecordFile* out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::map<int, std::vector<std::string>> open;
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        Json j = Json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("type")) {
            // Only the last line may be cut short by a stopped run.
            if (in.peek() == EOF) break;
            *error = path + " line " + std::to_string(lineNo) + " is not a record line";
            return false;
        }
        const std::string type = j["type"].is_string() ? j["type"].get<std::string>() : "";
        if (lineNo == 1) {
            if (type != "match") {
                *error = path + " does not start with the match line";
                return false;
            }
            out->header = j;
            continue;
        }
        if (type == "shot" || type == "end") {
            open[j.value("game", 0)].push_back(line);
        } else if (type == "game") {
            GameBlock b;
            if (!gameFromJson(j, &b.outcome)) {
                *error = path + " line " + std::to_string(lineNo) + ": a game line that cannot be read";
                return false;
            }
            b.lines = std::move(open[b.outcome.game]);
            open.erase(b.outcome.game);
            b.lines.push_back(line);
            out->games[b.outcome.game] = std::move(b);
        }
    }
    if (out->header.is_null()) {
        *error = path + " is empty";
        return false;
    }
    return true;
}

bool holdsMatch(const std::string& dir) {
    std::error_code ec;
    return std::filesystem::exists(recordPath(dir), ec);
}

// Removes what a match writes into its folder, nothing else.
void clearMatchFiles(const std::string& dir) {
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
        const std::string n = f.path().filename().string();
        const bool svg = n.rfind("game", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".svg") == 0;
        const bool err = n.rfind("player", 0) == 0 && n.size() > 7 && n.compare(n.size() - 7, 7, ".stderr") == 0;
        if (svg || err || n == "record.jsonl" || n == "match.html") std::filesystem::remove(f.path(), ec);
    }
}

std::string wld(const PlayerTotals& t) {
    return std::to_string(t.wins) + "-" + std::to_string(t.losses) + "-" + std::to_string(t.draws);
}

std::string statsText(const MatchResult& r) {
    return formatStats(r.elo, r.useSprt ? &r.sprt : nullptr, r.useSprt ? &r.sprtParams : nullptr);
}

struct MatchRun {
    const MatchOptions& o;
    std::ostream& progress;
    std::vector<BookEntry> book;
    std::string names[2];
    std::vector<std::string> argv[2];

    std::mutex m;  // everything below
    std::ofstream record;
    std::vector<GameOutcome> done;
    std::vector<int> todo;  // game numbers still to play, in order
    size_t next = 0;
    int total = 0;  // games of this run's share of the match
    bool stop = false;

    void say(const std::string& line) {
        if (o.quiet) return;
        progress << line << std::endl;
    }

    GameOutcome playGame(int game, std::vector<std::string>* lines);
    void commit(const GameOutcome& g, const std::vector<std::string>& lines);
    void worker();
};

GameOutcome MatchRun::playGame(int game, std::vector<std::string>* lines) {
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
        seat[p].argv = argv[p];
        seat[p].name = names[p];
        seat[p].stderrPath = o.outDir + "/player" + std::to_string(p + 1) + ".stderr";
    }
    Reason why[2] = {Reason::Normal, Reason::Normal};
    std::string reason[2];
    bool ready[2];
    // Both start before either is waited for, so that they build their tables side by
    // side; one that cannot start is tried again (and reported) by makeReady.
    for (Seat& st : seat) {
        std::string ignored;
        startSeat(&st, 1, &ignored);
    }
    for (int p = 0; p < 2; ++p) {
        ready[p] = makeReady(&seat[p], 1, o, &reason[p]);
        if (!ready[p]) why[p] = Reason::NoReady;
    }
    auto send = [&](int p, const std::string& batch) {
        if (sendBatch(&seat[p].child, batch, o.ioMs)) return true;
        reason[p] = alive(&seat[p]) ? "stopped reading its input" : "exited during the game";
        why[p] = Reason::Crash;
        return false;
    };

    std::string newGame;
    appendMessage(&newGame, "NEWGAME " + names[playerOf[0]] + " " + names[playerOf[1]]);
    for (int p = 0; p < 2; ++p)
        if (ready[p] && !send(p, newGame)) ready[p] = false;

    GameScore score = newGameScore();
    const int64_t playerMs[2] = {o.timeMs, o.timeMs2 > 0 ? o.timeMs2 : o.timeMs};
    int64_t remainingUs[2] = {playerMs[playerOf[0]] * 1000, playerMs[playerOf[1]] * 1000};
    int loser = -1;
    int timedOut = -1;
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
    for (int end = firstEnd; loser < 0 && end < endCount; ++end) {
        const bool fromBook = entry && end == entry->end;
        Position pos = fromBook ? entry->pos : Position{};
        const int firstColour = 1 - score.hammer;
        const int hammerInEnd = score.hammer;
        for (int shot = fromBook ? entry->stones : 0; shot < 16 && loser < 0; ++shot) {
            const int colour = colourToMove(shot, score.hammer);
            const int mover = playerOf[colour];
            const int other = 1 - mover;
            const int64_t msBlack = std::max<int64_t>(1, remainingUs[0] / 1000);
            const int64_t msWhite = std::max<int64_t>(1, remainingUs[1] / 1000);
            if (!send(other, stoneBatch(shot, end, endCount, colour, pos, false, 0, 0))) {
                loser = other;
                break;
            }
            discardPending(&seat[mover]);
            if (!send(mover, stoneBatch(shot, end, endCount, colour, pos, true, msBlack, msWhite))) {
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
                    why[mover] = Reason::Time;
                } else if (reply == Reply::Crash) {
                    std::snprintf(buf, sizeof buf, "exited at end %d, stone %d", end + 1, shot);
                    why[mover] = Reason::Crash;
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

            DSFMT errors = errorStream(o.seed, pair, end, shot);
            const Shot executed = executeShot(requested, o.noise, &errors);
            ShotPath path;
            const StoneOutcome out = playStone(pos, shot, executed, 1, &path);
            pos = out.after;
            const ShotRecord rec{game,     pair,     end + 1,  shot, colour, mover + 1, requested, executed,
                                 out.guardRuleBroken, static_cast<double>(usedUs) / 1000.0, pos, std::move(path)};
            lines->push_back(shotJson(rec));
            const std::string runShot = runShotBatch(executed);
            for (int p = 0; p < 2 && loser < 0; ++p)
                if (!send(p, runShot)) loser = p;
        }
        if (loser >= 0) break;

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
        const std::string svgPath = o.outDir + "/game" + std::to_string(game) + "-end" + std::to_string(end + 1) + ".svg";
        std::ofstream(svgPath) << houseSvg(pos, firstColour, g.black, names, title);
        if (o.jobs == 1) {
            std::lock_guard<std::mutex> lock(m);
            say(std::string(title) + "  (end: " + (v > 0 ? "black +" : v < 0 ? "white +" : "blank") +
                (v != 0 ? std::to_string(std::abs(v)) : "") + ")");
        }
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
    std::string bye;
    appendMessage(&bye, "DISCONNECT");
    for (int p = 0; p < 2; ++p) {
        const bool forfeited = p == loser || (bothLost && !reason[p].empty());
        if (forfeited) g.forfeit[p] = reason[p];
        if (!alive(&seat[p])) continue;
        // A player whose time ran out may still be thinking: TIMEOUT and the result go
        // in one batch so that nothing waits behind it in the pipe.
        std::string batch;
        if (p == timedOut) appendMessage(&batch, "TIMEOUT");
        appendMessage(&batch, g.result[p] > 0 ? "GAMEOVER WIN" : g.result[p] < 0 ? "GAMEOVER LOSE" : "GAMEOVER DRAW");
        batch += bye;
        sendBatch(&seat[p].child, batch, forfeited ? 0 : o.ioMs);
    }
    for (int p = 0; p < 2; ++p) stopChild(&seat[p].child, kExitGraceMs);
    return g;
}

void MatchRun::commit(const GameOutcome& g, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) record << l << '\n';
    record << gameJson(g) << '\n' << std::flush;
    done.push_back(g);
    const MatchResult r = tally(done, names, o);
    if (!o.quiet) {
        const int b = g.black, w = 1 - g.black;
        std::ostringstream line;
        line << "[" << done.size() << "/" << total << "] game " << g.game << " (pair " << g.pair << "): black P"
             << b + 1 << " " << names[b] << " " << g.points[0] << " : " << g.points[1] << " " << names[w] << " P"
             << w + 1 << " white";
        for (int p = 0; p < 2; ++p)
            if (!g.forfeit[p].empty()) line << " (forfeit by P" << p + 1 << ": " << g.forfeit[p] << ")";
        line << " | P1 " << wld(r.player[0]) << " | " << statsText(r);
        say(line.str());
    }
    if (r.useSprt && r.sprt.verdict != SprtVerdict::Continue && !stop) {
        stop = true;
        say(std::string("SPRT: ") + verdictText(r.sprt.verdict) + " after " + std::to_string(r.pairs.pairs()) +
            " pairs; no new games are started");
    }
}

void MatchRun::worker() {
    for (;;) {
        int game = 0;
        {
            std::lock_guard<std::mutex> lock(m);
            if (stop || next >= todo.size()) return;
            game = todo[next++];
            if (o.jobs == 1 && !o.quiet) {
                const int b = (game - 1) % 2;
                say("game " + std::to_string(game) + ": black P" + std::to_string(b + 1) + " " + names[b] +
                    ", white P" + std::to_string(2 - b) + " " + names[1 - b]);
            }
        }
        std::vector<std::string> lines;
        const GameOutcome g = playGame(game, &lines);
        std::lock_guard<std::mutex> lock(m);
        commit(g, lines);
    }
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
            ok = makeReady(&seat[p], 1, o, &why);
        } else {
            ok = startSeat(&seat[p], 1, &why);
        }
        if (!ok) *error = "player " + std::to_string(p + 1) + ": " + why;
    }
    std::string bye;
    appendMessage(&bye, "DISCONNECT");
    for (Seat& s : seat) {
        if (alive(&s)) sendBatch(&s.child, bye, 100);
        stopChild(&s.child, 200);
    }
    return ok;
}

}  // namespace

MatchResult tally(const std::vector<GameOutcome>& games, const std::string names[2], const MatchOptions& o) {
    MatchResult r;
    std::vector<const GameOutcome*> sorted;
    for (const GameOutcome& g : games) sorted.push_back(&g);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->game < b->game; });
    std::map<int, std::vector<const GameOutcome*>> byPair;
    for (int p = 0; p < 2; ++p) r.player[p].name = names[p];
    for (const GameOutcome* g : sorted) {
        byPair[g->pair].push_back(g);
        for (int p = 0; p < 2; ++p) {
            PlayerTotals& t = r.player[p];
            t.points += g->points[g->black == p ? 0 : 1];
            t.shots += g->shots[p];
            t.thinkMs += g->thinkMs[p];
            if (g->result[p] > 0) ++t.wins;
            else if (g->result[p] < 0) ++t.losses;
            else ++t.draws;
            if (!g->forfeit[p].empty()) t.forfeits.push_back("game " + std::to_string(g->game) + ": " + g->forfeit[p]);
        }
    }
    r.gamesPlayed = static_cast<int>(games.size());
    for (const auto& [pair, gs] : byPair) {
        if (gs.size() != 2) continue;
        // A game both sides forfeited counts as a loss for each: half a point to player 1.
        double points = 0;
        for (const GameOutcome* g : gs) {
            const int a = g->result[0], b = g->result[1];
            points += a > b ? 1.0 : a < b ? 0.0 : 0.5;
        }
        addPair(&r.pairs, points);
    }
    r.elo = eloFromPentanomial(r.pairs);
    r.useSprt = o.useSprt;
    r.sprtParams = o.sprt;
    if (o.useSprt) r.sprt = sprt(r.pairs, o.sprt);
    return r;
}

std::string totalsJson(const MatchResult& r) {
    Json players = Json::array();
    for (int p = 0; p < 2; ++p) {
        const PlayerTotals& t = r.player[p];
        players.push_back({{"player", p + 1},
                           {"name", t.name},
                           {"wins", t.wins},
                           {"losses", t.losses},
                           {"draws", t.draws},
                           {"points", t.points},
                           {"shots", t.shots},
                           {"think_ms", t.thinkMs},
                           {"forfeits", t.forfeits.size()}});
    }
    auto finite = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
    Json pent = Json::array();
    for (int i = 0; i < 5; ++i) pent.push_back(r.pairs.n[i]);
    Json sprtJ = nullptr;
    if (r.useSprt)
        sprtJ = {{"llr", r.sprt.llr},
                 {"lower", r.sprt.lower},
                 {"upper", r.sprt.upper},
                 {"verdict", r.sprt.verdict == SprtVerdict::AcceptH1   ? "H1"
                             : r.sprt.verdict == SprtVerdict::AcceptH0 ? "H0"
                                                                        : "continue"}};
    const Json j = {{"type", "totals"},
                    {"games", r.gamesPlayed},
                    {"pairs", r.pairs.pairs()},
                    {"players", players},
                    {"pentanomial", pent},
                    {"score", r.elo.score},
                    {"elo", finite(r.elo.elo)},
                    {"elo_lo", finite(r.elo.lo)},
                    {"elo_hi", finite(r.elo.hi)},
                    {"los", r.elo.los},
                    {"sprt", sprtJ}};
    return j.dump();
}

bool runMatch(const MatchOptions& o, std::ostream& progress, MatchResult* r, std::string* error) {
    installPlayerCleanup();
    *r = MatchResult{};
    MatchRun run{o, progress, {}, {}, {}, {}, {}, {}, {}, 0, 0, false};
    for (int p = 0; p < 2; ++p) {
        if (!splitCommand(o.command[p], &run.argv[p], error) || run.argv[p].empty()) {
            *error = "player " + std::to_string(p + 1) + ": " + (error->empty() ? "empty command line" : *error);
            return false;
        }
        run.names[p] = baseName(run.argv[p][0]);
    }
    if (!o.book.empty()) {
        std::ifstream in(o.book);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            *error = "cannot read the book " + o.book;
            return false;
        }
        if (!parseBook(text.str(), &run.book, error)) {
            *error = o.book + ": " + *error;
            return false;
        }
    }

    std::error_code ec;
    const bool exists = std::filesystem::exists(o.outDir, ec);
    if (exists && !std::filesystem::is_directory(o.outDir, ec)) {
        *error = o.outDir + " is not a folder";
        return false;
    }
    const bool held = exists && holdsMatch(o.outDir);
    if (held && !o.resume && !o.force) {
        *error = o.outDir + " holds a match already; add --resume to finish it, --force to replace it, or "
                            "choose another --out";
        return false;
    }
    const std::string header = matchJson(o, run.names, static_cast<int>(run.book.size()));
    RecordFile old;
    if (held && o.resume) {
        if (!readRecord(recordPath(o.outDir), &old, error)) return false;
        std::string which;
        const Json now = Json::parse(header);
        if (!sameMatch(old.header, now, &which) || old.header.value("shard", Json()) != now.value("shard", Json())) {
            if (which.empty()) which = "shard";
            *error = "--resume: the match in " + o.outDir + " differs in its " + which +
                     "; give the options it was started with";
            return false;
        }
    }
    if (!probePlayers(o, run.argv, o.force && held, error)) return false;

    // From here on the folder is ours.
    if (held && o.force) clearMatchFiles(o.outDir);
    std::filesystem::create_directories(o.outDir, ec);
    if (ec) {
        *error = "cannot create " + o.outDir + ": " + ec.message();
        return false;
    }
    std::string kept = header + "\n";
    std::set<int> doneGames;
    for (auto& [game, block] : old.games) {
        // A resumed match may ask for fewer games than were played: extra ones stay.
        for (const std::string& l : block.lines) kept += l + "\n";
        run.done.push_back(block.outcome);
        doneGames.insert(game);
    }
    if (!replaceFile(recordPath(o.outDir), kept, error)) return false;
    run.record.open(recordPath(o.outDir), std::ios::app);
    if (!run.record) {
        *error = "cannot write " + recordPath(o.outDir);
        return false;
    }

    for (int pair = 1; pair <= pairCount(o); ++pair) {
        if ((pair - 1) % o.shardCount != o.shardIndex - 1) continue;
        for (int game : {2 * pair - 1, 2 * pair}) {
            run.total += 1;
            if (!doneGames.count(game)) run.todo.push_back(game);
        }
    }
    // Games read back from a longer match than now asked for still count.
    run.total = std::max(run.total, static_cast<int>(run.done.size()) + static_cast<int>(run.todo.size()));
    if (!run.done.empty()) {
        const MatchResult before = tally(run.done, run.names, o);
        run.say("resumed: " + std::to_string(run.done.size()) + " finished games read back from " +
                recordPath(o.outDir) + ", " + std::to_string(run.todo.size()) + " to play");
        if (before.useSprt && before.sprt.verdict != SprtVerdict::Continue) {
            run.stop = true;
            run.say(std::string("SPRT: ") + verdictText(before.sprt.verdict) + " already; nothing to play");
        }
    }

    const int jobs = std::max(1, std::min(o.jobs, static_cast<int>(run.todo.size())));
    std::vector<std::thread> workers;
    for (int k = 1; k < jobs; ++k) workers.emplace_back([&run] { run.worker(); });
    run.worker();
    for (std::thread& t : workers) t.join();

    *r = tally(run.done, run.names, o);
    run.record << totalsJson(*r) << '\n' << std::flush;
    if (!run.record) {
        *error = "cannot write " + recordPath(o.outDir);
        return false;
    }
    run.record.close();
    return writeViewer(o.outDir, error);
}

bool mergeRecords(const MergeOptions& o, MatchResult* r, std::string* note, std::string* error) {
    std::vector<RecordFile> shards(o.inputs.size());
    std::map<int, const GameBlock*> games;
    std::set<int> shardIndices;
    for (size_t k = 0; k < o.inputs.size(); ++k) {
        if (!readRecord(recordPath(o.inputs[k]), &shards[k], error)) return false;
        std::string which;
        if (k > 0 && (!sameMatch(shards[0].header, shards[k].header, &which) ||
                      shards[0].header.value("games", 0) != shards[k].header.value("games", 0))) {
            if (which.empty()) which = "games";
            *error = o.inputs[k] + " is not a shard of the same match as " + o.inputs[0] + " (its " + which +
                     " differ)";
            return false;
        }
        const Json shard = shards[k].header.value("shard", Json());
        const int index = shard.is_object() ? shard.value("index", 1) : 1;
        if (!shardIndices.insert(index).second) {
            *error = o.inputs[k] + " repeats shard " + std::to_string(index);
            return false;
        }
        for (const auto& [game, block] : shards[k].games) {
            if (games.count(game)) {
                *error = "game " + std::to_string(game) + " is in two shards";
                return false;
            }
            games[game] = &block;
        }
    }
    std::error_code ec;
    if (holdsMatch(o.outDir) && !o.force) {
        *error = o.outDir + " holds a match already; add --force to replace it, or choose another --out";
        return false;
    }
    std::filesystem::create_directories(o.outDir, ec);
    if (ec) {
        *error = "cannot create " + o.outDir + ": " + ec.message();
        return false;
    }
    clearMatchFiles(o.outDir);

    Json header = shards[0].header;
    header["shard"] = nullptr;
    header["merged_from"] = o.inputs;
    std::string names[2];
    const Json& players = header["players"];
    for (int p = 0; p < 2; ++p) names[p] = players.is_array() && players.size() == 2 ? players[p].value("name", "") : "";
    MatchOptions opts;
    if (const Json& s = header["sprt"]; s.is_object()) {
        opts.useSprt = true;
        opts.sprt = SprtParams{s.value("elo0", 0.0), s.value("elo1", 5.0), s.value("alpha", 0.05), s.value("beta", 0.05)};
    }
    std::string text = header.dump() + "\n";
    std::vector<GameOutcome> outcomes;
    for (const auto& [game, block] : games) {
        for (const std::string& l : block->lines) text += l + "\n";
        outcomes.push_back(block->outcome);
    }
    *r = tally(outcomes, names, opts);
    text += totalsJson(*r) + "\n";
    const int want = header.value("games", 0);
    if (r->gamesPlayed < want)
        *note = "the shards hold " + std::to_string(r->gamesPlayed) + " of the match's " + std::to_string(want) +
                " games; finish a shard with --resume and merge again";
    if (!replaceFile(recordPath(o.outDir), text, error)) return false;

    // Pictures carry the game number already; the players' stderr is concatenated.
    for (const std::string& dir : o.inputs) {
        for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
            const std::string n = f.path().filename().string();
            if (n.rfind("game", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".svg") == 0)
                std::filesystem::copy_file(f.path(), o.outDir + "/" + n,
                                           std::filesystem::copy_options::overwrite_existing, ec);
        }
        for (int p = 1; p <= 2; ++p) {
            std::ifstream in(dir + "/player" + std::to_string(p) + ".stderr");
            if (in) std::ofstream(o.outDir + "/player" + std::to_string(p) + ".stderr", std::ios::app) << in.rdbuf();
        }
    }
    return writeViewer(o.outDir, error);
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
    std::snprintf(buf, sizeof buf, "pairs %lld, P1's points per pair 0 / 0.5 / 1 / 1.5 / 2: %lld %lld %lld %lld %lld\n",
                  static_cast<long long>(r.pairs.pairs()), static_cast<long long>(r.pairs.n[0]),
                  static_cast<long long>(r.pairs.n[1]), static_cast<long long>(r.pairs.n[2]),
                  static_cast<long long>(r.pairs.n[3]), static_cast<long long>(r.pairs.n[4]));
    out << buf;
    out << "player 1 against player 2: " << statsText(r) << '\n';
    if (r.useSprt) {
        std::snprintf(buf, sizeof buf, "SPRT elo0=%g elo1=%g alpha=%g beta=%g: %s\n", r.sprtParams.elo0,
                      r.sprtParams.elo1, r.sprtParams.alpha, r.sprtParams.beta,
                      r.sprt.verdict == SprtVerdict::Continue ? "no decision" : verdictText(r.sprt.verdict).c_str());
        out << buf;
    }
}

}  // namespace Pebbleton::Referee
