// HMAC (RFC 2104) over one of the framework's digests.
#pragma once

#include <cstddef>
#include <cstring>

#include "crypto/dcfMD5.h"
#include "crypto/dcfSHA1.h"
#include "dcf/dcfSecureZero.h"

// The two pads are hashed once per key; each message starts from copies of those keyed states,
// so a short MAC costs the message's blocks and one outer block, not two pad blocks more.
template <class H, unsigned N>
class dcfHMAC {
 public:
  enum { kDigestSize = H::kDigestSize };

  dcfHMAC() {}
  // The four digest contexts wipe themselves.
  virtual ~dcfHMAC() {}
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
    byte pad[N];
    for (unsigned i = 0; i < N; ++i) pad[i] = static_cast<byte>(block[i] ^ 0x36);
    m_innerKeyed.Init();
    m_innerKeyed.Update(pad, N);
    for (unsigned i = 0; i < N; ++i) pad[i] = static_cast<byte>(block[i] ^ 0x5C);
    m_outerKeyed.Init();
    m_outerKeyed.Update(pad, N);
    dcfSecureZero(pad, N);
    dcfSecureZero(block, N);
  }
  // Starts a MAC under the set key; may be repeated for further messages.
  void Init() {
    m_inner = m_innerKeyed;
    m_outer = m_outerKeyed;
  }
  void Update(const void* data, size_t length) { m_inner.Update(data, length); }
  // Writes kDigestSize bytes.
  void Final(byte* out) {
    m_inner.Final(out);
    m_outer.Update(out, H::kDigestSize);
    m_outer.Final(out);
  }

  // The digest states after the inner and the outer pad block (key-derived: secret).
  const H& InnerKeyed() const { return m_innerKeyed; }
  const H& OuterKeyed() const { return m_outerKeyed; }

 private:
  H m_innerKeyed;
  H m_outerKeyed;
  H m_inner;
  H m_outer;
};

typedef dcfHMAC<dcfSHA1, 64u> dcfHMACSHA1;
typedef dcfHMAC<dcfMD5, 64u> dcfHMACMD5;
