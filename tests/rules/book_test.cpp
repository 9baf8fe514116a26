// Start-state books: the line format, the made-up history of earlier ends that must
// lead the players to the book's score and hammer, and which files are read as a book.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "referee/records/replace_file.h"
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

// A book is read only from a regular file of a book's size: a FIFO (opened without
// waiting for a writer), a device that never ends, a folder or a huge file is refused
// at once with what it is. A link the user names is followed to its file; in a match
// folder a link is refused.
TEST(RefereeBook, OnlyARegularFileOfABooksSizeIsRead) {
    namespace fs = std::filesystem;
    const std::string dir =
        std::string(PEBBLETON_BUILD_DIR) + "/referee-test-out/book-files-" + std::to_string(::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string book = dir + "/book.txt";
    std::ofstream(book) << "8 8 0 black\n";
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    fs::create_directory(dir + "/folder");
    fs::create_symlink(book, dir + "/link");
    // Sparse: its size is read, not its bytes.
    std::ofstream(dir + "/huge").close();
    fs::resize_file(dir + "/huge", kBookCapBytes + 1);
    struct Case {
        std::string path;
        Links links;
        const char* error;  // empty: read
    };
    const Case cases[] = {
        {book, Links::Follow, ""},
        {dir + "/link", Links::Follow, ""},
        {dir + "/link", Links::Refuse, "is a symbolic link, not a regular file"},
        {dir + "/fifo", Links::Follow, "is a FIFO, not a regular file"},
        {"/dev/zero", Links::Follow, "is a device, not a regular file"},
        {dir + "/folder", Links::Follow, "is a folder, not a regular file"},
        {dir + "/huge", Links::Follow, "is 16777217 bytes, more than the 16777216"},
        {dir + "/missing", Links::Follow, "cannot read"},
    };
    for (const Case& c : cases) {
        std::string text, error;
        const bool read = readRegularFile(c.path, kBookCapBytes, c.links, &text, &error);
        EXPECT_EQ(read, !*c.error) << c.path << ": " << error;
        if (read) {
            EXPECT_EQ(text, "8 8 0 black\n");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
            EXPECT_NE(error.find(c.path), std::string::npos) << error;
        }
    }
    fs::remove_all(dir);
}
