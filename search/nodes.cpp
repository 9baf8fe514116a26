#include "search/nodes.h"

#include <cstring>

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

alignas(kLargePage) BoardTable bdTT;
alignas(kLargePage) MoveTable mvTT;

namespace {

// Zeroes the entries that claims [from, used) took. Below an eighth of the table they are
// visited one by one; past it, or when claims outran the slots, one sequential clear of
// the whole table is cheaper per entry.
template <class Table>
void clearClaimed(Table* t, uint32_t from) {
    const uint32_t used = t->used;
    if (used <= from) return;
    const uint64_t count = used - from;
    if (used > Table::kSlots || count * sizeof(t->entry[0]) * 8 > sizeof(t->entry)) {
        std::memset(static_cast<void*>(t->entry), 0, sizeof(t->entry));
        return;
    }
    for (uint32_t k = from; k < used; ++k) std::memset(static_cast<void*>(&t->entry[t->claimed[k]]), 0, sizeof(t->entry[0]));
}

}  // namespace

template <>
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

template <>
void MoveTable::init() {
    // Entries are written only after a claim, so only the claimed ones need clearing.
    clearClaimed(this, 0);
    used = 0;
}

}  // namespace Pebbleton::Sorvek
