// The 128-bit xorshift generator shared by the position keys (fixed seed) and the
// search workers (seeded from the clock).
#pragma once
#include <cstdint>

namespace Pebbleton {

// State: four 64-bit words, x oldest to w newest.
struct XorShift {
    uint64_t x = 0, y = 0, z = 0, w = 0;

    // Advances the state and returns the new w.
    uint64_t next() {
        const uint64_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    // Seeds from s (a fixed non-zero x when s is 0); y mixes in the z left from before.
    void seed(uint64_t s) {
        x = s != 0 ? s ^ (s << 32) : 0x0123456789abcdefULL;
        y = (z << 8) | (x >> 56);
        z = (y << 8) | (y >> 56);
        w = (z << 8) | (z >> 56);
    }
};

}  // namespace Pebbleton
