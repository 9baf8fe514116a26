#include "board/hash.h"

#include "board/xorshift.h"

namespace Pebbleton {

uint64_t hash_table_bx[16][2];
uint64_t hash_table_by[16][2];
uint64_t hash_table_wx[16][2];
uint64_t hash_table_wy[16][2];
uint64_t hash_table_vx[16][2];
uint64_t hash_table_vy[16][2];
uint64_t hash_table_vr[16];

namespace {

// The keys of one colour regrouped two coordinate bits at a time, so that a stone costs
// eight look-ups instead of thirty-two. Group g covers bits 2g and 2g+1 of both
// coordinates; entry i = (x bits) | (y bits) << 2 holds the key of bit 2g+1 alone and
// the XOR of the keys of both bits. Filled by initHash from the tables above.
struct PairKeys {
    uint64_t upper, both;
};
PairKeys pairs_b[8][16];
PairKeys pairs_w[8][16];

void fillPairs(const uint64_t (&X)[16][2], const uint64_t (&Y)[16][2], PairKeys (&out)[8][16]) {
    for (int g = 0; g < 8; ++g)
        for (int i = 0; i < 16; ++i) {
            const int lo = 2 * g, hi = 2 * g + 1;
            const uint64_t kHi = X[hi][(i >> 1) & 1] ^ Y[hi][(i >> 3) & 1];
            const uint64_t kLo = X[lo][i & 1] ^ Y[lo][(i >> 2) & 1];
            out[g][i] = PairKeys{kHi, kHi ^ kLo};
        }
}

constexpr double kQuantScale = 6898.526315789473;  // 65536 / 9.5 m

// The keys come from one xorshift stream with a fixed seed, so they are reproducible.
XorShift keyStream() {
    XorShift g;
    g.x = 0x0e4a0fe90e4a0fe9ULL;
    g.y = 14;
    g.z = 0xe00;
    g.w = 0xe0000;
    return g;
}

void fill(XorShift& g, uint64_t (&table)[16][2]) {
    for (auto& row : table)
        for (auto& key : row) key = g.next();
}

void addStone(const PairKeys (&P)[8][16], uint64_t hash[kHashLevels], double x, double y) {
    const uint64_t xq = static_cast<uint64_t>(quantiseHashX(x));
    const uint64_t yq = static_cast<uint64_t>(quantiseHashY(y));
    // Level j gets the keys of bits j..15, so accumulate from the top bit down; bits 12 to
    // 15 only feed the accumulator.
    uint64_t acc = 0;
    for (int g = 7; g >= 0; --g) {
        const unsigned i = static_cast<unsigned>(((xq >> (2 * g)) & 3) | (((yq >> (2 * g)) & 3) << 2));
        const PairKeys& k = P[g][i];
        if (g < kHashLevels / 2) hash[2 * g + 1] ^= acc ^ k.upper;
        acc ^= k.both;
        if (g < kHashLevels / 2) hash[2 * g] ^= acc;
    }
}

}  // namespace

void initHash() {
    XorShift g = keyStream();
    fill(g, hash_table_bx);
    fill(g, hash_table_by);
    fill(g, hash_table_wx);
    fill(g, hash_table_wy);
    fill(g, hash_table_vx);
    fill(g, hash_table_vy);
    for (auto& key : hash_table_vr) key = g.next();
    fillPairs(hash_table_bx, hash_table_by, pairs_b);
    fillPairs(hash_table_wx, hash_table_wy, pairs_w);
}

int64_t quantiseHashX(double x) { return static_cast<int64_t>((x + 2.375) * kQuantScale); }
int64_t quantiseHashY(double y) {
    return static_cast<int64_t>((y + 4.514999732375145) * kQuantScale);
}

void addHash_BXY(uint64_t hash[kHashLevels], double x, double y) {
    addStone(pairs_b, hash, x, y);
}
void addHash_WXY(uint64_t hash[kHashLevels], double x, double y) {
    addStone(pairs_w, hash, x, y);
}

}  // namespace Pebbleton
