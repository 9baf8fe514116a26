// The paths of the stones a shot set moving, sampled from the rigid-body run for the
// record and the match viewer.
#pragma once
#include <array>
#include <vector>

namespace Pebbleton::Referee {

// One stone's path: sheet-frame positions rounded to millimetres, sample k taken at
// (from + k) * dt seconds after the release. The first sample is where the stone was
// when it started moving (at rest, or the throw point), the last where it came to rest,
// or, when out is true, where it was last seen before it left the play area.
struct StonePath {
    int stone = 0;  // throw number in the end, 0-15
    int from = 0;
    bool out = false;
    std::vector<std::array<double, 2>> xy;
};

struct ShotPath {
    double dt = 0;  // seconds between samples
    std::vector<StonePath> stones;  // the thrown stone first, then the others in throw order
};

// Samples per shot the paths are thinned to, at most (one more for the resting place).
inline constexpr int kPathSamples = 40;

}  // namespace Pebbleton::Referee
