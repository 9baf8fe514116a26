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

void addStone(const uint64_t (&X)[16][2], const uint64_t (&Y)[16][2], uint64_t hash[kHashLevels],
              double x, double y) {
    const uint64_t xq = static_cast<uint64_t>(quantiseHashX(x));
    const uint64_t yq = static_cast<uint64_t>(quantiseHashY(y));
    // Level j gets the keys of bits j..15, so accumulate from the top bit down.
    uint64_t acc = 0;
    for (int b = 15; b >= 0; --b) {
        acc ^= Y[b][(yq >> b) & 1] ^ X[b][(xq >> b) & 1];
        if (b < kHashLevels) hash[b] ^= acc;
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
}

int64_t quantiseHashX(double x) { return static_cast<int64_t>((x + 2.375) * kQuantScale); }
int64_t quantiseHashY(double y) {
    return static_cast<int64_t>((y + 4.514999732375145) * kQuantScale);
}

void addHash_BXY(uint64_t hash[kHashLevels], double x, double y) {
    addStone(hash_table_bx, hash_table_by, hash, x, y);
}
void addHash_WXY(uint64_t hash[kHashLevels], double x, double y) {
    addStone(hash_table_wx, hash_table_wy, hash, x, y);
}

}  // namespace Pebbleton
