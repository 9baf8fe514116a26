/*
 * Writes a shot as reply text and parses such text back while it is still arriving. The parser
 * keeps nothing between calls: each call gets the whole text so far, and the state returned says
 * whether to wait, use the shot or give up. Finished tokens are judged early, so a hopeless reply
 * is refused before its end.
 */
#include "sheet/best_shot.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Pebbleton {

namespace {

bool isSeparator(char ch) { return ch == ' ' || ch == '\0' || ch == '\n' || ch == '\r' || ch == '\t'; }

// Full-token decimal number, finite also once rounded to single precision.
bool readNumber(const std::string& token, double* out) {
    // strtod stops where it starts on an empty token, so the end test below would accept it as 0.
    if (token.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size() || !std::isfinite(v)) return false;
    // 1e39, for example, is finite as a double but not as a float.
    if (!std::isfinite(static_cast<float>(v))) return false;
    *out = v;
    return true;
}

}  // namespace

std::string formatBestShot(double vx, double vy, int spin) {
    char text[128];
    std::snprintf(text, sizeof text, "BESTSHOT %f %f %d", vx, vy, spin);
    return text;
}

ReplyState parseBestShot(std::string_view text, bool settled, BestShotReply* reply) {
    static constexpr std::string_view kKey = "BESTSHOT";
    if (text.size() > 1024) return ReplyState::Malformed;
    size_t i = 0;
    while (i < text.size() && isSeparator(text[i])) ++i;
    const std::string_view rest = text.substr(i);
    // Compares only the letters present: "bes" is Incomplete, while "bet" is Malformed at its
    // third letter.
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
    BestShotReply r;
    double* const numbers[2] = {&r.vx, &r.vy};
    // Tokens already followed by a separator can be judged before the reply is whole.
    const size_t finished = delimited ? tokens.size() : tokens.size() - 1;
    // In "BESTSHOT 1.5 -" only 1.5 is judged; the lone minus sign may still grow into a number.
    for (size_t k = 0; k < finished && k < 2; ++k)
        if (!readNumber(tokens[k], numbers[k])) return ReplyState::Malformed;
    if (tokens.size() < 3) return ReplyState::Incomplete;
    const std::string& spin = tokens[2];
    const bool spinOk = spin == "0" || spin == "1";
    // An undelimited 0 or 1 is accepted at once; any other unfinished token waits for a separator
    // or settled, then is Malformed.
    if (!spinOk && !delimited && !settled) return ReplyState::Incomplete;
    if (!spinOk || !readNumber(tokens[0], &r.vx) || !readNumber(tokens[1], &r.vy)) return ReplyState::Malformed;
    r.spin = spin[0] - '0';
    *reply = r;
    return ReplyState::Complete;
}

}  // namespace Pebbleton
