// The end-score distribution the default policy gives from a position: the baseline the
// learned evaluation is measured against (scripts/train-eval).
//
// Reads positions from standard input, one a line: the stone about to be thrown (0 to
// 15), the regular ends still to play after this one, the lead of the side throwing the
// even stones, then the sixteen stones x y in the sheet frame in throw order (0 0 when
// not in play). For each it plays --playouts ends out from the position with the search's
// default policy (execution error included, closed-form contacts) and prints one line of
// 17 counts: how often the side to move scored -8 ... +8 in the end.
//
// Usage: bench_playouts [--playouts N] [--seed S]   (defaults 200 and 1)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "search/player.h"
#include "search/startup.h"
#include "search/tools.h"
#include "search/uct.h"
#include "sheet/records.h"

namespace {

using Pebbleton::Sorvek::ThinkBoard;

// The end's score (colour 0's view) after the default policy plays it out from board.
int playOut(ThinkBoard board, Pebbleton::ThreadTools* tools) {
    for (;;) {
        Pebbleton::fMoveXY<double> shot;
        Pebbleton::Sorvek::defaultPolicyShot(board, tools, Pebbleton::Sorvek::kDefaultSearchParams, &shot);
        const auto result = board.makeMove<Pebbleton::FastSimulator::ClosedFormContacts>(shot, &tools->dsfmt);
        if (board.turn == 0) return board.countEndScore();
        board.procTurn(result);
    }
}

}  // namespace

int main(int argc, char** argv) {
    long playouts = 200;
    unsigned long long seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--playouts") == 0) playouts = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "bench_playouts: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }
    if (playouts < 1) {
        std::fprintf(stderr, "bench_playouts: --playouts must be 1 or more\n");
        return 2;
    }
    Pebbleton::startUp();
    Pebbleton::WorkerTools workers;
    Pebbleton::seedThreadTools(seed, &workers);
    Pebbleton::ThreadTools* tools = &workers.worker[0];
    std::string line;
    long lineNo = 0;
    while (std::getline(std::cin, line)) {
        ++lineNo;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::istringstream in(line);
        int shot = 0, endsLeft = 0, lead0 = 0;
        Pebbleton::ClientField f;
        in >> shot >> endsLeft >> lead0;
        for (auto& s : f.stone) in >> s[0] >> s[1];
        if (!in || shot < 0 || shot > 15 || endsLeft < 0) {
            std::fprintf(stderr, "bench_playouts: line %ld: expected shot, ends left, lead and 32 numbers\n", lineNo);
            return 1;
        }
        f.shot = shot;
        f.end = 0;
        f.endCount = endsLeft + 1;
        f.hammer[0] = 0;  // the side throwing the even stones is board colour 0
        f.hammer[1] = 1;
        f.scoreDiff = lead0;
        const ThinkBoard board = Pebbleton::Sorvek::loadSearchBoard(f);
        const bool moverIsZero = shot % 2 == 0;
        long counts[17] = {};
        for (long k = 0; k < playouts; ++k) {
            const int s = playOut(board, tools);
            const int mine = moverIsZero ? s : -s;
            ++counts[std::min(std::max(mine, -8), 8) + 8];
        }
        for (int k = 0; k < 17; ++k) std::printf(k ? " %ld" : "%ld", counts[k]);
        std::printf("\n");
    }
    return 0;
}
