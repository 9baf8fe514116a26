// Opening books: start states for the games of a match, one a line.
//
//   END ENDS DIFF HAMMER [STONE ...]    # comment
//
// END: the end the game starts in (1 to ENDS); ENDS: regular ends in the game (1 to 10);
// DIFF: black's points minus white's before that end; HAMMER: black or white, the colour
// with the last stone of END; STONE: stones already thrown in END, in throw order, each
// "x,y" in the sheet frame (in play) or "-" (thrown and gone). Blank lines and text from
// '#' on are ignored.
#pragma once
#include <string>
#include <vector>

#include "rules/game.h"

namespace Pebbleton::Referee {

struct BookEntry {
    int line = 0;                // in the file, for messages
    int end = 0;                 // first end to play, from 0
    int ends = 8;                // regular ends of the game
    GameScore score{};           // points and hammer at the start of `end`, after `history`
    std::vector<int> history;    // a score (black positive) for each end before `end` that leads to `score`
    int stones = 0;              // stones already thrown in `end`
    Position pos{};              // and where they lie
    std::string text;            // the line as written, without its comment
};

// Reads a book; false with *error ("line N: ...") on the first bad line or an empty book.
bool parseBook(const std::string& text, std::vector<BookEntry>* out, std::string* error);

// Scores (black positive, at most 8) of `endsBefore` ends from the start of a game that
// leave black `diff` points ahead and `hammer` with the hammer; false when no such
// history fits in that many ends.
bool historyFor(int diff, int hammer, int endsBefore, std::vector<int>* scores);

}  // namespace Pebbleton::Referee
