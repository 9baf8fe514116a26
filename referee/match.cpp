#include "referee/match.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <filesystem>

#include "rules/book.h"
#include "referee/game_runner.h"
#include "referee/process.h"
#include "referee/records/replace_file.h"
#include "viewer/viewer.h"

namespace Pebbleton::Referee {
namespace {

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A match whose players keep failing to start (a program removed or broken) stops after
// this many games in a row that ended before play began, rather than record forfeits to
// the end.
constexpr int kGamesWithoutStonesToStop = 4;

std::string notStartingText(const GameOutcome& g, int games) {
    std::string why;
    for (int p = 0; p < 2; ++p)
        if (!g.forfeit[p].empty()) why += (why.empty() ? "" : ", ") + ("P" + std::to_string(p + 1) + " " + g.forfeit[p]);
    return "the players keep failing to start: " + std::string(games == 1 ? "the last game" : "the last ") +
           (games == 1 ? "" : std::to_string(games) + " games") + " ended before play began (game " + std::to_string(g.game) + ": " + why + ")";
}

struct MatchRun {
    MatchRun(const MatchOptions& options, std::ostream& out)
        : o(options), progress(out), setup{options, {}, {}, {}, &failed} {}

    const MatchOptions& o;
    std::ostream& progress;
    GameSetup setup;
    std::atomic<bool> failed{false};  // a write failed: no game goes on

    std::mutex m;  // everything below
    RecordWriter record;
    std::string failure;  // the first write that failed
    std::vector<GameOutcome> done;
    std::vector<int> todo;  // game numbers still to play, in order
    size_t next = 0;
    int total = 0;  // games of this run's share of the match
    bool stop = false;
    int played = 0;         // games this run recorded
    int withoutStones = 0;  // of the last games it recorded, how many in a row ended before play

    void say(const std::string& line) {
        if (o.quiet) return;
        progress << line << std::endl;
    }

    // Stops the match at its first failure: a failed write, or players that keep failing
    // to start (m held).
    void fail(const std::string& error) {
        if (failed.exchange(true)) return;
        failure = error;
        stop = true;
    }

    void endPlayed(const EndPlayed& e);
    void commit(const GameOutcome& g, const std::vector<std::string>& lines);
    void worker();
};

void MatchRun::endPlayed(const EndPlayed& e) {
    std::string error;
    const bool written = replaceFile(picturePath(o.outDir, e.game, e.end),
                                     houseSvg(*e.pos, e.firstColour, e.black, setup.names, e.title), &error);
    std::lock_guard<std::mutex> lock(m);
    if (!written) fail(error);
    else if (o.jobs == 1) say(endLine(e.title, e.blackScore));
}

void MatchRun::commit(const GameOutcome& g, const std::vector<std::string>& lines) {
    // A game cut short by a failure elsewhere, or by the referee's own stop (its players
    // were ended by the referee, not by the game): never recorded, --resume plays it.
    if (failed || stopRequested()) return;
    std::string text;
    for (const std::string& l : lines) text += l + '\n';
    text += gameJson(g) + '\n';
    std::string error;
    if (!appendRecord(&record, text, &error)) {
        fail(error);
        return;
    }
    done.push_back(g);
    played += 1;
    withoutStones = gameCounts(g) ? 0 : withoutStones + 1;
    if (withoutStones >= kGamesWithoutStonesToStop) {
        fail(notStartingText(g, withoutStones));
        return;
    }
    const MatchResult r = tally(done, setup.names, o);
    if (!o.quiet) say(gameLine(g, done.size(), total, setup.names, r));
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
            if (stop || stopRequested() || next >= todo.size()) return;
            game = todo[next++];
            if (o.jobs == 1 && !o.quiet) say(gameStartLine(game, setup.names));
        }
        std::vector<std::string> lines;
        const GameOutcome g = playGame(setup, game, &lines, [this](const EndPlayed& e) { endPlayed(e); });
        std::lock_guard<std::mutex> lock(m);
        commit(g, lines);
    }
}

// Whether the run may write into the folder it holds the lock of; with --resume, the
// finished games are read into *old.
bool claimFolder(const MatchOptions& o, const std::string& header, FolderState* state, RecordFile* old,
                 std::string* error) {
    std::string readError;
    if (!inspectFolder(o.outDir, state, old, &readError, error)) return false;
    if (!mayWrite(o.outDir, *state, o.resume, o.force, error)) return false;
    if (*state == FolderState::Match && !noForeignGameFiles(o.outDir, old->lastGame, 2 * pairCount(o), error))
        return false;
    if (*state != FolderState::Match || !o.resume) {
        old->games.clear();  // nothing is kept; lastGame still says which files were the match's
        return true;
    }
    if (!readError.empty()) {
        *error = readError;
        return false;
    }
    std::string which;
    if (!sameSettings(old->header, Json::parse(header), true, false, &which)) {
        *error = "--resume: the match in " + o.outDir + " differs in its " + which +
                 "; give the options it was started with";
        return false;
    }
    const int lastFinished = old->games.empty() ? 0 : old->games.rbegin()->first;
    if (2 * pairCount(o) < lastFinished) {
        *error = "--resume: --games " + std::to_string(o.games) + " is fewer than the " +
                 std::to_string(old->games.size()) + " games finished in " + o.outDir + " (the last is game " +
                 std::to_string(lastFinished) + "); give --games " + std::to_string(lastFinished) + " or more";
        return false;
    }
    return true;
}

}  // namespace

bool runMatch(const MatchOptions& o, std::ostream& progress, MatchResult* r, std::string* error) {
    ignoreBrokenPipes();
    *r = MatchResult{};
    MatchRun run(o, progress);
    for (int p = 0; p < 2; ++p) {
        if (!splitCommand(o.command[p], &run.setup.argv[p], error) || run.setup.argv[p].empty()) {
            *error = "player " + std::to_string(p + 1) + ": " + (error->empty() ? "empty command line" : *error);
            return false;
        }
        run.setup.names[p] = baseName(run.setup.argv[p][0]);
    }
    std::string bookHash;
    if (!o.book.empty()) {
        // A regular file only, and of a book's size: a FIFO or /dev/zero is refused at once.
        std::string text;
        if (!readRegularFile(o.book, kBookCapBytes, Links::Follow, &text, error)) {
            *error = "--book: " + *error;
            return false;
        }
        if (!parseBook(text, &run.setup.book, error)) {
            *error = o.book + ": " + *error;
            return false;
        }
        bookHash = bookTextHash(text);
    }

    // The folder is locked before it is looked at, and held to the end of the run, so
    // that two referees never write one match. A folder that does not exist yet is made
    // only once both players have started, so a misspelt program leaves nothing behind.
    const std::string header = matchJson(o, run.setup.names, static_cast<int>(run.setup.book.size()), bookHash);
    std::error_code ec;
    const bool existed = std::filesystem::exists(o.outDir, ec);
    if (existed && !std::filesystem::is_directory(o.outDir, ec)) {
        *error = o.outDir + " is not a folder";
        return false;
    }
    // Nothing to resume: a misspelt --out must not start a new match.
    if (o.resume && (!existed || std::filesystem::is_empty(o.outDir, ec))) {
        *error = "--resume: " + o.outDir + (existed ? " is empty" : " does not exist") +
                 ": there is no match to finish; give the folder the match was written to";
        return false;
    }
    FolderLock lock;
    FolderState state = FolderState::Missing;
    RecordFile old;
    if (existed && (!lockFolder(o.outDir, &lock, error) || !claimFolder(o, header, &state, &old, error)))
        return false;
    if (!probePlayers(o, run.setup.argv, o.force && state == FolderState::Match, error)) return false;
    if (!existed) {
        std::filesystem::create_directories(o.outDir, ec);
        if (ec) {
            *error = "cannot create " + o.outDir + ": " + ec.message();
            return false;
        }
        if (!lockFolder(o.outDir, &lock, error) || !claimFolder(o, header, &state, &old, error)) return false;
    }

    // From here on the folder is ours.
    if (state == FolderState::Match && o.force && !clearMatchFiles(o.outDir, old.lastGame, error)) return false;
    std::string kept = header + "\n";
    std::set<int> doneGames;
    for (auto& [game, block] : old.games) {
        for (const std::string& l : block.lines) kept += l + "\n";
        run.done.push_back(block.outcome);
        doneGames.insert(game);
    }
    if (!startRecord(o.outDir, kept, &run.record, error)) return false;

    for (int pair = 1; pair <= pairCount(o); ++pair) {
        if ((pair - 1) % o.shardCount != o.shardIndex - 1) continue;
        for (int game : {2 * pair - 1, 2 * pair}) {
            run.total += 1;
            if (!doneGames.count(game)) run.todo.push_back(game);
        }
    }
    if (!run.done.empty()) {
        const MatchResult before = tally(run.done, run.setup.names, o);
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

    *r = tally(run.done, run.setup.names, o);
    // A run too short to reach the limit above, none of whose games began.
    if (!run.failed && run.played > 0 && run.withoutStones == run.played)
        run.fail(notStartingText(run.done.back(), run.played));
    if (run.failed) {
        *error = run.failure + "; the match stopped there, and the " + std::to_string(run.done.size()) +
                 " games finished in " + recordPath(o.outDir) + " are kept: finish it with --resume";
        return false;
    }
    if (!appendRecord(&run.record, totalsJson(*r) + "\n", error)) return false;
    return writeViewer(o.outDir, error);
}

}  // namespace Pebbleton::Referee
