#include "search/nodes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

#include "util/large_pages.h"

void lock(int volatile* l) {
    std::atomic_ref<int> word(*const_cast<int*>(l));
    while (word.exchange(1, std::memory_order_acquire) != 0) {
        int spins = 0;
        while (word.load(std::memory_order_relaxed) != 0) Pebbleton::Sorvek::spinWait(&spins);
    }
}

void unlock(int volatile* l) {
    std::atomic_ref<int>(*const_cast<int*>(l)).store(0, std::memory_order_release);
}

namespace Pebbleton::Sorvek {

namespace {

// Lays out one table in a block of its own: entries + 8 first (a probe may pass the last
// index by up to four), then the claim slots. Every field starts zeroed.
template <class Table>
void layOut(Table* t, uint32_t entries, uint32_t defaultSize, uint32_t defaultLimit) {
    using Node = std::remove_pointer_t<decltype(t->entry)>;
    t->size = entries;
    t->limit = static_cast<uint32_t>(uint64_t{entries} * defaultLimit / defaultSize);
    t->slots = t->limit + kClaimSlack;
    const uint64_t entryBytes = (uint64_t{entries} + 8) * sizeof(Node);
    t->memory = LargePageBlock(entryBytes + uint64_t{t->slots} * sizeof(uint32_t));
    if (t->memory.data() == nullptr) throw std::bad_alloc();
    t->entry = static_cast<Node*>(t->memory.data());
    t->claimed = reinterpret_cast<uint32_t*>(static_cast<char*>(t->memory.data()) + entryBytes);
    t->used = 0;
}

// Zeroes the entries that claims [from, used) took. Below an eighth of the table they are
// visited one by one; past it, or when claims outran the slots, one sequential clear of
// the whole table is cheaper per entry.
template <class Table>
void clearClaimed(Table* t, uint32_t from) {
    const uint32_t used = t->used;
    if (used <= from) return;
    const uint64_t count = used - from;
    const uint64_t all = (uint64_t{t->size} + 8) * sizeof(t->entry[0]);
    if (used > t->slots || count * sizeof(t->entry[0]) * 8 > all) {
        std::memset(static_cast<void*>(t->entry), 0, all);
        return;
    }
    for (uint32_t k = from; k < used; ++k) std::memset(static_cast<void*>(&t->entry[t->claimed[k]]), 0, sizeof(t->entry[0]));
}

}  // namespace

BoardTable::BoardTable(uint32_t entries) {
    layOut(this, std::max<uint32_t>(entries, 64), kDefaultSize, kDefaultLimit);
    init();
}

MoveTable::MoveTable(uint32_t entries) {
    layOut(this, std::max<uint32_t>(std::bit_floor(entries), 64), kDefaultSize, kDefaultLimit);
    init();
}

uint64_t BoardTable::bytes() const {
    return (uint64_t{size} + 8) * sizeof(entry[0]) + uint64_t{slots} * sizeof(uint32_t);
}

uint64_t MoveTable::bytes() const {
    return (uint64_t{size} + 8) * sizeof(entry[0]) + uint64_t{slots} * sizeof(uint32_t);
}

TableSizes tableSizes(uint32_t megabytes) {
    if (megabytes == kDefaultTableMegabytes) return TableSizes{};
    const uint64_t mb = std::max<uint32_t>(megabytes, 1);
    TableSizes t;
    t.board = static_cast<uint32_t>(std::clamp<uint64_t>(uint64_t{BoardTable::kDefaultSize} * mb / kDefaultTableMegabytes,
                                                         64, UINT32_MAX / 2));
    t.move = std::bit_floor(static_cast<uint32_t>(std::clamp<uint64_t>(
        uint64_t{MoveTable::kDefaultSize} * mb / kDefaultTableMegabytes, 64, UINT32_MAX / 2)));
    return t;
}

void BoardTable::init() {
    // Every entry past the fixed sixteen is written only after a claim, and every claim
    // notes its entry: only those and the fixed ones can differ from zero. Not touching
    // the rest keeps the first clear (at start-up, ~190 MB never yet paged in) cheap, and
    // the clear after a short search costs as little as the search made.
    clearClaimed(this, 16);
    std::memset(static_cast<void*>(entry), 0, 16 * sizeof(entry[0]));
    used = 0;
    // The empty sheet hashes to 0 at every level, so its node for turn t has key t.
    for (int t = 0; t < 16; ++t) {
        RecursiveNode& e = entry[t];
        e.setNull(0);
        e.hash = static_cast<uint64_t>(t);
        e.turn = t;
        e.lock = 0;
        // t even: colour 1 throws next (a draw to the side, a corner guard); t odd: colour 0
        // (a draw short of the tee, the centre guard).
        const KillerMove codes[3] = {kKillerThrowAway, (t % 2 == 0) ? kKillerRightSide : kKillerShortOfTee,
                                     (t % 2 == 0) ? kKillerRightGuard : kKillerCentreGuard};
        for (int k = 0; k < 3; ++k) e.child[k] = KillerChild{codes[k], 0.0f, 0.0f, 0.0f};
        e.nChild = 3;
    }
    used = 16;
}

void MoveTable::init() {
    // Entries are written only after a claim, so only the claimed ones need clearing.
    clearClaimed(this, 0);
    used = 0;
}

}  // namespace Pebbleton::Sorvek
