/*
 * Drives the client's match record and the server's position record through their calls and reads
 * the public fields back. In the client record, closeEnd takes a signed score, above zero for
 * black (index 0) and below zero for white (index 1), and updates the end table, the running lead
 * and the hammer together. learnColor fills in the side, and closeGame files the result under it,
 * a draw under the hammer as well. Tests share no record, but within a test the calls build on one
 * another, so their order matters.
 */
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "sheet/records.h"

using Pebbleton::ClientField;
using Pebbleton::GAMESTATE;

namespace {

ClientField freshGame() {
    ClientField f;
    f.newGame();
    return f;
}

}  // namespace

TEST(Records, NewGameResetsTheGameButKeepsWhatLaterMessagesSet) {
    ClientField f;
    f.myHammer = 1;
    f.endCount = 10;
    f.shot = 7;
    f.timeLeft[0] = 5;
    f.stone[3][0] = 1.5f;
    f.endScore[2][1] = 4;
    f.scoreDiff = -4;
    f.end = 3;
    f.myColor = 1;
    f.hammer[0] = 1;
    f.hammer[1] = 0;
    f.newGame();
    EXPECT_EQ(f.endScore[2][1], 0);
    EXPECT_EQ(f.scoreDiff, 0);
    EXPECT_EQ(f.hammer[0], 0);
    EXPECT_EQ(f.hammer[1], 1);
    EXPECT_EQ(f.end, 0);
    EXPECT_EQ(f.myColor, -1);
    // From here on the values set before newGame must survive it. Shot and stones are zeroed by
    // closeEnd instead.
    EXPECT_EQ(f.myHammer, 1);
    EXPECT_EQ(f.endCount, 10);
    EXPECT_EQ(f.shot, 7);
    EXPECT_EQ(f.timeLeft[0], 5);
    EXPECT_EQ(f.stone[3][0], 1.5f);
}

// A game's ends, one SCORE after another, with the hammer and the score after each.
struct EndStep {
    int end, v;
    // State expected after the end: scoreDiff runs over all ends so far, while black and white are
    // this end's points alone.
    int hammer0, hammer1, myHammer, scoreDiff, black, white;
};

TEST(Records, CloseEndMovesTheHammerOnlyWhenItsHolderScores) {
    const EndStep steps[] = {
        {0, 0, 0, 1, 0, 0, 0, 0},    // blank end: nothing moves
        {1, 2, 0, 1, 0, 2, 2, 0},    // steal by black: white keeps the hammer
        {2, -1, 1, 0, 1, 1, 0, 1},   // white scores with the hammer: it passes to black
        {3, -3, 1, 0, 1, -2, 0, 3},  // steal by white
        {4, 1, 0, 1, 0, -1, 1, 0},   // black scores with the hammer: back to white
    };
    ClientField f = freshGame();
    // One record goes through all the rows, so each row's hammer and lead start from the row
    // before: the lead runs 0, 2, 1, -2, -1.
    for (const EndStep& s : steps) {
        SCOPED_TRACE(s.end);
        f.end = s.end;
        // Dirtied before every close, so that the clearing is checked for a blank end too.
        f.shot = 9;
        f.stone[5][1] = 3.0f;
        f.closeEnd(s.v);
        EXPECT_EQ(f.hammer[0], s.hammer0);
        EXPECT_EQ(f.hammer[1], s.hammer1);
        EXPECT_EQ(f.myHammer, s.myHammer);
        EXPECT_EQ(f.scoreDiff, s.scoreDiff);
        EXPECT_EQ(f.endScore[s.end][0], s.black);
        EXPECT_EQ(f.endScore[s.end][1], s.white);
        EXPECT_EQ(f.shot, 0);
        EXPECT_EQ(f.stone[5][1], 0.0f);
    }
}

TEST(Records, CloseEndOutsideTheEndTableStillKeepsScoreAndHammer) {
    for (int end : {-1, 16, 1000000, INT_MIN}) {
        SCOPED_TRACE(end);
        ClientField f = freshGame();
        f.end = end;
        f.closeEnd(-2);  // white scores with the hammer
        EXPECT_EQ(f.scoreDiff, -2);
        EXPECT_EQ(f.hammer[0], 1);
        EXPECT_EQ(f.myHammer, 1);
        // Looks at the whole table: an end number clamped to the first or last row would show up
        // here.
        for (const auto& e : f.endScore) EXPECT_TRUE(e[0] == 0 && e[1] == 0);
    }
}

TEST(Records, CloseEndWithAnExtremeScoreDoesNotOverflow) {
    ClientField f = freshGame();
    f.closeEnd(INT_MIN);
    // Negating INT_MIN does not fit an int, so white's points stop at INT_MAX. The lead, 0 +
    // INT_MIN, still fits; the second close would pass the limit and stays at INT_MIN.
    EXPECT_EQ(f.endScore[0][1], INT_MAX);
    EXPECT_EQ(f.scoreDiff, INT_MIN);
    f.closeEnd(INT_MIN);
    EXPECT_EQ(f.scoreDiff, INT_MIN);
}

TEST(Records, LearnColorOnlyAtTheFirstRequestOfAGame) {
    ClientField f = freshGame();
    f.shot = 1;
    f.learnColor();
    EXPECT_EQ(f.myColor, 1);
    EXPECT_EQ(f.myHammer, 1);
    // An even shot number would read as black if the colour were worked out again at each request.
    f.shot = 2;
    f.learnColor();
    EXPECT_EQ(f.myColor, 1);
    EXPECT_EQ(f.myHammer, 1);
    f.newGame();
    f.shot = 0;
    // newGame leaves myHammer at 1, so the 0 expected below has to come from learnColor.
    f.learnColor();
    EXPECT_EQ(f.myColor, 0);
    EXPECT_EQ(f.myHammer, 0);
}

TEST(Records, CloseGameCountsByWordColourAndHammer) {
    struct Case {
        const char* word;
        int myColor, myHammer;
        // Wins and losses are indexed by colour, draws by colour and then by myHammer.
        int wins[2], losses[2], draws[2][2];
    };
    const Case cases[] = {
        {"WIN", 0, 0, {1, 0}, {0, 0}, {{0, 0}, {0, 0}}},
        {"LOSE", 1, 0, {0, 0}, {0, 1}, {{0, 0}, {0, 0}}},
        {"WINLOSE", 1, 1, {0, 1}, {0, 0}, {{0, 0}, {0, 0}}},  // WIN anywhere wins
        {"YOU_LOSE", 0, 1, {0, 0}, {1, 0}, {{0, 0}, {0, 0}}},
        {"DRAW", 1, 1, {0, 0}, {0, 0}, {{0, 0}, {0, 1}}},
        {nullptr, 0, 0, {0, 0}, {0, 0}, {{1, 0}, {0, 0}}},
        {"win", 0, 0, {0, 0}, {0, 0}, {{1, 0}, {0, 0}}},  // the loop upper-cases first
        // No request in this game: the colour is unknown, counted under black.
        {"WIN", -1, 0, {1, 0}, {0, 0}, {{0, 0}, {0, 0}}},
        {"DRAW", -1, 1, {0, 0}, {0, 0}, {{0, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word ? c.word : "(none)");
        ClientField f;
        f.myColor = c.myColor;
        f.myHammer = c.myHammer;
        f.closeGame(c.word);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(f.wins[i], c.wins[i]);
            EXPECT_EQ(f.losses[i], c.losses[i]);
            EXPECT_EQ(f.draws[i][0], c.draws[i][0]);
            EXPECT_EQ(f.draws[i][1], c.draws[i][1]);
        }
    }
}

TEST(Records, SummaryLines) {
    ClientField none;
    std::ostringstream empty;
    none.writeSummary(empty);
    EXPECT_EQ(empty.str(),
              "b game w : 0 l : 0 dw : 0 dl : 0\n"
              "w game w : 0 l : 0 dw : 0 dl : 0\n"
              "all    w : 0 l : 0 dw : 0 dl : 0\n");

    ClientField f;
    f.myColor = 0;
    f.closeGame("WIN");
    f.myColor = 1;
    f.closeGame("LOSE");
    // A draw with the hammer is printed under dw, one without it under dl.
    f.myColor = 0;
    f.myHammer = 1;
    f.closeGame("DRAW");
    f.myColor = 1;
    f.myHammer = 0;
    f.closeGame("DRAW");
    std::ostringstream out;
    f.writeSummary(out);
    EXPECT_EQ(out.str(),
              "b game w : 1 l : 0 dw : 1 dl : 0\n"
              "w game w : 0 l : 1 dw : 0 dl : 1\n"
              "all    w : 1 l : 1 dw : 1 dl : 1\n");
    f.resetTallies();
    std::ostringstream cleared;
    f.writeSummary(cleared);
    EXPECT_EQ(cleared.str(), empty.str());
}

TEST(Records, ServerPositionRecord) {
    GAMESTATE g{};
    // Planted by hand in an end that is not closed here, so the reset must clear the table beyond
    // the ends played.
    g.endScore[4] = 3;
    Pebbleton::setGameState(&g, 5, 2, 7);
    EXPECT_EQ(g.shot, 5);
    EXPECT_EQ(g.end, 2);
    // The 7 passed as mover shows that a nonzero value other than 1 also reads as true.
    EXPECT_TRUE(g.moverColor);
    Pebbleton::closeGameStateEnd(&g, -2);
    EXPECT_EQ(g.endScore[2], -2);
    for (int end : {-1, 10, 15}) {  // beyond the ten ends kept: dropped
        g.end = end;
        Pebbleton::closeGameStateEnd(&g, 9);
    }
    EXPECT_EQ(g.endScore[9], 0);
    Pebbleton::resetGameState(&g);
    EXPECT_EQ(g.shot, 0);
    EXPECT_EQ(g.endScore[2], 0);
    EXPECT_EQ(g.endScore[4], 0);
    EXPECT_FALSE(g.moverColor);
}
