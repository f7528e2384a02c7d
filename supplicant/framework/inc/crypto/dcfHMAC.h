// HMAC (RFC 2104) over one of the framework's digests.
#pragma once

#include <cstddef>
#include <cstring>

#include "crypto/dcfMD5.h"
#include "crypto/dcfSHA1.h"
#include "dcf/dcfSecureZero.h"

template <class H, unsigned N>
class dcfHMAC {
 public:
  enum { kDigestSize = H::kDigestSize };

  dcfHMAC() {}
  virtual ~dcfHMAC() {
    dcfSecureZero(m_innerPad, N);
    dcfSecureZero(m_outerPad, N);
  }
  dcfHMAC(const dcfHMAC&) = delete;
  dcfHMAC& operator=(const dcfHMAC&) = delete;

  // A key longer than N bytes is hashed first; the key block is zero-padded to N bytes.
  void SetKey(const void* key, size_t length) {
    byte block[N];
    memset(block, 0, N);
    if (length <= N) {
      if (length > 0) memcpy(block, key, length);
    } else {
      H h;
      h.Init();
      h.Update(key, length);
      h.Final(block);
    }
    for (unsigned i = 0; i < N; ++i) {
      m_innerPad[i] = static_cast<byte>(block[i] ^ 0x36);
      m_outerPad[i] = static_cast<byte>(block[i] ^ 0x5C);
    }
    dcfSecureZero(block, N);
  }
  // Starts a MAC under the set key; may be repeated for further messages.
  void Init() {
    m_inner.Init();
    m_inner.Update(m_innerPad, N);
    m_outer.Init();
    m_outer.Update(m_outerPad, N);
  }
  void Update(const void* data, size_t length) { m_inner.Update(data, length); }
  // Writes kDigestSize bytes.
  void Final(byte* out) {
    m_inner.Final(out);
    m_outer.Update(out, H::kDigestSize);
    m_outer.Final(out);
  }

 private:
  byte m_innerPad[N];
  byte m_outerPad[N];
  H m_inner;
  H m_outer;
};

typedef dcfHMAC<dcfSHA1, 64u> dcfHMACSHA1;
typedef dcfHMAC<dcfMD5, 64u> dcfHMACMD5;
