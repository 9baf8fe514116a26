#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "board/eval.h"
#include "board/think_board.h"
#include "sheet/records.h"

using namespace Pebbleton;
using Pebbleton::Sorvek::ThinkBoard;

namespace {

TEST(ScoreDistribution, NormalisedWithMinusOneMostLikely) {
    double sum = 0;
    int best = 0;
    for (int k = 0; k < 17; ++k) {
        sum += dScoreProb_EASY[k];
        if (dScoreProb_EASY[k] > dScoreProb_EASY[best]) best = k;
    }
    EXPECT_NEAR(sum, 1.0, 1e-15);
    EXPECT_EQ(best - 8, -1);
    EXPECT_NEAR(dScoreProb_EASY[7], 0.34 / 0.8548222, 1e-15);
    EXPECT_NEAR(dScoreProb_EASY[7], 0.39774, 1e-5);
    // Every row of the by-lead table is the central part of the distribution.
    EXPECT_EQ(dScoreProb[9][12][0], dScoreProb_EASY[2]);
    EXPECT_EQ(dScoreProb[0][0][12], dScoreProb_EASY[14]);
}

TEST(WinningPercentage, LastEndAndMonotoneInLead) {
    for (int d = -6; d <= 6; ++d)
        EXPECT_EQ(dWinningPercentage[0][d + 6], d < 0 ? 0.0 : d == 0 ? 0.2 : 1.0) << d;
    EXPECT_NEAR(dWinningPercentage[1][6], 0.23316, 5e-6);
    EXPECT_NEAR(dWinningPercentage[1][7], 0.66366, 5e-6);
    for (int e = 1; e <= 10; ++e)
        for (int d = 0; d < 12; ++d) {
            EXPECT_LE(dWinningPercentage[e][d], dWinningPercentage[e][d + 1]) << e << " " << d;
            EXPECT_GT(dWinningPercentage[e][d], 0.0);
            EXPECT_LT(dWinningPercentage[e][d], 1.0);
        }
}

// The tables built from the played ends follow that distribution (a blank end is rarer
// than in the fixed one, so a tie with one end left is worth less to the side without
// the hammer) and stay monotone in the lead; the fixed tables stay as they were.
TEST(WinningPercentage, BuiltFromThePlayedEnds) {
    double fixedWp[11][13];
    std::copy(&dWinningPercentage[0][0], &dWinningPercentage[0][0] + 11 * 13, &fixedWp[0][0]);
    static EndScoreTables played;
    buildEndScoreTables(kPlayedEndScores, &played);
    double total = 0;
    for (double v : kPlayedEndScores) total += v;
    EXPECT_DOUBLE_EQ(played.scoreProb[8 - 1], 1073 / total);
    EXPECT_DOUBLE_EQ(played.scoreProbByLead[4][6][6], 120 / total);  // a blank end
    for (int e = 1; e <= 10; ++e)
        for (int d = -6; d < 6; ++d)
            EXPECT_LE(played.winningPercentage[e][d + 6], played.winningPercentage[e][d + 7]) << e << " " << d;
    EXPECT_LT(played.winningPercentage[1][6], fixedWp[1][6]);
    for (int e = 0; e <= 10; ++e)
        for (int d = 0; d < 13; ++d) EXPECT_EQ(dWinningPercentage[e][d], fixedWp[e][d]) << e << " " << d;

    // A reward table read from them is another than the fixed tables give.
    ThinkBoard b;
    b.turn = 9;
    b.endsLeft = 1;
    EndReward fixed, own;
    setEndReward(b, nullptr, &fixed);
    setEndReward(b, &played, &own);
    EXPECT_NE(own.at(0, 0), fixed.at(0, 0));
}

TEST(EndWinningPercentage, Cases) {
    struct Case {
        int c, e, s, d;
        double want;
    };
    const Case cases[] = {
        {0, 0, -1, 0, 0.8},  // colour 1 tied it; colour 0 has the hammer in the extra end
        {1, 0, -1, 0, 0.2},
        {0, 0, 0, 0, 0.2},
        {1, 0, 0, 0, 0.8},
        {0, 0, 2, 1, 1.0},
        {1, 0, -2, -1, 1.0},
        {0, 1, 0, 0, dWinningPercentage[1][6]},
        {0, 2, 1, 9, dWinningPercentage[2][12]},          // lead clamped to 6
        {1, 2, -3, -9, dWinningPercentage[2][12]},        // colour 1's lead of 9
        {0, 13, 0, 1, dWinningPercentage[10][7]},         // ends to go clamped to the table
        {0, -1, 0, 1, 1.0},
    };
    for (auto const& tc : cases)
        EXPECT_DOUBLE_EQ(getEndWP(tc.c, tc.e, tc.s, tc.d), tc.want)
            << tc.c << " " << tc.e << " " << tc.s << " " << tc.d;
}

TEST(EndRewardTable, LeaderToMoveEarlyInGame) {
    EndReward reward;
    ThinkBoard b;
    b.turn = 15;  // colour 0 to move
    b.score = 3;
    b.endsLeft = 6;
    setEndReward(b, nullptr, &reward);
    EXPECT_NEAR(reward.at(0, 0), 0.0846, 5e-5);
    for (int s = 1; s <= 8; ++s) EXPECT_DOUBLE_EQ(reward.at(0, s), reward.at(0, 1)) << s;
    EXPECT_NEAR(reward.at(0, 1), 0.0952, 5e-5);
    EXPECT_NEAR(reward.at(0, -1), 0.3842, 5e-5);
    EXPECT_GT(reward.at(0, -1), reward.at(0, -2));
}

TEST(EndRewardTable, CapsForHammerSideLead) {
    EndReward reward;
    struct Case {
        int turn, score, capFrom;  // capFrom: every score <= capFrom shares one value (0: none)
    };
    const Case cases[] = {
        {14, -1, -4}, {14, -2, -3}, {2, -5, -2}, {0, -2, 0}, {14, 2, 0},
    };
    for (auto const& tc : cases) {
        ThinkBoard b;
        b.turn = tc.turn;
        b.score = tc.score;
        b.endsLeft = 7;
        setEndReward(b, nullptr, &reward);
        if (tc.capFrom == 0) {
            for (int s = -8; s < 0; ++s)
                EXPECT_NE(reward.at(0, s), reward.at(0, s + 1)) << tc.turn << " " << tc.score;
            continue;
        }
        for (int s = -8; s < tc.capFrom; ++s)
            EXPECT_EQ(reward.at(0, s), reward.at(0, tc.capFrom)) << tc.turn << " " << s;
        EXPECT_NE(reward.at(0, tc.capFrom + 1), reward.at(0, tc.capFrom));
    }
}

TEST(EndRewardTable, StandardisedAndAntisymmetricForAnyBoard) {
    EndReward reward;
    for (int endsLeft : {0, 1, 4, 5, 9})
        for (int turn : {0, 1, 6, 13})
            for (int score : {INT_MIN, -1001, -4, -2, -1, 0, 1, 2, 3, 7, 5000, INT_MAX}) {
                ThinkBoard b;
                b.turn = turn;
                b.score = score;
                b.endsLeft = endsLeft;
                setEndReward(b, nullptr, &reward);
                const bool early = endsLeft > 4;  // points-based rows: exact negation
                double mean = 0, sq = 0;
                for (int k = 0; k < 17; ++k) {
                    const double r0 = reward.value[0][k];
                    ASSERT_TRUE(std::isfinite(r0));
                    if (early)
                        EXPECT_EQ(reward.value[1][k], -r0);
                    else
                        EXPECT_NEAR(reward.value[1][k], -r0, 1e-9 * std::max(1.0, std::fabs(r0)));
                    mean += dScoreProb_EASY[k] * r0;
                    sq += dScoreProb_EASY[k] * r0 * r0;
                }
                EXPECT_NEAR(mean, 0, 1e-9) << endsLeft << " " << turn << " " << score;
                // Near-certain outcomes (variance below the floor) give a narrower row.
                const double sd = std::sqrt(std::max(sq - mean * mean, 0.0));  // 0 for a settled game
                if (early)
                    EXPECT_NEAR(sd, 0.5, 1e-9);
                else
                    EXPECT_LE(sd, 0.5 + 1e-9) << endsLeft << " " << turn << " " << score;
            }
}

// A lead far beyond any game's (a garbled SCORE, say) reads as the largest lead the
// search board holds, and its reward rows are those of any lead past the tables' reach.
TEST(EndRewardTable, ExtremeLeadsReadAsTheLargestLead) {
    EndReward reward;
    for (int32_t diff : {INT_MIN, INT_MAX}) {
        for (int hammer0 : {0, 1}) {
            ClientField f;
            f.scoreDiff = diff;
            f.hammer[0] = hammer0;
            f.hammer[1] = 1 - hammer0;
            f.shot = 6;
            f.endCount = 8;
            f.end = 6;
            ThinkBoard b;
            b.init();
            b.set(f);
            const int lead = (diff > 0) == (hammer0 == 0) ? Sorvek::kMaxLead : -Sorvek::kMaxLead;
            EXPECT_EQ(b.score, lead);
            for (int turn : {0, 9}) {
                b.turn = turn;
                setEndReward(b, nullptr, &reward);
                double extreme[17];
                std::copy(reward.value[0], reward.value[0] + 17, extreme);
                b.score = lead / 10;
                setEndReward(b, nullptr, &reward);
                for (int k = 0; k < 17; ++k) EXPECT_EQ(extreme[k], reward.value[0][k]) << diff << " " << k;
                b.score = lead;
            }
        }
    }
}

TEST(RemainingStones, PerEndAndGame) {
    struct Case {
        int turn, endsLeft, c, end, game;
    };
    const Case cases[] = {
        {15, 0, 0, 8, 8}, {15, 0, 1, 8, 8}, {14, 2, 0, 7, 23}, {14, 2, 1, 8, 24},
        {0, 1, 0, 0, 8},  {0, 1, 1, 1, 9},
    };
    for (auto const& tc : cases) {
        ThinkBoard b;
        b.turn = tc.turn;
        b.endsLeft = tc.endsLeft;
        EXPECT_EQ(getEndRemStones(b, tc.c), tc.end) << tc.turn << " " << tc.c;
        EXPECT_EQ(getGameRemStones(b, tc.c), tc.game) << tc.turn << " " << tc.c;
    }
}

// The win probability read from a search value. Hand values on a three-score table:
// weights 1, 2, 1 at x = -1, 0, 2 and y = 0.1, 0.5, 0.7: weighted means x 0.25,
// y 0.45; Sxx = 1.5625 + 0.125 + 3.0625 = 4.75, Sxy = 0.4375 - 0.025 + 0.4375 = 0.85.
TEST(ReadableValue, WeightedLineOnASmallTable) {
    const double w[] = {1, 2, 1}, x[] = {-1, 0, 2}, y[] = {0.1, 0.5, 0.7};
    const WeightedLine line = weightedLine(w, x, y, 3);
    EXPECT_NEAR(line.slope, 0.85 / 4.75, 1e-12);
    EXPECT_NEAR(line.intercept, 0.45 - 0.25 * 0.85 / 4.75, 1e-12);
    // Points on one line are met exactly; one x only gives the mean of y.
    const double onLine[] = {-0.2, 0.3, 1.3};
    const WeightedLine exact = weightedLine(w, x, onLine, 3);
    EXPECT_NEAR(exact.slope, 0.5, 1e-12);
    EXPECT_NEAR(exact.intercept, 0.3, 1e-12);
    const double same[] = {1, 1, 1};
    EXPECT_NEAR(weightedLine(w, same, y, 3).intercept, 0.45, 1e-12);
    EXPECT_EQ(weightedLine(w, same, y, 3).slope, 0);
}

TEST(ReadableValue, UndoesTheStandardisationByHand) {
    // Win-probability rewards: raw = v / factor + offset = 0.25 / 0.01 + 3 = 28, and
    // (28 + 128) / 256 = 0.609375.
    RewardScale wins;
    wins.factor = 0.01;
    wins.offset = 3;
    const ReadableValue w = readableValue(wins, 0.25);
    EXPECT_DOUBLE_EQ(w.winProbability, 0.609375);
    EXPECT_TRUE(std::isnan(w.expectedPoints));
    EXPECT_EQ(readableValue(wins, 5.0).winProbability, 1.0);  // clamped
    EXPECT_EQ(readableValue(wins, -5.0).winProbability, 0.0);
    // Points: raw = 0.3 / 0.2 + 254.5 = 256, one point; win probability 0.45 + 0.001 · 256.
    RewardScale points;
    points.points = true;
    points.factor = 0.2;
    points.offset = 254.5;
    points.winProbability = {0.001, 0.45};
    const ReadableValue p = readableValue(points, 0.3);
    EXPECT_NEAR(p.expectedPoints, 1.0, 1e-12);
    EXPECT_NEAR(p.winProbability, 0.706, 1e-12);
    EXPECT_TRUE(std::isnan(readableValue(points, std::nan("")).winProbability));
}

// Every entry of the reward table a search uses reads back as the side to move's own
// win probability after that end score (last four ends) or as its points (earlier).
TEST(ReadableValue, ReadsTheSearchRewardTableBack) {
    EndReward reward;
    for (int endsLeft : {0, 2, 4, 5, 8})
        for (int turn : {15, 14, 1, 0})
            for (int score : {-3, -1, 0, 1, 2}) {
                ThinkBoard b;
                b.turn = turn;
                b.score = score;
                b.endsLeft = endsLeft;
                setEndReward(b, nullptr, &reward);
                const RewardScale scale = rewardScale(b, nullptr);
                const int c = 1 - (turn & 1);
                EXPECT_EQ(scale.points, endsLeft > 4);
                double wsum = 0, wdiff = 0;
                for (int s = -3; s <= 3; ++s) {
                    const ReadableValue r = readableValue(scale, reward.at(c, s));
                    const double truth = getEndWP(c, endsLeft, s, score + s);
                    // A leader's capped scores share one entry with a neighbour.
                    const bool capped = reward.at(c, s) == reward.at(c, s - 1) ||
                                        reward.at(c, s) == reward.at(c, s + 1);
                    if (!scale.points) {
                        if (!capped) {
                            EXPECT_NEAR(r.winProbability, truth, 1e-9) << endsLeft << turn << score << s;
                        }
                    } else {
                        const double sign = c == 0 ? 1 : -1;
                        if (!capped) {
                            EXPECT_NEAR(r.expectedPoints, sign * getOpeningEndReward(0, s), 1e-9);
                        }
                        wsum += dScoreProb_EASY[s + 8];
                        wdiff += dScoreProb_EASY[s + 8] * std::fabs(r.winProbability - truth);
                    }
                }
                // In points the line is a fit: close to the table where scores are likely.
                if (scale.points) {
                    EXPECT_LT(wdiff / wsum, 0.1) << endsLeft << turn << score;
                }
            }
}


// A tie after an extra end stands as a draw when the search says so: the hammer's blank
// in the last end reads as half a win, not the next extra end's 0.8; every other end
// score and every earlier end reads as before.
TEST(ReadableValue, TieAfterTheLastEndAsADraw) {
    for (int endsLeft : {0, 1})
        for (int score : {-1, 0, 1})
            for (int tie : {0, 1}) {
                ThinkBoard b;
                b.turn = 0;  // the hammer's last stone: no score is capped
                b.score = score;
                b.endsLeft = endsLeft;
                b.tieIsDraw = tie;
                EndReward reward;
                setEndReward(b, nullptr, &reward);
                const RewardScale scale = rewardScale(b, nullptr);
                for (int s = -3; s <= 3; ++s) {
                    const double wp = readableValue(scale, reward.at(1, s)).winProbability;
                    const bool draw = tie == 1 && endsLeft == 0 && score + s == 0;
                    const double want = draw ? 0.5 : getEndWP(1, endsLeft, s, score + s);
                    EXPECT_NEAR(wp, want, 1e-9) << endsLeft << " " << score << " " << tie << " " << s;
                }
            }
    EXPECT_DOUBLE_EQ(getEndWP(1, 0, 0, 0), 0.8);  // the default: the hammer keeps an extra end
}

}  // namespace
