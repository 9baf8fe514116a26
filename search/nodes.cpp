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

template <>
void BoardTable::init() {
    // Every entry past the fixed sixteen is written only after a claim, and every claim
    // counts in used: with used <= 16 only the fixed entries can differ from zero. Not
    // touching the rest keeps the first clear (at start-up, ~190 MB never yet paged in)
    // and the clears between searches that made no node cheap.
    if (used > 16) {
        std::memset(static_cast<void*>(entry), 0, sizeof(entry));
    } else {
        std::memset(static_cast<void*>(entry), 0, 16 * sizeof(entry[0]));
    }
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
    // Entries are written only after a claim, so a table with no claim is already clear.
    if (used != 0) std::memset(static_cast<void*>(entry), 0, sizeof(entry));
    used = 0;
}

}  // namespace Pebbleton::Sorvek
