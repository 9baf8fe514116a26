// referee: plays a match between two player programs and prints the results;
// "referee merge" combines the records of a match played in shards.
#include <cstring>
#include <iostream>
#include <string>

#include "referee/match.h"
#include "referee_commit.h"

namespace {

int merge(int argc, char** argv) {
    using namespace Pebbleton::Referee;
    MergeOptions o;
    std::string error;
    switch (parseMergeOptions(argc, argv, &o, &error)) {
        case ParseOutcome::Help:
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
    std::cout << "merged record in " << o.outDir << "/record.jsonl\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace Pebbleton::Referee;
    if (argc > 1 && std::strcmp(argv[1], "merge") == 0) return merge(argc - 1, argv + 1);
    MatchOptions o;
    o.refereeVersion = PEBBLETON_VERSION;
    o.refereeCommit = PEBBLETON_COMMIT;
    std::string error;
    switch (parseOptions(argc, argv, &o, &error)) {
        case ParseOutcome::Help:
            std::cout << usageText();
            return 0;
        case ParseOutcome::Error:
            std::cerr << "referee: " << error << " (see --help)\n";
            return 2;
        case ParseOutcome::Run:
            break;
    }
    MatchResult r;
    if (!runMatch(o, std::cout, &r, &error)) {
        std::cerr << "referee: " << error << '\n';
        return 1;
    }
    std::cout << '\n';
    printResults(r, std::cout);
    std::cout << "record, pictures and players' stderr in " << o.outDir << "/\n";
    return 0;
}
