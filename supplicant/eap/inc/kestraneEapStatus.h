// EAP status words: the high byte names the layer that produced the status, bits 12 to 23 hold
// the status proper, and 0 means the conversation goes on.
#pragma once

#include <cstdint>

enum : uint32_t {
  // Layer prefixes (the high byte).
  kEapPrefixTtls = 0x01000000u,
  kEapPrefixTls = 0x02000000u,
  kEapPrefixTtlsPap = 0x03000000u,
  kEapPrefixTtlsChap = 0x04000000u,
  kEapPrefixTtlsMsChap = 0x05000000u,
  kEapPrefixTtlsMsChapV2 = 0x06000000u,
  kEapPrefixSequencer = 0x07000000u,
  kEapPrefixMd5 = 0x08000000u,
  kEapPrefixGtc = 0x09000000u,
  kEapPrefixMsChapV2 = 0x0A000000u,
  kEapPrefixPeap = 0x0B000000u,
  kEapPrefixLeap = 0x0C000000u,
  kEapPrefixSim = 0x0D000000u,
  kEapPrefixAka = 0x0E000000u,
  kEapPrefixFast = 0x0F000000u,

  kEapPrefixMask = 0xFF000000u,
  kEapStatusMask = 0x00FFF000u,

  // Statuses proper.
  kEapSuccess = 0x1000u,
  kEapNoMethod = 0x2000u,
  kEapNotFinished = 0x4000u,
  kEapMalformed = 0x5000u,
  kEapNoCredentials = 0x6000u,
  kEapBufferTooSmall = 0x7000u,
  kEapUnexpected = 0x8000u,
  kEapServerNotVerified = 0x9000u,
  kEapRefused = 0xA000u,
  kEapNakExhausted = 0xD000u,
  kEapPasswordChangeFailed = 0xF000u,
  kEapMsChapRestrictedHours = 0x10000u,  // 646
  kEapMsChapNoDialIn = 0x11000u,         // 649
  kEapMsChapAccountDisabled = 0x12000u,  // 647
  kEapMsChapPasswordExpired = 0x17000u,  // 648
};

// A verdict counts as success when its status proper is 0x1000, whatever its prefix.
inline bool kestraneEapIsSuccess(uint32_t status) {
  return (status & kEapStatusMask) == kEapSuccess;
}

// The prefix added when the status carries none.
inline uint32_t kestraneEapWithPrefix(uint32_t status, uint32_t prefix) {
  return (status & kEapPrefixMask) == 0 ? (status | prefix) : status;
}
