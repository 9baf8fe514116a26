// Random key tables and the multi-resolution position hash of the search board.
// The tables are filled once by initHash() before any search thread starts and are
// read-only afterwards.
#pragma once
#include <cstdint>

namespace Pebbleton {

inline constexpr int kHashLevels = 12;  // hash[j] ignores the j lowest bits of each coordinate

extern uint64_t hash_table_bx[16][2];  // colour 0 stone, bit b of quantised x, [b][bit]
extern uint64_t hash_table_by[16][2];  // colour 0 stone, bit b of quantised y
extern uint64_t hash_table_wx[16][2];  // colour 1 stone, bit b of quantised x
extern uint64_t hash_table_wy[16][2];  // colour 1 stone, bit b of quantised y
extern uint64_t hash_table_vx[16][2];  // shot region, bit b of its x index
extern uint64_t hash_table_vy[16][2];  // shot region, bit b of its y index
extern uint64_t hash_table_vr[16];     // shot region level

// Fills the seven key tables from one fixed xorshift stream (same keys every run).
void initHash();

inline uint64_t genHash_BX(int b, int bit) { return hash_table_bx[b][bit]; }
inline uint64_t genHash_BY(int b, int bit) { return hash_table_by[b][bit]; }
inline uint64_t genHash_WX(int b, int bit) { return hash_table_wx[b][bit]; }
inline uint64_t genHash_WY(int b, int bit) { return hash_table_wy[b][bit]; }

// Quantised stone coordinates (search frame); only bits 0-15 are hashed.
int64_t quantiseHashX(double x);
int64_t quantiseHashY(double y);

// XORs every key of one colour-0 (B) or colour-1 (W) stone into the twelve levels.
void addHash_BXY(uint64_t hash[kHashLevels], double x, double y);
void addHash_WXY(uint64_t hash[kHashLevels], double x, double y);

inline uint64_t crossHash(uint64_t a, uint64_t b) { return a ^ b; }
inline uint64_t crossHash(uint64_t a, uint64_t b, uint64_t c) { return a ^ b ^ c; }
inline uint64_t crossHash(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a ^ b ^ c ^ d; }
inline uint64_t crossHash(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) {
    return a ^ b ^ c ^ d ^ e;
}

}  // namespace Pebbleton
