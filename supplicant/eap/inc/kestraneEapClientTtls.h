// EAP type 21 (RFC 5281): the TLS tunnel of EAP-TLS, then Diameter AVPs for one inner client
// chosen by the identity's TTLS inner-method setting: PAP, PAP with a token, CHAP, MS-CHAP,
// MS-CHAP-V2 or an inner EAP conversation.
#pragma once

#include <cstdint>

#include "dcf/dcfObject.h"
#include "dcf/dcfPrimitiveArray.h"
#include "kestraneEapClientSequencer.h"
#include "kestraneEapClientTls.h"
#include "radDiameterFormatter.h"
#include "radMschapUtility.h"
#include "strings/dcfDumbString.h"

class kestraneTtlsAuthClient : public radRadiusDefs {
 public:
  enum : uint32_t {
    kVendorMicrosoft = 311,
    AVP_REPLY_MESSAGE = 18,
    AVP_PROMPT = 76,
    AVP_MS_CHAP_RESPONSE = 1,
    AVP_MS_CHAP_ERROR = 2,
    AVP_MS_CHAP_NT_ENC_PW = 6,
    AVP_MS_CHAP_DOMAIN = 10,
    AVP_MS_CHAP_CHALLENGE = 11,
    AVP_MS_CHAP2_RESPONSE = 25,
    AVP_MS_CHAP2_SUCCESS = 26,
    AVP_MS_CHAP2_CPW = 27,
  };

  kestraneTtlsAuthClient(kestraneClientAuthContext* context, uint32_t prefix)
      : m_pContext(context), m_bFinished(false), m_nPrefix(prefix), m_nStep(0) {}
  virtual ~kestraneTtlsAuthClient() {}

  virtual uint32_t GetStatus() { return m_bFinished ? 0 : MakeStatus(0x4000u); }
  virtual uint32_t GetResult() { return m_bFinished ? 0x1000u : MakeStatus(0x4000u); }
  virtual uint32_t ChallengeLength() { return 0; }
  virtual const char* GetName() = 0;
  // The received AVPs and one understood flag per AVP (0 for a mandatory one); sets the flag of
  // each AVP it uses and writes its answer into the writer.
  virtual uint32_t Process(const byte* avps, uint32_t length, byte* understood, uint32_t count,
                           radDiameterFormatter& out) = 0;

  dcfSecurePrimitiveArray& Challenge() { return m_challenge; }
  uint32_t MakeStatus(uint32_t status) const {
    return (status & 0xFF000000u) == 0 ? (status | m_nPrefix) : status;
  }

 protected:
  void WriteUserName(radDiameterFormatter& out);

  kestraneClientAuthContext* m_pContext;
  bool m_bFinished;
  uint32_t m_nPrefix;
  uint32_t m_nStep;
  dcfSecurePrimitiveArray m_challenge;
};

class kestraneTtlsAuthClientPap : public kestraneTtlsAuthClient {
 public:
  kestraneTtlsAuthClientPap(kestraneClientAuthContext* context, bool token)
      : kestraneTtlsAuthClient(context, 0x03000000u), m_bToken(token) {}
  const char* GetName() override { return "PAP"; }
  uint32_t Process(const byte* avps, uint32_t length, byte* understood, uint32_t count,
                   radDiameterFormatter& out) override;

 private:
  bool m_bToken;
};

class kestraneTtlsAuthClientChap : public kestraneTtlsAuthClient {
 public:
  explicit kestraneTtlsAuthClientChap(kestraneClientAuthContext* context)
      : kestraneTtlsAuthClient(context, 0x04000000u) {}
  uint32_t ChallengeLength() override { return 17; }
  const char* GetName() override { return "CHAP"; }
  uint32_t Process(const byte* avps, uint32_t length, byte* understood, uint32_t count,
                   radDiameterFormatter& out) override;
};

class kestraneTtlsAuthClientMschap : public kestraneTtlsAuthClient {
 public:
  explicit kestraneTtlsAuthClientMschap(kestraneClientAuthContext* context)
      : kestraneTtlsAuthClient(context, 0x05000000u) {}
  uint32_t ChallengeLength() override { return 9; }
  const char* GetName() override { return "MS-CHAP"; }
  uint32_t Process(const byte* avps, uint32_t length, byte* understood, uint32_t count,
                   radDiameterFormatter& out) override;
};

class kestraneTtlsAuthClientMschap2 : public kestraneTtlsAuthClient {
 public:
  explicit kestraneTtlsAuthClientMschap2(kestraneClientAuthContext* context);
  ~kestraneTtlsAuthClientMschap2() override;
  uint32_t ChallengeLength() override { return 17; }
  const char* GetName() override { return "MS-CHAP-V2"; }
  uint32_t Process(const byte* avps, uint32_t length, byte* understood, uint32_t count,
                   radDiameterFormatter& out) override;

 private:
  uint32_t OnSuccess(const byte* data, uint32_t length);
  uint32_t OnError(const byte* data, uint32_t length, radDiameterFormatter& out);
  uint32_t ChangePassword(uint8_t identifier, const radMschapFailure& failure, const char* message,
                          radDiameterFormatter& out);

  uint32_t m_nState;
  bool m_bChangeTried;
  dcfDumbString m_userName;
  byte m_authenticatorChallenge[16];
  byte m_response[50];
  byte m_passwordHash[16];
};

class kestraneTtlsAuthClientEap : public kestraneTtlsAuthClient, public kestraneEapClientSequencer {
 public:
  kestraneTtlsAuthClientEap(kestraneClientInfo* context, const kestraneTypeList* allowed)
      : kestraneTtlsAuthClient(context, 0x01000000u), kestraneEapClientSequencer(allowed, context) {
    m_response.SetLengthFill(4096, 0);
  }
  uint32_t GetStatus() override { return kestraneEapClientSequencer::GetStatus(); }
  uint32_t GetResult() override { return kestraneEapClientSequencer::GetAuthResult(); }
  const char* GetName() override { return kestraneEapClientSequencer::GetName(); }
  uint32_t Process(const byte* avps, uint32_t length, byte* understood, uint32_t count,
                   radDiameterFormatter& out) override;

 private:
  dcfSecurePrimitiveArray m_response;
};

class kestraneTtlsAuthClientResumed : public kestraneTtlsAuthClient {
 public:
  explicit kestraneTtlsAuthClientResumed(kestraneClientAuthContext* context)
      : kestraneTtlsAuthClient(context, 0) {
    m_bFinished = true;
  }
  const char* GetName() override { return "Resumed Session"; }
  uint32_t Process(const byte*, uint32_t, byte*, uint32_t, radDiameterFormatter&) override {
    return 0;
  }
};

// The interface the TTLS method offers its inner clients (none yet).
class kestraneEapTtlsClientSession {};

class kestraneEapClientTtls : public kestraneEapClientTls, public kestraneEapTtlsClientSession {
 public:
  explicit kestraneEapClientTtls(kestraneClientInfo* owner);
  ~kestraneEapClientTtls() override;

  uint32_t Start() override;
  uint32_t Process(const byte* packet, uint32_t length) override;
  uint32_t GetStatus() override;
  uint32_t GetResult() override;
  const char* GetName() override;
  bool GetSessionKeys(byte* buffer) override {
    return ExportKeyingMaterial("ttls keying material", buffer, 64);
  }
  bool ExportKeyingMaterial(const char* label, byte* out, uint32_t length) override;
  void Abandon() override {}

 private:
  uint32_t MakeInnerClient();
  uint32_t DispatchAvps(const byte* avps, uint32_t length);

  uint32_t m_nInnerSelector;
  dcfAutoPtr<kestraneTtlsAuthClient> m_inner;
  dcfDumbString m_name;
};
