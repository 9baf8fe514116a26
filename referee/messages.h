// Texts the referee sends to a player and the parsing of the player's reply. Every
// message is ended by one zero byte; a batch is several messages in one write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rules/game.h"
#include "sheet/best_shot.h"

namespace Pebbleton::Referee {

// Appends text and its terminating zero byte.
void appendMessage(std::string* batch, std::string_view text);

// "SETSTATE shot end endCount colour" and "POSITION" with the 32 coordinates, plus
// "GO timeBlack timeWhite" when withGo is set; the times are milliseconds.
std::string stoneBatch(int shot, int end, int endCount, int colourToMove, const Position& p, bool withGo,
                       int64_t msBlack, int64_t msWhite);

// "NEWGAME black white" with the players' names as single words: a space, another
// separator or a control character in a name (a program called "my bot") becomes '_',
// so that the message has exactly two names.
std::string newGameText(const std::string& black, const std::string& white);

// "RUNSHOT vx vy spin" with the executed delivery.
std::string runShotBatch(const Shot& executed);

// "SCORE v" and "TOTALSCORE black white" after an end.
std::string scoreBatch(int blackScore, int pointsBlack, int pointsWhite);

using Pebbleton::ReplyState;

// The longest reply read, separators and trailing blanks included: a player that writes
// more before its reply ends is malformed, however the rest would read.
constexpr size_t kMaxReplyBytes = 1024;

// Reads a "BESTSHOT vx vy spin" reply (no terminator) from the bytes received so far, as
// Pebbleton::parseBestShot (sheet/best_shot.h) does, the velocity in single precision;
// a Complete reply must also make a delivery no faster than any shot on the sheet needs
// (isPossibleShot), else it is Malformed.
ReplyState parseBestShot(std::string_view text, bool settled, Shot* shot);

}  // namespace Pebbleton::Referee
