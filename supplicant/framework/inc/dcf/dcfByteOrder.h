// Numbers in a named byte order at unaligned byte addresses.
#pragma once

#include <cstdint>

#include "dcf/dcfTypes.h"

struct dcfBigEndian16 {
  static uint16_t Get(const byte* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
  static void Set(byte* p, uint16_t v) {
    p[0] = static_cast<byte>(v >> 8);
    p[1] = static_cast<byte>(v);
  }
};

struct dcfBigEndian32 {
  static uint32_t Get(const byte* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
  }
  static void Set(byte* p, uint32_t v) {
    p[0] = static_cast<byte>(v >> 24);
    p[1] = static_cast<byte>(v >> 16);
    p[2] = static_cast<byte>(v >> 8);
    p[3] = static_cast<byte>(v);
  }
};

struct dcfLittleEndian16 {
  static uint16_t Get(const byte* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
  static void Set(byte* p, uint16_t v) {
    p[0] = static_cast<byte>(v);
    p[1] = static_cast<byte>(v >> 8);
  }
};

struct dcfLittleEndian32 {
  static uint32_t Get(const byte* p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  static void Set(byte* p, uint32_t v) {
    p[0] = static_cast<byte>(v);
    p[1] = static_cast<byte>(v >> 8);
    p[2] = static_cast<byte>(v >> 16);
    p[3] = static_cast<byte>(v >> 24);
  }
};

inline uint32_t dcfByteSwap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The value as it lies in memory in network (big-endian) order.
inline uint32_t dcfNetworkOrder32(uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return v;
#else
  return dcfByteSwap32(v);
#endif
}
