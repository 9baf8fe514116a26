// The game runner: one game between two fresh player processes (seats, clocks, ends and
// shots), told to the players over the protocol and played on the referee's board.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "rules/book.h"
#include "rules/game.h"
#include "referee/options.h"
#include "referee/records/record.h"

namespace Pebbleton::Referee {

// What every game of a match shares.
struct GameSetup {
    const MatchOptions& o;
    std::vector<BookEntry> book;       // empty: every game from the first end
    std::string names[2];              // player names, as in the record
    std::vector<std::string> argv[2];  // player command lines
    // Set when the match must stop at once: a game in progress ends after the current
    // shot, and its outcome is to be thrown away.
    const std::atomic<bool>* cancel = nullptr;
};

// An end just played: the position it ended in and the picture's title.
struct EndPlayed {
    int game = 0, end = 0;  // from 1
    const Position* pos = nullptr;
    int firstColour = 0;    // colour of the end's first stone
    int black = 0;          // player index (0, 1) playing black
    int blackScore = 0;     // what the end scored, black positive
    std::string title;
};

// Plays game number `game` (from 1) and returns how it ended; its shot and end lines go
// to *lines. endPlayed is called after every end that was played to its last stone.
GameOutcome playGame(const GameSetup& s, int game, std::vector<std::string>* lines,
                     const std::function<void(const EndPlayed&)>& endPlayed);

// Starts both players once before the folder is touched: a misspelt program fails here.
// With needReady, each must also answer READYOK.
bool probePlayers(const MatchOptions& o, std::vector<std::string> argv[2], bool needReady, std::string* error);

}  // namespace Pebbleton::Referee
