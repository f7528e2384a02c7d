// The context of one EAP conversation: credentials copied from the supplicant identity, the
// answers to the methods' questions, TLS session set-up, the certificate library's key-password
// provider, and the method factory. What it cannot answer goes to its owner's observer.
#pragma once

#include <cstdint>

#include "dcf/dcfObject.h"
#include "dcf/dcfPrimitiveArray.h"
#include "kestraneEapClient.h"
#include "kestraneSuppIdentity.h"
#include "ksCert.h"
#include "kslibImp.h"
#include "strings/dcfDumbString.h"

// 32-bit characters of a password, zeroed when dropped.
typedef dcfPrimitiveArrayImp<uint32_t, dcfZeroReleased> kestraneSecureChars32;

// The owner's side of the context. Operations answering bool answer true when they produced the
// answer.
class kestraneClientInfoObserver {
 public:
  virtual void OnNotification(const byte* text, uint32_t length) = 0;
  virtual void TransmitResponse(const byte* packet, uint32_t length) = 0;
  // Fills a 0-terminated password into a buffer of size bytes (514).
  virtual bool GetPassword(char* buffer, uint32_t size) = 0;
  virtual bool GetTokenResponse(const byte* challenge, uint32_t length,
                                dcfSecurePrimitiveArray& response) = 0;
  virtual bool GetTokenCode(dcfSecurePrimitiveArray& response) = 0;
  // Fills two 0-terminated texts into buffers of 257 bytes.
  virtual bool GetNewCredentials(const char* message, char* oldPassword, uint32_t oldSize,
                                 char* newPassword, uint32_t newSize) = 0;
  virtual void OnContextEvent(uint32_t value) = 0;
  virtual void OnSimNotification(uint16_t code) = 0;
  // The server chain as the TLS layer's validator passes it; the verdict (0 accept).
  virtual int ValidateServerChain(const KS_CERT_BLOB* certs, uint32_t count) = 0;
  // The signing callback's arguments with the certificate hash after the key size.
  virtual bool SignWithCertificate(int hashId, int keySize, const byte* certHash, const byte* hash,
                                   int hashLength, const byte* transcript, int transcriptLength,
                                   byte* signature, int space, int* signatureLength) = 0;
  // The pass phrase of the key of the certificate with that 20-byte hash (buffer of 256).
  virtual bool GetCertificateKeyPassword(const byte* certHash, char* buffer, uint32_t size) = 0;
  virtual void OnServerVerified() = 0;
  virtual bool GetSubscriberString(uint32_t eapType, uint32_t number, dcfSecureCharString& text,
                                   void* arg) = 0;
  virtual bool RunSubscriberAlgorithm(uint32_t eapType, void* a, void* b, void* c) = 0;
  virtual bool GetSubscriberValue(uint32_t eapType, void* a, void* b) = 0;
  virtual void StoreSubscriberString(uint32_t eapType, uint32_t number, const char* text) = 0;
  virtual void StoreSubscriberData(uint32_t eapType, void* data) = 0;
  virtual bool GetOwnerUserName(dcfCharString& text) = 0;
  virtual bool GetOwnerPassword(kestraneSecureChars32& chars) = 0;
  // EAP-FAST PACs, each one whole PAC TLV. The user name is null when the PAC-Info names no
  // I-ID. FindPac answers true when the lookup was done (pac left empty when there is none).
  virtual bool FindPac(const char* userName, const char* authorityInfo, const byte* authorityId,
                       uint32_t idLength, dcfSecurePrimitiveArray& pac) = 0;
  virtual void StorePac(const char* userName, const char* authorityInfo, const byte* authorityId,
                        uint32_t idLength, const byte* pac, uint32_t pacLength,
                        uint32_t lifetime) = 0;
  // status 0: the PAC opened the tunnel.
  virtual void ReportPacResult(uint32_t status, const char* userName, const char* authorityInfo,
                               const byte* authorityId, uint32_t idLength, const byte* pac,
                               uint32_t pacLength) = 0;

 protected:
  ~kestraneClientInfoObserver() {}
};

// What the password methods may ask of the context.
class kestraneClientAuthContext {
 public:
  virtual const char* GetUserName() = 0;
  virtual const char* GetLogonName() = 0;
  virtual const char* GetShortLogonName() = 0;
  // Null when there is none.
  virtual const char* GetPassword() = 0;
  // 16 bytes, or null without a password.
  virtual const byte* GetLmPasswordHash() = 0;
  virtual const byte* GetNtPasswordHash() = 0;
  virtual bool GetTokenResponse(const byte* challenge, uint32_t length,
                                dcfSecurePrimitiveArray& response) = 0;
  virtual bool GetTokenCode(dcfSecurePrimitiveArray& response) = 0;
  virtual bool GetNewCredentials(const char* message, dcfSecureCharString& oldPassword,
                                 dcfSecureCharString& newPassword) = 0;
  virtual bool HasStoredPassword() = 0;
  virtual void ReportSimNotification(uint32_t code) = 0;
  virtual void ReportServerVerified() = 0;
  virtual const char* GetSimString1(void* arg) = 0;
  virtual const char* GetSimString2(void* arg) = 0;
  virtual const char* GetSimString3(void* arg) = 0;
  virtual bool SimRunAlgorithm(void* a, void* b, void* c) = 0;
  virtual bool SimGetValue(void* a, void* b) = 0;
  virtual void SimStoreString2(const char* text) = 0;
  virtual void SimStoreString3(const char* text) = 0;
  virtual void SimStoreData(void* data) = 0;
  virtual const char* GetAkaString1(void* arg) = 0;
  virtual const char* GetAkaString2(void* arg) = 0;
  virtual const char* GetAkaString3(void* arg) = 0;
  virtual bool AkaRunAlgorithm(void* a, void* b, void* c) = 0;
  virtual bool AkaGetValue(void* a, void* b) = 0;
  virtual void AkaStoreString2(const char* text) = 0;
  virtual void AkaStoreString3(const char* text) = 0;
  virtual void AkaStoreData(void* data) = 0;
  // The method for an EAP type (owned by the caller), or null.
  virtual kestraneEapClient* CreateMethod(uint32_t eapType, const void* data) = 0;

 protected:
  ~kestraneClientAuthContext() {}
};

class kestraneClientInfo : public dcfRefCount,
                           public kestraneClientAuthContext,
                           public IKsCertSecurityProvider {
 public:
  explicit kestraneClientInfo(kestraneClientInfoObserver* observer);
  ~kestraneClientInfo() override;

  int32_t AddRef() override { return dcfRefCount::AddRef(); }
  int32_t Release() override { return dcfRefCount::Release(); }
  virtual bool GetTokenResponse(const byte* challenge, uint32_t length,
                                dcfSecurePrimitiveArray& response) override;
  virtual bool GetTokenCode(dcfSecurePrimitiveArray& response) override;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The certificate library's key-password question.
  HRESULT GetPrivateKeyPassword(IKsCert* cert, pincChar** password) override;
  HRESULT ReleaseBuffer(int32_t reserved, uint32_t length, byte* buffer) override;
  const char* GetUserName() override { return m_userName.CStr(); }
  const char* GetLogonName() override;
  const char* GetShortLogonName() override;
  const char* GetPassword() override;
  const byte* GetLmPasswordHash() override;
  const byte* GetNtPasswordHash() override;
  bool GetNewCredentials(const char* message, dcfSecureCharString& oldPassword,
                         dcfSecureCharString& newPassword) override;
  bool HasStoredPassword() override;
  void ReportSimNotification(uint32_t code) override;
  void ReportServerVerified() override;
  const char* GetSimString1(void* arg) override { return FetchString(18, 1, arg); }
  const char* GetSimString2(void* arg) override { return FetchString(18, 2, arg); }
  const char* GetSimString3(void* arg) override { return FetchString(18, 3, arg); }
  bool SimRunAlgorithm(void* a, void* b, void* c) override;
  bool SimGetValue(void* a, void* b) override;
  void SimStoreString2(const char* text) override;
  void SimStoreString3(const char* text) override;
  void SimStoreData(void* data) override;
  const char* GetAkaString1(void* arg) override { return FetchString(23, 1, arg); }
  const char* GetAkaString2(void* arg) override { return FetchString(23, 2, arg); }
  const char* GetAkaString3(void* arg) override { return FetchString(23, 3, arg); }
  bool AkaRunAlgorithm(void* a, void* b, void* c) override;
  bool AkaGetValue(void* a, void* b) override;
  void AkaStoreString2(const char* text) override;
  void AkaStoreString3(const char* text) override;
  void AkaStoreData(void* data) override;
  kestraneEapClient* CreateMethod(uint32_t eapType, const void* data) override;

  void SetIdentity(kestraneSuppIdentity* identity) { m_spIdentity = identity; }
  void SetResumptionLifetime(uint32_t seconds) { m_nResumptionLifetime = seconds; }
  uint32_t GetResumptionLifetime() const { return m_nResumptionLifetime; }
  bool LoadCredentials();
  kestraneSuppIdentity* GetIdentity() const { return m_spIdentity.Get(); }
  kestraneClientInfoObserver* GetObserver() const { return m_pObserver; }
  void SetEapIdentity(const char* text) { m_eapIdentity.Assign(text); }
  const char* GetEapIdentity() const { return m_eapIdentity.Get(); }
  uint32_t GetTtlsInnerSelector() const;
  // A configured TLS session of the identity for a TLS-based EAP type; 0 or 0x6000 (or the
  // crypto identity's own status).
  uint32_t CreateTlsSession(uint32_t eapType, bool wantCertificateIdentity, kslibSession** session);

  // The TLS layer's callbacks with this context as their argument.
  static int ValidatorCallback(void* arg, const KS_CERT_BLOB* certs, uint32_t count);
  static int SignCallback(void* object, int type, int keySize, const unsigned char* hash,
                          int hashLength, const unsigned char* transcript, int transcriptLength,
                          unsigned char* signature, int space, int* signatureLength);

 private:
  const char* FetchString(uint32_t eapType, uint32_t number, void* arg);
  int Sign(int type, int keySize, const unsigned char* hash, int hashLength,
           const unsigned char* transcript, int transcriptLength, unsigned char* signature,
           int space, int* signatureLength);

  kestraneClientInfoObserver* m_pObserver;
  uint32_t m_nResumptionLifetime;
  dcfComPtr<kestraneSuppIdentity> m_spIdentity;
  dcfCharString m_userName;
  dcfCharString m_logonName;
  dcfCharString m_shortLogonName;
  dcfCharString m_fullUserName;
  dcfCharString m_shortUserName;
  dcfSecureCharString m_storedPassword;
  dcfSecureCharString m_effectivePassword;
  dcfSecurePrimitiveArray m_ntHash;
  dcfSecurePrimitiveArray m_lmHash;
  dcfCharString m_spare;
  dcfSecureCharString m_eapIdentity;
  dcfSecureCharString m_simStrings[3];
  dcfSecureCharString m_akaStrings[3];
};
