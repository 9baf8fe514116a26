// Entry point: the game server starts the player as a child process and talks to it
// over standard input and output.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "board/eval.h"
#include "board/learned_eval.h"
#include "client/analysis_engine.h"
#include "client/analysis_log.h"
#include "client/options.h"
#include "client/protocol.h"
#include "client/search_facts.h"
#include "sheet/records.h"
#include "client/streams.h"
#include "pebbleton_commit.h"
#include "search/player.h"
#include "search/search.h"
#include "search/startup.h"

namespace {

// The analysis log: its file, the reply of the request being answered, when the
// request arrived and the contact model the player searches with. Only the protocol
// loop's thread touches it.
struct AnalysisLog {
    int fd = -1;       // --log
    int serverFd = -1;  // the file a referee names in REFEREE_ANALYSIS_FILE
    Pebbleton::ContactModel contactModel = Pebbleton::ContactModel::ClosedForm;
    std::vector<std::pair<std::string, double>> params;  // the tuning numbers given
    bool nodeClock = false;
    int64_t nodeClockLeft = -1;  // when the request came
    ProtocolIO io;  // the standard streams, with every reply also kept in reply
    std::string reply;
    std::chrono::steady_clock::time_point started, replied;
};
AnalysisLog gLog;

// The player's one search, made in main; the protocol's hooks below search in it.
Pebbleton::Sorvek::Search* gSearch = nullptr;

int playInSearch(const Pebbleton::ClientField& field, _ShotVec* shot) { return searchPlay(*gSearch, field, shot); }
void clearTables() { clearSearchTables(*gSearch); }
void clearTablesAfterReply() { clearSearchTablesAfterReply(*gSearch); }
void newGame() { searchPlayNewGame(*gSearch); }

void logGoStarted() {
    gLog.reply.clear();
    if (gLog.nodeClock) gLog.nodeClockLeft = static_cast<int64_t>(searchPlayNodeClockLeft(*gSearch));
    gLog.started = gLog.replied = std::chrono::steady_clock::now();
}

// Whole line in one append, so that players sharing a log file do not interleave
// inside a line. A failed write loses the line and nothing else: the game goes on.
void appendLine(int fd, const std::string& line) {
    size_t done = 0;
    while (fd >= 0 && done < line.size()) {
        const ssize_t w = ::write(fd, line.data() + done, line.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

// The same file as standard output (whose bytes are the protocol's alone)?
bool isStandardOutput(int fd) {
    struct stat file {}, output {};
    return ::fstat(fd, &file) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 && file.st_dev == output.st_dev &&
           file.st_ino == output.st_ino;
}

// Opens path for appending without waiting (a FIFO with no reader fails at once instead
// of holding the player); the descriptor, or -1 with errno set. The caller checks that it
// is a regular file.
int openForAppend(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool isRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A server may name a file for the analysis of the game in REFEREE_ANALYSIS_FILE (the
// referee does, one per game and player). It is a courtesy: a file that cannot be
// opened, that is standard output or that is no regular file is quietly not written.
int openServerAnalysis() {
    const char* path = std::getenv("REFEREE_ANALYSIS_FILE");
    if (path == nullptr || *path == '\0') return -1;
    const int fd = openForAppend(path);
    if (fd >= 0 && (isStandardOutput(fd) || !isRegularFile(fd))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void logGoAnswered(GoSource source) {
    using Pebbleton::myField;
    Pebbleton::GoFacts f;
    f.end = myField.end;
    f.shot = myField.shot;
    f.endCount = myField.endCount;
    f.colour = myField.myColor;
    for (int e = 0; e < 16; ++e) {
        f.score[0] += myField.endScore[e][0];
        f.score[1] += myField.endScore[e][1];
    }
    f.hammer = myField.hammer[1] == 1 ? 1 : 0;
    f.timeLeft[0] = myField.timeLeft[0];
    f.timeLeft[1] = myField.timeLeft[1];
    // Up to the reply: the table clearing after it is not thinking time.
    f.timeUsedMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(gLog.replied - gLog.started).count());
    f.source = source;
    if (source == GoSource::Search || source == GoSource::Killer) {
        Pebbleton::addSearchFacts(&f, gSearch->report);
    }
    f.contactModel = Pebbleton::contactModelName(
        source == GoSource::Search || source == GoSource::Killer ? gSearch->report.contactModel
                                                                 : gLog.contactModel);
    f.params = gLog.params;
    f.nodeClockLeft = gLog.nodeClockLeft;
    Pebbleton::parseBestShot(gLog.reply, &f.vx, &f.vy, &f.spin);
    const std::string line = Pebbleton::analysisLine(f);
    appendLine(gLog.fd, line);
    appendLine(gLog.serverFd, line);
}

// Set once the server closes the player's input: a search on the clock stops at its
// next batch, its reply is sent, and the loop then finds the end of the input.
std::atomic<bool> gInputClosed{false};

int playWatchingInput(const Pebbleton::ClientField& field, _ShotVec* shot) {
    HangupWatch watch;
    startHangupWatch(&watch, STDIN_FILENO, &gInputClosed);
    const int r = searchPlay(*gSearch, field, shot);
    stopHangupWatch(&watch);
    return r;
}

// pebbleton --analysis: JSON queries on standard input, answers on standard output. With
// --seed every query starts from the generators of that seed, so that its answer does
// not depend on the queries before it.
int runAnalysis(Pebbleton::PlayerOptions const& opt, Pebbleton::Sorvek::EvalNet const* net,
                Pebbleton::Sorvek::Search& search) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader gone makes writes fail, not the engine die
    // Lines are read blocking: on an input handed over non-blocking, an empty pipe would
    // read as its end.
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) & ~O_NONBLOCK);
    Pebbleton::DecisionSetup setup;
    setup.threads = opt.threads;
    setup.contactModel = opt.contactModel;
    setup.params = opt.params;
    setup.net = opt.learnedEval ? net : nullptr;
    setup.evalMix = opt.evalMix;
    const auto analyse = [&](Pebbleton::AnalysisQuery const& q, std::atomic<bool> const* cancel,
                             Pebbleton::ProgressSink const& progress) {
        if (opt.seeded) Pebbleton::seedThreadTools(opt.seed, &search.tools);
        return Pebbleton::analyseQuery(setup, q, cancel, search, progress);
    };
    std::ios::sync_with_stdio(false);
    Pebbleton::runAnalysisEngine(
        std::cin, [](std::string const& line) { appendLine(STDOUT_FILENO, line); }, analyse, opt.nodes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The command line first: help, version and mistakes cost no table building.
    const Pebbleton::ParsedCommandLine cmd = Pebbleton::parsePlayerOptions(argc, argv);
    switch (cmd.action) {
        case Pebbleton::ParsedCommandLine::Help:
            std::fputs(Pebbleton::playerUsage(argc > 0 ? argv[0] : "pebbleton").c_str(), stdout);
            return 0;
        case Pebbleton::ParsedCommandLine::ListParams:
            std::fputs(Pebbleton::Sorvek::paramTableText().c_str(), stdout);
            return 0;
        case Pebbleton::ParsedCommandLine::ListParamsJson:
            std::fputs(Pebbleton::Sorvek::paramTableJson().c_str(), stdout);
            return 0;
        case Pebbleton::ParsedCommandLine::Version:
            std::printf("pebbleton %s (commit %s)\n", PEBBLETON_VERSION, PEBBLETON_COMMIT);
            return 0;
        case Pebbleton::ParsedCommandLine::Error:
            std::fprintf(stderr, "pebbleton: %s\n", cmd.message.c_str());
            return 2;
        case Pebbleton::ParsedCommandLine::Run:
            break;
    }
    const Pebbleton::PlayerOptions& opt = cmd.options;
    if (!opt.logPath.empty()) {
        gLog.fd = openForAppend(opt.logPath.c_str());
        if (gLog.fd < 0) {
            std::fprintf(stderr, "pebbleton: --log: cannot open '%s': %s\n", opt.logPath.c_str(),
                         std::strerror(errno));
            return 2;
        }
        // Standard output carries the protocol alone: a log line there would be read by
        // the server as part of a reply.
        if (isStandardOutput(gLog.fd)) {
            std::fprintf(stderr, "pebbleton: --log: '%s' is the player's standard output\n", opt.logPath.c_str());
            return 2;
        }
        if (!isRegularFile(gLog.fd)) {
            std::fprintf(stderr, "pebbleton: --log: '%s' is not a regular file\n", opt.logPath.c_str());
            return 2;
        }
    }

    // The learned evaluation's weights, read once before anything else is built and only
    // read afterwards; a file that cannot be used stops the player here.
    Pebbleton::Sorvek::EvalNet evalNet;
    if (opt.learnedEval) {
        const std::string why = Pebbleton::Sorvek::loadEvalNet(opt.weightsPath, &evalNet);
        if (!why.empty()) {
            std::fprintf(stderr, "pebbleton: --weights: %s\n", why.c_str());
            return 2;
        }
    }

    gLog.serverFd = openServerAnalysis();

    prepareStandardStreams();
    gNLimitGames = opt.games;
    Pebbleton::startUp();
    // Without --seed the generators come from the calendar clock's second.
    const uint64_t seed = opt.seeded ? opt.seed : Pebbleton::calendarSeed(static_cast<int64_t>(std::time(nullptr)));
    // The reward table's end-score distribution, chosen once with the search.
    Pebbleton::Sorvek::SearchOptions made;
    made.playedEndScores = opt.playedEndScores;
    auto player = std::make_unique<Pebbleton::Sorvek::Search>(made, seed);
    Pebbleton::Sorvek::pageInSearchTables(*player);
    gSearch = player.get();

    if (opt.analysis) return runAnalysis(opt, &evalNet, *player);

    Pebbleton::Sorvek::SearchOptions& search = player->options;
    search.workers = opt.threads;
    search.contactModel = opt.contactModel;
    search.params = opt.params;
    if (opt.learnedEval) {
        search.params.evalNet = &evalNet;
        search.params.evalMix = opt.evalMix;
    }
    search.nodeClock = opt.nodeClock;
    search.cpuClock = opt.cpuClock;
    gLog.contactModel = opt.contactModel;
    for (auto const& c : Pebbleton::Sorvek::changedParams(opt.params)) gLog.params.emplace_back(c.name, c.value);
    gLog.nodeClock = opt.nodeClock > 0;
    if (opt.nodes > 0) search.limit = Pebbleton::Sorvek::fixedIterations(opt.nodes, opt.threads);
    // Fixed iterations and the node clock are bounded and repeatable: only a search on the
    // clock stops early when the server goes away.
    const bool onTheClock = opt.nodes == 0 && opt.nodeClock == 0;
    if (onTheClock) search.limit.cancel = &gInputClosed;

    Pebbleton::myField.resetTallies();

    ProtocolHooks hooks;
    hooks.play = onTheClock ? playWatchingInput : playInSearch;
    hooks.clearTables = clearTables;
    hooks.clearAfterReply = clearTablesAfterReply;
    hooks.newGame = newGame;
    ProtocolIO io = standardStreamsIO();
    if (gLog.fd >= 0 || gLog.serverFd >= 0) {
        gLog.io = io;
        io.write = [](const char* data, size_t n) {
            gLog.reply.append(data, n);
            gLog.io.write(data, n);
            gLog.replied = std::chrono::steady_clock::now();
        };
        hooks.goStarted = logGoStarted;
        hooks.goAnswered = logGoAnswered;
    }
    recvCommand(io, hooks);
    // The tally is written only here: a run that stopped at its command line played no game.
    Pebbleton::myField.closeAll();
    return 0;
}
