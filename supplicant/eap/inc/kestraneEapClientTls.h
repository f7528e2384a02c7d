// EAP type 13, and the outer half of the tunnel methods (TTLS, PEAP, EAP-FAST): one TLS session
// of the TLS layer, driven packet by packet; its progress, alerts and errors become statuses.
#pragma once

#include <cstdint>

#include "kestraneClientInfo.h"
#include "kestraneEapClient.h"
#include "kslibImp.h"

class kestraneEapClientTls : public kestraneEapClientBase {
 public:
  enum : uint32_t {
    kTlsFailure = 0x2000u,
    kTlsRefused = 0xB000u,
    kAlertSent = 0xB200u,
    kAlertReceived = 0xB300u,
  };
  // Tunnel methods read inner data with a buffer of this size.
  enum : uint32_t { kInnerBufferSize = 4096 };

  kestraneEapClientTls(kestraneClientInfo* owner, uint32_t prefix, bool resumptionAllowed);
  ~kestraneEapClientTls() override;

  uint32_t Start() override;
  uint32_t Process(const byte* packet, uint32_t length) override;
  uint32_t GetResponse(byte* buffer, uint32_t capacity, uint32_t* length) override;
  uint32_t GetStatus() override;
  uint32_t GetResult() override;
  const char* GetName() override { return m_bResumed ? "EAP-TLS (resumed)" : "EAP-TLS"; }
  bool GetSessionKeys(byte* buffer) override {
    return ExportKeyingMaterial("client EAP encryption", buffer, 64);
  }
  bool ExportKeyingMaterial(const char* label, byte* out, uint32_t length) override;
  bool GetCipherSuite(uint16_t* suite) override;
  void Finish(bool success) override;

  // For the tunnel methods.
  uint32_t CheckTlsFailure();
  uint32_t TunnelFailure();
  uint32_t WriteInner(const byte* data, uint32_t length);
  uint32_t ReadInner(byte* buffer, uint32_t capacity, uint32_t* length);
  bool IsHandshakeComplete() const { return (m_nState & KS_STATE_HANDSHAKE_COMPLETE) != 0; }
  bool IsResumed();
  uint32_t GetSessionState() const { return m_nState; }
  kslibSession* GetSession() const { return m_pSession; }

 protected:
  // The session for an EAP type with the certificate-bearing or the plain TLS identity.
  uint32_t StartSession(uint32_t eapType, bool wantCertificateIdentity);

  kestraneClientInfo* m_pOwner;
  uint32_t m_bResumptionAllowed;
  kslibSession* m_pSession;
  uint32_t m_nState;
  uint8_t m_bResumed;
};
