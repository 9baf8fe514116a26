// The positions the search benchmarks search: three mid-game positions and a last stone,
// each with its stones in the search frame, and the search board of each.
#pragma once
#include <vector>

#include "search/player.h"
#include "sheet/records.h"

namespace Pebbleton::Bench {

struct Stone {
    int colour;  // board colour: 0 throws first in the end
    double x, y;  // search frame
};

struct Position {
    const char* name;
    int shot, end, lead;
    std::vector<Stone> stones;
};

inline const std::vector<Position>& positions() {
    static const std::vector<Position> list = {
        {"early end", 4, 1, 0, {{0, 0.2, 0.6}, {1, -0.3, -3.2}, {0, 0.5, -4.0}, {1, -0.8, 0.9}}},
        {"guards", 6, 3, -1,
         {{0, 0.0, -3.5}, {1, 0.1, -5.0}, {0, 1.1, -3.2}, {1, 0.0, -0.6}, {0, -0.9, -2.8}, {1, 0.4, 0.5}}},
        {"crowded house", 11, 5, 1,
         {{0, 0.1, 0.2}, {1, -0.3, 0.0}, {0, 0.5, -0.4}, {1, 0.2, 0.7}, {0, -0.6, 0.9}, {1, 0.9, -0.8},
          {0, -0.2, -1.1}, {1, 0.0, -3.0}, {0, 1.4, 0.3}, {1, -1.2, -0.2}, {0, 0.3, 1.5}}},
        {"last stone", 15, 6, -1,
         {{0, 0.0, 0.0}, {1, 0.8, -0.5}, {0, -0.5, 1.2}, {1, 0.2, -3.4}, {0, 1.1, 0.9}}},
    };
    return list;
}

inline Sorvek::ThinkBoard boardOf(Position const& p) {
    ClientField f;
    f.end = p.end;
    f.endCount = 8;
    f.shot = p.shot;
    f.hammer[0] = 0;
    f.hammer[1] = 1;
    f.scoreDiff = p.lead;
    for (auto& s : f.stone) s[0] = s[1] = 0.0f;
    int next[2] = {0, 0};
    for (Stone const& s : p.stones) {
        const int i = 2 * next[s.colour]++ + s.colour;
        f.stone[i][0] = static_cast<float>(s.x + 2.375);
        f.stone[i][1] = static_cast<float>(4.88 - s.y);
    }
    return Pebbleton::Sorvek::loadSearchBoard(f);
}

}  // namespace Pebbleton::Bench
