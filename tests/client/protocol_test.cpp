#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>

#include "client/opening.h"
#include "harness.h"

using Pebbleton::gGameState;
using Pebbleton::myField;
using namespace std::string_literals;

namespace {

class Protocol : public ::testing::Test {
protected:
    void SetUp() override { resetRecords(); }
    FakeServer server;
    int run(const ProtocolHooks& hooks = {}) { return recvCommand(server.io(), hooks); }
};

std::string positionMessage(const std::string& value) {
    std::string m = "POSITION";
    for (int i = 0; i < 32; ++i) m += " " + value;
    return m;
}

// POSITION with stone 0 and stone 1 at the given places, the rest at (0, 0).
std::string positionOf(const char* x0, const char* y0, const char* x1, const char* y1) {
    std::string m = "POSITION "s + x0 + " " + y0 + " " + x1 + " " + y1;
    for (int i = 4; i < 32; ++i) m += " 0";
    return m;
}

bool finiteBestShot(const std::string& reply) {
    double vx = NAN, vy = NAN;
    int spin = -1;
    return std::sscanf(reply.c_str(), "BESTSHOT %lf %lf %d", &vx, &vy, &spin) == 3 &&
           std::isfinite(vx) && std::isfinite(vy) && (spin == 0 || spin == 1);
}

// Hooks of the later layers that only count their calls.
int gPlayCalls, gClearCalls, gAfterReplyCalls;
_ShotVec gShotToPlay;
int countingPlay(const Pebbleton::ClientField&, _ShotVec* shot) {
    ++gPlayCalls;
    *shot = gShotToPlay;
    return 0;
}
void countingClear() { ++gClearCalls; }
void countingAfterReply() { ++gAfterReplyCalls; }
ProtocolHooks countingHooks() {
    gPlayCalls = gClearCalls = gAfterReplyCalls = 0;
    ProtocolHooks h;
    h.play = countingPlay;
    h.clearTables = countingClear;
    h.clearAfterReply = countingAfterReply;
    return h;
}

}  // namespace

TEST(GetArgumentTest, Tokens) {
    struct Case {
        const char* text;
        int n;
        unsigned long long size;
        bool ok;
        const char* token;
    };
    const Case cases[] = {
        {"GO 1000 2000", 0, 32, true, "GO"},
        {"GO 1000 2000", 2, 32, true, "2000"},
        {"\r\n  GO   1000", 1, 32, true, "1000"},   // leading CR/LF/spaces, runs of spaces
        {"SCORE 3\r\n", 1, 32, true, "3\r\n"},      // a last token keeps its line end
        {"SCORE ", 1, 32, true, ""},                // text ends after the spaces: empty token
        {"SCORE", 1, 32, false, nullptr},
        {"A B", 3, 32, false, nullptr},
        {"A 1234567890123456789012345678901", 1, 32, true, "1234567890123456789012345678901"},
        {"A 12345678901234567890123456789012", 1, 32, false, nullptr},  // 32 characters
        {"A B", 1, 1, false, nullptr},
        {"A B", 1, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char dst[40];
        std::memset(dst, '#', sizeof dst);
        char* bounded = dst + 4;  // the guard bytes around the destination must stay untouched
        EXPECT_EQ(GetArgument(bounded, c.size, c.text, c.n), c.ok);
        if (c.ok) {
            EXPECT_STREQ(bounded, c.token);
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(dst[k], '#');
        for (size_t k = 4 + c.size; k < sizeof dst; ++k) EXPECT_EQ(dst[k], '#');
    }
    char dst[4];
    EXPECT_FALSE(GetArgument(dst, sizeof dst, nullptr, 0));
}

TEST_F(Protocol, SeveralMessagesInOneReadAreHandledInOrder) {
    server.reads = {batch({"SETSTATE 2 0 8 0", positionOf("0", "0", "0", "0"), "GO 1000 1000"})};
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(gGameState.shot, 2);
    EXPECT_EQ(myField.endCount, 8);
    // Shot 2 with both stones out of play and no plan made yet in this loop: draw to the button.
    ASSERT_EQ(server.replies.size(), 1u);
    EXPECT_EQ(server.replies[0], drawText(2.375f, 5.025f, 0));
    EXPECT_EQ(myField.timeLeft[0], 1000);
}

TEST_F(Protocol, LowerCaseIsReadyIsAnsweredWithSevenBytes) {
    gGameState.shot = 9;
    gGameState.stone[2][0] = 1.0f;
    server.reads = {"isready\0"s};
    const ProtocolHooks hooks = countingHooks();
    EXPECT_EQ(run(hooks), 1);
    ASSERT_EQ(server.replies.size(), 1u);
    EXPECT_EQ(server.replies[0], "READYOK");
    EXPECT_EQ(server.replies[0].size(), 7u);
    EXPECT_EQ(gGameState.shot, 0);
    EXPECT_EQ(gGameState.stone[2][0], 0.0f);
    EXPECT_EQ(gClearCalls, 1);
}

TEST_F(Protocol, TotalScoreChangesNothingScoreClosesTheEnd) {
    server.reads = {batch({"NEWGAME A B", "SETSTATE 9 3 8 1", "TOTALSCORE 3 4"})};
    const ProtocolHooks hooks = countingHooks();
    run(hooks);
    EXPECT_EQ(myField.scoreDiff, 0);
    EXPECT_EQ(myField.shot, 9);
    EXPECT_EQ(gClearCalls, 1);  // NEWGAME only

    server.next = 0;
    server.reads = {"SCORE 1"};
    run(hooks);
    EXPECT_EQ(myField.scoreDiff, 1);
    EXPECT_EQ(myField.endScore[3][0], 1);
    EXPECT_EQ(myField.shot, 0);
    EXPECT_EQ(gGameState.endScore[3], 1);
    EXPECT_EQ(gClearCalls, 2);
}

TEST_F(Protocol, EndingMessages) {
    struct Case {
        std::string input;
        int limit;
        int result;
        size_t replies;  // the ISREADY after the ending message must not be answered
    };
    const Case cases[] = {
        {batch({"NEWGAME A B", "GAMEOVER WIN", "ISREADY"}), 1, 1, 0},
        {batch({"NEWGAME A B", "GAMEOVER WIN", "ISREADY"}), 0, 1, 0},
        {batch({"GAMEOVER WIN", "ISREADY", "GAMEOVER LOSE", "ISREADY"}), 2, 1, 1},
        {batch({"GAMEOVER WIN", "ISREADY"}), 2, 1, 1},  // limit not reached: ends at end of input
        {batch({"LOGIN NG", "ISREADY"}), 100, -1, 0},
        {batch({"DISCONNECT", "ISREADY"}), 100, 1, 0},
        // A message lacking an argument is skipped: the loop goes on.
        {batch({"SETSTATE 3 1 8", "ISREADY"}), 100, 1, 1},
        {batch({"POSITION 1 2 3", "ISREADY"}), 100, 1, 1},
        {batch({"SCORE", "ISREADY"}), 100, 1, 1},
        {batch({"CONNECTED", "LOGIN OK", "TIMEOUT", "CONCEDE", "RUNSHOT", "ISREADY"}), 100, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        resetRecords();
        gNLimitGames = c.limit;
        FakeServer s;
        s.reads = {c.input};
        EXPECT_EQ(recvCommand(s.io()), c.result);
        EXPECT_EQ(s.replies.size(), c.replies);
    }
}

// An unknown message gets one line on the error stream, an empty text nothing; neither
// is answered or waited on, however many of them come.
TEST_F(Protocol, UnknownOrEmptyMessageIsSkippedAtOnce) {
    server.reads = {"HELLO THERE\0"s, "\0ISREADY\0"s, std::string(20000, '\0') + "ISREADY\0"s};
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(server.sleeps, 0);
    EXPECT_EQ(server.warnings, std::vector<std::string>{"pebbleton: skipped message 'HELLO THERE': unknown message\n"});
    EXPECT_EQ(server.replies, (std::vector<std::string>{"READYOK", "READYOK"}));
}

// Every zero byte ends a text, wherever the reads begin and end: an empty text between
// two zero bytes is an idle pass and the texts after it are still handled; an unfinished
// text at the end of the input is handled as it stands.
TEST_F(Protocol, EveryZeroByteEndsAText) {
    const struct {
        std::vector<std::string> reads;
        size_t replies;
        int sleeps;
    } cases[] = {
        {{"ISREADY\0\0ISREADY\0"s, "ISREADY\0ISREADY\0"s}, 4, 0},
        {{"ISRE"s, "ADY\0IS"s, "READY\0"s}, 2, 0},
        {{"ISREADY\0ISREADY"s}, 2, 0},
        {{"ISREADY\0\0"s, "\0"s}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reads[0]);
        FakeServer s;
        s.reads = c.reads;
        EXPECT_EQ(recvCommand(s.io()), 1);
        EXPECT_EQ(s.replies, std::vector<std::string>(c.replies, "READYOK"));
        EXPECT_EQ(s.sleeps, c.sleeps);
        EXPECT_TRUE(s.warnings.empty());
    }
}

TEST_F(Protocol, EndOfInputOrReadErrorEndsTheLoop) {
    struct Case {
        ssize_t got;
        int err;
    };
    for (const Case c : {Case{0, 0}, Case{-1, EIO}, Case{-1, EBADF}}) {
        SCOPED_TRACE(c.err);
        int reads = 0;
        ProtocolIO io = server.io();
        io.read = [&](char*, size_t) {
            ++reads;
            errno = c.err;
            return c.got;
        };
        EXPECT_EQ(recvCommand(io), 1);
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(server.sleeps, 0);
    }
}

// A non-blocking input reports "no data yet" until the server writes: the loop idles
// (one sleep per empty read) and answers what comes later.
TEST_F(Protocol, NoDataYetIsAnIdlePassNotTheEnd) {
    for (const int err : {EAGAIN, EWOULDBLOCK}) {
        SCOPED_TRACE(err);
        FakeServer s;
        s.reads = {"ISREADY"s};
        ProtocolIO io = s.io();
        int empty = 3;
        const auto data = io.read;
        io.read = [&](char* buf, size_t n) -> ssize_t {
            if (empty > 0) {
                --empty;
                errno = err;
                return -1;
            }
            return data(buf, n);
        };
        EXPECT_EQ(recvCommand(io), 1);
        EXPECT_EQ(s.sleeps, 3);
        EXPECT_EQ(s.replies, std::vector<std::string>{"READYOK"});
    }
}

// A text keeps at most 1024 bytes: a longer one, whatever reads it came in, is no message
// of the protocol and is skipped with a line on the error stream (the rest up to its zero
// byte dropped); the next text is handled as usual.
TEST_F(Protocol, OverlongTextsAreSkipped) {
    const std::string spaces1017(1017, ' ');
    std::string longPosition = "POSITION";  // 32 numbers, padded past the limit
    for (int i = 0; i < 32; ++i) longPosition += " 1.5" + std::string(30, ' ');
    const struct {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> replies;
        int warnings;
    } cases[] = {
        {"keyword past the cut", {std::string(1020, 'x') + "ISRE", "ADY\0ISREADY\0"s}, {"READYOK"}, 1},
        {"exactly 1024 bytes", {"ISREADY" + spaces1017 + '\0'}, {"READYOK"}, 0},
        {"1025 bytes over three reads", {"ISREADY" + spaces1017, "X", "\0ISREADY\0"s}, {"READYOK"}, 1},
        {"4000 bytes without a zero byte", {std::string(1024, 'y'), std::string(1024, 'y'), std::string(1952, 'y')}, {}, 1},
        {"a POSITION over 1024 bytes", {batch({"SETSTATE 5 0 8 0", longPosition, "GO 1000 1000"})}, {drawText(2.375f, 4.88f, 0)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetRecords();
        FakeServer s;
        s.reads = c.reads;
        EXPECT_EQ(recvCommand(s.io()), 1);
        EXPECT_EQ(s.replies, c.replies);
        ASSERT_EQ(s.warnings.size(), static_cast<size_t>(c.warnings));
        if (c.warnings > 0) {
            EXPECT_NE(s.warnings[0].find("longer than 1024 bytes"), std::string::npos) << s.warnings[0];
        }
        EXPECT_EQ(myField.stone[0][0], 0.0f);
    }
}

TEST_F(Protocol, OverlongTokensAreRejected) {
    const std::string longNumber = "1." + std::string(30, '0');  // 32 characters
    server.reads = {positionMessage(longNumber)};
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(server.warnings.size(), 1u);
    EXPECT_EQ(myField.stone[0][0], 0.0f);

    resetRecords();
    server.next = 0;
    server.reads = {batch({"NEWGAME A B", "SETSTATE 0 0 8 0", "GO 1 1", "GAMEOVER " + std::string(32, 'W')})};
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(myField.wins[0], 0);
    EXPECT_EQ(myField.draws[0][0], 1);  // no readable word: a draw
}

TEST_F(Protocol, GoSetsTheClockAndLearnsTheColour) {
    struct Case {
        std::string go;
        int64_t t0, t1;
    };
    const Case cases[] = {
        {"GO 0 0", -1, -1},
        {"GO 120000 -5", 120000, -5},
        {"GO", -1, -1},
        {"GO 7", 7, -1},
        // Read as 64 bits and held to a day either way; a decimal number gives its whole part.
        {"GO 2147483648 4294967295", 86400000, 86400000},
        {"GO 3000000 -2147483649", 3000000, -86400000},
        {"GO 99999999999 -99999999999", 86400000, -86400000},
        {"GO 99999999999999999999 1", 86400000, 1},
        {"GO 1e9 1e9", 86400000, 86400000},
        {"GO 1.5e3 2500.9", 1500, 2500},
        {"GO nan 5", -1, 5},  // no number: not given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.go);
        resetRecords();
        FakeServer s;
        s.reads = {batch({"NEWGAME A B", "SETSTATE 1 0 8 1", c.go})};
        recvCommand(s.io());
        EXPECT_EQ(myField.timeLeft[0], c.t0);
        EXPECT_EQ(myField.timeLeft[1], c.t1);
        EXPECT_EQ(s.warnings.size(), c.go.find("nan") != std::string::npos ? 1u : 0u);
        EXPECT_EQ(myField.myColor, 1);
        EXPECT_EQ(myField.myHammer, 1);
        EXPECT_EQ(s.replies.size(), 1u);
    }
}

namespace {

// A searched shot that notes the colour, hammer and clock the search was given.
int gSeenColour, gSeenHammer[2], gSeenMyHammer;
int64_t gSeenClock;
int notingPlay(const Pebbleton::ClientField& f, _ShotVec* shot) {
    gSeenColour = f.myColor;
    gSeenHammer[0] = f.hammer[0];
    gSeenHammer[1] = f.hammer[1];
    gSeenMyHammer = f.myHammer;
    gSeenClock = f.myColor == 0 || f.myColor == 1 ? f.timeLeft[f.myColor] : -2;
    *shot = _ShotVec{0.0f, -30.5f, 0};
    return 0;
}

}  // namespace

// The side to move in SETSTATE is the player's colour at its first request of a game;
// the stone's parity decides only when no SETSTATE came since NEWGAME. With black
// holding the hammer (a game started late in a match book), black throws the odd stones.
TEST_F(Protocol, ColourComesFromTheSideToMove) {
    struct Case {
        const char* name;
        std::vector<std::string> head;  // after NEWGAME, before POSITION and GO
        int colour, myHammer, hammer0;
        int64_t clock;
    };
    const Case cases[] = {
        {"black with the hammer", {"SETSTATE 7 6 8 0"}, 0, 1, 1, 5000},
        {"white without the hammer", {"SETSTATE 6 6 8 1"}, 1, 0, 1, 90000},
        {"white with the hammer", {"SETSTATE 7 0 8 1"}, 1, 1, 0, 90000},
        {"black in end 0", {"SETSTATE 6 0 8 0"}, 0, 0, 0, 5000},
        // The last SETSTATE before the request counts.
        {"black after two states", {"SETSTATE 6 6 8 1", "SETSTATE 7 6 8 0"}, 0, 1, 1, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetRecords();
        FakeServer s;
        std::string input = batch({"NEWGAME A B"});
        for (const std::string& h : c.head) input += batch({h});
        input += batch({positionOf("2.4", "5.0", "2.2", "4.6"), "GO 5000 90000"});
        s.reads = {input};
        ProtocolHooks hooks;
        hooks.play = notingPlay;
        gSeenColour = -2;
        recvCommand(s.io(), hooks);
        ASSERT_EQ(s.replies.size(), 1u);
        EXPECT_EQ(gSeenColour, c.colour);
        EXPECT_EQ(gSeenMyHammer, c.myHammer);
        EXPECT_EQ(gSeenHammer[0], c.hammer0);
        EXPECT_EQ(gSeenHammer[1], 1 - c.hammer0);
        EXPECT_EQ(gSeenClock, c.clock);
    }

    // A SETSTATE of the game before does not name the side of this one: parity decides.
    resetRecords();
    FakeServer s;
    ProtocolHooks hooks;
    hooks.play = notingPlay;
    s.reads = {batch({"NEWGAME A B", "SETSTATE 7 6 8 0", "GAMEOVER WIN", "NEWGAME A B",
                      positionOf("2.4", "5.0", "2.2", "4.6"), "GO 5000 90000"})};
    recvCommand(s.io(), hooks);
    EXPECT_EQ(gSeenColour, 1);
}

// Messages are told apart by their first word alone: a keyword inside a team name or an
// argument means nothing, and a word the protocol does not have is skipped with a line
// on the error stream, never answered and never searched.
TEST_F(Protocol, MessagesAreDispatchedByTheirFirstWord) {
    struct Case {
        std::vector<std::string> messages;
        int result;
        std::vector<std::string> replies;
        int warnings;
        int plays;
        int clears;
    };
    const std::string late = "SETSTATE 6 2 8 0";
    const std::string pos = positionOf("2.4", "5.0", "2.2", "4.6");
    const Case cases[] = {
        {{"NEWGAME pebbleton disconnected_bot", late, pos, "GO 1000 1000"}, 1, {"BESTSHOT 0.000000 -30.500000 1"}, 0, 1, 1},
        {{"NEWGAME isready_bot pebbleton"}, 1, {}, 0, 0, 1},
        {{"NEWGAME connected login_ng"}, 1, {}, 0, 0, 1},
        {{"NEWGAME A B", "GOODBYE"}, 1, {}, 1, 0, 1},
        {{"GOSSIP 1000 1000"}, 1, {}, 1, 0, 0},
        {{"SCOREBOARD 3", "TOTALSCORE 3 4"}, 1, {}, 1, 0, 0},
        {{"ISREADYNOW"}, 1, {}, 1, 0, 0},
        {{"  ISREADY\r\n"}, 1, {"READYOK"}, 0, 0, 1},
        {{"LOGIN OK", "ISREADY"}, 1, {"READYOK"}, 0, 0, 1},
        {{"LOGIN NG", "ISREADY"}, -1, {}, 0, 0, 0},
        {{"LOGIN NG\r\n", "ISREADY"}, -1, {}, 0, 0, 0},
        {{"LOGIN", "LOGIN NGX", "LOGIN OKAY", "ISREADY"}, 1, {"READYOK"}, 3, 0, 1},
        {{"CONNECTED", "TIMEOUT", "CONCEDE", "RUNSHOT", "ISREADY"}, 1, {"READYOK"}, 0, 0, 1},
        {{"DISCONNECT GO", "ISREADY"}, 1, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messages[0]);
        resetRecords();
        const ProtocolHooks hooks = countingHooks();
        gShotToPlay = _ShotVec{0.0f, -30.5f, 1};
        FakeServer s;
        std::string input;
        for (const std::string& m : c.messages) input += batch({m});
        s.reads = {input};
        EXPECT_EQ(recvCommand(s.io(), hooks), c.result);
        EXPECT_EQ(s.replies, c.replies);
        EXPECT_EQ(s.warnings.size(), static_cast<size_t>(c.warnings)) << testing::PrintToString(s.warnings);
        EXPECT_EQ(gPlayCalls, c.plays);
        EXPECT_EQ(gClearCalls, c.clears);
    }
}

// A message whose arguments cannot be read changes nothing and gets one line on the
// error stream; the player goes on and answers the next request from the state before.
TEST_F(Protocol, MalformedMessagesAreSkippedAndTheNextRequestAnswered) {
    const std::string pos = positionOf("2.4", "5.0", "2.2", "4.6");
    const char* malformed[] = {
        "SETSTATE 5",
        "SETSTATE 5 2 8 x",
        "SETSTATE 5.0 2 8 0",
        "SETSTATE\t9\t2\t8\t0",
        "SETSTATE 9\t2 8 0",
        "POSITION 1 2 3",
        "POSITION 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 x",
        "SCORE",
        "SCORE two",
        "SCORE\t1",
        "GO\t1000\t1000",
    };
    for (const char* m : malformed) {
        SCOPED_TRACE(m);
        resetRecords();
        const ProtocolHooks hooks = countingHooks();
        FakeServer s;
        s.reads = {batch({"NEWGAME A B", "SETSTATE 6 2 8 0", pos, m, "GO 1000 1000"})};
        EXPECT_EQ(recvCommand(s.io(), hooks), 1);
        EXPECT_EQ(s.replies.size(), 1u);
        EXPECT_EQ(gPlayCalls, 1);
        ASSERT_EQ(s.warnings.size(), 1u);
        EXPECT_EQ(s.warnings[0].rfind("pebbleton: skipped message '", 0), 0u) << s.warnings[0];
        EXPECT_EQ(myField.shot, 6);
        EXPECT_EQ(myField.end, 2);
        EXPECT_EQ(myField.scoreDiff, 0);
        EXPECT_FLOAT_EQ(myField.stone[0][0], 2.4f);
    }
}

// End scores beyond any an end can have, whatever their size, are held to eight points.
TEST_F(Protocol, ExtremeScoresAreHeldToEightPoints) {
    struct Case {
        const char* score;
        int diff;
    };
    const Case cases[] = {
        {"SCORE -2147483648", -8}, {"SCORE 2147483647", 8}, {"SCORE 99999999999999999999", 8},
        {"SCORE -9", -8}, {"SCORE 3\r\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        resetRecords();
        FakeServer s;
        s.reads = {batch({"NEWGAME A B", "SETSTATE 15 0 8 1", c.score, c.score})};
        recvCommand(s.io());
        EXPECT_EQ(myField.scoreDiff, 2 * c.diff);
        EXPECT_TRUE(s.warnings.empty());
    }
}

TEST_F(Protocol, SearchedShotIsConvertedAndTablesClearedAfterTheReply) {
    const ProtocolHooks hooks = countingHooks();
    gShotToPlay = _ShotVec{0.0f, -30.5f, 1};
    server.reads = {batch({"NEWGAME A B", "SETSTATE 6 2 8 0", positionMessage("0"), "GO 1000 1000"})};
    run(hooks);
    EXPECT_EQ(gPlayCalls, 1);
    EXPECT_EQ(gAfterReplyCalls, 1);
    ASSERT_EQ(server.replies.size(), 1u);
    EXPECT_EQ(server.replies[0], "BESTSHOT 0.000000 -30.500000 1");

    // A shot the opening rules answer neither searches nor clears.
    server.next = 0;
    server.replies.clear();
    server.reads = {batch({"SETSTATE 0 2 8 0", "GO 1000 1000"})};
    run(hooks);
    EXPECT_EQ(gPlayCalls, 1);
    EXPECT_EQ(gAfterReplyCalls, 1);
    EXPECT_EQ(server.replies.size(), 1u);

    // With the opening rules off (a baseline that chooses every stone), it goes to play.
    ProtocolHooks everyStone = hooks;
    everyStone.openingRules = false;
    server.next = 0;
    server.replies.clear();
    server.reads = {batch({"SETSTATE 0 2 8 0", "GO 1000 1000"})};
    run(everyStone);
    EXPECT_EQ(gPlayCalls, 2);
    ASSERT_EQ(server.replies.size(), 1u);
    EXPECT_EQ(server.replies[0], "BESTSHOT 0.000000 -30.500000 1");
}

TEST_F(Protocol, WithoutSearchLaterShotsDrawToTheTee) {
    server.reads = {batch({"NEWGAME A B", "SETSTATE 4 0 8 0", positionMessage("0"), "GO 1000 1000"})};
    run();
    ASSERT_EQ(server.replies.size(), 1u);
    EXPECT_EQ(server.replies[0], drawText(2.375f, 4.88f, 0));
}

TEST_F(Protocol, UnusableStateGetsTheDrawToTheTeeWithoutSearch) {
    const char* states[] = {
        "SETSTATE 99 0 8 0", "SETSTATE -5 0 8 0", "SETSTATE 16 0 8 1", "SETSTATE 5 -1 8 0",
        "SETSTATE 5 -2147483648 2147483647 0",
    };
    for (const char* state : states) {
        SCOPED_TRACE(state);
        resetRecords();
        const ProtocolHooks hooks = countingHooks();
        FakeServer s;
        s.reads = {batch({"NEWGAME A B", state, positionMessage("0"), "GO 1000 1000"})};
        recvCommand(s.io(), hooks);
        EXPECT_EQ(gPlayCalls, 0);
        ASSERT_EQ(s.replies.size(), 1u);
        EXPECT_EQ(s.replies[0], drawText(2.375f, 4.88f, 0));
    }
}

// An end numbered at or past the count (an extra end, say) or a long game is still a
// game in progress: the search plays it.
TEST_F(Protocol, EndsPastTheCountAreSearched) {
    const char* states[] = {
        "SETSTATE 4 8 8 0",  "SETSTATE 5 9 8 1",  "SETSTATE 5 0 0 0",
        "SETSTATE 5 20 30 0", "SETSTATE 5 2147483647 -2147483648 0",
    };
    for (const char* state : states) {
        SCOPED_TRACE(state);
        resetRecords();
        const ProtocolHooks hooks = countingHooks();
        gShotToPlay = _ShotVec{0.0f, -30.5f, 1};
        FakeServer s;
        s.reads = {batch({"NEWGAME A B", state, positionOf("2.4", "5.0", "2.2", "4.6"), "GO 1000 1000"})};
        recvCommand(s.io(), hooks);
        EXPECT_EQ(gPlayCalls, 1);
        ASSERT_EQ(s.replies.size(), 1u);
        EXPECT_EQ(s.replies[0], "BESTSHOT 0.000000 -30.500000 1");
    }
}

TEST_F(Protocol, ScoreForAnEndOutsideTheTables) {
    struct Case {
        int end;
        bool inClient, inServer;
    };
    const Case cases[] = {{9, true, true}, {12, true, false}, {16, false, false}, {-1, false, false},
                          {1000000, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        resetRecords();
        FakeServer s;
        s.reads = {batch({"NEWGAME A B", "SETSTATE 15 " + std::to_string(c.end) + " 20 1", "SCORE -2"})};
        EXPECT_EQ(recvCommand(s.io()), 1);
        EXPECT_EQ(myField.scoreDiff, -2);
        EXPECT_EQ(myField.hammer[0], 1);  // white scored with the hammer
        if (c.inClient) {
            EXPECT_EQ(myField.endScore[c.end][1], 2);
        }
        if (c.inServer) {
            EXPECT_EQ(gGameState.endScore[c.end], -2);
        }
        int server = 0;
        for (int v : gGameState.endScore) server += v;
        EXPECT_EQ(server, c.inServer ? -2 : 0);
    }
}

TEST_F(Protocol, GameOverBeforeTheFirstRequestCountsAsBlack) {
    server.reads = {batch({"NEWGAME A B", "GAMEOVER lose"})};
    run();
    EXPECT_EQ(myField.myColor, -1);
    EXPECT_EQ(myField.losses[0], 1);
    EXPECT_EQ(myField.losses[1], 0);
}

TEST_F(Protocol, GarbledNumbersStillGetOneFiniteReplyPerRequest) {
    struct Case {
        int shot;
        std::string position;
    };
    const Case cases[] = {
        {0, positionMessage("nan")},
        {1, positionMessage("nan")},
        {1, positionMessage("inf")},
        {1, positionMessage("1e300")},
        {1, positionMessage("-1e38")},
        {2, positionOf("nan", "nan", "2.375", "8.0")},  // hides behind a stone that is not a number
        {2, positionOf("inf", "-inf", "2.375", "8.0")},
        {2, positionOf("1e30", "1e30", "2.375", "8.0")},
        {2, positionOf("2.375", "8.0", "nan", "4.88")},
        {3, positionMessage("nan")},
        {3, positionOf("1e30", "4.88", "2.6", "4.6")},
        {5, positionMessage("nan")},
    };
    const char* gos[] = {"GO nan inf", "GO 99999999999999999999 -99999999999999999999"};
    for (const Case& c : cases) {
        for (const char* go : gos) {
            SCOPED_TRACE(c.position + " / " + go);
            resetRecords();
            FakeServer s;
            s.reads = {batch({"NEWGAME A B", "SETSTATE " + std::to_string(c.shot) + " 0 8 0", c.position, go})};
            recvCommand(s.io());
            ASSERT_EQ(s.replies.size(), 1u);
            EXPECT_TRUE(finiteBestShot(s.replies[0])) << s.replies[0];
        }
    }
}

namespace {

// Observers that note each call and how many replies had been sent at that moment.
int gPlayResult;
std::vector<std::string> gObserved;
const FakeServer* gObservedServer;
int resultPlay(const Pebbleton::ClientField&, _ShotVec* shot) {
    *shot = _ShotVec{0.0f, -30.5f, 0};
    return gPlayResult;
}
void noteStarted() { gObserved.push_back("started after " + std::to_string(gObservedServer->replies.size())); }
void noteAnswered(GoSource s) {
    const char* names[] = {"opening", "killer", "search", "fallback"};
    gObserved.push_back(std::string(names[static_cast<int>(s)]) + " after " +
                        std::to_string(gObservedServer->replies.size()));
}

}  // namespace

TEST_F(Protocol, GoObserversSeeEveryRequestAndWhereItsShotCameFrom) {
    struct Case {
        const char* state;
        int playResult;
        const char* source;
    };
    const Case cases[] = {
        {"SETSTATE 0 2 8 0", 0, "opening"},
        {"SETSTATE 6 2 8 0", 0, "search"},
        {"SETSTATE 6 2 8 0", 1, "killer"},
        {"SETSTATE 99 0 8 0", 0, "fallback"},  // a state the search cannot work from
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        resetRecords();
        FakeServer s;
        gObservedServer = &s;
        gObserved.clear();
        gPlayResult = c.playResult;
        ProtocolHooks hooks;
        hooks.play = resultPlay;
        hooks.goStarted = noteStarted;
        hooks.goAnswered = noteAnswered;
        s.reads = {batch({"NEWGAME A B", c.state, positionMessage("0"), "GO 1000 1000", "SCORE 1"})};
        recvCommand(s.io(), hooks);
        EXPECT_EQ(s.replies.size(), 1u);
        EXPECT_EQ(gObserved, (std::vector<std::string>{"started after 0", std::string(c.source) + " after 1"}));
    }
}

namespace {

// A searched shot that shows the state the loop handed over, so that a garbled or lost
// message changes the reply.
int stateEchoPlay(const Pebbleton::ClientField& f, _ShotVec* shot) {
    shot->x = static_cast<float>(f.shot + 16 * f.end) + f.stone[0][0] + f.stone[15][1];
    shot->y = -static_cast<float>(f.timeLeft[0] % 100000) / 1000.0f;
    shot->spin = static_cast<unsigned char>(f.myColor & 1);
    return 0;
}

// What one player read during a recorded game (its first end), read by read as the
// server wrote its batches of whole messages.
std::vector<std::string> recordedGameReads() {
    std::ifstream in(PEBBLETON_SOURCE_DIR "/tests/fuzz/corpus/vs-self-p1-end1", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> reads;
    for (size_t at = 0, end; at < bytes.size(); at = end + 1) {
        end = std::min(bytes.find('\x01', at), bytes.size());
        if (end > at) reads.push_back(bytes.substr(at, end - at));
    }
    return reads;
}

std::vector<std::string> replies(const std::vector<std::string>& reads) {
    resetRecords();
    FakeServer s;
    s.reads = reads;
    ProtocolHooks hooks;
    hooks.play = stateEchoPlay;
    EXPECT_EQ(recvCommand(s.io(), hooks), 1);
    return s.replies;
}

}  // namespace

// However the reads cut a real game's input (at any byte, into single bytes, into
// 1024-byte pipe reads), the player answers exactly as it does to the batches of whole
// messages the server wrote.
TEST_F(Protocol, ReadBoundariesDoNotChangeTheReplies) {
    const std::vector<std::string> recorded = recordedGameReads();
    std::string stream;
    for (const std::string& r : recorded) stream += r;
    ASSERT_GT(stream.size(), 2000u);
    const std::vector<std::string> whole = replies(recorded);
    ASSERT_EQ(std::count_if(whole.begin(), whole.end(), [](const std::string& r) { return r.starts_with("BESTSHOT"); }), 8)
        << testing::PrintToString(whole);
    ASSERT_EQ(whole[0], "READYOK");

    std::vector<std::pair<std::string, std::vector<std::string>>> cuts;
    for (size_t k = 1; k < stream.size(); ++k)
        cuts.push_back({"split at byte " + std::to_string(k), {stream.substr(0, k), stream.substr(k)}});
    std::vector<std::string> bytes, pieces;
    for (const char ch : stream) bytes.emplace_back(1, ch);
    cuts.push_back({"one-byte reads", bytes});
    for (size_t k = 0; k < stream.size(); k += 7) pieces.push_back(stream.substr(k, 7));
    cuts.push_back({"seven-byte reads", pieces});
    cuts.push_back({"the whole stream in one write", {stream}});
    for (const auto& [name, reads] : cuts) {
        const std::vector<std::string> got = replies(reads);
        EXPECT_EQ(got, whole) << name;
        if (got != whole) break;  // one failing cut says it; the rest would repeat it
    }
}
