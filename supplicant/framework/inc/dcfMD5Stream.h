// A byte stream made by hashing a seeded 56-byte big-endian counter with MD5.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcf/dcfTypes.h"

class dcfMD5Stream {
 public:
  dcfMD5Stream();
  ~dcfMD5Stream();
  // Copies min(length, 56) bytes into the state and zeroes the rest.
  void Seed(const byte* bytes, size_t length);
  void Read(byte* buffer, size_t length);

  const byte* State() const { return m_state; }

 private:
  void Advance();

  byte m_state[56];
  byte m_block[16];
  uint32_t m_used;
};
