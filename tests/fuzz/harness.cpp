#include "tests/fuzz/harness.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "client/protocol.h"
#include "search/player.h"
#include "search/startup.h"
#include "search/tools.h"
#include "sheet/records.h"

namespace Pebbleton::Fuzz {

namespace {

constexpr size_t kReadSize = 1024;  // what the loop asks for per read

std::string gFailure;  // first failed check of the running input

// Only the search writes the transposition tables, and clearing them means writing
// about 200 MB: a clearing while no search has run since the last one is skipped
// (the tables are already clear), which keeps inputs fast without changing any result.
bool gTablesUsed = true;

void clearTablesIfUsed() {
    if (!gTablesUsed) return;
    clearSearchTables();
    gTablesUsed = false;
}

void fail(const std::string& what) {
    if (gFailure.empty()) gFailure = what;
}

// The search as the player runs it, but for a fixed number of iterations so that an
// input costs milliseconds whatever clock it announces.
int fixedSearch(const ClientField& field, _ShotVec* shot) {
    gTablesUsed = true;
    const Sorvek::ThinkBoard board = Sorvek::loadSearchBoard(field);
    const int64_t timeLeft = (field.myColor == 0 || field.myColor == 1) ? field.timeLeft[field.myColor] : -1;
    const uint64_t budget = Sorvek::searchBudgetMs(timeLeft, field.shot, field.end, field.endCount, Sorvek::kDefaultSearchParams);
    Sorvek::SearchOptions opts;
    opts.workers = kFuzzWorkers;
    opts.limit.batches = kFuzzBatches;
    MoveXY m{};
    const int r = Sorvek::searchBoard(board, budget, &m, opts);
    if (r != 0 && r != 1) fail("search returned " + std::to_string(r));
    if (m.level() != 0) fail("search chose a region, not a shot: level " + std::to_string(m.level()));
    *shot = sheetShot(m);
    return r;
}

// Keyword dispatch in the loop's order: the first keyword found in the text decides.
enum class Kind { Ignored, LoginNg, IsReady, NewGame, Position, SetState, Go, Score, GameOver, Disconnect, Unknown };

Kind classify(const char* text) {
    static const struct {
        const char* word;
        Kind kind;
    } kTable[] = {
        {"CONNECTED", Kind::Ignored}, {"LOGIN OK", Kind::Ignored}, {"LOGIN NG", Kind::LoginNg},
        {"ISREADY", Kind::IsReady},   {"NEWGAME", Kind::NewGame},  {"POSITION", Kind::Position},
        {"SETSTATE", Kind::SetState}, {"GO", Kind::Go},            {"TIMEOUT", Kind::Ignored},
        {"CONCEDE", Kind::Ignored},   {"RUNSHOT", Kind::Ignored},  {"TOTALSCORE", Kind::Ignored},
        {"SCORE", Kind::Score},       {"GAMEOVER", Kind::GameOver}, {"DISCONNECT", Kind::Disconnect},
    };
    for (const auto& k : kTable)
        if (std::strstr(text, k.word)) return k.kind;
    return Kind::Unknown;
}

// True when arguments 1..n are present and short enough for the record they feed.
bool hasArguments(const char* text, int n, int smallCount) {
    char dst[kReadSize];
    for (int i = 1; i <= n; ++i)
        if (!GetArgument(dst, i <= smallCount ? 32 : kReadSize, text, i)) return false;
    return true;
}

// "BESTSHOT vx vy spin" with finite velocities and a spin of 0 or 1, nothing else.
bool wellFormedShot(const std::string& reply) {
    double vx = 0, vy = 0;
    int spin = -1, used = 0;
    if (std::sscanf(reply.c_str(), "BESTSHOT %lf %lf %d%n", &vx, &vy, &spin, &used) != 3) return false;
    return static_cast<size_t>(used) == reply.size() && std::isfinite(vx) && std::isfinite(vy) &&
           (spin == 0 || spin == 1);
}

}  // namespace

std::vector<std::string> splitReads(const uint8_t* data, size_t size) {
    std::vector<std::string> reads;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != static_cast<uint8_t>(kReadSeparator)) continue;
        for (size_t p = start; p < i; p += kReadSize)
            reads.emplace_back(reinterpret_cast<const char*>(data) + p, std::min(kReadSize, i - p));
        start = i + 1;
    }
    return reads;
}

Expected expectedReplies(const std::vector<std::string>& reads) {
    Expected e;
    int games = 0;
    for (const std::string& r : reads) {
        // The loop sees the read zero-filled to its buffer size and upper-cased; one
        // more zero byte ends a text that runs to the last byte.
        char buf[kReadSize + 1] = {};
        std::memcpy(buf, r.data(), r.size());
        for (size_t k = 0; k < kReadSize; ++k) buf[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(buf[k])));
        for (size_t i = 0;;) {
            const char* text = buf + i;
            switch (classify(text)) {
                case Kind::LoginNg: e.result = -1; return e;
                case Kind::IsReady: e.replies += 'R'; break;
                case Kind::Go: e.replies += 'B'; break;
                case Kind::Position:
                    if (!hasArguments(text, 32, 32)) return e.result = 0, e;
                    break;
                case Kind::SetState:
                    if (!hasArguments(text, 4, 3)) return e.result = 0, e;
                    break;
                case Kind::Score:
                    if (!hasArguments(text, 1, 1)) return e.result = 0, e;
                    break;
                case Kind::GameOver:
                    if (++games >= kGameLimit) return e.result = 1, e;
                    break;
                case Kind::Disconnect: e.result = 1; return e;
                default: break;
            }
            // Texts end at a single zero byte; a second zero or the last byte ends the read.
            if (i == kReadSize - 1) break;
            size_t j = i;
            while (j < kReadSize - 1 && buf[j] != '\0') ++j;
            if (j >= kReadSize - 1 || buf[j + 1] == '\0') break;
            i = j + 1;
        }
    }
    e.result = 1;  // end of input
    return e;
}

void initTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        startUp(20240601);
        clearTablesIfUsed();  // the first clearing touches every page of the tables
    });
}

std::string runInput(const uint8_t* data, size_t size) {
    initTables();
    const std::vector<std::string> reads = splitReads(data, size);
    const Expected expected = expectedReplies(reads);

    myField = ClientField();
    myField.resetTallies();
    gGameState = GAMESTATE{};
    gNLimitGames = kGameLimit;
    seedThreadTools(20240601);
    clearTablesIfUsed();
    gFailure.clear();

    size_t next = 0, offset = 0;
    std::vector<std::string> replies;
    ProtocolIO io;
    io.read = [&](char* buf, size_t n) -> ssize_t {
        if (next >= reads.size()) return 0;
        const std::string& r = reads[next];
        const size_t m = std::min(n, r.size() - offset);
        std::memcpy(buf, r.data() + offset, m);
        offset += m;
        if (offset == r.size()) ++next, offset = 0;
        return static_cast<ssize_t>(m);
    };
    io.write = [&](const char* d, size_t n) { replies.emplace_back(d, n); };
    ProtocolHooks hooks;
    hooks.play = fixedSearch;
    hooks.clearTables = clearTablesIfUsed;
    hooks.clearAfterReply = clearSearchTablesAfterReply;

    const int result = recvCommand(io, hooks);

    if (result != expected.result)
        fail("loop returned " + std::to_string(result) + ", expected " + std::to_string(expected.result));
    if (replies.size() != expected.replies.size())
        fail(std::to_string(replies.size()) + " replies for " + std::to_string(expected.replies.size()) + " requests");
    for (size_t k = 0; k < replies.size() && k < expected.replies.size(); ++k) {
        const bool ok = expected.replies[k] == 'R' ? replies[k] == "READYOK" : wellFormedShot(replies[k]);
        if (!ok) fail("reply " + std::to_string(k) + " \"" + replies[k] + "\" where " +
                      (expected.replies[k] == 'R' ? "READYOK" : "a finite BESTSHOT") + " was due");
    }
    if (myField.myColor < -1 || myField.myColor > 1) fail("colour " + std::to_string(myField.myColor));
    return gFailure;
}

}  // namespace Pebbleton::Fuzz
