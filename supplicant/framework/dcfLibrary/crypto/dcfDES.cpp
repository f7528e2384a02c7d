// DES after FIPS 46-3 in the usual table-driven form: the S-boxes merged with the P permutation
// into eight tables of 64 words, the initial and final permutations as swap-and-mask steps, and
// the halves kept rotated left by one bit so that every six-bit group of the expansion is a plain
// byte-aligned field. The tables are built by the compiler from the standard's own tables.
#include "crypto/dcfDES.h"

#include "dcf/dcfByteOrder.h"
#include "dcf/dcfSecureZero.h"

namespace {

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Bit i of the table's output is bit table[i] of the input (1 = most significant).
constexpr uint64_t Permute(uint64_t in, int inBits, const uint8_t* table, int n) {
  uint64_t out = 0;
  for (int i = 0; i < n; ++i) out = (out << 1) | ((in >> (inBits - table[i])) & 1u);
  return out;
}

constexpr uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}
constexpr uint32_t Rotr(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// A 48-bit round key (groups 1 to 8 from the top) as the two schedule words: groups 1, 3, 5, 7
// and groups 2, 4, 6, 8, each group in the low six bits of a byte, high byte first.
constexpr uint64_t Cook(uint64_t sub) {
  uint32_t odd = 0, even = 0;
  for (int g = 0; g < 8; ++g) {
    uint32_t six = static_cast<uint32_t>(sub >> (42 - 6 * g)) & 0x3Fu;
    if (g % 2 == 0) {
      odd |= six << (24 - 4 * g);
    } else {
      even |= six << (24 - 4 * (g - 1));
    }
  }
  return (static_cast<uint64_t>(odd) << 32) | even;
}

struct Tables {
  // S-box and P in one: the round function's output for one six-bit group, rotated like the
  // halves.
  uint32_t sp[8][64];
  // Permuted choice 1 by key byte (its seven key bits): the 56-bit C and D registers.
  uint64_t pc1[8][128];
  // Permuted choice 2 by seven-bit slice of C and D: both schedule words of the round.
  uint64_t pc2[8][128];
};

constexpr Tables BuildTables() {
  Tables t{};
  for (int box = 0; box < 8; ++box) {
    for (int six = 0; six < 64; ++six) {
      int row = ((six & 0x20) >> 4) | (six & 1);
      int col = (six >> 1) & 0xF;
      uint64_t s = static_cast<uint64_t>(kS[box][row * 16 + col]) << (28 - 4 * box);
      t.sp[box][six] = Rotl(static_cast<uint32_t>(Permute(s, 32, kP, 32)), 1);
    }
  }
  for (int i = 0; i < 8; ++i) {
    for (int v = 0; v < 128; ++v) {
      uint64_t key = static_cast<uint64_t>(v << 1) << (56 - 8 * i);
      t.pc1[i][v] = Permute(key, 64, kPC1, 56);
      uint64_t cd = static_cast<uint64_t>(v) << (49 - 7 * i);
      t.pc2[i][v] = Cook(Permute(cd, 56, kPC2, 48));
    }
  }
  return t;
}

constexpr Tables kTables = BuildTables();

// Exchanges the bits of b under mask with the bits of a under (mask << shift).
inline void SwapBits(uint32_t& a, uint32_t& b, int shift, uint32_t mask) {
  uint32_t t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= t << shift;
}

inline uint32_t Round(uint32_t r, const uint32_t* k) {
  const Tables& t = kTables;
  uint32_t x = Rotr(r, 4) ^ k[0];
  uint32_t f = t.sp[0][(x >> 24) & 0x3F] | t.sp[2][(x >> 16) & 0x3F] | t.sp[4][(x >> 8) & 0x3F] |
               t.sp[6][x & 0x3F];
  x = r ^ k[1];
  f |= t.sp[1][(x >> 24) & 0x3F] | t.sp[3][(x >> 16) & 0x3F] | t.sp[5][(x >> 8) & 0x3F] |
       t.sp[7][x & 0x3F];
  return f;
}

}  // namespace

void dcfDES::SetKey(const byte* key8, dcfDESKeySchedule* schedule, int direction) {
  uint64_t cd = 0;
  for (int i = 0; i < 8; ++i) cd |= kTables.pc1[i][key8[i] >> 1];
  uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFFu;
  uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFFu;
  for (int round = 0; round < 16; ++round) {
    int s = kShifts[round];
    c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFFu;
    d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFFu;
    uint64_t in = (static_cast<uint64_t>(c) << 28) | d;
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i) k |= kTables.pc2[i][(in >> (49 - 7 * i)) & 0x7F];
    int slot = direction == kDecrypt ? 15 - round : round;
    schedule->k[2 * slot] = static_cast<uint32_t>(k >> 32);
    schedule->k[2 * slot + 1] = static_cast<uint32_t>(k);
  }
}

void dcfDES::Expand7(const byte* in, byte* out) {
  out[0] = in[0];
  for (int i = 1; i <= 6; ++i) {
    out[i] = static_cast<byte>((in[i] >> i) | (in[i - 1] << (8 - i)));
  }
  out[7] = static_cast<byte>(in[6] << 1);
}

void dcfDES::SetKey7(const byte* key7, dcfDESKeySchedule* schedule, int direction) {
  byte key8[8];
  Expand7(key7, key8);
  SetKey(key8, schedule, direction);
  dcfSecureZero(key8, sizeof(key8));
}

void dcfDES::ProcessBlock(const byte* in8, byte* out8, const dcfDESKeySchedule* schedule) {
  uint32_t l = dcfBigEndian32::Get(in8);
  uint32_t r = dcfBigEndian32::Get(in8 + 4);
  // Initial permutation.
  SwapBits(l, r, 4, 0x0F0F0F0Fu);
  SwapBits(l, r, 16, 0x0000FFFFu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(r, l, 8, 0x00FF00FFu);
  SwapBits(l, r, 1, 0x55555555u);
  l = Rotl(l, 1);
  r = Rotl(r, 1);
  const uint32_t* k = schedule->k;
  for (int round = 0; round < 16; round += 2, k += 4) {
    l ^= Round(r, k);
    r ^= Round(l, k + 2);
  }
  // The halves swap once more, then the final permutation undoes the initial one.
  uint32_t hi = Rotr(r, 1), lo = Rotr(l, 1);
  SwapBits(hi, lo, 1, 0x55555555u);
  SwapBits(lo, hi, 8, 0x00FF00FFu);
  SwapBits(lo, hi, 2, 0x33333333u);
  SwapBits(hi, lo, 16, 0x0000FFFFu);
  SwapBits(hi, lo, 4, 0x0F0F0F0Fu);
  dcfBigEndian32::Set(out8, hi);
  dcfBigEndian32::Set(out8 + 4, lo);
}
