// EAP type 6: each challenge text is answered with what the user types (a token code or a
// password); inside PEAP and EAP-FAST the first challenge takes the stored password.
#pragma once

#include "kestraneEapClientKeyless.h"

class kestraneEapClientGenericTokenCard : public kestraneEapClientKeyless {
 public:
  kestraneEapClientGenericTokenCard(kestraneClientAuthContext* credentials, byte firstChallenge)
      : kestraneEapClientKeyless(credentials, kEapPrefixGtc), m_bFirstChallenge(firstChallenge) {}

  const char* GetName() override { return "EAP-TokenCard"; }
  uint32_t Process(const byte* packet, uint32_t length) override;

 private:
  byte m_bFirstChallenge;
};
