// MD5 (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcf/dcfTypes.h"

class dcfMD5 {
 public:
  enum { kDigestSize = 16, kBlockSize = 64 };
  dcfMD5() { Init(); }
  ~dcfMD5();
  void Init();
  void Update(const void* data, size_t length);
  // Writes 16 bytes; the context must be started again before reuse.
  void Final(byte* out);
  static void Digest(byte* out, const void* data, size_t length);

  uint32_t m_state[4];
  uint32_t m_count[2];  // bytes hashed, low word first
  byte m_block[64];
};
