// EAP type 4: one CHAP-style challenge (RFC 1994) answered with MD5 over the identifier, the
// password and the challenge. No session keys; the server does not prove itself.
#pragma once

#include "kestraneEapClient.h"

class kestraneEapClientMD5Challenge : public kestraneEapClientBase {
 public:
  explicit kestraneEapClientMD5Challenge(kestraneClientAuthContext* credentials)
      : kestraneEapClientBase(credentials, kEapPrefixMd5) {}

  uint32_t Start() override { return 0; }
  const char* GetName() override { return "EAP-MD5Challenge"; }
  bool GetSessionKeys(byte*) override { return false; }
  uint32_t Process(const byte* packet, uint32_t length) override;
  uint32_t GetResponse(byte* buffer, uint32_t capacity, uint32_t* length) override {
    return CopyResponse(m_response, buffer, capacity, length);
  }
  bool DerivesKeys() override { return false; }

 private:
  kestraneEapPacket m_response;
};
