// Reference values for the Python module's fast simulation: reads lines
// "thrown x0 y0 ... x15 y15 vx vy spin" (sheet frame; a stone at 0 0 is not on the
// sheet), plays each shot on a search board built directly from the stones with the
// closed-form and the board contact models, and prints for each model the stones of each
// colour left in play, converted back to the sheet frame, in hexadecimal floating point.
// A stone that rests exactly where it lay is printed as given.
#include <cstdio>
#include <iostream>
#include <string>

#include "board/think_board.h"
#include "fastsim/simulate.h"
#include "search/startup.h"

using namespace Pebbleton;

namespace {

template <class Contacts>
void play(const double xy[16][2], int thrown, double vx, double vy, int spin, const char* name) {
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

int main() {
    startUp(0);
    int thrown = 0;
    while (std::cin >> thrown) {
        double xy[16][2], vx, vy;
        int spin;
        for (auto& s : xy) std::cin >> s[0] >> s[1];
        std::cin >> vx >> vy >> spin;
        play<FastSimulator::ClosedFormContacts>(xy, thrown, vx, vy, spin, "closed-form");
        play<FastSimulator::BoardContacts>(xy, thrown, vx, vy, spin, "board");
    }
    return 0;
}
