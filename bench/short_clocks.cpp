// Short clocks: the worst time from a "GO" to its "BESTSHOT" against the time left that
// the "GO" announced, from 20 ms to 2 s, with eight workers and with one.
//
// Runs the real message loop with the real search on the clock. The requests of one
// clock come one after another as in a game against an opponent that answers at once:
// each request counts from the moment the previous reply was written, so the clearing
// of the tables after a reply is charged to the next request, as a server charges it.
// Each worker count starts with three requests at 3 s left (the start of a game, not
// counted). A reply that takes the whole time left or longer would lose on time.
//
// Usage: bench_short_clocks [requests per clock, default 12] [seed, default 1]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "search/player.h"
#include "search/search.h"
#include "search/startup.h"
#include "sheet/records.h"

namespace {

// The search the protocol's hooks search in (made in main).
Pebbleton::Sorvek::Search* gSearch = nullptr;

using Clock = std::chrono::steady_clock;

constexpr int64_t kClocks[] = {20, 50, 100, 200, 500, 1000, 2000};

uint64_t lcg(uint64_t* s) {
    *s = *s * 6364136223846793005ull + 1442695040888963407ull;
    return *s >> 33;
}

// One request: a position after `shot` stones of a random end, most stones in and
// around the house, and the clock.
std::string request(int64_t timeLeft, uint64_t* seed) {
    const int shot = 4 + static_cast<int>(lcg(seed) % 12);  // stones the opening rules never answer
    const int end = static_cast<int>(lcg(seed) % 8);
    char head[64], go[64], num[64];
    std::snprintf(head, sizeof head, "SETSTATE %d %d 8 %d", shot, end, shot % 2);
    std::string pos = "POSITION";
    for (int i = 0; i < 16; ++i) {
        double x = 0, y = 0;
        if (i < shot && lcg(seed) % 5 != 0) {
            x = 0.8 + static_cast<double>(lcg(seed) % 3150) / 1000.0;
            y = 3.2 + static_cast<double>(lcg(seed) % 6500) / 1000.0;
        }
        std::snprintf(num, sizeof num, " %.4f %.4f", x, y);
        pos += num;
    }
    std::snprintf(go, sizeof go, "GO %lld %lld", static_cast<long long>(timeLeft), static_cast<long long>(timeLeft));
    return std::string(head) + '\0' + pos + '\0' + go + '\0';
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Wall times (ms) of the replies to reads, each from the previous reply (the first
// from its read).
std::vector<double> replyTimes(const std::vector<std::string>& reads) {
    size_t next = 0;
    Clock::time_point asked{};
    std::vector<double> wall;
    ProtocolIO io;
    io.read = [&](char* buf, size_t n) -> ssize_t {
        if (next >= reads.size()) return 0;
        const std::string& r = reads[next++];
        const size_t m = std::min(n, r.size());
        std::memcpy(buf, r.data(), m);
        if (next == 1) asked = Clock::now();
        return static_cast<ssize_t>(m);
    };
    io.write = [&](const char* d, size_t n) {
        if (n < 8 || std::memcmp(d, "BESTSHOT", 8) != 0) return;
        const Clock::time_point now = Clock::now();
        wall.push_back(std::chrono::duration<double, std::milli>(now - asked).count());
        asked = now;  // an opponent that answers at once: the next request is sent now
    };
    ProtocolHooks hooks;
    hooks.play = [](const Pebbleton::ClientField& field, _ShotVec* shot) { return searchPlay(*gSearch, field, shot); };
    hooks.clearTables = [] { clearSearchTables(*gSearch); };
    hooks.clearAfterReply = [] { clearSearchTablesAfterReply(*gSearch); };
    recvCommand(io, hooks);
    return wall;
}

}  // namespace

int main(int argc, char** argv) {
    const int tries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const uint64_t seed0 = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    Pebbleton::startUp();
    const auto search = std::make_unique<Pebbleton::Sorvek::Search>(Pebbleton::Sorvek::SearchOptions{}, seed0);
    gSearch = search.get();
    Pebbleton::Sorvek::pageInSearchTables(*search);
    Pebbleton::myField.resetTallies();

    std::printf("short clocks: %d requests per clock, worst and median time to the reply (ms)\n", tries);
    std::printf("%-8s %-9s %-9s %-9s %-8s %-6s %s\n", "workers", "left", "worst", "median", "worst/left", "late", "load");
    for (const int workers : {8, 1}) {
        Pebbleton::Sorvek::SearchOptions opts;
        opts.workers = workers;
        gSearch->options = opts;
        uint64_t seed = seed0;
        for (const int64_t left : kClocks) {
            std::vector<std::string> reads = {std::string("NEWGAME A B", 12)};
            for (int k = 0; k < 3; ++k) reads.push_back(request(3000, &seed));
            for (int k = 0; k < tries; ++k) reads.push_back(request(left, &seed));
            const std::string load = loadAverage();
            std::vector<double> wall = replyTimes(reads);
            if (wall.size() != reads.size() - 1) {
                std::printf("%zu replies for %zu requests\n", wall.size(), reads.size() - 1);
                return 1;
            }
            wall.erase(wall.begin(), wall.begin() + 3);
            const double worst = *std::max_element(wall.begin(), wall.end());
            const size_t late = static_cast<size_t>(
                std::count_if(wall.begin(), wall.end(), [&](double w) { return w >= static_cast<double>(left); }));
            std::sort(wall.begin(), wall.end());
            std::printf("%-8d %-9lld %-9.1f %-9.1f %-10.3f %-6zu %s\n", workers, static_cast<long long>(left), worst,
                        wall[wall.size() / 2], worst / static_cast<double>(left), late, load.c_str());
        }
    }
    return 0;
}
