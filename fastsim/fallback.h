// The rigid-body fallback of the fast simulator: an episode its event loop could not
// settle (a pile-up) is handed to the Box2D board and run to rest there. The one place
// the fast simulator uses the rigid-body board.
#pragma once
#include <bit>
#include <cstdint>

#include "fastsim/episode.h"
#include "physics/b2board.h"

namespace Pebbleton::FastSimulator {

// Rigid-body fallback for an episode the event loop could not settle: runs the moving
// and resting stones on the game's Box2D board (0.01 s steps) to rest. Result
// kResultUnchanged (a protected stone left play; board untouched) or kResultCollided
// (board rebuilt from the stones left in play).
template <class FSB, class B>
ShotResult rigidBodyFallback(FSB* fsb, B* board) {
    b2Board world;
    for (uint32_t m = fsb->moving; m; m &= m - 1) {
        const FSMovingStone& s = fsb->stone[std::countr_zero(m)];
        world.setAwakeStone(s, s.flags & 1);
        // A protected guard may be moving at the hand-over; it stays protected.
        world.tag[world.nAwake - 1] |= s.flags & kFlagProtected;
    }
    for (uint32_t m = fsb->resting; m; m &= m - 1) {
        const FSMovingStone& s = fsb->stone[std::countr_zero(m)];
        world.setAsleepStone(s, s.flags);
    }
    Simulator::runToRest(&world);
    // The play area of the rigid-body board, in its single precision.
    auto bodyInPlay = [](b2Vec2 p) { return Sheet::inPlaySearchFrame(p.x, p.y); };
    const int n = world.nAwake + world.nAsleep;
    for (int k = 0; k < n; ++k)
        if ((world.tag[k] & kFlagProtected) && !bodyInPlay(world.body[k]->GetPosition())) return kResultUnchanged;
    board->inHouse[0] = board->inHouse[1] = 0;
    board->onSheet[0] = board->onSheet[1] = 0;
    for (int k = 0; k < n; ++k) {
        const b2Vec2 p = world.body[k]->GetPosition();
        if (bodyInPlay(p)) board->pushStone(world.tag[k] & 1, p.x, p.y);
    }
    return kResultCollided;
}

}  // namespace Pebbleton::FastSimulator
