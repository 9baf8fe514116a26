// The referee's own judgement of positions: single stones at the edges of the play
// area, the house and the guard zone; and thousands of random positions judged both by
// the referee and by the player's search board, which must agree on every stone's
// in-play and guard verdict, on the stones the free guard zone protects, and on the
// score of the end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "board/think_board.h"
#include "rules/game.h"
#include "rules/judge.h"
#include "referee/messages.h"
#include "sheet/records.h"

using namespace Pebbleton::Referee;

namespace {

constexpr float kTeeX = 2.375f, kTeeY = 4.88f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

float up(float v, int ulps) {
    for (int k = 0; k < ulps; ++k) v = std::nextafter(v, kInf);
    for (int k = 0; k > ulps; --k) v = std::nextafter(v, -kInf);
    return v;
}

// The player's view of one sheet-frame stone: its search board's frame conversion, its
// play-area test and its guard test.
struct PlayerView {
    double x, y;
    bool inPlay, guard;
};

PlayerView playerView(float sx, float sy) {
    PlayerView v{};
    v.x = static_cast<double>(sx) - static_cast<double>(Pebbleton::Sheet::kCentreX);
    v.y = Pebbleton::Sorvek::kTeeYSingle - static_cast<double>(sy);
    v.inPlay = Pebbleton::inPlay(v.x, v.y);
    v.guard = v.inPlay && Pebbleton::Sorvek::isGuard(Pebbleton::fPosXYRT<double>(v.x, v.y));
    return v;
}

// The one place the player's board judges otherwise: its front edge lies
// 36.54499949514866 from the tee, 1.8e-6 m behind the throw point plus a stone radius, so
// it keeps a stone at y = 41.425f (the first float behind the edge) in play, as a guard.
// Scores never depend on it; the referee never leaves a stone there, a book could.
bool playerMisjudgesFrontEdge(float y) { return y == 41.425f; }

// The player's search board loaded from the position as the protocol hands it over, with
// `shot` stones thrown: colour 0 threw the even stones.
Pebbleton::Sorvek::ThinkBoard playerBoard(const Position& p, int shot) {
    Pebbleton::ClientField f;
    f.endCount = 8;
    f.hammer[1] = 1;
    f.shot = shot;
    for (int i = 0; i < 16; ++i) {
        f.stone[i][0] = p.xy[i][0];
        f.stone[i][1] = p.xy[i][1];
    }
    Pebbleton::Sorvek::ThinkBoard b;
    b.set(f);
    return b;
}

// Stones the player's board marks protected, as throw numbers (matched by coordinates).
std::vector<bool> playerProtected(const Position& p, int shot) {
    const Pebbleton::Sorvek::ThinkBoard b = playerBoard(p, shot);
    std::vector<bool> out(16, false);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < b.onSheet[c]; ++k) {
            if (!(b.stoneFlags[c][k] & Pebbleton::kFlagProtected)) continue;
            for (int i = c; i < 16; i += 2) {
                const PlayerView v = playerView(p.xy[i][0], p.xy[i][1]);
                if (playerMisjudgesFrontEdge(p.xy[i][1])) continue;
                if (v.inPlay && v.x == b.stone[c][k].x && v.y == b.stone[c][k].y) out[static_cast<size_t>(i)] = true;
            }
        }
    return out;
}

// Stones the referee protects at stone `shot`: a guard of the other side is protected
// when removing it breaks the rule, which applyGuardRule tells by restoring.
std::vector<bool> refereeProtected(const Position& p, int shot) {
    std::vector<bool> out(16, false);
    for (int i = 0; i < 16; ++i) {
        Position removed = p;
        removed.xy[i][0] = removed.xy[i][1] = 0.0f;
        out[static_cast<size_t>(i)] = inPlay(p, i) && applyGuardRule(p, removed, shot).guardRuleBroken;
    }
    return out;
}

// A random stone of the kinds where judgements are close: anywhere on the play area,
// in the house, on the house edge, on the guard line, on the play-area edges, touching or
// level with another stone, out of play, or not finite.
class StoneMaker {
  public:
    explicit StoneMaker(uint64_t seed) : rng_(seed) {}

    void make(Position* p, int i) {
        float& x = p->xy[i][0];
        float& y = p->xy[i][1];
        const double contact = static_cast<double>(Pebbleton::Sheet::kHouseRadius) + static_cast<double>(Pebbleton::Sheet::kStoneRadius);
        switch (pick(12)) {
            case 0:  // not thrown, or removed
                x = y = 0.0f;
                return;
            case 1:  // anywhere in the play area and a little beyond
                x = uniform(-0.2, 4.95);
                y = uniform(2.7, 41.6);
                return;
            case 2:  // in or near the house
                x = uniform(kTeeX - 2.2, kTeeX + 2.2);
                y = uniform(kTeeY - 2.2, kTeeY + 2.2);
                return;
            case 3: {  // on the edge of the house, a few roundings either side
                const double a = uniform(0.0, 6.283185307179586);
                x = up(static_cast<float>(kTeeX + contact * std::cos(a)), pick(7) - 3);
                y = up(static_cast<float>(kTeeY + contact * std::sin(a)), pick(7) - 3);
                return;
            }
            case 4:  // on the guard line (a stone radius in front of the tee line)
                x = uniform(0.2, 4.55);
                y = up(kTeeY + Pebbleton::Sheet::kStoneRadius, pick(9) - 4);
                return;
            case 5:  // in the free guard zone
                x = uniform(0.2, 4.55);
                y = uniform(kTeeY + 0.1, Pebbleton::Sheet::kHogY + 1.0);
                return;
            case 6: {  // on an edge of the play area
                const int edge = pick(4);
                const float side = edge == 0 ? kTeeX - 2.23f : edge == 1 ? kTeeX + 2.23f : 0;
                if (edge < 2) {
                    x = up(side, pick(9) - 4);
                    y = uniform(2.95, 41.3);
                } else {
                    x = uniform(0.2, 4.55);
                    y = up(edge == 2 ? kTeeY - 1.975f : 41.28f + 0.145f, pick(9) - 4);
                }
                return;
            }
            case 7:
            case 8: {  // touching, or level with, a stone thrown before
                if (i == 0) break;
                const int j = pick(i);
                const float dx = p->xy[j][0] - kTeeX, dy = p->xy[j][1] - kTeeY;
                if (pick(2) == 0) {  // mirrored across the centre line: the same distance
                    x = kTeeX - dx;
                    y = p->xy[j][1];
                } else {  // touching: centres two radii apart
                    const double a = uniform(0.0, 6.283185307179586);
                    x = static_cast<float>(kTeeX + dx + 0.29 * std::cos(a));
                    y = static_cast<float>(kTeeY + dy + 0.29 * std::sin(a));
                }
                return;
            }
            case 9: {  // not finite in one coordinate or both
                const float bad[3] = {kNaN, kInf, -kInf};
                const int which = pick(3);
                x = which == 1 ? uniform(1.0, 3.7) : bad[pick(3)];
                y = which == 0 ? uniform(3.0, 12.0) : bad[pick(3)];
                return;
            }
            default:  // near the tee
                x = uniform(kTeeX - 0.5, kTeeX + 0.5);
                y = uniform(kTeeY - 0.5, kTeeY + 0.5);
                return;
        }
        x = uniform(kTeeX - 1.0, kTeeX + 1.0);
        y = uniform(kTeeY - 1.0, kTeeY + 1.0);
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  private:
    float uniform(double lo, double hi) { return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng_)); }

    std::mt19937_64 rng_;
};

}  // namespace

TEST(RefereeJudge, SingleStonesAtTheEdges) {
    // The edges lie where the geometry puts them, from the single-precision constants:
    // the side lines less a stone radius at 2.375 -+ 2.230000004172325, the back of the
    // house plus a stone radius at 4.880000114440918 - 1.975000038743019 = 2.9050000757,
    // the throw point plus a stone radius at 41.279998779 + 0.144999996 = 41.4249988.
    // Sheet values are floats: each case is the float on or just beyond an edge, or the
    // first one inside.
    const float behindBack = 2.9049999713897705f;  // the float nearest the back edge, behind it
    struct Case {
        const char* what;
        float x, y;
        bool inPlay, house, guard;
    };
    const Case cases[] = {
        {"on the tee", kTeeX, kTeeY, true, true, false},
        {"not thrown", 0.0f, 0.0f, false, false, false},
        {"NaN across", kNaN, kTeeY, false, false, false},
        {"NaN along", kTeeX, kNaN, false, false, false},
        {"infinite across", kInf, kTeeY, false, false, false},
        {"minus infinity along", kTeeX, -kInf, false, false, false},
        {"touching the left side line", 0.145f, 8.0f, false, false, false},
        {"first float inside the left side line", up(0.145f, 1), 8.0f, true, false, true},
        {"just beyond the right edge", 4.605f, 8.0f, false, false, false},
        {"first float inside the right edge", up(4.605f, -1), 8.0f, true, false, true},
        {"just behind the back edge", kTeeX, behindBack, false, false, false},
        {"first float inside the back edge, touching the house", kTeeX, up(behindBack, 1), true, true, false},
        {"just behind the throw point's edge", kTeeX, 41.425f, false, false, false},
        {"first float inside the throw point's edge", kTeeX, up(41.425f, -1), true, false, true},
        {"beside the house on the tee line", kTeeX + 2.0f, kTeeY, true, false, false},
        {"touching the house at its side", kTeeX + 1.97f, kTeeY, true, true, false},
        {"in front of the house", kTeeX, kTeeY + 2.0f, true, false, true},
        {"on the guard line beside the house", kTeeX + 2.1f, kTeeY + 0.145f, true, false, false},
        {"just past the guard line beside the house", kTeeX + 2.1f, up(kTeeY + 0.145f, 1), true, false, true},
        {"short of the hog line: still a guard on this sheet", kTeeX, 20.0f, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inPlay(c.x, c.y), c.inPlay) << c.what;
        EXPECT_EQ(touchesHouse(c.x, c.y), c.house) << c.what;
        EXPECT_EQ(isGuard(c.x, c.y), c.guard) << c.what;
    }
}

TEST(RefereeJudge, AgreesWithThePlayersBoardOnRandomPositions) {
    StoneMaker make(20261215);
    constexpr int kPositions = 20000;
    int differences = 0, scored = 0, guards = 0, edgeStones = 0;
    for (int n = 0; n < kPositions && differences < 20; ++n) {
        Position p{};
        // Positions of a finished end (all sixteen thrown), and of the first four stones,
        // where the free guard zone applies: then only the stones before `shot` are there.
        const int shot = n % 2 == 0 ? 16 : make.pick(4);
        for (int i = 0; i < std::min(shot, 16); ++i) make.make(&p, i);
        std::string trace = "position " + std::to_string(n) + ", shot " + std::to_string(shot) + ":";
        for (int i = 0; i < 16; ++i)
            trace += " (" + std::to_string(p.xy[i][0]) + ", " + std::to_string(p.xy[i][1]) + ")";
        SCOPED_TRACE(trace);
        for (int i = 0; i < 16; ++i) {
            PlayerView v = playerView(p.xy[i][0], p.xy[i][1]);
            if (playerMisjudgesFrontEdge(p.xy[i][1])) v.inPlay = v.guard = false;
            const bool same = v.inPlay == inPlay(p, i) && v.guard == isGuard(p.xy[i][0], p.xy[i][1]);
            EXPECT_TRUE(same) << "stone " << i << " at (" << p.xy[i][0] << ", " << p.xy[i][1] << "): player in play "
                              << v.inPlay << " guard " << v.guard;
            differences += !same;
            guards += v.guard;
            edgeStones += inPlay(p, i) && std::fabs(distanceFromTee(p.xy[i][0], p.xy[i][1]) - 1.975) < 1e-5;
        }
        if (shot == 16) {
            const int player = playerBoard(p, 15).countEndScore();
            EXPECT_EQ(scoreEnd(p, 0), player);
            EXPECT_EQ(scoreEnd(p, 1), -player);
            differences += scoreEnd(p, 0) != player;
            scored += player != 0;
        } else {
            const std::vector<bool> player = playerProtected(p, shot), referee = refereeProtected(p, shot);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(referee[static_cast<size_t>(i)], player[static_cast<size_t>(i)]) << "protection of stone " << i;
            differences += referee != player;
        }
    }
    // The positions must reach the cases that matter, not only empty houses.
    EXPECT_GT(scored, kPositions / 4);
    EXPECT_GT(guards, kPositions / 2);
    EXPECT_GT(edgeStones, kPositions / 20);
}

TEST(RefereeJudge, DeliveriesBeyondAnyShotAreRefused) {
    // Twice the speed that slides a stone from the throw point to a back corner of the
    // play area, hypot(2.23, 38.375) m at 12.009216 m/s².
    EXPECT_NEAR(maxShotSpeed(), 2.0 * std::sqrt(2.0 * 12.009216 * std::hypot(2.23, 38.375)), 1e-4);
    struct Case {
        Shot s;
        bool possible;
    };
    const float limit = static_cast<float>(maxShotSpeed());
    const Case cases[] = {
        {{-0.99074f, -29.559774f, 0}, true},  // a draw to the tee
        {{0.5f, -33.74f, 1}, true},           // the strongest take-out in use
        {{0.0f, -limit * 0.999f, 0}, true},
        {{0.0f, 2.0f, 0}, true},  // backwards, out of play at once: a throw-away, not an impossible shot
        {{0.0f, -limit * 1.001f, 0}, false},
        {{limit, -limit, 0}, false},
        {{1e30f, -1e30f, 0}, false},
        {{kNaN, -29.0f, 0}, false},
        {{0.0f, -kInf, 1}, false},
        {{0.0f, -29.0f, 2}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isPossibleShot(c.s), c.possible) << c.s.vx << " " << c.s.vy << " " << c.s.spin;

    // Already 60% of the limit carries a stone out of play towards a back corner and
    // down the centre line on the referee's own board.
    for (const float towardsX : {0.0f, 2.23f / 38.375f}) {
        const float v = 0.6f * limit / std::hypot(1.0f, towardsX);
        const Position after = simulateShot(Position{}, 0, Shot{v * towardsX, -v, 0});
        EXPECT_FALSE(inPlay(after, 0)) << towardsX;
    }
}

TEST(RefereeJudge, ImpossibleDeliveriesAreMalformedReplies) {
    struct Case {
        const char* text;
        ReplyState state;
    };
    const Case cases[] = {
        {"BESTSHOT 0.05 -29.3 0", ReplyState::Complete},
        {"BESTSHOT 0 -60 1", ReplyState::Complete},
        {"BESTSHOT 0 -61 1", ReplyState::Malformed},
        {"BESTSHOT 1e30 -1e30 0", ReplyState::Malformed},
        {"BESTSHOT 3e38 3e38 1", ReplyState::Malformed},
        {"BESTSHOT 45 -45 0", ReplyState::Malformed},
    };
    for (const Case& c : cases) {
        Shot s{};
        EXPECT_EQ(parseBestShot(c.text, false, &s), c.state) << c.text;
    }
}
