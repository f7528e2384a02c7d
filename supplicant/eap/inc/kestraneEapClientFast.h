// EAP type 43, version 1 (RFC 4851, RFC 5422): a TLS tunnel opened with a PAC, or anonymously
// for provisioning, then EAP-FAST TLVs: EAP-Payload for the inner method, Result and
// Intermediate-Result, Crypto-Binding and PAC; the compound keys and the MSK come from T-PRF.
#pragma once

#include <cstdint>

#include "dcf/dcfObject.h"
#include "dcf/dcfPrimitiveArray.h"
#include "kestraneEapClientMsChapV2.h"
#include "kestraneEapClientSequencer.h"
#include "kestraneEapClientTls.h"
#include "radDiameterFormatter.h"
#include "radEapFastTlv.h"
#include "strings/dcfDumbString.h"

// What the inner clients hand back to the FAST method.
class kestraneFastAuthClientObserver {
 public:
  virtual void QueueEapPayload(const byte* data, uint32_t length) = 0;
  virtual void ApplyProvisioningChallenges(kestraneEapClientMsChapV2* method) = 0;

 protected:
  ~kestraneFastAuthClientObserver() {}
};

class kestraneFastAuthClient : public radRadiusDefs {
 public:
  kestraneFastAuthClient(kestraneFastAuthClientObserver* method, kestraneClientInfo* context,
                         uint32_t prefix)
      : m_pMethod(method), m_pContext(context), m_bFinished(false), m_nPrefix(prefix) {}
  virtual ~kestraneFastAuthClient() {}
  virtual bool GetSessionKeys(byte*) { return false; }
  virtual uint32_t GetStatus() { return m_bFinished ? 0 : (0x4000u | m_nPrefix); }
  virtual uint32_t GetResult() { return m_bFinished ? 0x1000u : (0x4000u | m_nPrefix); }
  virtual uint32_t Process(const byte* packet, uint32_t length) = 0;
  virtual const char* GetName() = 0;
  // The EAP type of the inner method running (0 when none).
  virtual uint8_t GetInnerType() const { return 0; }

 protected:
  kestraneFastAuthClientObserver* m_pMethod;
  kestraneClientInfo* m_pContext;
  bool m_bFinished;
  uint32_t m_nPrefix;
};

class kestraneFastAuthClientEapBase : public kestraneFastAuthClient,
                                      public kestraneEapClientSequencer {
 public:
  kestraneFastAuthClientEapBase(kestraneFastAuthClientObserver* method, kestraneClientInfo* context,
                                const kestraneTypeList* allowed)
      : kestraneFastAuthClient(method, context, kEapPrefixSequencer),
        kestraneEapClientSequencer(allowed, context) {}
  bool GetSessionKeys(byte* buffer) override {
    return kestraneEapClientSequencer::GetSessionKeys(buffer);
  }
  uint32_t GetStatus() override { return kestraneEapClientSequencer::GetStatus(); }
  uint32_t GetResult() override { return kestraneEapClientSequencer::GetAuthResult(); }
  const char* GetName() override { return kestraneEapClientSequencer::GetName(); }
  uint32_t Process(const byte* packet, uint32_t length) override;
  uint8_t GetInnerType() const override { return GetCurrentType(); }
};

class kestraneFastAuthClientEap : public kestraneFastAuthClientEapBase {
 public:
  kestraneFastAuthClientEap(kestraneFastAuthClientObserver* method, kestraneClientInfo* context,
                            const kestraneTypeList* allowed)
      : kestraneFastAuthClientEapBase(method, context, allowed), m_pAllowed(allowed) {}

 protected:
  kestraneEapClient* CreateMethod(uint8_t eapType) override;

 private:
  const kestraneTypeList* m_pAllowed;
};

// Holds the provisioning client's one-type list, made before the sequencer that reads it.
struct kestraneFastProvisioningTypes {
  kestraneFastProvisioningTypes() { m_types.Add(26); }
  kestraneTypeList m_types;
};

class kestraneFastAuthClientEapInitialProvisioning : private kestraneFastProvisioningTypes,
                                                     public kestraneFastAuthClientEapBase {
 public:
  kestraneFastAuthClientEapInitialProvisioning(kestraneFastAuthClientObserver* method,
                                               kestraneClientInfo* context)
      : kestraneFastAuthClientEapBase(method, context, &m_types) {}

 protected:
  kestraneEapClient* CreateMethod(uint8_t eapType) override;
};

// GTC inside EAP-FAST (RFC 5421 section 3.3.3): "CHALLENGE=" answered with "RESPONSE=" + user
// name + 0 + secret; other texts are MS-CHAP-V2-style failure texts.
class kestraneEapClientGenericTokenCard_FAST : public kestraneEapClientBase {
 public:
  kestraneEapClientGenericTokenCard_FAST(kestraneClientAuthContext* credentials, byte savedPassword)
      : kestraneEapClientBase(credentials, kEapPrefixGtc),
        m_nState(0),
        m_nFailure(0),
        m_bSavedPassword(savedPassword) {}

  uint32_t Start() override {
    m_nState = 1;
    return 0;
  }
  uint32_t GetStatus() override { return m_bDone ? 0 : MakeStatus(kEapNotFinished); }
  uint32_t GetResult() override;
  const char* GetName() override { return "EAP-GTC-FAST"; }
  bool GetSessionKeys(byte*) override { return false; }
  bool DerivesKeys() override { return false; }
  uint32_t Process(const byte* packet, uint32_t length) override;
  uint32_t GetResponse(byte* buffer, uint32_t capacity, uint32_t* length) override {
    return CopyResponse(m_response, buffer, capacity, length);
  }
  uint32_t GetState() const { return m_nState; }

 private:
  uint32_t FailWith(uint32_t status, uint8_t identifier, uint8_t type);
  void Answer(uint8_t identifier, uint8_t type, const char* secret, uint32_t secretLength);

  uint32_t m_nState;
  uint32_t m_nFailure;
  kestraneEapPacket m_response;
  byte m_bSavedPassword;
  dcfSecureCharString m_passwordSent;
};

class kestraneEapClientFast : public radEapDefs,
                              public radEapFastDefs,
                              public kestraneFastAuthClientObserver,
                              public kestraneEapClientTls {
 public:
  enum Phase : uint32_t { kCreated = 0, kHandshake = 1, kInner = 2, kSucceeded = 3, kFailed = 4 };
  enum : uint32_t { kNoAuthorityId = 0x15000u, kBadPac = 0x16000u };

  explicit kestraneEapClientFast(kestraneClientInfo* owner);
  ~kestraneEapClientFast() override;

  uint32_t Start() override;
  uint32_t Process(const byte* packet, uint32_t length) override;
  uint32_t GetStatus() override { return m_nPhase == kSucceeded ? 0 : MakeStatus(kEapNotFinished); }
  uint32_t GetResult() override;
  const char* GetName() override;
  bool GetSessionKeys(byte* buffer) override;
  bool RestartAfterFailure() override { return !m_bPacInUse; }

  void QueueEapPayload(const byte* data, uint32_t length) override;
  void ApplyProvisioningChallenges(kestraneEapClientMsChapV2* method) override;

  uint32_t GetPhase() const { return m_nPhase; }
  uint32_t GetFinalStatus() const { return m_nFinalStatus; }
  // The TLVs this round answers with (valid until the next Process).
  const radEapFastTlvFormatter& ResponseTlvs() const { return m_responseTlvs; }

  // The TLS session's callback with the TLVs of the server's EAP-FAST Start.
  static int StartCallback(void* object, const unsigned char* data, uint32_t length);

 private:
  void SetFinal(uint32_t status);
  void OnStart(const byte* data, uint32_t length);
  void ReportPacOutcome(uint32_t status);
  uint32_t StartInner();
  uint32_t ProcessTlvs(const byte* data, uint32_t length);
  uint32_t CompoundKeys();
  void CompoundMac(const byte* tlv, byte mac[20]) const;
  void StorePac(const radEapFastTlvParser& tlvs);

  kestraneClientInfo* m_pFastOwner;
  dcfAutoPtr<kestraneFastAuthClient> m_inner;
  dcfDumbString m_name;
  bool m_bNameFinal;
  uint32_t m_nPhase;
  int32_t m_nVersion;
  uint32_t m_nFinalStatus;
  byte m_keys[60];  // S-IMCK (40), CMK (20)
  byte m_serverChallenge[16];
  byte m_clientChallenge[16];
  radEapFastTlvFormatter m_responseTlvs;
  uint8_t m_bPacInUse;
  uint8_t m_bPacReported;
  dcfSecurePrimitiveArray m_pac;
};
