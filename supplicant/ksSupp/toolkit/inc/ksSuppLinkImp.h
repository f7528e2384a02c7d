// The toolkit's link objects: the link implementation that turns every report and question of
// the embedded link into a callback record, and the synchronous link that works on the
// caller's thread. The context and the certificate list live here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KsCertLib.h"
#include "dcf/dcfObject.h"
#include "kestraneSuppLink.h"
#include "kestraneSuppObject.h"
#include "ksCert.h"
#include "ksSuppCallbackRecord.h"
#include "ksSuppRecordLayout.h"
#include "ksSuppToolkit.h"
#include "kslibImp.h"

class kestraneSuppContext;

// One certificate handed to the application: a copy of its DER bytes.
class kestraneSuppCert : public dcfRefCount {
 public:
  kestraneSuppCert(const byte* der, uint32_t length) : m_der(der, der + length) {}
  const std::vector<byte>& Der() const { return m_der; }
  void GetThumbprint(byte* out20) const;

 private:
  std::vector<byte> m_der;
};

// DER certificates in order, end certificate first, bound to a context (or to none).
class kestraneSuppCertList : public kestraneSuppCertListBase {
 public:
  explicit kestraneSuppCertList(kestraneSuppContext* context = nullptr);
  ~kestraneSuppCertList() override;
  void Add(const byte* der, uint32_t length) { m_certs.emplace_back(der, der + length); }
  uint32_t GetCount() const override { return static_cast<uint32_t>(m_certs.size()); }
  bool GetItem(uint32_t index, const byte** der, uint32_t* length) const override;
  int Evaluate(kestraneSuppCertListBase** out) override;

 private:
  kestraneSuppContext* m_pContext;  // referenced
  std::vector<std::vector<byte>> m_certs;
};

// The verdict of a chain's trust bits (first matching bit decides).
int ksCertChainEvaluator(uint32_t flags);

class kestraneSuppContext : public kestraneSuppObject {
 public:
  kestraneSuppContext();
  ~kestraneSuppContext() override;
  kestraneSuppCertListBase* CreateCertList(const KS_CERT_BLOB* certs, uint32_t count) override;
  void SetCipherSuites(const uint32_t* suites, uint32_t count);
  void SetMaxCertList(uint32_t n) { m_nMaxCertList = n; }
  bool Complete();
  kslibCrypto* GetCrypto() const { return m_pCrypto; }
  const dcfComPtr<IKsCertLib_V1>& GetCertLib() const { return m_spLib; }
  // Builds the server chain of the list's certificates and judges it.
  int EvaluateChain(const kestraneSuppCertList& list, kestraneSuppCertListBase** out);

 private:
  std::vector<uint32_t> m_suites;
  uint32_t m_nMaxCertList;
  dcfComPtr<IKsCertLib_V1> m_spLib;
  dcfComPtr<IKsCertChainEngine> m_spEngine;
  kslibCrypto* m_pCrypto;
};

// Client certificate look-ups. Store location 0 finds nothing and succeeds, 1 is the current
// user's "my" store, 2 the "my" store of "Local Machine".
bool ksFindCertificateByHash(kestraneSuppContext* context, uint32_t location,
                             const byte* thumbprint, dcfComPtr<IKsCert>& cert);
// The certificate of a ".cer" file with its key file (a ".pfx" path) beside it.
bool ksFindCertificateByName(kestraneSuppContext* context, const char* name, const char* keyFile,
                             dcfComPtr<IKsCert>& cert);
// The client chain of a certificate up to the "root" store through the "ca" store.
bool ksBuildClientChain(kestraneSuppContext* context, IKsCert* cert,
                        dcfComPtr<IKsCertChain>& chain);

// The identity as the toolkit makes it: on a context, with a client certificate taken from a
// list, from a file or from the "my" store by thumbprint.
class ksSuppToolkitIdentity : public kestraneSuppIdentity {
 public:
  enum : uint32_t { kStatusInternal = 0x7000, kStatusNoCertificate = 0xC000 };

  explicit ksSuppToolkitIdentity(kestraneSuppContext* context);
  void SetCertificateList(kestraneSuppCertList* list) { m_spCertList = list; }
  // Borrowed: the caller keeps both texts alive as long as the identity. A null name changes
  // nothing.
  void SetCertificateFile(const char* name, const char* keyFile);
  // 20 bytes of a certificate in the current user's "my" store, or null to forget it.
  void SetCertificateThumbprint(const byte* thumbprint);
  uint32_t GetCertificateSource() const { return m_nCertificateSource; }
  // Builds the TLS client identities; a second call releases the former ones first.
  void Complete();

 private:
  // The common frame: a TLS client identity, the certificate step, verification on.
  template <class Step>
  kestraneCryptoIdentity* CreateIdentity(Step step);
  bool LoadList(kestraneCryptoIdentity* crypto, kslibIdentity* tls);
  bool LoadFromStore(kestraneCryptoIdentity* crypto, kslibIdentity* tls);
  bool LoadFromFile(kestraneCryptoIdentity* crypto, kslibIdentity* tls);
  bool LoadChain(kestraneCryptoIdentity* crypto, kslibIdentity* tls, IKsCert* cert);

  dcfComPtr<kestraneSuppContext> m_spContext;
  dcfComPtr<kestraneSuppCertList> m_spCertList;
  uint32_t m_nCertificateSource;
  byte m_bThumbprintSet;
  byte m_thumbprint[20];
  const char* m_pCertificateName;
  const char* m_pCertificateKeyFile;
};

// The operations of a toolkit link that the synchronous and the asynchronous link both carry
// out their own way; X (name, parameter list) is applied to each, in slot order.
// clang-format off
#define KS_SUPP_LINK_OPERATIONS(X)                                                 \
  X(SetCallback, (KSSTK_CALLBACK callback, void* userData))                        \
  X(Start, ())                                                                     \
  X(SetSettings, (const uint8_t* settings))                                        \
  X(GetSettings, (uint8_t** out))                                                 \
  X(SetMediaRoamPeriod, (uint32_t ms))                                             \
  X(PortDown, ())                                                                  \
  X(SetNetworkInfo, (kestraneSuppNetworkInfo* info))                              \
  X(SetIdentity, (kestraneSuppIdentity* identity))                                \
  X(SetResumptionLifetime, (uint32_t seconds))                                     \
  X(SetPassphrase, (const char* passphrase, const byte* ssid, uint32_t length))    \
  X(PortUp, ())                                                                    \
  X(Reauthenticate, ())                                                            \
  X(ReceiveEapol, (const byte* frame, uint32_t length))                            \
  X(AuthenticationEvent, (const byte* record))                                     \
  X(SetPmkidCandidates, (const byte* list, uint32_t size))                         \
  X(ReceivePreauthEapol, (const byte* source, const byte* frame, uint32_t length)) \
  X(StartTkrm, (const byte* request14))                                            \
  X(SetRsnOption, (uint32_t a, uint32_t b))                                        \
  X(FlushSecurityAssociations, ())                                                 \
  X(Stop, ())
// clang-format on

#define KS_SUPP_LINK_DECLARE_ABSTRACT(name, parameters) virtual uint32_t name parameters = 0;
#define KS_SUPP_LINK_DECLARE_OVERRIDE(name, parameters) uint32_t name parameters override;

class ksSuppLink : public dcfRefCount {
 public:
  KS_SUPP_LINK_OPERATIONS(KS_SUPP_LINK_DECLARE_ABSTRACT)
  virtual uint32_t Process(uint32_t* ms) = 0;
  virtual uint32_t Run() = 0;
};

class ksSuppLinkImp : public ksSuppLink, public kestraneSuppLinkObserver {
 public:
  explicit ksSuppLinkImp(ksLinkClock* clock = nullptr);
  ~ksSuppLinkImp() override;

  uint32_t GetHandle() const { return m_nHandle; }
  kestraneSuppLink& Link() { return m_link; }

  // kestraneSuppLinkObserver
  void ReportLinkState(uint32_t state) override;
  void ReportAuthStatus(const byte* target, const kestraneSuppAuthReport& r) override;
  void ReportMediaConnect() override { Simple(KSSTK_CB_MEDIA_CONNECT); }
  void ReportMediaDisconnect() override { Simple(KSSTK_CB_MEDIA_DISCONNECT); }
  void ReportMediaRoam() override { Simple(KSSTK_CB_MEDIA_ROAM); }
  void ReportRogueAp(uint32_t eapType, uint16_t reason, const byte* bssid,
                     const char* apName) override;
  void ReportRogueApList(uint32_t eapType, const byte* bssid) override;
  void ReportAuthSuccess(uint32_t eapType, const byte* ssid, uint32_t ssidLength,
                         const byte* bssid) override;
  void RequestTkrm(uint32_t mode, const byte* element, uint32_t length) override;
  void ReportTkrmResult(uint32_t failed) override;
  void InstallKey(uint32_t suite, uint32_t index, const byte* key, uint32_t length,
                  const byte* bssid, uint64_t rsc) override;
  void RemoveKey(uint32_t index, const byte* bssid) override;
  void InstallWepKey(uint32_t index, const byte* key, uint32_t length) override;
  void TransmitEapol(const byte* target, const byte* frame, uint32_t length) override;
  bool GetPassword(const byte* target, char* buffer, uint32_t size) override;
  int ValidateServerChain(const byte* target, kestraneSuppObject* context,
                          const KS_CERT_BLOB* certs, uint32_t count) override;
  bool GetNewCredentials(const byte* target, const char* message, char* oldPw, uint32_t oldSize,
                         char* newPw, uint32_t newSize) override;
  bool GetTokenResponse(const byte* target, const char* challenge,
                        dcfSecurePrimitiveArray& response) override;
  void StartAuthentication(const byte* target) override;
  void ReportConnectionError(uint32_t reason) override;
  void SetPmkidMap(uint32_t count, const byte* entries) override;
  bool GetCertificateKeyPassword(const byte* certHash, char* buffer, uint32_t size) override;
  bool SignWithCertificate(const byte* target, int hashId, int keySize, const byte* certHash,
                           const byte* hash, int hashLength, const byte* transcript,
                           int transcriptLength, byte* signature, int space,
                           int* signatureLength) override;
  bool GetSubscriberString(const byte* target, uint32_t eapType, uint32_t number,
                           dcfSecureCharString& text, void* arg) override;
  void StoreSubscriberString(const byte* target, uint32_t eapType, uint32_t number,
                             const char* text) override;
  // The subscriber calls' pass-through words: input and output byte arrays, result word.
  bool RunSubscriberAlgorithm(const byte* target, uint32_t eapType, void* input, void* output,
                              void* result) override;
  bool GetSubscriberValue(const byte* target, uint32_t eapType, void* output,
                          void* result) override;
  void StoreSubscriberData(const byte* target, uint32_t eapType, void* data) override;
  void StorePac(const byte* target, const char* userName, const char* authorityInfo,
                const byte* authorityId, uint32_t idLength, const byte* pac, uint32_t pacLength,
                uint32_t lifetime) override;
  bool FindPac(const byte* target, const char* userName, const char* authorityInfo,
               const byte* authorityId, uint32_t idLength, dcfSecurePrimitiveArray& pac) override;
  void ReportPacResult(const byte* target, uint32_t outcome, const char* userName,
                       const char* authorityInfo, const byte* authorityId, uint32_t idLength,
                       const byte* pac, uint32_t pacLength) override;

 protected:
  void ApplySettings();
  // The caller's settings block (its length word first, cut to the block's size) kept, with
  // the length word set to the block's size.
  void StoreSettings(const uint8_t* settings);
  // A heap copy of the settings block for the caller; false when memory runs out.
  bool CopySettings(uint8_t** out) const;
  // The driver's PMKID candidate list (count at 4; from 8, entries of 10 bytes: BSSID, flags)
  // handed to the link as its entries of 8 bytes (BSSID, pre-authentication bit); the count is
  // cut to what the list holds and to the key manager's limit. size is at least 8.
  void PassPmkidCandidates(const byte* list, uint32_t size);
  // The flags of a driver authentication event (BSSID at 4, flags at 12) that names the
  // authenticator of info; false for another authenticator or without information.
  static bool EventFlagsFor(const byte* record, kestraneSuppNetworkInfo* info, uint32_t* flags);
  uint8_t m_settings[ksLayout::kSetSize];
  kestraneSuppLink m_link;
  KSSTK_CALLBACK m_callback;
  void* m_userData;

 private:
  void Issue(ksCallbackRecord& record);
  void Simple(uint32_t code);
  // Copies a text answer with its terminator when it fits, else an empty text and false.
  static bool CopyText(ksCallbackRecord& record, uint32_t offset, char* buffer, uint32_t size);
  // The heap data block answered at offset {word, length} into out (emptied first); false when
  // none came back.
  static bool TakeBlock(ksCallbackRecord& record, uint32_t offset, dcfSecurePrimitiveArray& out);
  // A subscriber question's answers: the block at answerOffset into the byte array output, the
  // result word into result; true when either came back.
  static bool TakeOutput(ksCallbackRecord& record, uint32_t answerOffset, void* output,
                         uint32_t resultOffset, void* result);
  // A lent data block {word, length}; nothing for no bytes.
  static void LendBlock(ksCallbackRecord& record, uint32_t offset, const byte* data,
                        uint32_t length);
  // A lent text, or a null word for an empty one.
  static void LendText(ksCallbackRecord& record, uint32_t offset, const char* text,
                       std::string& valid);
  uint32_t m_nHandle;
};

class ksSuppLinkSynchronous : public ksSuppLinkImp {
 public:
  explicit ksSuppLinkSynchronous(ksLinkClock* clock = nullptr) : ksSuppLinkImp(clock) {}

  KS_SUPP_LINK_OPERATIONS(KS_SUPP_LINK_DECLARE_OVERRIDE)
  uint32_t Process(uint32_t* ms) override;
  uint32_t Run() override { return kRefused; }

  enum : uint32_t { kRefused = 0xFFFFFFFFu };

 private:
  dcfComPtr<kestraneSuppNetworkInfo> m_spPending;
  uint8_t m_bStarted = 0;
};
