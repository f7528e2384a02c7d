// EAP type 26: MS-CHAP-V2 (RFC 2759) in EAP, with server verification, the acknowledgement of
// Success and Failure, password change after an expired password, and the MPPE keys of RFC 3079.
#pragma once

#include "kestraneEapClient.h"
#include "radMschapUtility.h"
#include "strings/dcfDumbString.h"

// The method status of a Failure's E= code (the FAST inner method reads the same codes).
uint32_t MsChapFailureStatus(uint32_t error);

// The MSK of an outer EAP-MS-CHAP-V2 run in the order the server gives the access point
// (MS-MPPE-Recv-Key, then MS-MPPE-Send-Key): the peer's send key first. GetSessionKeys keeps
// the method's own order (receive key first), which tunnels use for their compound keys.
// Every outer user of the keys (the link's session, the stand-alone method) goes through this.
void MsChapV2OuterSessionKeys(byte keys[64]);

class kestraneEapClientMsChapV2 : public kestraneEapClientBase, public radEapMschapV2Defs {
 public:
  enum State : uint8_t {
    kBeforeStart = 0,
    kWaitChallenge = 1,
    kResponseSent = 2,
    kChangeSent = 3,
    kSuccessAcknowledged = 4,
    kFailureAcknowledged = 5,
  };

  explicit kestraneEapClientMsChapV2(kestraneClientAuthContext* credentials);
  ~kestraneEapClientMsChapV2() override;

  uint32_t Start() override;
  const char* GetName() override { return "EAP-MS-CHAP-V2"; }
  uint32_t GetResult() override;
  // Only after a verified Success; false and nothing written before.
  bool GetSessionKeys(byte* buffer) override;
  uint32_t Process(const byte* packet, uint32_t length) override;
  uint32_t GetResponse(byte* buffer, uint32_t capacity, uint32_t* length) override {
    return CopyResponse(m_response, buffer, capacity, length);
  }

  // EAP-FAST provisioning.
  void SetPresetChallenges(const byte authenticatorChallenge[16], const byte peerChallenge[16]);
  void SetProvisioningMode(bool flag) { m_bProvisioning = flag; }

  uint8_t GetState() const { return m_state; }

 private:
  uint32_t OnChallenge(uint8_t msId, const byte* data, uint32_t msLength);
  uint32_t OnSuccess(const byte* data, uint32_t msLength);
  uint32_t OnFailure(uint8_t msId, const byte* data, uint32_t msLength);
  uint32_t ChangePassword(uint8_t msId, const radMschapFailure& failure, const char* message);
  void Acknowledge(uint8_t opcode);

  uint8_t m_state;
  uint32_t m_nFinalStatus;
  uint8_t m_eapIdentifier;
  uint8_t m_eapType;
  uint8_t m_lastMsId;
  kestraneEapPacket m_response;
  dcfDumbString m_userName;
  bool m_bPreset;
  bool m_bProvisioning;
  byte m_passwordHash[16];
  byte m_passwordHashHash[16];
  byte m_authenticatorChallenge[16];
  byte m_peerChallenge[16];
  byte m_ntResponse[24];
  byte m_masterKey[16];
};
