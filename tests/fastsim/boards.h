// Small helpers shared by the fast-simulator tests: search boards built from a list of
// stones, and the rigid-body reference run of one thrown stone on such a board.
#pragma once
#include <cstring>
#include <initializer_list>

#include "board/think_board.h"
#include "fastsim/collision.h"
#include "physics/b2board.h"

namespace PebbletonTest {

struct PlacedStone {
    int colour;
    double x, y;
};

// A board with the given stones whose next stone is thrown at countdown turn (colour
// 1 - (turn & 1) throws; while turn > 11 the other colour's guards are protected).
inline Pebbleton::Sorvek::ThinkBoard makeBoard(int turn, std::initializer_list<PlacedStone> stones) {
    Pebbleton::Sorvek::ThinkBoard b;
    b.init();
    b.turn = turn;
    for (const PlacedStone& s : stones) b.pushStone(s.colour, s.x, s.y);
    if (stones.size() > 0) b.rebuildState(turn);
    return b;
}

inline bool sameBoard(const Pebbleton::Sorvek::ThinkBoard& a, const Pebbleton::Sorvek::ThinkBoard& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The thrown stone as it leaves the hand.
inline Pebbleton::FastSimulator::FMoment thrownStone(double vx, double vy, int spin) {
    return {0.0, -Pebbleton::kThrowDistance, std::atan2(vx, vy), 0.0, std::hypot(vx, vy),
            spin ? -Pebbleton::kSpinRate : Pebbleton::kSpinRate};
}

// Runs the thrown stone (colour c) and the board's stones on the rigid-body board to
// rest; fills out with the stones left and returns their number.
inline int runReference(const Pebbleton::FastSimulator::FMoment& thrown, int c,
                        const Pebbleton::Sorvek::ThinkBoard& board, Pebbleton::BoardStone out[16]) {
    Pebbleton::b2Board world;
    world.setAwakeStone(thrown, c);
    for (int col = 0; col < 2; ++col)
        for (int k = 0; k < board.onSheet[col]; ++k) {
            const Pebbleton::FastSimulator::FMoment s{board.stone[col][k].x, board.stone[col][k].y, 0, 0, 0, 0};
            world.setAsleepStone(s, board.stoneFlags[col][k]);
        }
    Pebbleton::Simulator::runToRest(&world);
    return Pebbleton::Simulator::readStones(world, out);
}

}  // namespace PebbletonTest
