// The board of one collision episode of the fast simulator: the stones set moving by the
// thrown stone's first contact and the ones still at rest, with the play-area test that
// decides which of them stay. Search frame; all state on the caller's stack.
#pragma once
#include <cstdint>

#include "fastsim/stepping.h"
#include "fastsim/types.h"

namespace Pebbleton::FastSimulator {

// The play area: Pebbleton::inPlay (sheet/geometry.h). The stone flags: fastsim/types.h.

// A stone of an episode board: the FMoment fields first, in the same order, so that
// both run through the same stepping and collision templates.
struct FSMovingStone {
    double x, y, dir, clock, v, w;
    uint32_t hitRest;  // resting slots this stone may still reach
    uint32_t hitMove;  // moving slots this stone may still meet
    double range;      // FVtoFR(v) at the start of the current pass
    double stopTime;   // time left until it stops
    int32_t flags;     // kFlagColour, kFlagProtected
    TurnCache turn{};
};

// The board of one collision episode: slot 0 the thrown stone, slot 1 the first stone it
// struck, slots 2 on the rest. About 2.2 KB; it lives on the stack of one shot.
struct FSBoard {
    FSMovingStone stone[16];
    uint32_t moving;
    int32_t nMoving;
    uint32_t resting;
    int32_t nResting;
    // Slots still exactly where the search board had them, with the board's polar form,
    // so that the write-back need not recompute it (most stones of a crowded house never
    // move).
    uint32_t unmoved;
    fPosXYRT<double> origin[16];

    // Fills the episode board after the thrown stone a struck board stone number hit
    // (8 * colour + index), b being that stone after the contact.
    template <class B, class M>
    void setAfterFirstColl(B const& board, int hit, M const& a, M const& b);
    // Fills the episode board with the thrown stone a moving, before any contact, and
    // every board stone resting.
    template <class B, class M>
    void setBeforeFirstContact(B const& board, M const& a);

private:
    // Puts the board's stones but stone number skip at rest in slots n on; returns the
    // slot after the last.
    template <class B>
    int placeResting(B const& board, int skip, int n);
};

template <class B>
int FSBoard::placeResting(B const& board, int skip, int n) {
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < board.onSheet[c] && n < 16; ++k) {
            if (8 * c + k == skip) continue;
            origin[n] = board.stone[c][k];
            FSMovingStone& s = stone[n++];
            s = FSMovingStone{};
            s.x = board.stone[c][k].x;
            s.y = board.stone[c][k].y;
            s.flags = board.stoneFlags[c][k];
        }
    }
    return n;
}

template <class B, class M>
void FSBoard::setBeforeFirstContact(B const& board, M const& a) {
    FSMovingStone& s = stone[0];
    s = FSMovingStone{};
    s.x = a.x, s.y = a.y, s.dir = a.dir, s.clock = a.clock, s.v = a.v, s.w = a.w;
    s.flags = 1 - (board.turn & 1);
    const int n = placeResting(board, -1, 1);
    moving = 1u;
    nMoving = 1;
    resting = ((1u << n) - 1) & ~1u;
    nResting = n - 1;
    unmoved = resting;
}

template <class B, class M>
void FSBoard::setAfterFirstColl(B const& board, int hit, M const& a, M const& b) {
    auto place = [](FSMovingStone& s, M const& m, int32_t flags) {
        s.x = m.x, s.y = m.y, s.dir = m.dir, s.clock = m.clock, s.v = m.v, s.w = m.w;
        s.flags = flags;
    };
    place(stone[0], a, 1 - (board.turn & 1));
    place(stone[1], b, board.stoneFlags[hit >> 3][hit & 7]);
    const int n = placeResting(board, hit, 2);
    moving = 3u;
    nMoving = 2;
    resting = ((1u << n) - 1) & ~3u;
    nResting = n - 2;
    unmoved = resting;
    stone[0].hitRest = stone[1].hitRest = resting;
    stone[0].hitMove = stone[1].hitMove = 0;
}
}  // namespace Pebbleton::FastSimulator
