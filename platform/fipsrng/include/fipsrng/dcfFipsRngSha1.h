// The general-purpose random number generator of FIPS 186-2 with change notice 1, in the form
// RFC 4186 uses for key expansion: x := G(XKEY), XKEY := (1 + XKEY + x) mod 2^(8b), where G is
// one SHA-1 compression of XKEY padded with zeros to 64 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class dcfFipsRngSha1 {
 public:
  static constexpr size_t kBlockSize = 20;

  dcfFipsRngSha1() { Reset(); }
  ~dcfFipsRngSha1();
  dcfFipsRngSha1(const dcfFipsRngSha1&) = delete;
  dcfFipsRngSha1& operator=(const dcfFipsRngSha1&) = delete;

  // b = 0, no modulus, XKEY zeroed; the next Generate computes a new block.
  void Reset();
  // XKEY := the b key bytes (b <= 64, asserted). With q (20 bytes, big-endian) every output
  // block is reduced modulo q. The read position is left as it is.
  void SetKey(const uint8_t* key, size_t b, const uint8_t* q = nullptr);
  // XKEY := (XKEY + value) mod 2^(8b), value big-endian and at most b bytes; the rest of the
  // current block is dropped so the next output already depends on it. Used to mix seed
  // material into a running generator.
  void AddToKey(const uint8_t* value, size_t n);
  // The next n bytes of output.
  void Generate(uint8_t* out, size_t n);

 private:
  void NextBlock();

  size_t m_nKeyLength;
  size_t m_nPosition;
  uint8_t m_aBlock[kBlockSize];
  uint8_t m_aXKEY[64];
  uint8_t m_aQ[kBlockSize];
  bool m_bHasQ;
};
