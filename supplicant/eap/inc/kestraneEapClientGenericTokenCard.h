// EAP type 6: each challenge text is answered with what the user types (a token code or a
// password); inside PEAP and EAP-FAST the first challenge takes the stored password.
#pragma once

#include "kestraneEapClient.h"

class kestraneEapClientGenericTokenCard : public kestraneEapClientBase {
 public:
  kestraneEapClientGenericTokenCard(kestraneClientAuthContext* credentials, byte firstChallenge)
      : kestraneEapClientBase(credentials, kEapPrefixGtc), m_bFirstChallenge(firstChallenge) {}

  uint32_t Start() override { return 0; }
  const char* GetName() override { return "EAP-TokenCard"; }
  bool GetSessionKeys(byte*) override { return false; }
  uint32_t Process(const byte* packet, uint32_t length) override;
  uint32_t GetResponse(byte* buffer, uint32_t capacity, uint32_t* length) override {
    return CopyResponse(m_response, buffer, capacity, length);
  }
  bool DerivesKeys() override { return false; }

 private:
  kestraneEapPacket m_response;
  byte m_bFirstChallenge;
};
