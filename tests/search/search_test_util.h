// Helpers shared by the search tests: client records built from stones given in the
// search frame, and a scripted random source for the selection rules.
#pragma once
#include <cstdint>
#include <vector>

#include "search/search.h"
#include "sheet/records.h"

namespace searchtest {

// The search the tests of a program share, made on first use with the tables the whole
// program builds first: default tables, generators of seed 12345. A test that needs
// generators of its own makes a Search of its own.
inline Pebbleton::Sorvek::Search& shared() {
    static Pebbleton::Sorvek::Search s(Pebbleton::Sorvek::SearchOptions{}, 12345);
    return s;
}

struct Stone {
    int colour;  // board colour: 0 throws first in the end, 1 holds the hammer
    double x, y;  // search frame: tee at the origin, y towards the back of the house
};

struct Position {
    int shot = 4;
    int end = 0;
    int endCount = 8;
    int lead = 0;  // colour 0's lead from finished ends
    std::vector<Stone> stones = {};
};

// A client record holding p; colour 0's k-th stone is stone 2k, colour 1's is 2k + 1.
inline void fillField(Position const& p, Pebbleton::ClientField* f) {
    f->end = p.end;
    f->endCount = p.endCount;
    f->shot = p.shot;
    f->hammer[0] = 0;
    f->hammer[1] = 1;
    f->scoreDiff = p.lead;
    f->myColor = 0;
    f->timeLeft[0] = f->timeLeft[1] = -1;
    for (auto& s : f->stone) s[0] = s[1] = 0.0f;
    int next[2] = {0, 0};
    for (Stone const& s : p.stones) {
        const int i = 2 * next[s.colour]++ + s.colour;
        f->stone[i][0] = static_cast<float>(s.x + 2.375);
        f->stone[i][1] = static_cast<float>(4.88 - s.y);
    }
}

// Hands out a fixed sequence of words (repeating the last) and counts the draws.
struct ScriptedRandom {
    std::vector<uint32_t> words;
    int calls = 0;
    uint32_t rand() {
        const int i = calls < static_cast<int>(words.size()) ? calls : static_cast<int>(words.size()) - 1;
        ++calls;
        return words[i];
    }
};

}  // namespace searchtest
