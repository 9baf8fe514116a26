// Start-state books: the line format, and the made-up history of earlier ends that
// must lead the players to the book's score and hammer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "rules/book.h"

using namespace Pebbleton::Referee;

TEST(RefereeBook, HistoryReachesTheScoreAndHammerInTheEndsAvailable) {
    struct Case {
        int diff, hammer, endsBefore;  // black minus white
        bool possible;
    };
    const Case cases[] = {
        {0, 1, 0, true},    // the start of a game
        {0, 1, 6, true},    // blank ends only
        {0, 0, 1, false},   // the hammer cannot change hands without a score
        {0, 0, 2, true},    // a steal by black, then white scores with the hammer
        {1, 1, 0, false},   // points need ends to be scored in
        {-2, 0, 7, true},
        {3, 1, 1, true},    // a steal of three keeps the hammer with white
        {-12, 0, 1, false}, // more than one end can hold
        {-12, 0, 2, true},
        {-1, 1, 9, true},   // white one up and still with the hammer: needs ends both ways
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.diff << " hammer " << c.hammer << " after " << c.endsBefore);
        std::vector<int> scores;
        ASSERT_EQ(historyFor(c.diff, c.hammer, c.endsBefore, &scores), c.possible);
        if (!c.possible) continue;
        ASSERT_EQ(scores.size(), static_cast<size_t>(c.endsBefore));
        GameScore g = newGameScore();
        for (int v : scores) {
            EXPECT_LE(std::abs(v), 8);
            closeEnd(&g, v);
        }
        EXPECT_EQ(g.points[0] - g.points[1], c.diff);
        EXPECT_EQ(g.hammer, c.hammer);
    }
}

TEST(RefereeBook, LinesAndTheirErrors) {
    std::vector<BookEntry> book;
    std::string error;
    ASSERT_TRUE(parseBook("# comment\n\n8 8 -2 black   # two down\n4 10 0 white 2.375,8.2 - 1.65,7.9\n", &book, &error))
        << error;
    ASSERT_EQ(book.size(), 2u);
    EXPECT_EQ(book[0].line, 3);
    EXPECT_EQ(book[0].end, 7);
    EXPECT_EQ(book[0].score.points[1] - book[0].score.points[0], 2);
    EXPECT_EQ(book[0].score.hammer, 0);
    EXPECT_EQ(book[0].stones, 0);
    EXPECT_EQ(book[1].ends, 10);
    EXPECT_EQ(book[1].stones, 3);
    EXPECT_TRUE(inPlay(book[1].pos, 0));
    EXPECT_FALSE(inPlay(book[1].pos, 1));
    EXPECT_FLOAT_EQ(book[1].pos.xy[2][0], 1.65f);

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"", "no entries"},
        {"# only a comment\n", "no entries"},
        {"8 8 0\n", "line 1: expected"},
        {"8 8 0 red\n", "line 1: expected"},
        {"8 8 x black\n", "line 1: expected"},
        {"9 8 0 black\n", "END must be 1 to ENDS"},
        {"1 11 0 black\n", "END must be 1 to ENDS"},
        {"1 8 2 white\n", "no game reaches"},
        {"\n2 8 0 white 2.375,50\n", "line 2: stone 1"},
        {"2 8 0 white 2.375\n", "stone 1"},
        {"2 8 0 white - - - - - - - - - - - - - - - -\n", "at most 15"},
    };
    for (const auto& c : bad) {
        error.clear();
        EXPECT_FALSE(parseBook(c.text, &book, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(RefereeBook, ShippedBookReads) {
    std::ifstream in(std::string(PEBBLETON_SOURCE_DIR) + "/books/common.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<BookEntry> book;
    std::string error;
    ASSERT_TRUE(parseBook(text.str(), &book, &error)) << error;
    EXPECT_GE(book.size(), 6u);
}
