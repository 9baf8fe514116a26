#include "referee/match.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <filesystem>

#include "referee/book.h"
#include "referee/game_runner.h"
#include "referee/process.h"
#include "referee/replace_file.h"
#include "referee/viewer.h"

namespace Pebbleton::Referee {
namespace {

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct MatchRun {
    const MatchOptions& o;
    std::ostream& progress;
    GameSetup setup;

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

    void endPlayed(const EndPlayed& e);
    void commit(const GameOutcome& g, const std::vector<std::string>& lines);
    void worker();
};

void MatchRun::endPlayed(const EndPlayed& e) {
    std::ofstream(picturePath(o.outDir, e.game, e.end))
        << houseSvg(*e.pos, e.firstColour, e.black, setup.names, e.title);
    if (o.jobs == 1) {
        std::lock_guard<std::mutex> lock(m);
        say(endLine(e.title, e.blackScore));
    }
}

void MatchRun::commit(const GameOutcome& g, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) record << l << '\n';
    record << gameJson(g) << '\n' << std::flush;
    done.push_back(g);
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
            if (stop || next >= todo.size()) return;
            game = todo[next++];
            if (o.jobs == 1 && !o.quiet) say(gameStartLine(game, setup.names));
        }
        std::vector<std::string> lines;
        const GameOutcome g = playGame(setup, game, &lines, [this](const EndPlayed& e) { endPlayed(e); });
        std::lock_guard<std::mutex> lock(m);
        commit(g, lines);
    }
}

}  // namespace

bool runMatch(const MatchOptions& o, std::ostream& progress, MatchResult* r, std::string* error) {
    ignoreBrokenPipes();
    *r = MatchResult{};
    MatchRun run{o, progress, GameSetup{o, {}, {}, {}}, {}, {}, {}, {}, 0, 0, false};
    for (int p = 0; p < 2; ++p) {
        if (!splitCommand(o.command[p], &run.setup.argv[p], error) || run.setup.argv[p].empty()) {
            *error = "player " + std::to_string(p + 1) + ": " + (error->empty() ? "empty command line" : *error);
            return false;
        }
        run.setup.names[p] = baseName(run.setup.argv[p][0]);
    }
    if (!o.book.empty()) {
        std::ifstream in(o.book);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            *error = "cannot read the book " + o.book;
            return false;
        }
        if (!parseBook(text.str(), &run.setup.book, error)) {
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
    const std::string header = matchJson(o, run.setup.names, static_cast<int>(run.setup.book.size()));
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
    if (!probePlayers(o, run.setup.argv, o.force && held, error)) return false;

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
    run.record << totalsJson(*r) << '\n' << std::flush;
    if (!run.record) {
        *error = "cannot write " + recordPath(o.outDir);
        return false;
    }
    run.record.close();
    return writeViewer(o.outDir, error);
}

}  // namespace Pebbleton::Referee
