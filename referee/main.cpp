// referee: plays a match between two player programs and prints the results.
#include <iostream>
#include <string>

#include "referee/match.h"

int main(int argc, char** argv) {
    using namespace Pebbleton::Referee;
    MatchOptions o;
    std::string error;
    switch (parseOptions(argc, argv, &o, &error)) {
        case ParseOutcome::Help:
            std::cout << usageText();
            return 0;
        case ParseOutcome::Error:
            std::cerr << "referee: " << error << "\n\n" << usageText();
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
