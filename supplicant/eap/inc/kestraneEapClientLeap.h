// EAP type 17, LEAP: the server's 8-byte challenge gets an MS-CHAP response; after the EAP-Success
// the peer challenges the access point and checks its answer; the session key comes from both.
#pragma once

#include "kestraneEapClient.h"

class radLeapDefs {
 public:
  enum : uint8_t { kVersion = 1, kChallengeSize = 8, kResponseSize = 24 };
};

class kestraneEapClientLeap : public kestraneEapClientBase, public radLeapDefs {
 public:
  enum Step : uint32_t {
    kBeforeStart = 0,
    kWaitChallenge = 1,
    kWaitSuccess = 2,
    kWaitApResponse = 3,
    kFinished = 4,
  };

  explicit kestraneEapClientLeap(kestraneClientAuthContext* credentials);
  ~kestraneEapClientLeap() override;

  uint32_t Start() override;
  const char* GetName() override { return "EAP-LEAP"; }
  uint32_t Process(const byte* packet, uint32_t length) override;
  uint32_t GetResponse(byte* buffer, uint32_t capacity, uint32_t* length) override {
    return CopyResponse(m_packet, buffer, capacity, length);
  }
  // The 16-byte key, once the access point proved itself.
  bool GetSessionKeys(byte* buffer) override;
  bool TakesNonRequests() override { return true; }

  uint32_t GetStep() const { return m_nStep; }

 private:
  // Reads a LEAP message of the expected code: the bytes after the count and their count.
  uint32_t ReadMessage(const byte* packet, uint32_t length, uint8_t expectedCode,
                       uint8_t* identifier, uint8_t* type, const byte** bytes, uint32_t* count);
  uint32_t OnServerChallenge(const byte* packet, uint32_t length);
  uint32_t OnServerVerdict(const byte* packet, uint32_t length);
  uint32_t OnApResponse(const byte* packet, uint32_t length);
  void Build(uint8_t code, uint8_t identifier, const byte* bytes, uint8_t count);

  uint32_t m_nStep;
  uint8_t m_apRequestId;
  uint8_t m_eapType;
  kestraneEapPacket m_packet;
  // Password hash hash (16), AP challenge (8), AP response (24), peer challenge (8), peer
  // response (24): the input of the session key.
  byte m_keyMaterial[80];
};
