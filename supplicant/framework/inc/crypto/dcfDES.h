// Single DES (FIPS 46-3) on 8-byte blocks, with the 7-byte key form of MS-CHAP.
#pragma once

#include <cstdint>

#include "dcf/dcfTypes.h"

// Round keys for one direction: two words a round, each holding four 6-bit groups.
struct dcfDESKeySchedule {
  uint32_t k[32];
};

class dcfDES {
 public:
  enum { kEncrypt = 0, kDecrypt = 1 };
  // The low bit of each key byte (parity) is ignored.
  static void SetKey(const byte* key8, dcfDESKeySchedule* schedule, int direction);
  // Spreads 56 key bits over 8 bytes (7 in the high bits of each, parity unset), then SetKey.
  static void SetKey7(const byte* key7, dcfDESKeySchedule* schedule, int direction);
  static void Expand7(const byte* key7, byte* key8);
  // One block in the schedule's direction.
  static void ProcessBlock(const byte* in8, byte* out8, const dcfDESKeySchedule* schedule);
};
