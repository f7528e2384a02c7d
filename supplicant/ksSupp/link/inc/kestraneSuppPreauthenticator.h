// RSN pre-authentication: complete 802.1X/EAP authentications with other access points of the
// network through the current one (ethertype 0x88C7), one candidate at a time, each success a
// PMK for that BSSID. A second PAE machine and EAP session of its own.
#pragma once

#include <cstdint>

#include "kestraneSuppAuth.h"
#include "kestraneSuppLinkObserver.h"
#include "ksEapolKey.h"
#include "radEapHeader.h"

class kestraneSuppPreauthenticatorObserver {
 public:
  virtual bool GetNextCandidate(byte* bssid) = 0;
  virtual void SetPreauthPMK(const byte* bssid, const byte* pmk, uint32_t length) = 0;

 protected:
  ~kestraneSuppPreauthenticatorObserver() {}
};

class kestraneSuppPreauthenticator : public kestraneSuppAuthObserver,
                                     public ksEapolDefs,
                                     public radEapDefs {
 public:
  enum : uint32_t { kCandidateMs = 15000, kStartPeriod = 3000, kFirstStartDelay = 20 };
  enum : uint32_t { kInitial = 0, kIdle = 1, kAuthenticating = 2 };

  kestraneSuppPreauthenticator(kestraneSuppLinkObserver* linkObserver,
                               kestraneSuppPreauthenticatorObserver* observer);

  void Enable(bool flag);
  void Abort();
  void Run() { Step(); }
  void ElapseTime(uint32_t ms);
  void GetNextTimeout(uint32_t* wait) const;
  void ExtendTimers(uint32_t ms);
  void ReceiveEapol(const byte* source, const byte* frame, uint32_t length);
  kestraneSuppAuth& Auth() { return m_oAuth; }
  uint32_t GetState() const { return m_nState; }
  const byte* GetTarget() const { return m_abTarget; }

  // kestraneSuppAuthObserver
  void OnAuthStateReport(const kestraneSuppAuthReport& report) override;
  void TransmitEapolFrame(const byte* frame, uint32_t length) override;
  bool GetPassword(char* buffer, uint32_t size) override;
  bool GetTokenResponse(const byte* challenge, uint32_t length,
                        dcfSecurePrimitiveArray& response) override;
  bool GetTokenCode(dcfSecurePrimitiveArray& response) override;
  bool GetNewCredentials(const char* message, char* oldPassword, uint32_t oldSize,
                         char* newPassword, uint32_t newSize) override;
  int ValidateServerChain(kestraneSuppObject* context, const KS_CERT_BLOB* certs,
                          uint32_t count) override;
  void OnIdentityRequested() override;
  void OnStartsExhausted() override { m_bFinished = true; }
  void OnAuthenticated() override;
  void OnAuthenticationFailed(uint32_t) override { m_bFinished = true; }
  void OnContextEvent(uint32_t value) override;
  // The pre-authentication asks nobody for a key pass phrase.
  bool GetCertificateKeyPassword(const byte*, char*, uint32_t) override { return false; }
  bool SignWithCertificate(int hashId, int keySize, const byte* certHash, const byte* hash,
                           int hashLength, const byte* transcript, int transcriptLength,
                           byte* signature, int space, int* signatureLength) override;
  bool GetOwnerUserName(dcfCharString& text) override;
  bool GetOwnerPassword(kestraneSecureChars32& chars) override;
  void StorePac(const char* userName, const char* authorityInfo, const byte* authorityId,
                uint32_t idLength, const byte* pac, uint32_t pacLength, uint32_t lifetime) override;
  bool FindPac(const char* userName, const char* authorityInfo, const byte* authorityId,
               uint32_t idLength, dcfSecurePrimitiveArray& pac) override;
  void ReportPacResult(uint32_t outcome, const char* userName, const char* authorityInfo,
                       const byte* authorityId, uint32_t idLength, const byte* pac,
                       uint32_t pacLength) override;
  bool GetSubscriberString(uint32_t eapType, uint32_t number, dcfSecureCharString& text,
                           void* arg) override;
  bool RunSubscriberAlgorithm(uint32_t eapType, void* a, void* b, void* c) override;
  bool GetSubscriberValue(uint32_t eapType, void* a, void* b) override;
  void StoreSubscriberString(uint32_t eapType, uint32_t number, const char* text) override;
  void StoreSubscriberData(uint32_t eapType, void* data) override;

 private:
  void Step();
  void ResetTarget();

  kestraneSuppLinkObserver* m_pLinkObserver;
  kestraneSuppPreauthenticatorObserver* m_pObserver;
  uint32_t m_nState;
  byte m_abTarget[6];
  bool m_bEnabled;
  bool m_bFinished;
  uint32_t m_nCandidateTimer;
  kestraneSuppAuth m_oAuth;
};
