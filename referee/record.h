// What a match leaves behind: one JSON line per shot and an SVG picture of the house.
#pragma once
#include <string>

#include "referee/game.h"

namespace Pebbleton::Referee {

struct ShotRecord {
    int game;    // from 1
    int end;     // from 1
    int shot;    // stone number in the end, 0-15
    int colour;  // 0 black, 1 white
    int player;  // 1 or 2, as on the command line
    Shot requested;
    Shot executed;
    bool guardRuleBroken;
    double thinkMs;
    Position after;
};

// One line of JSON, without the newline.
std::string shotJson(const ShotRecord& r);

// The house and the stones in play: rings, tee and centre lines, hog line, every stone
// in its side's colour with its throw number (1-16). firstColour owns the even stones.
std::string houseSvg(const Position& p, int firstColour, const std::string& title);

}  // namespace Pebbleton::Referee
