#include "board/think_board.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "board/hash.h"
#include "sheet/records.h"

namespace Pebbleton::Sorvek {

void ThinkBoard::init() {
    endsLeft = turn = score = endScore = 0;
    for (auto& h : hash) h = 0;
    for (auto& row : stone)
        for (auto& s : row) s.x = s.y = s.r = s.t = 0;
    inHouse[0] = inHouse[1] = onSheet[0] = onSheet[1] = 0;
    for (auto& row : stoneFlags)
        for (auto& f : row) f = 0;
    lastIndex = -1;
    minY = 999;
    extraEnd = tieIsDraw = 0;
}

// Makes room for a stone at distance r in stone[c] and returns its index. The scan
// starts at the end of the in-house block for a stone in the house, so stones outside
// the house never have to be compared.
int ThinkBoard::insertAt(int c, double r) {
    if (onSheet[c] >= 8) {
        // Full colour: drop the farthest stone to keep the arrays bounded.
        onSheet[c] = 7;
        inHouse[c] = std::min(inHouse[c], 7);
    }
    int i;
    if (r < kHouseContact) {
        i = inHouse[c] - 1;
        ++inHouse[c];
    } else {
        i = onSheet[c] - 1;
    }
    while (i >= 0 && r < stone[c][i].r) --i;
    const int at = i + 1;
    for (int k = onSheet[c]; k > at; --k) stone[c][k] = stone[c][k - 1];
    ++onSheet[c];
    return at;
}

void ThinkBoard::pushStone(int c, double x, double y) { pushStone(c, fPosXYRT<double>(x, y)); }

void ThinkBoard::pushStone(int c, fPosXYRT<double> const& s) { stone[c][insertAt(c, s.r)] = s; }

void ThinkBoard::pushStoneWithState(int c, double x, double y) {
    const fPosXYRT<double> s(x, y);
    const int before = onSheet[c] >= 8 ? 7 : onSheet[c];
    const int at = insertAt(c, s.r);
    for (int k = before; k > at; --k) stoneFlags[c][k] = stoneFlags[c][k - 1];
    stone[c][at] = s;
    lastIndex = at;
}

int ThinkBoard::countEndScore() const {
    const int h0 = inHouse[0], h1 = inHouse[1];
    if (h0 == 0) return -h1;
    if (h1 == 0) return h0;
    const double d0 = stone[0][0].r, d1 = stone[1][0].r;
    int n = 0;
    if (d0 > d1) {
        while (n < h1 && stone[1][n].r < d0) ++n;
        return -n;
    }
    if (d1 > d0) {
        while (n < h0 && stone[0][n].r < d1) ++n;
        return n;
    }
    return 0;
}

void ThinkBoard::rebuildState(int t) {
    for (auto& h : hash) h = 0;
    double y0 = kHouseContact;
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < onSheet[c]; ++i) {
            const auto& s = stone[c][i];
            stoneFlags[c][i] = c;
            y0 = std::min(y0, s.y);
            if (c == 0)
                addHash_BXY(hash, s.x, s.y);
            else
                addHash_WXY(hash, s.x, s.y);
        }
    }
    minY = y0;
    if (t > 11) {
        // Free-guard zone: the guards of the colour not throwing next are protected.
        const int thrower = 1 - (t & 1);
        for (int c = 0; c < 2; ++c) {
            const int32_t mark = c == thrower ? kFlagGuard : kFlagGuard | kFlagProtected;
            for (int i = 0; i < onSheet[c]; ++i)
                if (isGuard(stone[c][i])) stoneFlags[c][i] |= mark;
        }
    }
}

void ThinkBoard::set(ClientField const& f) {
    // Wide arithmetic: a server's numbers can be anything an int holds.
    endsLeft = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(f.endCount) - 1 - f.end,
                                                        INT32_MIN, INT32_MAX));
    turn = 15 - f.shot;
    extraEnd = f.regularEnds > 0 && f.end >= f.regularEnds ? 1 : 0;
    // A lead past a thousand points reads as that: every use compares it with a few points.
    const int64_t diff = std::clamp<int64_t>(f.scoreDiff, -kMaxLead, kMaxLead);
    score = static_cast<int32_t>(f.hammer[0] == 0 ? diff : -diff);
    // Colour 0 threw the even-numbered stones of this end.
    for (int c = 0; c < 2; ++c) {
        for (int i = c; i < 16; i += 2) {
            const double x = static_cast<double>(f.stone[i][0]) - static_cast<double>(Sheet::kCentreX);
            const double y = kTeeYSingle - static_cast<double>(f.stone[i][1]);
            if (inPlay(x, y)) pushStone(c, x, y);
        }
    }
    if (onSheet[0] + onSheet[1] == 0) {
        endScore = 0;
        return;
    }
    rebuildState(turn);
    endScore = countEndScore();
}

void ThinkBoard::procTurn(ShotResult result) {
    const int t = turn - 1;
    turn = t;
    const int c = t & 1;  // colour that has just thrown (t may be -1 after the last stone)
    const int other = 1 - c;
    // Free-guard marks move on: the next thrower's own guards lose protection and the
    // guards of the colour that has just thrown gain it.
    auto passMarks = [&] {
        if (t >= 12) {
            for (int i = 0; i < onSheet[other]; ++i) stoneFlags[other][i] &= ~kFlagProtected;
            for (int i = 0; i < onSheet[c]; ++i) {
                int32_t& fl = stoneFlags[c][i];
                fl |= (fl & kFlagGuard) << 1;
            }
        } else if (t == 11) {
            for (int i = 0; i < onSheet[other]; ++i) stoneFlags[other][i] &= ~kFlagProtected;
        }
    };

    if (result == kResultRested) {
        const auto& s = stone[c][lastIndex];
        stoneFlags[c][lastIndex] = c;
        if (t >= 12 && isGuard(s)) stoneFlags[c][lastIndex] |= kFlagGuard;
        passMarks();
        if (onSheet[0] + onSheet[1] == 1)
            for (auto& h : hash) h = 0;
        if (c == 0)
            addHash_BXY(hash, s.x, s.y);
        else
            addHash_WXY(hash, s.x, s.y);
        minY = std::min(minY, s.y);
        endScore = countEndScore();
    } else if (result == kResultCollided) {
        if (onSheet[0] + onSheet[1] == 0) {
            endScore = 0;
            return;
        }
        rebuildState(t);
        endScore = countEndScore();
    } else {
        passMarks();
    }
}

}  // namespace Pebbleton::Sorvek
