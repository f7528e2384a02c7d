// EAP type 4: one CHAP-style challenge (RFC 1994) answered with MD5 over the identifier, the
// password and the challenge. No session keys; the server does not prove itself.
#pragma once

#include "kestraneEapClientKeyless.h"

class kestraneEapClientMD5Challenge : public kestraneEapClientKeyless {
 public:
  explicit kestraneEapClientMD5Challenge(kestraneClientAuthContext* credentials)
      : kestraneEapClientKeyless(credentials, kEapPrefixMd5) {}

  const char* GetName() override { return "EAP-MD5Challenge"; }
  uint32_t Process(const byte* packet, uint32_t length) override;
};
