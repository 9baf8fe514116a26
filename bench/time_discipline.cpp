// Time discipline: how long a searched "GO" takes from the request to the reply,
// compared with the thinking-time budget the search gives itself for that request.
//
// Runs the real message loop with the real search (eight workers, the budget from the
// announced clock) over a few hundred requests with varied positions, stone numbers,
// ends and remaining times (small ones, so that budgets are mostly tens of ms). The clock
// starts when the read that carries the "GO" returns and stops when "BESTSHOT" is
// written. Prints the largest overrun (wall time minus budget) in ms and relative to the
// budget, its distribution, and how many replies took longer than the time left itself,
// which a server would count as lost on time.
//
// Usage: bench_time_discipline [requests, default 300] [seed, default 1]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Remaining times (ms) the requests cycle through: from a nearly spent clock to a
// comfortable one late in a game.
constexpr int64_t kTimeLeft[] = {40, 90, 150, 260, 400, 700, 1100, 1600, 2300, 3000, 4500};

struct Request {
    int shot, end, endCount;
    int64_t timeLeft;
    uint64_t budget;
    std::string batch;  // SETSTATE, POSITION and GO in one read, as a server sends them
};

uint64_t lcg(uint64_t* s) {
    *s = *s * 6364136223846793005ull + 1442695040888963407ull;
    return *s >> 33;
}

// A position after `shot` stones, most of them in and around the house.
std::string positionText(int shot, uint64_t* seed) {
    std::string text = "POSITION";
    char num[64];
    for (int i = 0; i < 16; ++i) {
        double x = 0, y = 0;
        if (i < shot && lcg(seed) % 5 != 0) {  // some thrown stones were knocked out
            x = 0.8 + (lcg(seed) % 3150) / 1000.0;
            y = 3.2 + (lcg(seed) % 6500) / 1000.0;
        }
        std::snprintf(num, sizeof num, " %.4f %.4f", x, y);
        text += num;
    }
    return text;
}

std::vector<Request> makeRequests(int count, uint64_t seed) {
    std::vector<Request> list;
    for (int k = 0; k < count; ++k) {
        Request r;
        r.shot = 4 + static_cast<int>(lcg(&seed) % 12);  // stones the opening rules never answer
        r.endCount = 8;
        r.end = static_cast<int>(lcg(&seed) % 8);
        r.timeLeft = kTimeLeft[lcg(&seed) % (sizeof kTimeLeft / sizeof kTimeLeft[0])];
        // The colour is learned from the first request's stone number: even shots are black's.
        r.budget = Pebbleton::Sorvek::searchBudgetMs(r.timeLeft, r.shot, r.end, r.endCount, Pebbleton::Sorvek::kDefaultSearchParams);
        char head[64], go[64];
        std::snprintf(head, sizeof head, "SETSTATE %d %d %d %d", r.shot, r.end, r.endCount, r.shot % 2);
        std::snprintf(go, sizeof go, "GO %lld %lld", static_cast<long long>(r.timeLeft),
                      static_cast<long long>(r.timeLeft));
        r.batch = std::string(head) + '\0' + positionText(r.shot, &seed) + '\0' + go + '\0';
        list.push_back(r);
    }
    return list;
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;

    Pebbleton::startUp();
    const auto search = std::make_unique<Pebbleton::Sorvek::Search>(Pebbleton::Sorvek::SearchOptions{}, seed);
    gSearch = search.get();
    Pebbleton::myField.resetTallies();

    const std::vector<Request> requests = makeRequests(count, seed);

    // Each request is a game of its own (a new game, then the request), so the colour,
    // and with it the clock entry the search reads, is learned afresh every time.
    std::vector<std::string> reads;
    for (const Request& r : requests) {
        reads.push_back(std::string("NEWGAME A B", 12));  // with its zero byte
        reads.push_back(r.batch);
    }

    size_t next = 0;
    Clock::time_point asked{};
    std::vector<double> wall;  // ms per request, in request order
    ProtocolIO io;
    io.read = [&](char* buf, size_t n) -> ssize_t {
        if (next >= reads.size()) return 0;
        const std::string& r = reads[next++];
        const size_t m = std::min(n, r.size());
        std::memcpy(buf, r.data(), m);
        asked = Clock::now();
        return static_cast<ssize_t>(m);
    };
    io.write = [&](const char* d, size_t n) {
        if (n >= 8 && std::memcmp(d, "BESTSHOT", 8) == 0)
            wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    };
    ProtocolHooks hooks;
    hooks.play = [](const Pebbleton::ClientField& field, _ShotVec* shot) { return searchPlay(*gSearch, field, shot); };
    hooks.clearTables = [] { clearSearchTables(*gSearch); };
    hooks.clearAfterReply = [] { clearSearchTablesAfterReply(*gSearch); };
    recvCommand(io, hooks);

    if (wall.size() != requests.size()) {
        std::printf("%zu replies for %zu requests\n", wall.size(), requests.size());
        return 1;
    }

    std::vector<double> over, ratio;
    size_t worst = 0, lostOnTime = 0;
    double budgetSum = 0, wallSum = 0;
    for (size_t k = 0; k < wall.size(); ++k) {
        const double b = static_cast<double>(requests[k].budget);
        over.push_back(wall[k] - b);
        ratio.push_back(wall[k] / std::max(b, 1.0));
        if (over[k] > over[worst]) worst = k;
        if (wall[k] >= static_cast<double>(requests[k].timeLeft)) ++lostOnTime;
        budgetSum += b;
        wallSum += wall[k];
    }
    const Request& w = requests[worst];
    std::printf("time discipline: %zu searched requests, budgets %.0f ms in total, wall %.0f ms in total\n",
                wall.size(), budgetSum, wallSum);
    std::printf("largest overrun: %.1f ms over a budget of %llu ms (wall %.1f ms, %.2fx the budget)\n", over[worst],
                static_cast<unsigned long long>(w.budget), wall[worst],
                wall[worst] / std::max(static_cast<double>(w.budget), 1.0));
    std::printf("  at shot %d, end %d of %d, %lld ms left\n", w.shot, w.end, w.endCount,
                static_cast<long long>(w.timeLeft));
    std::printf("largest wall / budget: %.2fx\n", *std::max_element(ratio.begin(), ratio.end()));
    std::printf("overrun (ms)   : p50 %.1f  p90 %.1f  p99 %.1f  max %.1f\n", quantile(over, 0.5),
                quantile(over, 0.9), quantile(over, 0.99), *std::max_element(over.begin(), over.end()));
    std::printf("wall / budget  : p50 %.2f  p90 %.2f  p99 %.2f\n", quantile(ratio, 0.5), quantile(ratio, 0.9),
                quantile(ratio, 0.99));
    std::printf("replies that took as long as the time left or longer: %zu\n", lostOnTime);
    return 0;
}
