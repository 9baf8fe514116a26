// Reference values for the Python module's fast simulation: reads lines
// "thrown x0 y0 ... x15 y15 vx vy spin" (sheet frame; a stone at 0 0 is not on the
// sheet), plays each shot on a search board built directly from the stones with the
// closed-form and the board contact models, and prints for each model the stones of each
// colour left in play, converted back to the sheet frame, in hexadecimal floating point.
// A stone that rests exactly where it lay is printed as given.
// With --time, instead plays the closed-form shots of all lines over and over for at
// least a second, a board copy and a simulation per shot as the search does, and prints
// "shots_per_second N": the C++ side of the module's throughput bench.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include <iostream>
#include <string>

#include "board/think_board.h"
#include "fastsim/simulate.h"
#include "search/startup.h"

using namespace Pebbleton;

namespace {

Sorvek::ThinkBoard boardOf(const double xy[16][2], int thrown) {
    Sorvek::ThinkBoard b;
    b.init();
    b.turn = 9 - (thrown & 1);
    bool any = false;
    for (int i = 0; i < 16; ++i) {
        if (xy[i][0] == 0 && xy[i][1] == 0) continue;
        b.pushStone(i & 1, xy[i][0] - 2.375, static_cast<double>(4.88f) - xy[i][1]);
        any = true;
    }
    if (any) b.rebuildState(b.turn);
    return b;
}

template <class Contacts>
void play(const double xy[16][2], int thrown, double vx, double vy, int spin, const char* name) {
    Sorvek::ThinkBoard b = boardOf(xy, thrown);
    FastSimulator::simulateF<Contacts>(&b, fMoveXY<double>{vx, -vy, spin});
    for (int c = 0; c < 2; ++c) {
        std::printf("%s %d", name, c);
        for (int k = 0; k < b.onSheet[c]; ++k) {
            double x = b.stone[c][k].x + 2.375, y = static_cast<double>(4.88f) - b.stone[c][k].y;
            for (int i = c; i < 16; i += 2)
                if (!(xy[i][0] == 0 && xy[i][1] == 0) && xy[i][0] - 2.375 == b.stone[c][k].x &&
                    static_cast<double>(4.88f) - xy[i][1] == b.stone[c][k].y)
                    x = xy[i][0], y = xy[i][1];
            std::printf(" %a %a", x, y);
        }
        std::printf("\n");
    }
}

}  // namespace

volatile int gSink;

int main(int argc, char** argv) {
    startUp();
    const bool timing = argc > 1 && std::strcmp(argv[1], "--time") == 0;
    std::vector<Sorvek::ThinkBoard> boards;
    std::vector<fMoveXY<double>> shots;
    int thrown = 0;
    while (std::cin >> thrown) {
        double xy[16][2], vx, vy;
        int spin;
        for (auto& s : xy) std::cin >> s[0] >> s[1];
        std::cin >> vx >> vy >> spin;
        if (timing) {
            boards.push_back(boardOf(xy, thrown));
            shots.push_back({vx, -vy, spin});
            continue;
        }
        play<FastSimulator::ClosedFormContacts>(xy, thrown, vx, vy, spin, "closed-form");
        play<FastSimulator::BoardContacts>(xy, thrown, vx, vy, spin, "board");
    }
    if (!timing) return 0;
    const auto t0 = std::chrono::steady_clock::now();
    double elapsed = 0;
    size_t done = 0;
    do {
        int acc = 0;
        for (size_t k = 0; k < shots.size(); ++k) {
            Sorvek::ThinkBoard b = boards[k];
            acc += FastSimulator::simulateF<FastSimulator::ClosedFormContacts>(&b, shots[k]);
        }
        gSink = acc;
        done += shots.size();
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } while (elapsed < 1.0);
    std::printf("shots_per_second %.0f\n", static_cast<double>(done) / elapsed);
    return 0;
}
