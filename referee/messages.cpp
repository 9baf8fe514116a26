#include "referee/messages.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Pebbleton::Referee {
namespace {

bool isSeparator(char ch) { return ch == ' ' || ch == '\0' || ch == '\n' || ch == '\r' || ch == '\t'; }

// Full-token decimal number, finite.
bool readNumber(const std::string& token, float* out) {
    if (token.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size() || !std::isfinite(v)) return false;
    const float f = static_cast<float>(v);
    if (!std::isfinite(f)) return false;
    *out = f;
    return true;
}

}  // namespace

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
        for (char& ch : name)
            if (static_cast<unsigned char>(ch) <= ' ' || ch == '\x7f') ch = '_';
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
    appendMessage(&batch, buf);
    std::snprintf(buf, sizeof buf, "TOTALSCORE %d %d", pointsBlack, pointsWhite);
    appendMessage(&batch, buf);
    return batch;
}

ReplyState parseBestShot(std::string_view text, bool settled, Shot* shot) {
    static constexpr std::string_view kKey = "BESTSHOT";
    if (text.size() > kMaxReplyBytes) return ReplyState::Malformed;
    size_t i = 0;
    while (i < text.size() && isSeparator(text[i])) ++i;
    const std::string_view rest = text.substr(i);
    const size_t head = rest.size() < kKey.size() ? rest.size() : kKey.size();
    for (size_t k = 0; k < head; ++k)
        if (std::toupper(static_cast<unsigned char>(rest[k])) != kKey[k]) return ReplyState::Malformed;
    if (rest.size() <= kKey.size()) return ReplyState::Incomplete;
    if (!isSeparator(rest[kKey.size()])) return ReplyState::Malformed;

    std::vector<std::string> tokens;
    size_t j = kKey.size();
    while (j < rest.size()) {
        while (j < rest.size() && isSeparator(rest[j])) ++j;
        size_t k = j;
        while (k < rest.size() && !isSeparator(rest[k])) ++k;
        if (k > j) tokens.emplace_back(rest.substr(j, k - j));
        j = k;
    }
    const bool delimited = isSeparator(rest.back());
    if (tokens.size() > 3) return ReplyState::Malformed;
    if (tokens.empty()) return ReplyState::Incomplete;
    Shot s{};
    float* const numbers[2] = {&s.vx, &s.vy};
    // Tokens already followed by a separator can be judged before the reply is whole.
    const size_t finished = delimited ? tokens.size() : tokens.size() - 1;
    for (size_t k = 0; k < finished && k < 2; ++k)
        if (!readNumber(tokens[k], numbers[k])) return ReplyState::Malformed;
    if (tokens.size() < 3) return ReplyState::Incomplete;
    const std::string& spin = tokens[2];
    const bool spinOk = spin == "0" || spin == "1";
    if (!spinOk && !delimited && !settled) return ReplyState::Incomplete;
    if (!spinOk || !readNumber(tokens[0], &s.vx) || !readNumber(tokens[1], &s.vy)) return ReplyState::Malformed;
    s.spin = spin[0] - '0';
    if (!isPossibleShot(s)) return ReplyState::Malformed;  // faster than any shot on the sheet
    *shot = s;
    return ReplyState::Complete;
}

}  // namespace Pebbleton::Referee
