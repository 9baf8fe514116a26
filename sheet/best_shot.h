// The player's reply to "GO", "BESTSHOT vx vy spin", written and read in one place: the
// player and the baselines write it, the referee reads the replies it is sent, and the
// player's analysis log and the Python module read back what was sent.
#pragma once
#include <string>
#include <string_view>

namespace Pebbleton {

// "BESTSHOT vx vy spin", the velocity with six decimals.
std::string formatBestShot(double vx, double vy, int spin);

enum class ReplyState { Incomplete, Complete, Malformed };

struct BestShotReply {
    double vx = 0, vy = 0;
    int spin = 0;
};

// Reads a "BESTSHOT vx vy spin" reply (no terminator) from the bytes received so far.
// Complete needs the keyword (any case), two decimal numbers finite in single precision
// and a spin of exactly 0 or 1, separated by blanks, tabs, line ends or zero bytes; a last
// token that is not 0 or 1 counts as finished only once it is followed by a separator
// or the sender has gone quiet (settled). Anything else that can no longer become such
// a reply (more than 1024 bytes among it) is Malformed. *reply is set only when Complete.
ReplyState parseBestShot(std::string_view text, bool settled, BestShotReply* reply);

}  // namespace Pebbleton
