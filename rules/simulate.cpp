// Throwing one stone on the rigid-body board. The board works in the search frame
// (origin at the tee, y growing towards the back of the house), so positions and the
// delivery are converted on the way in and out.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fastsim/types.h"
#include "physics/b2board.h"
#include "rules/game.h"
#include "rules/rules.h"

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

// The stones after one 0.01 s step, sheet frame; a stone off the board is not present.
struct Frame {
    float xy[16][2];
    bool present[16];
};

struct Recorder {
    int shot;
    std::vector<Frame> frames;
};

Frame readFrame(const b2Board& board, int shot) {
    Frame f{};
    BoardStone left[16];
    const int n = Simulator::readStones(board, left);
    for (int k = 0; k < n; ++k) {
        const int i = (left[k].tag >> 4) - 1;
        const int stone = i < 0 ? shot : i;
        f.xy[stone][0] = static_cast<float>(left[k].x + 2.375);
        f.xy[stone][1] = static_cast<float>(static_cast<double>(4.88f) - left[k].y);
        f.present[stone] = true;
    }
    return f;
}

void recordStep(const b2Board& board, void* context) {
    auto* r = static_cast<Recorder*>(context);
    r->frames.push_back(readFrame(board, r->shot));
}

double millimetres(float metres) { return std::round(static_cast<double>(metres) * 1000.0) / 1000.0; }

// Thins the run to every k-th step (k chosen so that at most kPathSamples steps are
// kept, plus the last) and keeps, for each stone that moved, the samples from the last
// one before it moved to the first one at its resting place.
ShotPath thinPath(const std::vector<Frame>& frames, int shot) {
    ShotPath path;
    const int steps = static_cast<int>(frames.size()) - 1;
    const int k = std::max(1, (steps + kPathSamples - 1) / kPathSamples);
    std::vector<int> grid;
    for (int t = 0; t < steps; t += k) grid.push_back(t);
    grid.push_back(steps);
    path.dt = 0.01 * k;
    auto at = [&](int g) -> const Frame& { return frames[static_cast<size_t>(grid[static_cast<size_t>(g)])]; };
    const int n = static_cast<int>(grid.size());
    for (int order = 0; order < 16; ++order) {
        const int i = order == 0 ? shot : order <= shot ? order - 1 : order;
        if (!frames[0].present[i]) continue;
        auto same = [&](int g) {
            const Frame& f = at(g);
            return f.present[i] && f.xy[i][0] == frames[0].xy[i][0] && f.xy[i][1] == frames[0].xy[i][1];
        };
        int first = 0;
        while (first < n && same(first)) ++first;
        if (first == n) continue;  // never moved
        StonePath p;
        p.stone = i;
        p.from = std::max(0, first - 1);
        int last = p.from;
        for (int g = p.from; g < n && at(g).present[i]; ++g) last = g;
        p.out = !frames.back().present[i];
        // Drop the samples after the stone came to rest, all but the first of them.
        while (last > p.from + 1 && at(last - 1).xy[i][0] == at(last).xy[i][0] &&
               at(last - 1).xy[i][1] == at(last).xy[i][1])
            --last;
        for (int g = p.from; g <= last; ++g) {
            const Frame& f = at(g);
            p.xy.push_back({millimetres(f.xy[i][0]), millimetres(f.xy[i][1])});
        }
        path.stones.push_back(std::move(p));
    }
    return path;
}

}  // namespace

Position simulateShot(const Position& before, int shot, const Shot& v, int subSteps, ShotPath* path) {
    b2Board board;
    const double bvx = static_cast<double>(v.vx), bvy = -static_cast<double>(v.vy);
    const MovingStone thrown{0.0, -kThrowDistance, std::atan2(bvx, bvy), std::hypot(bvx, bvy),
                             v.spin ? -kSpinRate : kSpinRate};
    board.setAwakeStone(thrown, shot & 1);
    for (int i = 0; i < 16; ++i) {
        if (i == shot || !inPlay(before, i)) continue;
        board.setAsleepStone(RestingStone{boardX(before.xy[i][0]), boardY(before.xy[i][1])}, restingTag(i));
    }
    if (subSteps > 1) {
        Simulator::runToRest(&board, {.subSteps = subSteps});
    } else if (path) {
        Recorder r{shot, {readFrame(board, shot)}};
        Simulator::runToRest(&board, {.observe = recordStep, .context = &r});
        *path = thinPath(r.frames, shot);
    } else
        Simulator::runToRest(&board);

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
