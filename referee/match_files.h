// The names of the files the referee writes into a match folder, in one place: the
// runner and the record store write them, the store's clean-up recognises them.
#pragma once
#include <string>

namespace Pebbleton::Referee {

// The record, one JSON object a line.
inline std::string recordPath(const std::string& dir) { return dir + "/record.jsonl"; }

// The picture of the house after an end of a game (both from 1).
inline std::string picturePath(const std::string& dir, int game, int end) {
    return dir + "/game" + std::to_string(game) + "-end" + std::to_string(end) + ".svg";
}

// What player 1 or 2 wrote to its standard error during a game (from 1).
inline std::string stderrPath(const std::string& dir, int game, int player) {
    return dir + "/game" + std::to_string(game) + "-player" + std::to_string(player) + ".stderr";
}

}  // namespace Pebbleton::Referee
