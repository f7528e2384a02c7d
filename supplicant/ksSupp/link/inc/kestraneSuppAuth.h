// The supplicant's side of one IEEE 802.1X conversation: the PAE machine's observer (EAPOL
// frames out, state reports), the intake of received EAP packets, and one EAP session per
// EAP-Request/Identity. What the session cannot answer goes to the owner (the link or the
// pre-authenticator) unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "dcf/dcfObject.h"
#include "dcf/dcfPrimitiveArray.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientSequencer.h"
#include "kestraneSuppIdentity.h"
#include "kestraneSupplicantPAEStateMachine.h"
#include "strings/dcfDumbString.h"

struct kestraneSuppAuthReport {
  uint32_t state = 0;
  uint8_t authorized = 0;
  uint8_t authenticatedWithoutEap = 0;
  dcfDumbString methodName;
  uint32_t result = 0;
  int32_t cipherSuite = -1;
  dcfDumbString identityRequestText;
  dcfDumbString notificationText;
};

class kestraneSuppAuthObserver {
 public:
  virtual void OnAuthStateReport(const kestraneSuppAuthReport& report) = 0;
  virtual void TransmitEapolFrame(const byte* frame, uint32_t length) = 0;
  virtual bool GetPassword(char* buffer, uint32_t size) = 0;
  virtual bool GetTokenResponse(const byte* challenge, uint32_t length,
                                dcfSecurePrimitiveArray& response) = 0;
  virtual bool GetTokenCode(dcfSecurePrimitiveArray& response) = 0;
  virtual bool GetNewCredentials(const char* message, char* oldPassword, uint32_t oldSize,
                                 char* newPassword, uint32_t newSize) = 0;
  virtual int ValidateServerChain(kestraneSuppObject* context, const KS_CERT_BLOB* certs,
                                  uint32_t count) = 0;
  virtual void OnIdentityRequested() = 0;
  virtual void OnStartsExhausted() = 0;
  virtual void OnAuthenticated() = 0;
  virtual void OnAuthenticationFailed(uint32_t verdict) = 0;
  virtual void OnContextEvent(uint32_t value) = 0;
  virtual bool GetCertificateKeyPassword(const byte* certHash, char* buffer, uint32_t size) = 0;
  virtual bool SignWithCertificate(int hashId, int keySize, const byte* certHash, const byte* hash,
                                   int hashLength, const byte* transcript, int transcriptLength,
                                   byte* signature, int space, int* signatureLength) = 0;
  virtual bool GetOwnerUserName(dcfCharString& text) = 0;
  virtual bool GetOwnerPassword(kestraneSecureChars32& chars) = 0;
  // EAP-FAST's PAC operations with all their arguments (user name and A-ID-Info may be null).
  virtual void StorePac(const char* userName, const char* authorityInfo, const byte* authorityId,
                        uint32_t idLength, const byte* pac, uint32_t pacLength,
                        uint32_t lifetime) = 0;
  virtual bool FindPac(const char* userName, const char* authorityInfo, const byte* authorityId,
                       uint32_t idLength, dcfSecurePrimitiveArray& pac) = 0;
  virtual void ReportPacResult(uint32_t outcome, const char* userName, const char* authorityInfo,
                               const byte* authorityId, uint32_t idLength, const byte* pac,
                               uint32_t pacLength) = 0;
  virtual bool GetSubscriberString(uint32_t eapType, uint32_t number, dcfSecureCharString& text,
                                   void* arg) = 0;
  virtual bool RunSubscriberAlgorithm(uint32_t eapType, void* a, void* b, void* c) = 0;
  virtual bool GetSubscriberValue(uint32_t eapType, void* a, void* b) = 0;
  virtual void StoreSubscriberString(uint32_t eapType, uint32_t number, const char* text) = 0;
  virtual void StoreSubscriberData(uint32_t eapType, void* data) = 0;

 protected:
  ~kestraneSuppAuthObserver() {}
};

// The client context of one EAP conversation, with the sequencer over the identity's outer
// EAP types.
class kestraneSupplicantEapSession : public kestraneClientInfo {
 public:
  enum : uint32_t { kMaxResponse = 1400 };
  kestraneSupplicantEapSession(kestraneClientInfoObserver* observer, kestraneSuppIdentity* identity,
                               uint32_t resumptionLifetime);

  kestraneEapClientSequencer& Sequencer() { return *m_sequencer; }
  dcfPrimitiveArray<byte>& LastRequest() { return m_lastRequest; }
  dcfDumbString& IdentityRequestText() { return m_identityRequestText; }

 private:
  std::unique_ptr<kestraneEapClientSequencer> m_sequencer;
  dcfPrimitiveArray<byte> m_lastRequest;
  dcfDumbString m_identityRequestText;
};

class kestraneSuppAuth : public kestraneSupplicantPAEStateMachineObserver,
                         public kestraneClientInfoObserver {
 public:
  explicit kestraneSuppAuth(kestraneSuppAuthObserver* observer);
  virtual ~kestraneSuppAuth();
  kestraneSuppAuth(const kestraneSuppAuth&) = delete;
  kestraneSuppAuth& operator=(const kestraneSuppAuth&) = delete;

  // The PAE machine's operations for the owner.
  void SPAESM_Run() { m_machine.Run(); }
  void SPAESM_SetPortEnabled(bool flag);
  void SPAESM_SetInitialize(bool flag);
  void SPAESM_SetUserLogoff(bool flag);
  void SPAESM_Restart();
  // Sends EAPOL-Start at the next run, without the usual waits; an EAP conversation under way
  // is left to finish.
  void SPAESM_StartNow();
  void ForceSuccess(const char* text);
  bool SPAESM_GetSuppStatus();
  void ElapseTime(uint32_t ms);
  void GetNextTimeout(uint32_t* wait) const;
  void ExtendAuthWhile(uint32_t ms);
  kestraneSupplicantPAEStateMachine& GetStateMachine() { return m_machine; }
  const kestraneSupplicantPAEStateMachine& GetStateMachine() const { return m_machine; }

  void ProcessEapPacket(const byte* packet, uint32_t length);
  void EndEapSession();
  bool GetMasterSessionKey(byte* buffer64, bool* shortKey);
  bool GetCurrentEapType(uint32_t* type);
  bool GetIdentityRequestValue(const char* name, dcfDumbString& value) const;
  void SetEapolVersion(uint8_t version) { m_eapolVersion = version; }
  uint8_t GetEapolVersion() const { return m_eapolVersion; }
  void SetIdentity(kestraneSuppIdentity* identity) { m_spIdentity = identity; }
  kestraneSuppIdentity* GetIdentity() const { return m_spIdentity.Get(); }
  void SetResumptionLifetime(uint32_t seconds) { m_nResumptionLifetime = seconds; }
  kestraneSupplicantEapSession* GetSession() const { return m_spSession.Get(); }
  const kestraneSuppAuthReport& GetReport() const { return m_report; }
  const dcfDumbString& GetIdentityRequestText() const { return m_identityRequestText; }
  const dcfDumbString& GetNotificationText() const { return m_notificationText; }

  // kestraneSupplicantPAEStateMachineObserver
  void txLogoff() override;
  void txStart() override;
  void txRspId(uint32_t receivedId, uint32_t previousId) override;
  void txRspAuth(uint32_t receivedId, uint32_t previousId) override;
  void OnStateEntered(uint32_t state) override;
  void OnStartsExhausted() override;

  // kestraneClientInfoObserver
  void OnNotification(const byte* text, uint32_t length) override;
  void TransmitResponse(const byte* packet, uint32_t length) override;
  bool GetPassword(char* buffer, uint32_t size) override;
  bool GetTokenResponse(const byte* challenge, uint32_t length,
                        dcfSecurePrimitiveArray& response) override;
  bool GetTokenCode(dcfSecurePrimitiveArray& response) override;
  bool GetNewCredentials(const char* message, char* oldPassword, uint32_t oldSize,
                         char* newPassword, uint32_t newSize) override;
  void OnContextEvent(uint32_t value) override;
  void OnSimNotification(uint16_t code) override;
  int ValidateServerChain(const KS_CERT_BLOB* certs, uint32_t count) override;
  bool SignWithCertificate(int hashId, int keySize, const byte* certHash, const byte* hash,
                           int hashLength, const byte* transcript, int transcriptLength,
                           byte* signature, int space, int* signatureLength) override;
  bool GetCertificateKeyPassword(const byte* certHash, char* buffer, uint32_t size) override;
  void OnServerVerified() override;
  bool GetSubscriberString(uint32_t eapType, uint32_t number, dcfSecureCharString& text,
                           void* arg) override;
  bool RunSubscriberAlgorithm(uint32_t eapType, void* a, void* b, void* c) override;
  bool GetSubscriberValue(uint32_t eapType, void* a, void* b) override;
  void StoreSubscriberString(uint32_t eapType, uint32_t number, const char* text) override;
  void StoreSubscriberData(uint32_t eapType, void* data) override;
  bool GetOwnerUserName(dcfCharString& text) override;
  bool GetOwnerPassword(kestraneSecureChars32& chars) override;
  // The EAP-FAST PAC calls reach the link by authority id (the PAC store keys on it).
  bool FindPac(const char* userName, const char* authorityInfo, const byte* authorityId,
               uint32_t idLength, dcfSecurePrimitiveArray& pac) override;
  void StorePac(const char* userName, const char* authorityInfo, const byte* authorityId,
                uint32_t idLength, const byte* pac, uint32_t pacLength, uint32_t lifetime) override;
  void ReportPacResult(uint32_t status, const char* userName, const char* authorityInfo,
                       const byte* authorityId, uint32_t idLength, const byte* pac,
                       uint32_t pacLength) override;

 private:
  void TransmitFrame(uint8_t type, const byte* body, uint32_t length);
  void ResetReport(uint32_t state);
  void FillReportFromSession(uint32_t verdict);
  bool MethodTakesNonRequests() const;
  void StoreRequest(const byte* packet, uint32_t length, uint8_t identifier);

  kestraneSuppAuthObserver* m_pObserver;
  kestraneSupplicantPAEStateMachine m_machine;
  dcfComPtr<kestraneSupplicantEapSession> m_spSession;
  uint8_t m_eapolVersion;
  kestraneSuppAuthReport m_report;
  dcfDumbString m_identityRequestText;
  dcfDumbString m_notificationText;
  dcfPrimitiveArray<byte> m_lastRequest;
  dcfComPtr<kestraneSuppIdentity> m_spIdentity;
  const char* m_pForcedSuccessText;
  uint32_t m_nResumptionLifetime;
  uint32_t m_nFailureRestarts;
};
