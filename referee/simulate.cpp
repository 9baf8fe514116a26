// Throwing one stone on the rigid-body board. The board works in the search frame
// (origin at the tee, y growing towards the back of the house), so positions and the
// delivery are converted on the way in and out.
#include <cmath>

#include "fastsim/types.h"
#include "physics/b2board.h"
#include "referee/game.h"
#include "referee/rules.h"

namespace Pebbleton::Referee {
namespace {

// The stone description the board takes: position, bearing from +y, speed, spin rate.
struct MovingStone {
    double x, y, dir, v, w;
};

struct RestingStone {
    double x, y;
};

// Resting stones carry their throw number in the tag above the colour bit and the
// board's keep-in-play bit; the thrown stone's tag holds its colour only.
int32_t restingTag(int i) { return ((i + 1) << 4) | (i & 1); }

}  // namespace

Position simulateShot(const Position& before, int shot, const Shot& v, int subSteps) {
    b2Board board;
    const double bvx = static_cast<double>(v.vx), bvy = -static_cast<double>(v.vy);
    const MovingStone thrown{0.0, -kThrowDistance, std::atan2(bvx, bvy), std::hypot(bvx, bvy),
                             v.spin ? -kSpinRate : kSpinRate};
    board.setAwakeStone(thrown, shot & 1);
    for (int i = 0; i < 16; ++i) {
        if (i == shot || !inPlay(before, i)) continue;
        board.setAsleepStone(RestingStone{boardX(before.xy[i][0]), boardY(before.xy[i][1])}, restingTag(i));
    }
    if (subSteps > 1)
        Simulator::runSubStepped(&board, subSteps);
    else
        Simulator::MainLoop<1>(&board, 0.01, 0);

    BoardStone left[16];
    const int n = Simulator::readStones(board, left);
    Position after{};
    for (int k = 0; k < n; ++k) {
        const int i = (left[k].tag >> 4) - 1;
        const int stone = i < 0 ? shot : i;
        if (i >= 0) {
            // A stone that was never struck keeps its exact coordinates: the frame
            // conversion would otherwise nudge it by a rounding step every shot.
            const float x0 = static_cast<float>(boardX(before.xy[i][0]));
            const float y0 = static_cast<float>(boardY(before.xy[i][1]));
            if (static_cast<float>(left[k].x) == x0 && static_cast<float>(left[k].y) == y0) {
                after.xy[i][0] = before.xy[i][0];
                after.xy[i][1] = before.xy[i][1];
                continue;
            }
        }
        after.xy[stone][0] = static_cast<float>(left[k].x + 2.375);
        after.xy[stone][1] = static_cast<float>(static_cast<double>(4.88f) - left[k].y);
        // A resting place that rounds onto the play-area border counts as out of play.
        if (!inPlay(after, stone)) after.xy[stone][0] = after.xy[stone][1] = 0.0f;
    }
    return after;
}

}  // namespace Pebbleton::Referee
