#include "tests/fuzz/harness.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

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

// The one search every input searches in, made with the tables.
Sorvek::Search* gSearch = nullptr;

void clearTablesIfUsed() {
    if (!gTablesUsed) return;
    clearSearchTables(*gSearch);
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
    const int r = Sorvek::searchBoard(*gSearch, board, budget, &m, opts, nullptr);
    if (r != 0 && r != 1) fail("search returned " + std::to_string(r));
    if (m.level() != 0) fail("search chose a region, not a shot: level " + std::to_string(m.level()));
    *shot = sheetShot(m);
    return r;
}

// What each message asks of the player, by its first word: the text up to the first
// space, carriage return or line feed after any leading ones. Anything else, a message
// whose arguments cannot be read included, is skipped and changes no reply.
enum class Kind { Other, Login, IsReady, Go, GameOver, Disconnect };

Kind classify(std::string_view text) {
    const size_t first = text.find_first_not_of("\r \n");
    if (first == std::string_view::npos) return Kind::Other;
    text.remove_prefix(first);
    const std::string_view word = text.substr(0, text.find_first_of("\r \n"));
    if (word == "LOGIN") return Kind::Login;
    if (word == "ISREADY") return Kind::IsReady;
    if (word == "GO") return Kind::Go;
    if (word == "GAMEOVER") return Kind::GameOver;
    if (word == "DISCONNECT") return Kind::Disconnect;
    return Kind::Other;
}

// The tokens of a message: leading carriage returns, spaces and line feeds are skipped,
// then every run of spaces ends a token (a trailing run leaves an empty last token).
std::vector<std::string_view> tokens(std::string_view text) {
    const size_t first = text.find_first_not_of("\r \n");
    text.remove_prefix(first == std::string_view::npos ? text.size() : first);
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ' ') continue;
        if (i == text.size() || i == 0 || text[i - 1] != ' ') out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

// "LOGIN NG": its first argument (a token of at most 31 characters) is NG, followed by
// nothing but line ends.
bool loginRejected(std::string_view text) {
    const std::vector<std::string_view> t = tokens(text);
    if (t.size() < 2 || t[1].size() >= 32 || t[1].substr(0, 2) != "NG") return false;
    return t[1].find_first_not_of("\r\n", 2) == std::string_view::npos;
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
    // The reads' boundaries mean nothing: the stream is one run of bytes, upper-cased,
    // cut at every zero byte into messages; an unfinished last message counts once the
    // input ends, and a message of more than 1024 bytes is skipped.
    std::string stream;
    for (const std::string& r : reads) stream += r;
    for (char& c : stream) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string_view> messages;
    for (size_t start = 0; start < stream.size();) {
        const size_t end = std::min(stream.find('\0', start), stream.size());
        if (end - start <= kReadSize) messages.push_back(std::string_view(stream).substr(start, end - start));
        start = end + 1;
    }

    Expected e;
    int games = 0;
    for (const std::string_view text : messages) {
        switch (classify(text)) {
            case Kind::Login:
                if (loginRejected(text)) return e.result = -1, e;
                break;
            case Kind::IsReady: e.replies += 'R'; break;
            case Kind::Go: e.replies += 'B'; break;
            case Kind::GameOver:
                if (++games >= kGameLimit) return e.result = 1, e;
                break;
            case Kind::Disconnect: e.result = 1; return e;
            default: break;
        }
    }
    e.result = 1;  // end of input
    return e;
}

void initTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        startUp();
        gSearch = new Sorvek::Search(Sorvek::SearchOptions{}, 20240601);  // lives as long as the process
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
    seedThreadTools(20240601, &gSearch->tools);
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
    hooks.clearAfterReply = [] { clearSearchTablesAfterReply(*gSearch); };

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
