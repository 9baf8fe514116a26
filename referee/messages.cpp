/*
 * Formats the referee's messages to a player and turns the player's reply into a Shot. The batch
 * builders print each message into a stack buffer and pass it through appendMessage, which
 * supplies the ending zero byte. newGameText returns bare text without that byte. Nothing is kept
 * between calls.
 */
#include "referee/messages.h"

#include <cstdio>

namespace Pebbleton::Referee {

void appendMessage(std::string* batch, std::string_view text) {
    batch->append(text);
    batch->push_back('\0');
}

std::string stoneBatch(int shot, int end, int endCount, int colourToMove, const Position& p, bool withGo,
                       int64_t msBlack, int64_t msWhite) {
    std::string batch;
    char buf[64];
    std::snprintf(buf, sizeof buf, "SETSTATE %d %d %d %d", shot, end, endCount, colourToMove);
    appendMessage(&batch, buf);
    // Nine significant digits carry a float exactly, so the player sees our positions.
    std::string pos = "POSITION";
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof buf, " %.9g %.9g", static_cast<double>(p.xy[i][0]), static_cast<double>(p.xy[i][1]));
        pos += buf;
    }
    appendMessage(&batch, pos);
    if (withGo) {
        std::snprintf(buf, sizeof buf, "GO %lld %lld", static_cast<long long>(msBlack), static_cast<long long>(msWhite));
        appendMessage(&batch, buf);
    }
    return batch;
}

std::string newGameText(const std::string& black, const std::string& white) {
    auto word = [](std::string name) {
        // The cast to unsigned keeps bytes from 0x80 up, such as UTF-8 letters, from comparing as
        // negative and turning into '_'.
        for (char& ch : name)
            if (static_cast<unsigned char>(ch) <= ' ' || ch == '\x7f') ch = '_';
        // An empty name would leave the message one word short.
        return name.empty() ? std::string("_") : name;
    };
    return "NEWGAME " + word(black) + " " + word(white);
}

std::string runShotBatch(const Shot& s) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "RUNSHOT %.9g %.9g %d", static_cast<double>(s.vx), static_cast<double>(s.vy), s.spin);
    std::string batch;
    appendMessage(&batch, buf);
    return batch;
}

std::string scoreBatch(int blackScore, int pointsBlack, int pointsWhite) {
    char buf[64];
    std::string batch;
    std::snprintf(buf, sizeof buf, "SCORE %d", blackScore);
    // For blackScore -2 this adds nine bytes: the eight of "SCORE -2" and the zero.
    appendMessage(&batch, buf);
    std::snprintf(buf, sizeof buf, "TOTALSCORE %d %d", pointsBlack, pointsWhite);
    appendMessage(&batch, buf);
    return batch;
}

ReplyState parseBestShot(std::string_view text, bool settled, Shot* shot) {
    // Checked before parsing: 1024 bytes may still be a reply, 1025 are Malformed whatever they
    // hold.
    if (text.size() > kMaxReplyBytes) return ReplyState::Malformed;
    BestShotReply r;
    const ReplyState state = Pebbleton::parseBestShot(text, settled, &r);
    if (state != ReplyState::Complete) return state;
    // Narrowed first, so that isPossibleShot judges the very floats that are handed on.
    const Shot s{static_cast<float>(r.vx), static_cast<float>(r.vy), r.spin};
    if (!isPossibleShot(s)) return ReplyState::Malformed;  // faster than any shot on the sheet
    *shot = s;
    return ReplyState::Complete;
}

}  // namespace Pebbleton::Referee
