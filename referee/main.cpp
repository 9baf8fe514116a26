// referee: plays a match between two player programs and prints the results;
// "referee merge" combines the records of a match played in shards; "referee view DIR"
// rebuilds DIR/match.html, the match viewer, from DIR/record.jsonl.
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "referee/match.h"
#include "referee/process.h"
#include "viewer/viewer.h"
#include "referee_commit.h"

namespace {

int merge(int argc, char** argv) {
    using namespace Pebbleton::Referee;
    MergeOptions o;
    std::string error;
    switch (parseMergeOptions(argc, argv, &o, &error)) {
        case ParseOutcome::Help:
        case ParseOutcome::Version:  // not an option of merge
            std::cout << usageText();
            return 0;
        case ParseOutcome::Error:
            std::cerr << "referee merge: " << error << " (see --help)\n";
            return 2;
        case ParseOutcome::Run:
            break;
    }
    MatchResult r;
    std::string note;
    if (!mergeRecords(o, &r, &note, &error)) {
        std::cerr << "referee merge: " << error << '\n';
        return 1;
    }
    printResults(r, std::cout);
    if (!note.empty()) std::cout << "note: " << note << '\n';
    std::cout << "merged record in " << o.outDir << "/record.jsonl, match viewer in " << o.outDir << "/match.html\n";
    return 0;
}

int view(int argc, char** argv) {
    using namespace Pebbleton::Referee;
    ViewOptions o;
    std::string error;
    switch (parseViewOptions(argc, argv, &o, &error)) {
        case ParseOutcome::Help:
        case ParseOutcome::Version:
            std::cout << "usage: referee view DIR [--games LIST] [--out FILE]  (rebuilds DIR/match.html from\n"
                         "       DIR/record.jsonl; --games 1-40,77: replay the shots of these games only, every game\n"
                         "       keeps its result, in DIR/match-games-1-40_77.html unless --out names the page)\n";
            return 0;
        case ParseOutcome::Error:
            std::cerr << "referee view: " << error << " (see --help)\n";
            return 2;
        case ParseOutcome::Run:
            break;
    }
    const std::string page = viewPagePath(o.dir, o.detail, o.out);
    if (!writeViewer(o.dir, &error, o.detail, page)) {
        std::cerr << "referee view: " << error << '\n';
        return 1;
    }
    std::cout << "match viewer: " << page << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace Pebbleton::Referee;
    // A write past a file-size limit (ulimit -f) then fails with EFBIG and is reported
    // like any failed write, its record cut back to whole games, instead of killing the
    // referee in the middle of a line. Players get the default back (process.cpp).
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc > 1 && std::strcmp(argv[1], "merge") == 0) return merge(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "view") == 0) return view(argc - 1, argv + 1);
    MatchOptions o;
    o.refereeVersion = PEBBLETON_VERSION;
    o.refereeCommit = PEBBLETON_COMMIT;
    std::string error;
    switch (parseOptions(argc, argv, &o, &error)) {
        case ParseOutcome::Help:
            std::cout << usageText();
            return 0;
        case ParseOutcome::Version:
            std::cout << "referee " << PEBBLETON_VERSION << " (commit " << PEBBLETON_COMMIT << ")\n";
            return 0;
        case ParseOutcome::Error:
            std::cerr << "referee: " << error << " (see --help)\n";
            return 2;
        case ParseOutcome::Run:
            break;
    }
    installPlayerCleanup();
    MatchResult r;
    if (!runMatch(o, std::cout, &r, &error)) {
        std::cerr << "referee: " << error << '\n';
        return 1;
    }
    std::cout << '\n';
    printResults(r, std::cout);
    std::cout << "record, pictures and players' stderr in " << o.outDir << "/; open " << o.outDir
              << "/match.html to replay the games\n";
    return 0;
}
