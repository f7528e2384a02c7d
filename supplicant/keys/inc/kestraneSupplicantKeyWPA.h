// The WPA (version 1) four-way handshake and group key exchange.
#pragma once

#include "kestraneSupplicantKeyRsnWpaBase.h"

class kestraneSupplicantKeyWPA : public kestraneSupplicantKeyRsnWpaBase {
 public:
  explicit kestraneSupplicantKeyWPA(kestraneSupplicantKeyObserver* observer)
      : kestraneSupplicantKeyRsnWpaBase(MODE_WPA, observer) {}

  bool ProcessEapolKey(const byte* frame, uint32_t length) override;
  void SetPMK(const byte* pmk, uint32_t length) override;
  void TKRM_ResetState() { m_oTkrm.m_nState = TKRM_STATE_NONE; }

 protected:
  bool SendEapolKey(uint8_t eapolVersion, uint32_t descriptorVersion, const byte* micKey,
                    uint16_t keyInfo, uint16_t keyLength, uint64_t replayCounter, const byte* nonce,
                    const byte* iv, uint64_t rsc, const byte* keyData,
                    uint32_t keyDataLength) override;

 private:
  bool ProcessGroupMessage(const ksEapolKeyFrame& f);
  bool ProcessMessage1(const ksEapolKeyFrame& f);
  bool ProcessMessage3(const ksEapolKeyFrame& f);
};
