// Search tree nodes and the two transposition tables that hold them.
//
// Division nodes (RecursiveDivChild) split a square region of the shot grid into four
// quarters and keep decayed statistics per quarter; position nodes (RecursiveNode) keep
// statistics per killer move of a position reached after the root shot. All nodes live
// in the two tables of their search (BoardTable, MoveTable), shared by its workers.
//
// Sharing rules: a node's statistics are written only while its spin lock is held and
// are read without the lock (relaxed atomic loads; a stale value only perturbs a
// choice). A table entry is claimed by a compare-exchange of its hash from 0 to kBusy;
// the claimer initialises the node and then publishes it by storing the real key with
// release order. A prober that meets kBusy waits for the key, so no one ever reads a
// half-initialised node.
#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "board/killer.h"
#include "board/move.h"
#include "board/think_board.h"
#include "search/params.h"
#include "util/large_pages.h"

// Spin lock: takes *l (0 = free), spinning until it is free.
void lock(int volatile* l);
// Releases a lock taken with lock().
void unlock(int volatile* l);

namespace Pebbleton::Sorvek {

// Relaxed atomic access to fields that other workers read without the node lock.
template <class T>
inline T loadShared(T const& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <class T>
inline void storeShared(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// One step of a busy wait. Waits are short (a lock held for a few float updates, a node
// being initialised), but the search runs more workers than cores: after a while the
// waiter yields so that a preempted holder can finish.
inline void spinWait(int* spins) {
    if (++*spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    } else {
        std::this_thread::yield();
    }
}

// Hash value of an entry that is being initialised by the worker that claimed it.
inline constexpr uint64_t kBusy = ~0ULL;

// Key of the position a division tree belongs to: 0 for an empty sheet.
template <class B>
inline uint64_t positionKey(B const& b) {
    if (b.onSheet[0] + b.onSheet[1] == 0) return 0;
    return static_cast<uint64_t>(static_cast<int64_t>(b.turn)) ^ b.hash[0];
}

template <class M, int N>
struct RecursiveDivChild;

// Statistics of one quarter of a division node.
struct QuarterStat {
    RecursiveDivChild<MoveXY, 4>* next;  // node that divides this quarter; null until made
    float n;                              // decayed visit weight
    float sum;                            // decayed sum of values
    float sum2;                           // decayed sum of squared values
};

// One node of the quad-tree over a region of the shot grid. Entry type of the move table and of
// the root's candidate array: kept at 128 bytes (two cache lines) so that the table
// stays near 16 MB by default and a node never straddles more lines than it must.
template <class M, int N>
struct RecursiveDivChild {
    uint64_t hash;
    QuarterStat quarter[N];
    float total;  // exactly 4.0 until the first update
    M move;       // the region this node covers
    int32_t best;
    int32_t lock;

    // Resets to a fresh node for region m under key (hash left to the caller).
    void reset(M const& m) {
        for (int q = 0; q < N; ++q) quarter[q] = QuarterStat{nullptr, 1.0f, 0.0f, 0.25f};
        total = 4.0f;
        move = m;
        best = 0;
        lock = 0;
    }

    // Adds value v to quarter q, older results fading as params say. Caller holds lock.
    void feed_eval(int q, double v, SearchParams const& params) {
        const double decay = params.quarterDecay;
        QuarterStat& s = quarter[q];
        const double n = loadShared(s.n) * decay + 1.0;
        const double sum = loadShared(s.sum) * decay + v;
        const double sum2 = loadShared(s.sum2) * decay + v * v;
        storeShared(s.n, static_cast<float>(n));
        storeShared(s.sum, static_cast<float>(sum));
        storeShared(s.sum2, static_cast<float>(sum2));
        storeShared(total, static_cast<float>(loadShared(total) * totalDecay(params) + 1.0));
        const int b = loadShared(best);
        QuarterStat const& bs = quarter[b];
        if (static_cast<double>(s.sum) / s.n > static_cast<double>(bs.sum) / bs.n) {
            storeShared(best, static_cast<int32_t>(q));
        }
    }

    // The region the statistics favour: follows best quarters down while nodes exist.
    M dive_largest() const {
        RecursiveDivChild const* node = this;
        for (;;) {
            if (node->move.level() <= 1 || loadShared(node->total) == 4.0f) return node->move;
            const int b = loadShared(node->best);
            RecursiveDivChild const* next = loadShared(node->quarter[b].next);
            if (next == nullptr) return node->move.part(b);
            node = next;
        }
    }
};

// One killer move of a position node.
struct KillerChild {
    KillerMove killer;
    float n;
    float sum;   // values for the node's side to move
    float sum2;
};

// A position node: statistics of the killer moves playable in a position, keyed by the
// position hash at one of twelve resolutions. Entry type of the board table (about a million of
// them by default), so its 176 bytes set the table's ~185 MB footprint.
struct RecursiveNode {
    RecursiveNode* parent;  // the coarser node it was refined from; all-ones if none
    uint64_t hash;
    KillerChild child[8];
    int32_t nChild;
    int32_t level;  // resolution index of the key, 0 finest .. 11 coarsest
    int32_t turn;
    double total;
    int32_t lock;

    // Prepares a claimed entry as a top node of the given level (caller sets the rest).
    void setNull(int lv) {
        parent = reinterpret_cast<RecursiveNode*>(~uintptr_t{0});
        level = lv;
        total = 0;
    }

    // Prepares a claimed entry as the refinement of the coarser node c for board b and
    // publishes it under key; c's statistics come along as a prior (share prior).
    // shortStoneKillers != 0 lists pushShortStoneKillers' codes too.
    template <class B, class C>
    void succeed(B const& b, C const& c, unsigned long long key, float prior, int shortStoneKillers) {
        lock = 0;
        level = c.level - 1;
        turn = b.turn;
        nChild = pushKiller(child, b);
        if (shortStoneKillers != 0) nChild += pushShortStoneKillers(child + nChild, b);
        total = 0;
        const int cn = loadShared(c.nChild);
        for (int i = 0; i < nChild; ++i) {
            for (int k = 0; k < cn; ++k) {
                if (c.child[k].killer != child[i].killer) continue;
                child[i].n = loadShared(c.child[k].n) * prior;
                child[i].sum = loadShared(c.child[k].sum) * prior;
                child[i].sum2 = loadShared(c.child[k].sum2) * prior;
                total += child[i].n;
                break;
            }
        }
        parent = const_cast<RecursiveNode*>(&c);
        std::atomic_ref<uint64_t>(hash).store(key, std::memory_order_release);
    }

    // Adds value v to the child playing killer k (nothing if there is none). Caller
    // holds lock.
    void feed_killer_eval(KillerMove const& k, double v) {
        for (int i = 0; i < nChild; ++i) {
            KillerChild& ch = child[i];
            if (ch.killer != k) continue;
            storeShared(ch.n, static_cast<float>(loadShared(ch.n) + 1.0));
            storeShared(ch.sum, static_cast<float>(loadShared(ch.sum) + v));
            storeShared(ch.sum2, static_cast<float>(loadShared(ch.sum2) + v * v));
            storeShared(total, loadShared(total) + 1.0);
            return;
        }
    }
};

static_assert(sizeof(RecursiveDivChild<MoveXY, 4>) == 128, "move table entry size");
static_assert(sizeof(RecursiveNode) == 176, "board table entry size");

// What a descent through a position node returns.
struct KillerResult {
    KillerMove killer;
    double value;  // for the side to move at the node
};

// Shared probe of both tables: at most five consecutive entries of table from index
// start. Every claim takes the next slot of *used and notes its entry's index there in
// claimed (while slots last), so that a clear can visit only the entries in use.
template <class Node>
Node* probeEntries(Node* table, uint32_t start, uint32_t* used, uint32_t limit, uint32_t* claimed,
                   uint32_t slots, unsigned long long key, bool* found) {
    // 0 marks an empty entry and kBusy one being initialised: neither can be a node's key.
    if (key == 0 || key == kBusy) return nullptr;
    std::atomic_ref<uint32_t> usedRef(*used);
    for (uint32_t i = 0; i < 5; ++i) {
        Node* e = table + start + i;
        std::atomic_ref<uint64_t> h(e->hash);
        uint64_t seen = h.load(std::memory_order_acquire);
        for (;;) {
            for (int spins = 0; seen == kBusy; seen = h.load(std::memory_order_acquire)) spinWait(&spins);
            if (seen == key) {
                *found = true;
                return e;
            }
            if (seen != 0) break;
            if (usedRef.load(std::memory_order_relaxed) > limit) return nullptr;
            if (h.compare_exchange_strong(seen, kBusy, std::memory_order_acq_rel)) {
                const uint32_t slot = usedRef.fetch_add(1, std::memory_order_relaxed);
                if (slot < slots) claimed[slot] = start + i;
                *found = false;
                return e;
            }
            // Lost the claim to another worker: look at what it wrote.
        }
    }
    return nullptr;
}

// Stores key into a claimed entry after its fields are set: from here on others use it.
template <class Node>
inline void publishEntry(Node* e, uint64_t key) {
    std::atomic_ref<uint64_t>(e->hash).store(key, std::memory_order_release);
}

// More than the workers that can pass a table's claim limit together.
inline constexpr uint32_t kClaimSlack = 256;

// The position-node table: entries 0..15 are the fixed nodes of the empty sheet. Its
// memory is its own (zeroed, backed as it is written), sized when it is made; a search
// owns one (search/search.h).
struct BoardTable {
    // The default table, about 185 MB, and its claim limit: about 95% of it.
    static constexpr uint32_t kDefaultSize = 1048579;
    static constexpr uint32_t kDefaultLimit = 996157;

    RecursiveNode* entry = nullptr;  // size + 8 entries
    uint32_t size = 0;
    // No entry is claimed once this many are in use; claims past it (workers that passed
    // its check at once) still get one of the slots.
    uint32_t limit = 0;
    uint32_t slots = 0;
    uint32_t* claimed = nullptr;  // slot k: the entry of the k-th claim (from 16)
    uint32_t used = 0;
    LargePageBlock memory;

    BoardTable() = default;
    // A table of `entries` entries (at least 64), cleared as init leaves it.
    explicit BoardTable(uint32_t entries);

    // Clears every entry and writes the sixteen empty-sheet nodes, at a cost that grows
    // with the entries claimed since the last clear, not with the table's size.
    void init();
    // Entry holding key (*found true), a newly claimed entry (*found false; the caller
    // initialises it and publishes the key), or null when no entry can be had.
    RecursiveNode* read(unsigned long long key, bool* found) {
        return probeEntries(entry, static_cast<uint32_t>(key) % size, &used, limit, claimed, slots, key, found);
    }
    // The bytes its memory spans.
    uint64_t bytes() const;
};

// The division-node table, indexed by the low bits of the key.
struct MoveTable {
    static constexpr uint32_t kDefaultSize = 131072;
    static constexpr uint32_t kDefaultLimit = 124526;

    RecursiveDivChild<MoveXY, 4>* entry = nullptr;
    uint32_t size = 0;  // a power of two
    uint32_t limit = 0;
    uint32_t slots = 0;
    uint32_t* claimed = nullptr;
    uint32_t used = 0;
    LargePageBlock memory;

    MoveTable() = default;
    // A table of `entries` entries (a power of two, at least 64), cleared.
    explicit MoveTable(uint32_t entries);

    // Clears every entry, at a cost that grows with the entries claimed since the last clear.
    void init();
    // As BoardTable::read.
    RecursiveDivChild<MoveXY, 4>* read(unsigned long long key, bool* found) {
        return probeEntries(entry, static_cast<uint32_t>(key) & (size - 1), &used, limit, claimed, slots, key, found);
    }
    uint64_t bytes() const;
};

static_assert(uint64_t{BoardTable::kDefaultLimit} * 100 / BoardTable::kDefaultSize == 95);
static_assert(uint64_t{MoveTable::kDefaultLimit} * 100 / MoveTable::kDefaultSize == 95);

// The entries of both tables for a budget of megabytes: the default tables (about 200 MB
// together) for kDefaultTableMegabytes, proportionally fewer or more entries otherwise
// (the move table's rounded down to a power of two; at least 64 each).
inline constexpr uint32_t kDefaultTableMegabytes = 200;
struct TableSizes {
    uint32_t board = BoardTable::kDefaultSize;
    uint32_t move = MoveTable::kDefaultSize;
};
TableSizes tableSizes(uint32_t megabytes);

// The candidates of one search: regions of the shot grid for the position searched.
template <class M>
struct RootNode {
    RecursiveDivChild<M, 4> child[64]{};
    int32_t count = 0;
    // Every worker adds to visits after each iteration; on a line of its own it does not
    // pull away the line of count, stop and timeLimit, which every worker keeps reading.
    alignas(64) std::atomic<uint32_t> visits{0};  // iterations finished by all workers
    alignas(64) std::atomic<int32_t> stop{0};     // set once the time budget is spent
    uint64_t timeLimit = 0;                       // milliseconds
    // Iterations that went through each candidate (not decayed), for the reports.
    alignas(64) std::atomic<uint32_t> passes[64]{};

    // Empties the root.
    void init() {
        count = 0;
        visits.store(0);
        stop.store(0);
        for (auto& p : passes) p.store(0, std::memory_order_relaxed);
    }

    // Adds region m of board b as a candidate; ignored once all 64 places are taken.
    template <class B>
    void addChild(B const& b, M const& m) {
        if (count >= 64) return;
        RecursiveDivChild<M, 4>& c = child[count];
        c.reset(m);
        c.hash = genHash_Move(m) ^ positionKey(b);
        ++count;
    }

    // The candidate a worker explores next, drawing random words from g. Until its decayed
    // total reaches the first-round total a candidate gets first-round visits; then it
    // scores the mean of its best quarter plus exp(explore - fade * n) * sqrt(ln
    // iterations), n that quarter's visits.
    template <class G>
    int choose_root_UCB(G* g, SearchParams const& params) const {
        if (count <= 1) return 0;
        if (count == 2) {
            const float t0 = loadShared(child[0].total);
            const float t1 = loadShared(child[1].total);
            if (t0 < t1) return 0;
            if (t1 < t0) return 1;
            return static_cast<int>(g->rand() & 1);
        }
        const double sqrtL = std::sqrt(std::log(static_cast<double>(visits.load(std::memory_order_relaxed))));
        int choice = 0;
        double top = kRootNoScore;
        for (int i = 0; i < count; ++i) {
            RecursiveDivChild<M, 4> const& c = child[i];
            const float total = loadShared(c.total);
            double score;
            if (total >= params.rootUcbTotal) {
                QuarterStat const& b = c.quarter[loadShared(c.best)];
                const double n = loadShared(b.n);
                score = loadShared(b.sum) / n + std::exp(params.rootExplore - params.rootExploreFade * n) * sqrtL;
            } else {
                score = static_cast<double>(g->rand() & kRootJitter) + kRootFirstRound - std::trunc(total);
            }
            if (score > top) {
                top = score;
                choice = i;
            }
        }
        return choice;
    }
};

// The UCB1 score sum/n + c*sqrt(ln(total)/n) with ln(total) given: the selections below score several children against
// one parent total, and the logarithm is the costly part.
inline double ucb1FromLog(double sum, double n, double logTotal, double c) {
    return sum / n + c * std::sqrt(logTotal / n);
}

// ln(total), computed on first use only (a node whose children are all still untried
// needs none).
struct LogOnce {
    double total;
    double value = 0;
    bool done = false;
    double get() {
        if (!done) {
            value = std::log(total);
            done = true;
        }
        return value;
    }
};

// Index of the quarter of node d to descend into (random words from g).
template <class Node, class G>
int selectQuarter(Node const& d, G* g, SearchParams const& params) {
    const double total = loadShared(d.total);
    LogOnce logTotal{total};
    int choice = 0;
    double top = kQuarterNoScore;
    for (int q = 0; q < 4; ++q) {
        const double n = loadShared(d.quarter[q].n);
        double score;
        if (n > params.quarterUcbVisits) {
            score = ucb1FromLog(loadShared(d.quarter[q].sum), n, logTotal.get(), params.quarterExplore);
        } else {
            score = kUntried - kUntriedPerVisit * n + static_cast<double>(g->rand() & kUntriedJitter);
        }
        if (score > top) {
            top = score;
            choice = q;
        }
    }
    return choice;
}

// Index of the killer child of node p to play (random words from g).
template <class G>
int selectKiller(RecursiveNode const& p, G* g, SearchParams const& params) {
    const double total = loadShared(p.total);
    LogOnce logTotal{total};
    const int count = loadShared(p.nChild);
    int choice = 0;
    double top = 0;
    for (int i = 0; i < count; ++i) {
        const float n = loadShared(p.child[i].n);
        double score;
        if (n > params.killerUcbVisits) {
            score = ucb1FromLog(loadShared(p.child[i].sum), n, logTotal.get(), params.killerExplore);
        } else {
            // In single precision, as the killer statistics are kept.
            score = static_cast<float>(kUntried) - static_cast<float>(kUntriedPerVisit) * n +
                    static_cast<float>(g->rand() & kUntriedJitter);
        }
        if (i == 0 || score > top) {
            top = score;
            choice = i;
        }
    }
    return choice;
}

}  // namespace Pebbleton::Sorvek
