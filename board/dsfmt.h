// One dSFMT-521 generator: the search workers' generator for execution noise, selection
// tie-breaks and leaf shots, and the referee's for its execution error.
#pragma once
#include <cstddef>
#include <cstdint>

#include <dSFMT.h>

#if !defined(DSFMT_MEXP) || DSFMT_MEXP != 521
#error "the generator is linked against dSFMT-521; build with DSFMT_MEXP=521"
#endif

namespace Pebbleton {

// The state is the library's own struct, so the installed library does the seeding and
// the regeneration; its SSE2 build needs 16-byte alignment.
struct DSFMT {
    alignas(16) dsfmt_t st;  // status[0..3]: state, status[4]: lung, idx: halves used (0..8)

    // Published seeding from a 32-bit seed; leaves idx = 8 so the first draw refills.
    void init(uint32_t seed) { dsfmt_chk_init_gen_rand(&st, seed, DSFMT_MEXP); }

    // Next 64-bit half of the state (bit pattern of a double in [1, 2)).
    uint64_t nextHalf() {
        if (st.idx > 7) {
            dsfmt_gen_rand_all(&st);
            st.idx = 0;
        }
        const int i = st.idx++;
        return st.status[i >> 1].u[i & 1];
    }
    // A double in the open interval (0, 1).
    double drand() {
        union {
            uint64_t u;
            double d;
        } r;
        r.u = nextHalf() | 1;
        return r.d - 1.0;
    }
    // The low 32 bits of the next half: random mantissa bits.
    uint32_t rand() { return static_cast<uint32_t>(nextHalf()); }
};
static_assert(alignof(DSFMT) >= 16);
static_assert(offsetof(dsfmt_t, idx) == 80, "dsfmt_t layout differs from dSFMT-521");

}  // namespace Pebbleton
