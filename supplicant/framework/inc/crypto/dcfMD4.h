// MD4 (RFC 1320).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcf/dcfTypes.h"

class dcfMD4 {
 public:
  enum { kDigestSize = 16, kBlockSize = 64 };
  dcfMD4() { Init(); }
  ~dcfMD4();
  void Init();
  void Update(const void* data, size_t length);
  // Writes 16 bytes; the context must be started again before reuse.
  void Final(byte* out);

  uint32_t m_state[4];
  uint32_t m_count[2];  // bytes hashed, low word first
  byte m_block[64];
};

void dcfMD4_Digest(byte* out, const void* data, size_t length);
