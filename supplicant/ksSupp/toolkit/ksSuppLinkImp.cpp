#include "ksSuppLinkImp.h"

#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dcf/dcfSecureZero.h"
#include "hs/bytes.h"
#include "ksCertUtility.h"
#include "ksSuppText.h"

using namespace ksLayout;

void kestraneSuppCert::GetThumbprint(byte* out20) const {
  SHA1(m_der.data(), m_der.size(), out20);
}

kestraneSuppCertList::kestraneSuppCertList(kestraneSuppContext* context) : m_pContext(context) {
  if (m_pContext != nullptr) m_pContext->AddRef();
}

kestraneSuppCertList::~kestraneSuppCertList() {
  if (m_pContext != nullptr) m_pContext->Release();
}

int kestraneSuppCertList::Evaluate(kestraneSuppCertListBase** out) {
  if (out != nullptr) *out = nullptr;
  if (m_pContext == nullptr) return -1;
  return m_pContext->EvaluateChain(*this, out);
}

int ksCertChainEvaluator(uint32_t flags) {
  struct Rule {
    uint32_t bit;
    const char* text;
    int verdict;
  };
  static const Rule kRules[] = {
      {0x4, "cert revoked", 3},
      {0x1, "cert expired", 2},
      {0x10000000, "cert not yet valid", 1},
      {0x8, "cert chain not signature valid", 4},
      {0x20, "cert chain includes untrusted root", 6},
      {0x10, "cert not valid for given usage", 5},
      {0x40, "cert revocation status unknown", 7},
      {0x80, "cert chain has trust cycle", 8},
      {0x2, "cert chain not validity time nested", 8},
  };
  if (flags == 0) return 0;
  for (const Rule& r : kRules) {
    if (flags & r.bit) {
      printf("ksCertChainEvaluator: %s\n", r.text);
      return r.verdict;
    }
  }
  printf("ksCertChainEvaluator: unknown validity problem in cert chain\n");
  return 8;
}

bool kestraneSuppCertList::GetItem(uint32_t index, const byte** der, uint32_t* length) const {
  if (index >= m_certs.size()) return false;
  *der = m_certs[index].data();
  *length = static_cast<uint32_t>(m_certs[index].size());
  return true;
}

namespace {
const uint32_t kDefaultSuites[] = {0x0039, 0x0038, 0x0037, 0x0036, 0x0033, 0x0032, 0x0031, 0x0030,
                                   0x0016, 0x0013, 0x0066, 0x0035, 0x002F, 0x0015, 0x0012, 0x000A,
                                   0x0005, 0x0004, 0x0009, 0x0063, 0x0065, 0x0060, 0x0062, 0x0061,
                                   0x0064, 0x0014, 0x0011, 0x0003, 0x0006, 0x0008};
}  // namespace

kestraneSuppContext::kestraneSuppContext()
    : m_suites(std::begin(kDefaultSuites), std::end(kDefaultSuites)),
      m_nMaxCertList(192),
      m_pCrypto(nullptr) {
  dcfCreateInstance<CKsCertLib>(m_spLib);
  ksCertUtility::CreateCertChainEngine(m_spLib, m_spEngine, u"Current User");
}

int kestraneSuppContext::EvaluateChain(const kestraneSuppCertList& list,
                                       kestraneSuppCertListBase** out) {
  if (out != nullptr) *out = nullptr;
  std::vector<KS_CERT_BLOB> blocks(list.GetCount());
  for (uint32_t i = 0; i < list.GetCount(); ++i) {
    list.GetItem(i, &blocks[i].data, &blocks[i].length);
  }
  dcfComPtr<IKsCertChain> chain;
  const bool built =
      !m_spEngine.IsNull() &&
      ksCertUtility::BuildChain(m_spEngine, blocks.data(), static_cast<uint32_t>(blocks.size()),
                                std::addressof(chain), 0);
  if (!built) {
    printf("ksCertChainEvaluator: no cert chain could be built\n");
    return 8;
  }
  uint32_t flags = 0x20;
  ksCertChain::get_Trust(chain, flags);
  int32_t n = 0;
  ksCertUtility::get_NumCerts(chain, n);
  if (n <= 0) flags |= 0x10;
  auto* result = new kestraneSuppCertList(this);
  for (int32_t i = 0; i < n; ++i) {
    dcfComPtr<IKsCert> cert;
    if (!ksCertUtility::get_Cert(chain, i, cert) || cert.IsNull()) {
      flags |= 0x10;
      continue;
    }
    if (i == 0 && !ksCertUtility::IsValidForUsage(cert, 0)) flags |= 0x10;
    dcfPrimitiveArray<byte> bytes;
    if (ksCertUtility::ExportCert(cert, nullptr, 0, bytes, KS_CERT_EXPORT_FORMAT_DER) &&
        bytes.GetLength() > 0) {
      result->Add(bytes.GetData(), bytes.GetLength());
    }
  }
  if (out != nullptr) {
    *out = result;
  } else {
    result->Release();
  }
  return ksCertChainEvaluator(flags);
}

kestraneSuppContext::~kestraneSuppContext() {
  if (m_pCrypto != nullptr) KS_CryptoRelease(m_pCrypto);
}

kestraneSuppCertListBase* kestraneSuppContext::CreateCertList(const KS_CERT_BLOB* certs,
                                                              uint32_t count) {
  auto* list = new kestraneSuppCertList(this);
  for (uint32_t i = 0; certs != nullptr && i < count; ++i) {
    if (certs[i].data != nullptr) list->Add(certs[i].data, certs[i].length);
  }
  return list;
}

void kestraneSuppContext::SetCipherSuites(const uint32_t* suites, uint32_t count) {
  m_suites.assign(suites, suites + (suites != nullptr ? count : 0));
}

bool kestraneSuppContext::Complete() {
  if (m_pCrypto != nullptr) KS_CryptoRelease(m_pCrypto);
  m_pCrypto = nullptr;
  if (KS_CryptoCreate(&m_pCrypto) != 0 || m_pCrypto == nullptr) return false;
  for (uint32_t suite : m_suites) {
    if (KS_CryptoAddCipherSuite(m_pCrypto, static_cast<uint16_t>(suite)) != 0) return false;
  }
  return KS_CryptoSetMaxCertList(m_pCrypto, m_nMaxCertList) == 0 &&
         KS_CryptoComplete(m_pCrypto) == 0;
}

bool ksFindCertificateByHash(kestraneSuppContext* context, uint32_t location,
                             const byte* thumbprint, dcfComPtr<IKsCert>& cert) {
  cert = nullptr;
  if (thumbprint == nullptr) return false;
  if (location == 0) return true;
  if (location != 1 && location != 2) return false;
  dcfComPtr<IKsCertStore> store;
  ksCertUtility::OpenCertStore(context->GetCertLib(), u"my", 0,
                               location == 2 ? u"Local Machine" : nullptr, store);
  if (store.IsNull()) return false;
  ksCertStore::GetCertByHash(store, thumbprint, 20, cert);
  return !cert.IsNull();
}

bool ksFindCertificateByName(kestraneSuppContext* context, const char* name, const char* keyFile,
                             dcfComPtr<IKsCert>& cert) {
  cert = nullptr;
  dcfComPtr<IKsCertStore> store;
  ksCertUtility::OpenCertStore(context->GetCertLib(), nullptr, 0, nullptr, store);
  if (store.IsNull()) return false;
  ksCertStore::GetCertByName(store, name, keyFile, cert);
  return !cert.IsNull();
}

bool ksBuildClientChain(kestraneSuppContext* context, IKsCert* cert,
                        dcfComPtr<IKsCertChain>& chain) {
  chain = nullptr;
  if (cert == nullptr) return false;
  const dcfComPtr<IKsCertLib_V1>& lib = context->GetCertLib();
  dcfComPtr<IKsCertChainEngine> engine;
  ksCertUtility::CreateCertChainEngine(lib, engine, u"Current User");
  if (engine.IsNull()) return false;
  dcfComPtr<IKsCertStore> root, intermediate;
  ksCertUtility::OpenCertStore(lib, u"root", 0, u"Local Machine", root);
  ksCertUtility::OpenCertStore(lib, u"ca", 0, u"Local Machine", intermediate);
  if (!root.IsNull()) ksCertChainEngine::put_RootStore(engine, root);
  if (!intermediate.IsNull()) ksCertChainEngine::put_IntermediateStore(engine, intermediate);
  dcfComPtr<IKsCert> end(cert);
  dcfPrimitiveArray<byte> der;
  ksCertUtility::ExportCert(end, nullptr, 0, der, KS_CERT_EXPORT_FORMAT_DER);
  const KS_CERT_BLOB block{der.GetData(), der.GetLength()};
  if (block.length == 0) return false;
  return ksCertUtility::BuildChain(engine, &block, 1, std::addressof(chain), 1);
}

namespace {

bool Sha1OfFile(const char* path, byte* out20) {
  FILE* f = path != nullptr ? fopen(path, "rb") : nullptr;
  if (f == nullptr) return false;
  SHA_CTX sha;
  SHA1_Init(&sha);
  byte buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) SHA1_Update(&sha, buffer, n);
  const bool ok = ferror(f) == 0;
  fclose(f);
  SHA1_Final(out20, &sha);
  return ok;
}

}  // namespace

ksSuppToolkitIdentity::ksSuppToolkitIdentity(kestraneSuppContext* context)
    : m_spContext(context),
      m_nCertificateSource(0),
      m_bThumbprintSet(0),
      m_thumbprint(),
      m_pCertificateName(nullptr),
      m_pCertificateKeyFile(nullptr) {}

void ksSuppToolkitIdentity::SetCertificateFile(const char* name, const char* keyFile) {
  if (name == nullptr) return;
  m_nCertificateSource = 1;
  m_pCertificateName = name;
  m_pCertificateKeyFile = keyFile;
}

void ksSuppToolkitIdentity::SetCertificateThumbprint(const byte* thumbprint) {
  m_bThumbprintSet = thumbprint != nullptr ? 1 : 0;
  if (thumbprint == nullptr) {
    memset(m_thumbprint, 0, sizeof m_thumbprint);
    return;
  }
  memcpy(m_thumbprint, thumbprint, sizeof m_thumbprint);
  if (m_nCertificateSource == 0) m_nCertificateSource = 1;
}

template <class Step>
kestraneCryptoIdentity* ksSuppToolkitIdentity::CreateIdentity(Step step) {
  auto* crypto = new kestraneCryptoIdentity();
  kslibIdentity* tls = nullptr;
  kslibCrypto* ctx = m_spContext.IsNull() ? nullptr : m_spContext->GetCrypto();
  if (ctx == nullptr || KS_ClientCreate(ctx, &tls) != 0 || tls == nullptr) {
    crypto->SetStatus(kStatusInternal);
    return crypto;
  }
  crypto->SetTlsIdentity(tls);
  bool ok = step(crypto, tls);
  if (ok && (KS_IdentitySetVerifyPeer(tls, 1) != 0 || KS_ClientInitialize(tls) != 0)) {
    printf("CKestraneSupplicantMgr::CreateIdentity() Error on KS_ClientInitialize()\n");
    crypto->SetStatus(kStatusInternal);
    ok = false;
  }
  if (!ok) crypto->ReleaseTlsIdentity();
  return crypto;
}

bool ksSuppToolkitIdentity::LoadList(kestraneCryptoIdentity* crypto, kslibIdentity* tls) {
  for (uint32_t i = 0; i < m_spCertList->GetCount(); ++i) {
    const byte* der = nullptr;
    uint32_t length = 0;
    if (!m_spCertList->GetItem(i, &der, &length)) {
      printf("ksCert::GetCert(%d) NULL\n", static_cast<int>(i));
      break;
    }
    if (length == 0) {
      printf("ksCert::Cert(%d) returned 0 bytes\n", static_cast<int>(i));
      break;
    }
    // A certificate the TLS layer refuses leaves an identity that cannot present it.
    const bool loaded = i == 0 ? KS_IdentitySetCertificate(tls, 2, der, length) == 0
                               : KS_IdentityAddChainCert(tls, 2, der, length) == 0;
    if (!loaded) {
      crypto->SetStatus(kStatusInternal);
      return false;
    }
    if (i == 0) {
      byte thumbprint[20];
      SHA1(der, length, thumbprint);
      crypto->SetThumbprint(thumbprint);
    }
  }
  return true;
}

bool ksSuppToolkitIdentity::LoadChain(kestraneCryptoIdentity* crypto, kslibIdentity* tls,
                                      IKsCert* cert) {
  dcfComPtr<IKsCertChain> chain;
  if (!ksBuildClientChain(m_spContext.Get(), cert, chain)) {
    crypto->SetStatus(kStatusInternal);
    return false;
  }
  int32_t n = 0;
  ksCertUtility::get_NumCerts(chain, n);
  for (int32_t i = 0; i < n; ++i) {
    dcfComPtr<IKsCert> member;
    dcfPrimitiveArray<byte> der;
    if (ksCertUtility::get_Cert(chain, i, member)) {
      ksCertUtility::ExportCert(member, nullptr, 0, der, KS_CERT_EXPORT_FORMAT_DER);
    }
    if (der.GetLength() == 0) {
      printf("ksCert::ExportCert() returned 0 bytes\n");
      break;
    }
    const bool loaded = i == 0
                            ? KS_IdentitySetCertificate(tls, 2, der.GetData(), der.GetLength()) == 0
                            : KS_IdentityAddChainCert(tls, 2, der.GetData(), der.GetLength()) == 0;
    if (!loaded) {
      crypto->SetStatus(kStatusInternal);
      return false;
    }
  }
  return true;
}

bool ksSuppToolkitIdentity::LoadFromStore(kestraneCryptoIdentity* crypto, kslibIdentity* tls) {
  // Without a thumbprint of its own, a named certificate file is looked up in "my" by the
  // thumbprint of its contents.
  byte thumbprint[20];
  const byte* wanted = nullptr;
  if (m_bThumbprintSet) {
    wanted = m_thumbprint;
  } else if (m_pCertificateName != nullptr && Sha1OfFile(m_pCertificateName, thumbprint)) {
    wanted = thumbprint;
  }
  dcfComPtr<IKsCert> cert;
  if (m_nCertificateSource != 0) {
    if (!ksFindCertificateByHash(m_spContext.Get(), m_nCertificateSource, wanted, cert)) {
      crypto->SetStatus(kStatusNoCertificate);
      return false;
    }
    if (!LoadChain(crypto, tls, cert.Get())) return false;
  }
  crypto->SetThumbprint(wanted);
  crypto->SetCertificate(cert.Get());
  return true;
}

bool ksSuppToolkitIdentity::LoadFromFile(kestraneCryptoIdentity* crypto, kslibIdentity* tls) {
  dcfComPtr<IKsCert> cert;
  if (!ksFindCertificateByName(m_spContext.Get(), m_pCertificateName, m_pCertificateKeyFile,
                               cert)) {
    crypto->SetStatus(kStatusNoCertificate);
    return false;
  }
  if (!LoadChain(crypto, tls, cert.Get())) return false;
  byte thumbprint[20];
  if (!Sha1OfFile(m_pCertificateName, thumbprint)) {
    crypto->SetStatus(kStatusNoCertificate);
    return false;
  }
  crypto->SetThumbprint(thumbprint);
  crypto->SetCertificate(cert.Get());
  return true;
}

void ksSuppToolkitIdentity::Complete() {
  SetCryptoIdentity(false, nullptr);
  SetCryptoIdentity(true, nullptr);
  // An outer identity only goes with tunnelled methods.
  if (GetOuterIdentity().GetLength() > 0) {
    kestraneTypeList& list = GetMethodList();
    std::vector<int> tunnels, rest;
    for (uint32_t i = 0; i < list.GetLength(); ++i) {
      const int t = list.GetAt(i);
      (t == 21 || t == 25 || t == 43 ? tunnels : rest).push_back(t);
    }
    if (!rest.empty()) {
      if (tunnels.empty()) {
        SetOuterIdentity("");
      } else {
        list.Assign(tunnels.data(), static_cast<uint32_t>(tunnels.size()));
      }
    }
  }
  dcfComPtr<kestraneCryptoIdentity> plain;
  plain.Attach(CreateIdentity([](kestraneCryptoIdentity*, kslibIdentity*) { return true; }));
  SetCryptoIdentity(false, plain.Get());
  dcfComPtr<kestraneCryptoIdentity> withCert;
  if (m_pCertificateName != nullptr && m_pCertificateKeyFile != nullptr) {
    if (m_nCertificateSource != 0) {
      withCert.Attach(CreateIdentity(
          [this](kestraneCryptoIdentity* c, kslibIdentity* t) { return LoadFromFile(c, t); }));
    }
  } else if (!m_spCertList.IsNull()) {
    withCert.Attach(CreateIdentity(
        [this](kestraneCryptoIdentity* c, kslibIdentity* t) { return LoadList(c, t); }));
  } else if (m_nCertificateSource != 0) {
    withCert.Attach(CreateIdentity(
        [this](kestraneCryptoIdentity* c, kslibIdentity* t) { return LoadFromStore(c, t); }));
  }
  SetCryptoIdentity(true, withCert.Get());
}

ksSuppLinkImp::ksSuppLinkImp(ksLinkClock* clock)
    : m_settings(), m_link(this, clock), m_callback(nullptr), m_userData(nullptr) {
  m_nHandle = ksRecordRegisterObject(static_cast<ksSuppLink*>(this));
  const kestraneSupplicantPAEStateMachine& pae = m_link.Auth().GetStateMachine();
  hs::ByteWriter w(m_settings, sizeof m_settings);
  w.u32leAt(kSetLength, kSetSize);
  w.u32leAt(kSetAuthPeriod, pae.authPeriod);
  w.u32leAt(kSetHeldPeriod, pae.heldPeriod);
  w.u32leAt(kSetStartPeriod, pae.startPeriod);
  w.u32leAt(kSetFirstStartDelay, pae.firstStartDelay);
  w.u32leAt(kSetMaxStart, pae.maxStart);
  w.u32leAt(kSetAssumeAuthenticated, pae.assumeAuthenticated);
}

ksSuppLinkImp::~ksSuppLinkImp() {
  ksRecordUnregisterObject(m_nHandle);
}

void ksSuppLinkImp::ApplySettings() {
  hs::ByteReader r(m_settings, sizeof m_settings);
  kestraneSupplicantPAEStateMachine& pae = m_link.Auth().GetStateMachine();
  pae.authPeriod = r.u32leAt(kSetAuthPeriod);
  pae.heldPeriod = r.u32leAt(kSetHeldPeriod);
  pae.startPeriod = r.u32leAt(kSetStartPeriod);
  pae.firstStartDelay = r.u32leAt(kSetFirstStartDelay);
  pae.maxStart = r.u32leAt(kSetMaxStart);
  pae.assumeAuthenticated = r.u32leAt(kSetAssumeAuthenticated) != 0 ? 1 : 0;
}

void ksSuppLinkImp::Issue(ksCallbackRecord& record) {
  if (ksLogEnabled(KS_LOG_DETAIL)) {
    ksLogDetail(KS_LOG_CAT_TOOLKIT, nullptr, 0, "Issuing callback %u\n",
                record.GetU32(ksCallbackRecord::kOffsetCode));
  }
  record.PutU32(ksCallbackRecord::kOffsetIssuer, m_nHandle);
  record.Issue(m_callback, m_userData);
}

void ksSuppLinkImp::Simple(uint32_t code) {
  ksCallbackRecord record(16, code, m_nHandle);
  Issue(record);
}

namespace {
// A paired code: the target word names the pre-authentication BSSID, lent for the record.
uint32_t Paired(const byte* target, uint32_t own, uint32_t preauth) {
  return target == nullptr ? own : preauth;
}
void LendTarget(ksCallbackRecord& record, const byte* target) {
  if (target != nullptr) record.Lend(ksCallbackRecord::kOffsetTarget, target, 6);
}
}  // namespace

void ksSuppLinkImp::ReportLinkState(uint32_t state) {
  ksCallbackRecord record(kLinkStateSize, KSSTK_CB_LINK_STATE, m_nHandle);
  record.PutU32(kLinkStateValue, state);
  Issue(record);
}

void ksSuppLinkImp::ReportAuthStatus(const byte* target, const kestraneSuppAuthReport& r) {
  ksCallbackRecord record(
      kAuthSize, Paired(target, KSSTK_CB_AUTH_STATUS, KSSTK_CB_PREAUTH_AUTH_STATUS), m_nHandle);
  LendTarget(record, target);
  const uint8_t authorized = r.authorized, withoutEap = r.authenticatedWithoutEap;
  record.PutBytes(kAuthAuthorized, &authorized, 1);
  record.PutU32(kAuthState, r.state);
  record.PutBytes(kAuthWithoutEap, &withoutEap, 1);
  record.PutU32(kAuthResult, r.result);
  record.PutU32(kAuthCipher, static_cast<uint32_t>(r.cipherSuite));
  const std::string name = ksUtf8Prefix(r.methodName.CStr());
  const std::string idText = ksUtf8Prefix(r.identityRequestText.CStr());
  const std::string note = ksUtf8Prefix(r.notificationText.CStr());
  if (!name.empty()) record.Lend(kAuthMethodName, name.c_str(), name.size() + 1);
  if (!idText.empty()) record.Lend(kAuthIdentityText, idText.c_str(), idText.size() + 1);
  if (!note.empty()) record.Lend(kAuthNotificationText, note.c_str(), note.size() + 1);
  Issue(record);
}

void ksSuppLinkImp::ReportRogueAp(uint32_t eapType, uint16_t reason, const byte* bssid,
                                  const char* apName) {
  ksCallbackRecord record(kRogueSize, KSSTK_CB_PQX_ROGUE_AP, m_nHandle);
  record.PutU32(kRogueType, eapType);
  const byte r[2] = {static_cast<byte>(reason), static_cast<byte>(reason >> 8)};
  record.PutBytes(kRogueReason, r, 2);
  record.PutBytes(kRogueBssid, bssid, 6);
  if (apName != nullptr)
    record.PutBytes(kRogueName, apName, static_cast<uint32_t>(strnlen(apName, 16)));
  Issue(record);
}

void ksSuppLinkImp::ReportRogueApList(uint32_t eapType, const byte* bssid) {
  ksCallbackRecord record(kRogueListSize, KSSTK_CB_PQX_REPORT_ROGUE_APS, m_nHandle);
  record.PutU32(kRogueListType, eapType);
  record.PutBytes(kRogueListBssid, bssid, 6);
  Issue(record);
}

void ksSuppLinkImp::ReportAuthSuccess(uint32_t eapType, const byte* ssid, uint32_t ssidLength,
                                      const byte* bssid) {
  ksCallbackRecord record(kSuccessSize, KSSTK_CB_PQX_NOTIFY_AUTH_SUCCESS, m_nHandle);
  if (ssidLength > 32) ssidLength = 32;
  record.PutU32(kSuccessType, eapType);
  record.PutU32(kSuccessSsidLength, ssidLength);
  if (ssid != nullptr) record.PutBytes(kSuccessSsid, ssid, ssidLength);
  record.PutBytes(kSuccessBssid, bssid, 6);
  Issue(record);
}

void ksSuppLinkImp::RequestTkrm(uint32_t mode, const byte* element, uint32_t length) {
  if (element == nullptr || length > 0xFFFF) length = 0;
  ksCallbackRecord record(kTkrmElement + length, KSSTK_CB_PQX_TKRM_REQUEST, m_nHandle);
  record.PutU32(kTkrmMode, mode);
  record.PutU32(kTkrmLength, length);
  if (length > 0) record.PutBytes(kTkrmElement, element, length);
  Issue(record);
}

void ksSuppLinkImp::ReportTkrmResult(uint32_t failed) {
  ksCallbackRecord record(kTkrmResultSize, KSSTK_CB_PQX_TKRM_RESULT, m_nHandle);
  record.PutU32(kTkrmResult, failed);
  Issue(record);
}

void ksSuppLinkImp::InstallKey(uint32_t suite, uint32_t index, const byte* key, uint32_t length,
                               const byte* bssid, uint64_t rsc) {
  if (length > 32) length = 32;
  const bool unindexed = index == 0xFFFFFFFFu;
  ksCallbackRecord record(kAddKey + length,
                          unindexed ? KSSTK_CB_ADD_KEY_UNINDEXED : KSSTK_CB_ADD_KEY, m_nHandle);
  record.PutU32(kAddSuite, suite);
  record.PutU32(kAddLength, length + 28);
  record.PutU32(kAddIndex, unindexed ? 0 : index);
  record.PutU32(kAddKeyLength, length);
  static const byte kNoBssid[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  record.PutBytes(kAddBssid, bssid != nullptr && !unindexed ? bssid : kNoBssid, 6);
  record.PutU32(kAddRscLow, static_cast<uint32_t>(rsc));
  record.PutU32(kAddRscHigh, static_cast<uint32_t>(rsc >> 32));
  if (key != nullptr) record.PutBytes(kAddKey, key, length);
  Issue(record);
}

void ksSuppLinkImp::RemoveKey(uint32_t index, const byte* bssid) {
  ksCallbackRecord record(kRemoveSize, KSSTK_CB_REMOVE_KEY, m_nHandle);
  record.PutU32(kRemoveLength, 16);
  record.PutU32(kRemoveIndex, index);
  if (bssid != nullptr) record.PutBytes(kRemoveBssid, bssid, 6);
  Issue(record);
}

void ksSuppLinkImp::InstallWepKey(uint32_t index, const byte* key, uint32_t length) {
  if (length > 32) length = 32;
  ksCallbackRecord record(kWepKey + length, KSSTK_CB_SET_WEP, m_nHandle);
  record.PutU32(kWepLength, length + 12);
  record.PutU32(kWepIndex, index);
  record.PutU32(kWepKeyLength, length);
  if (key != nullptr) record.PutBytes(kWepKey, key, length);
  Issue(record);
}

void ksSuppLinkImp::TransmitEapol(const byte* target, const byte* frame, uint32_t length) {
  ksCallbackRecord record(kEapolSize,
                          Paired(target, KSSTK_CB_TRANSMIT_EAPOL, KSSTK_CB_PREAUTH_TRANSMIT_EAPOL),
                          m_nHandle);
  LendTarget(record, target);
  record.Lend(kEapolFrame, frame, length);
  record.PutU32(kEapolLength, length);
  Issue(record);
}

bool ksSuppLinkImp::CopyText(ksCallbackRecord& record, uint32_t offset, char* buffer,
                             uint32_t size) {
  if (buffer == nullptr || size == 0) return false;
  buffer[0] = 0;
  ksRecordAnswer answer = record.TakeAnswer(offset);
  const char* text = answer.Text();
  if (text == nullptr) return false;
  const std::string valid = ksUtf8Prefix(text);
  if (valid.size() >= size) return false;  // refused whole, never cut
  memcpy(buffer, valid.c_str(), valid.size() + 1);
  return true;
}

bool ksSuppLinkImp::GetPassword(const byte* target, char* buffer, uint32_t size) {
  ksCallbackRecord record(kPasswordSize,
                          Paired(target, KSSTK_CB_GET_PASSWORD, KSSTK_CB_PREAUTH_GET_PASSWORD),
                          m_nHandle);
  LendTarget(record, target);
  Issue(record);
  return CopyText(record, kPasswordAnswer, buffer, size);
}

bool ksSuppLinkImp::GetNewCredentials(const byte* target, const char* message, char* oldPw,
                                      uint32_t oldSize, char* newPw, uint32_t newSize) {
  ksCallbackRecord record(
      kCredSize, Paired(target, KSSTK_CB_GET_NEW_CREDENTIALS, KSSTK_CB_PREAUTH_GET_NEW_CREDENTIALS),
      m_nHandle);
  LendTarget(record, target);
  const std::string text = ksUtf8Prefix(message != nullptr ? message : "");
  record.Lend(kCredMessage, text.c_str(), text.size() + 1);
  Issue(record);
  if (!CopyText(record, kCredOld, oldPw, oldSize)) return false;
  return CopyText(record, kCredNew, newPw, newSize);
}

bool ksSuppLinkImp::GetTokenResponse(const byte* target, const char* challenge,
                                     dcfSecurePrimitiveArray& response) {
  ksCallbackRecord record(
      kTokenSize, Paired(target, KSSTK_CB_GET_TOKEN_RESPONSE, KSSTK_CB_PREAUTH_GET_TOKEN_RESPONSE),
      m_nHandle);
  LendTarget(record, target);
  const std::string text = ksUtf8Prefix(challenge != nullptr ? challenge : "");
  record.Lend(kTokenChallenge, text.c_str(), text.size() + 1);
  Issue(record);
  response.Clear();
  const uint32_t length = record.GetU32(kTokenAnswerLength);
  ksRecordAnswer answer = record.TakeAnswer(kTokenAnswer);
  if (!answer.IsSet()) return false;
  response.Assign(answer.Bytes(), length < answer.Length() ? length : answer.Length());
  return true;
}

int ksSuppLinkImp::ValidateServerChain(const byte* target, kestraneSuppObject* context,
                                       const KS_CERT_BLOB* certs, uint32_t count) {
  ksCallbackRecord record(
      kChainSize,
      Paired(target, KSSTK_CB_VALIDATE_SERVER_CHAIN, KSSTK_CB_PREAUTH_VALIDATE_SERVER_CHAIN),
      m_nHandle);
  LendTarget(record, target);
  dcfComPtr<kestraneSuppCertListBase> list;
  if (context != nullptr) {
    list.Attach(context->CreateCertList(certs, count));
  } else {
    list.Attach(new kestraneSuppCertList());
  }
  record.Lend(kChainList, list.Get(), 0);
  // Fail closed: only an application that looked at the chain passes it.
  record.PutU32(kChainVerdict, 8);
  Issue(record);
  return static_cast<int>(record.GetU32(kChainVerdict));
}

void ksSuppLinkImp::StartAuthentication(const byte* target) {
  ksCallbackRecord record(
      16, Paired(target, KSSTK_CB_START_AUTHENTICATION, KSSTK_CB_PREAUTH_START_AUTHENTICATION),
      m_nHandle);
  LendTarget(record, target);
  Issue(record);
}

void ksSuppLinkImp::ReportConnectionError(uint32_t reason) {
  ksCallbackRecord record(kErrorSize, KSSTK_CB_CONNECTION_ERROR, m_nHandle);
  record.PutU32(kErrorReason, reason);
  Issue(record);
}

void ksSuppLinkImp::SetPmkidMap(uint32_t count, const byte* entries) {
  if (entries == nullptr || count > 1024) count = 0;
  ksCallbackRecord record(kMapEntries + count * 22, KSSTK_CB_SET_PMKID_MAP, m_nHandle);
  record.PutU32(kMapLength, count * 22 + 8);
  record.PutU32(kMapCount, count);
  for (uint32_t i = 0; i < count; ++i) record.PutBytes(kMapEntries + i * 22, entries + i * 24, 22);
  Issue(record);
}

bool ksSuppLinkImp::GetCertificateKeyPassword(const byte* certHash, char* buffer, uint32_t size) {
  ksCallbackRecord record(kKeyPassSize, KSSTK_CB_GET_KEY_PASSPHRASE, m_nHandle);
  if (certHash != nullptr) record.PutBytes(kKeyPassHash, certHash, 20);
  Issue(record);
  return CopyText(record, kKeyPassAnswer, buffer, size);
}

bool ksSuppLinkImp::SignWithCertificate(const byte* target, int hashId, int, const byte* certHash,
                                        const byte* hash, int hashLength, const byte* transcript,
                                        int transcriptLength, byte* signature, int space,
                                        int* signatureLength) {
  if (hashId != 114 && hashId != 116) return false;
  ksCallbackRecord record(kSignSize, Paired(target, KSSTK_CB_SIGN, KSSTK_CB_PREAUTH_SIGN),
                          m_nHandle);
  LendTarget(record, target);
  record.PutU32(kSignAlgorithm, hashId == 114 ? 1 : 2);
  if (certHash != nullptr) record.PutBytes(kSignHash, certHash, 20);
  const uint32_t n1 = hash != nullptr && hashLength > 0 ? static_cast<uint32_t>(hashLength) : 0;
  const uint32_t n2 =
      transcript != nullptr && transcriptLength > 0 ? static_cast<uint32_t>(transcriptLength) : 0;
  if (n1 > 0) record.Lend(kSignData, hash, n1);
  record.PutU32(kSignData + 4, n1);
  if (n2 > 0) record.Lend(kSignData2, transcript, n2);
  record.PutU32(kSignData2 + 4, n2);
  Issue(record);
  uint8_t error = record.Data()[kSignError];
  const uint32_t length = record.GetU32(kSignAnswer + 4);
  ksRecordAnswer answer = record.TakeAnswer(kSignAnswer);
  const uint32_t usable = answer.IsSet() && length <= answer.Length() ? length : 0;
  if (error == 0 && (usable != length || space < 0 || usable > static_cast<uint32_t>(space))) {
    error = 1;
  }
  if (error != 0) return false;
  if (usable > 0 && signature != nullptr) memcpy(signature, answer.Bytes(), usable);
  if (signatureLength != nullptr) *signatureLength = static_cast<int>(usable);
  return true;
}

bool ksSuppLinkImp::GetSubscriberString(const byte* target, uint32_t eapType, uint32_t number,
                                        dcfSecureCharString& text, void* arg) {
  ksCallbackRecord record(
      kSubStringSize,
      Paired(target, KSSTK_CB_GET_SUBSCRIBER_STRING, KSSTK_CB_PREAUTH_GET_SUBSCRIBER_STRING),
      m_nHandle);
  LendTarget(record, target);
  record.PutU32(kSubStringType, eapType);
  record.PutU32(kSubStringNumber, number);
  Issue(record);
  const uint32_t result = record.GetU32(kSubStringResult);
  if (arg != nullptr) memcpy(arg, &result, sizeof result);
  text.Free();
  ksRecordAnswer answer = record.TakeAnswer(kSubStringAnswer);
  const char* value = answer.Text();
  if (value != nullptr) {
    std::string valid = ksUtf8Prefix(value);
    text.Assign(valid.c_str());
    dcfSecureZero(&valid[0], valid.size());
  }
  return value != nullptr || result != 0;
}

void ksSuppLinkImp::StoreSubscriberString(const byte* target, uint32_t eapType, uint32_t number,
                                          const char* text) {
  ksCallbackRecord record(
      kStoreStringSize,
      Paired(target, KSSTK_CB_STORE_SUBSCRIBER_STRING, KSSTK_CB_PREAUTH_STORE_SUBSCRIBER_STRING),
      m_nHandle);
  LendTarget(record, target);
  record.PutU32(kStoreStringType, eapType);
  record.PutU32(kStoreStringNumber, number);
  const std::string valid = ksUtf8Prefix(text);
  if (!valid.empty()) record.Lend(kStoreStringText, valid.c_str(), valid.size() + 1);
  Issue(record);
}

bool ksSuppLinkImp::TakeBlock(ksCallbackRecord& record, uint32_t offset,
                              dcfSecurePrimitiveArray& out) {
  out.Clear();
  const uint32_t length = record.GetU32(offset + 4);
  ksRecordAnswer answer = record.TakeAnswer(offset);
  if (!answer.IsSet()) return false;
  out.Assign(answer.Bytes(), length < answer.Length() ? length : answer.Length());
  return true;
}

void ksSuppLinkImp::LendBlock(ksCallbackRecord& record, uint32_t offset, const byte* data,
                              uint32_t length) {
  if (data == nullptr || length == 0) return;
  record.Lend(offset, data, length);
  record.PutU32(offset + 4, length);
}

void ksSuppLinkImp::LendText(ksCallbackRecord& record, uint32_t offset, const char* text,
                             std::string& valid) {
  valid = ksUtf8Prefix(text != nullptr ? text : "");
  if (!valid.empty()) record.Lend(offset, valid.c_str(), static_cast<uint32_t>(valid.size() + 1));
}

bool ksSuppLinkImp::TakeOutput(ksCallbackRecord& record, uint32_t answerOffset, void* output,
                               uint32_t resultOffset, void* result) {
  const uint32_t word = record.GetU32(resultOffset);
  if (result != nullptr) memcpy(result, &word, sizeof word);
  dcfSecurePrimitiveArray answer;
  const bool got = TakeBlock(record, answerOffset, answer);
  if (auto* out = static_cast<dcfSecurePrimitiveArray*>(output)) {
    out->Clear();
    if (got) out->Assign(answer.GetData(), answer.GetLength());
  }
  return got || word != 0;
}

bool ksSuppLinkImp::RunSubscriberAlgorithm(const byte* target, uint32_t eapType, void* input,
                                           void* output, void* result) {
  ksCallbackRecord record(
      kRunSize,
      Paired(target, KSSTK_CB_RUN_SUBSCRIBER_ALGORITHM, KSSTK_CB_PREAUTH_RUN_SUBSCRIBER_ALGORITHM),
      m_nHandle);
  LendTarget(record, target);
  record.PutU32(kRunType, eapType);
  if (const auto* in = static_cast<const dcfSecurePrimitiveArray*>(input)) {
    LendBlock(record, kRunInput, in->GetData(), in->GetLength());
  }
  Issue(record);
  return TakeOutput(record, kRunAnswer, output, kRunResult, result);
}

bool ksSuppLinkImp::GetSubscriberValue(const byte* target, uint32_t eapType, void* output,
                                       void* result) {
  ksCallbackRecord record(
      kValueSize,
      Paired(target, KSSTK_CB_GET_SUBSCRIBER_VALUE, KSSTK_CB_PREAUTH_GET_SUBSCRIBER_VALUE),
      m_nHandle);
  LendTarget(record, target);
  record.PutU32(kValueType, eapType);
  Issue(record);
  return TakeOutput(record, kValueAnswer, output, kValueResult, result);
}

void ksSuppLinkImp::StoreSubscriberData(const byte* target, uint32_t eapType, void* data) {
  ksCallbackRecord record(
      kStoreDataSize,
      Paired(target, KSSTK_CB_STORE_SUBSCRIBER_DATA, KSSTK_CB_PREAUTH_STORE_SUBSCRIBER_DATA),
      m_nHandle);
  LendTarget(record, target);
  record.PutU32(kStoreDataType, eapType);
  if (const auto* block = static_cast<const dcfSecurePrimitiveArray*>(data)) {
    LendBlock(record, kStoreDataBlock, block->GetData(), block->GetLength());
  }
  Issue(record);
}

void ksSuppLinkImp::StorePac(const byte* target, const char* userName, const char* authorityInfo,
                             const byte* authorityId, uint32_t idLength, const byte* pac,
                             uint32_t pacLength, uint32_t lifetime) {
  ksCallbackRecord record(
      kStorePacSize, Paired(target, KSSTK_CB_STORE_PAC, KSSTK_CB_PREAUTH_STORE_PAC), m_nHandle);
  LendTarget(record, target);
  std::string user, info;
  LendText(record, kStorePacUser, userName, user);
  LendText(record, kStorePacInfo, authorityInfo, info);
  LendBlock(record, kStorePacId, authorityId, idLength);
  LendBlock(record, kStorePacPac, pac, pacLength);
  record.PutU32(kStorePacLifetime, lifetime);
  Issue(record);
}

bool ksSuppLinkImp::FindPac(const byte* target, const char* userName, const char* authorityInfo,
                            const byte* authorityId, uint32_t idLength,
                            dcfSecurePrimitiveArray& pac) {
  ksCallbackRecord record(kFindPacSize,
                          Paired(target, KSSTK_CB_FIND_PAC, KSSTK_CB_PREAUTH_FIND_PAC), m_nHandle);
  LendTarget(record, target);
  std::string user, info;
  LendText(record, kFindPacUser, userName, user);
  LendText(record, kFindPacInfo, authorityInfo, info);
  LendBlock(record, kFindPacId, authorityId, idLength);
  Issue(record);
  dcfSecurePrimitiveArray answer;
  const bool got = TakeBlock(record, kFindPacAnswer, answer);
  if (record.Data()[kFindPacFound] == 0) return false;
  pac.Clear();
  if (got) pac.Assign(answer.GetData(), answer.GetLength());
  return true;
}

void ksSuppLinkImp::ReportPacResult(const byte* target, uint32_t outcome, const char* userName,
                                    const char* authorityInfo, const byte* authorityId,
                                    uint32_t idLength, const byte* pac, uint32_t pacLength) {
  ksCallbackRecord record(
      kPacResultSize, Paired(target, KSSTK_CB_PAC_RESULT, KSSTK_CB_PREAUTH_PAC_RESULT), m_nHandle);
  LendTarget(record, target);
  record.PutU32(kPacResultOutcome, outcome);
  std::string user, info;
  LendText(record, kPacResultUser, userName, user);
  LendText(record, kPacResultInfo, authorityInfo, info);
  LendBlock(record, kPacResultId, authorityId, idLength);
  LendBlock(record, kPacResultPac, pac, pacLength);
  Issue(record);
}

// The synchronous link: every operation on the caller's thread, refused before Start.

uint32_t ksSuppLinkSynchronous::SetCallback(KSSTK_CALLBACK callback, void* userData) {
  if (m_bStarted) return kRefused;
  m_callback = callback;
  m_userData = userData;
  return 0;
}

uint32_t ksSuppLinkSynchronous::Start() {
  if (m_bStarted) return kRefused;
  m_bStarted = 1;
  m_link.Start();
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetSettings(const uint8_t* settings) {
  if (!m_bStarted || settings == nullptr) return kRefused;
  hs::ByteReader r(settings, 4);
  uint32_t n = r.u32leAt(0);
  if (n > kSetSize) n = kSetSize;
  memcpy(m_settings, settings, n);
  hs::ByteWriter w(m_settings, sizeof m_settings);
  w.u32leAt(kSetLength, kSetSize);
  ApplySettings();
  return 0;
}

uint32_t ksSuppLinkSynchronous::GetSettings(uint8_t** out) {
  if (out == nullptr) return kRefused;
  *out = nullptr;
  if (!m_bStarted) return kRefused;
  *out = static_cast<uint8_t*>(malloc(kSetSize));
  if (*out == nullptr) return kRefused;
  memcpy(*out, m_settings, kSetSize);
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetMediaRoamPeriod(uint32_t ms) {
  if (!m_bStarted) return kRefused;
  m_link.SetMediaRoamPeriod(ms);
  return 0;
}

uint32_t ksSuppLinkSynchronous::PortDown() {
  if (!m_bStarted) return kRefused;
  m_link.PortDown();
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetNetworkInfo(kestraneSuppNetworkInfo* info) {
  if (!m_bStarted || info == nullptr) return kRefused;
  m_spPending = info;
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetIdentity(kestraneSuppIdentity* identity) {
  if (!m_bStarted) return kRefused;
  m_link.SetIdentity(identity);
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetResumptionLifetime(uint32_t seconds) {
  if (!m_bStarted) return kRefused;
  m_link.SetResumptionLifetime(seconds);
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetPassphrase(const char* passphrase, const byte* ssid,
                                              uint32_t length) {
  m_link.SetPassphrase(passphrase, ssid, length);
  return 0;
}

uint32_t ksSuppLinkSynchronous::PortUp() {
  if (!m_bStarted) return kRefused;
  if (m_spPending.IsNull()) {
    dcfComPtr<kestraneSuppNetworkInfo> empty;
    empty.Attach(new kestraneSuppNetworkInfo());
    m_link.SetNetworkInfo(empty.Get());
  } else {
    m_link.SetNetworkInfo(m_spPending.Get());
  }
  m_link.PortUp();
  return 0;
}

uint32_t ksSuppLinkSynchronous::Reauthenticate() {
  if (!m_bStarted) return kRefused;
  m_link.Reauthenticate();
  return 0;
}

uint32_t ksSuppLinkSynchronous::ReceiveEapol(const byte* frame, uint32_t length) {
  if (!m_bStarted) return kRefused;
  m_link.ReceiveEapol(frame, length);
  return 0;
}

uint32_t ksSuppLinkSynchronous::AuthenticationEvent(const byte* record) {
  if (!m_bStarted) return kRefused;
  // Without network information there is no BSSID to compare with: ignored.
  if (record == nullptr || m_spPending.IsNull()) return 0;
  hs::ByteReader r(record, 16);
  if (memcmp(record + 4, m_spPending->GetAuthenticatorAddress(), 6) == 0) {
    m_link.AuthenticationEvent(r.u32leAt(12));
  }
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetPmkidCandidates(const byte* list, uint32_t size) {
  if (!m_bStarted) return kRefused;
  if (list == nullptr || size < 8) return 0;
  hs::ByteReader r(list, size);
  uint32_t count = r.u32leAt(4);
  if (count > (size - 8) / 10) count = (size - 8) / 10;
  if (count > kestraneSupplicantKeyRSN::MAX_CANDIDATES)
    count = kestraneSupplicantKeyRSN::MAX_CANDIDATES;
  byte entries[kestraneSupplicantKeyRSN::MAX_CANDIDATES *
               kestraneSupplicantKeyRSN::CANDIDATE_SIZE] = {};
  for (uint32_t i = 0; i < count; ++i) {
    memcpy(entries + i * 8, list + 8 + i * 10, 6);
    entries[i * 8 + 6] = list[8 + i * 10 + 6] & 1;
  }
  m_link.SetPmkidCandidates(count, entries);
  return 0;
}

uint32_t ksSuppLinkSynchronous::ReceivePreauthEapol(const byte* source, const byte* frame,
                                                    uint32_t length) {
  if (!m_bStarted) return kRefused;
  m_link.ReceivePreauthEapol(source, frame, length);
  return 0;
}

uint32_t ksSuppLinkSynchronous::StartTkrm(const byte* request14) {
  if (!m_bStarted) return kRefused;
  if (request14 != nullptr) m_link.StartTkrm(request14, request14 + 8);
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetRsnOption(uint32_t a, uint32_t) {
  if (!m_bStarted) return kRefused;
  m_link.SetRsnOption(a);
  return 0;
}

uint32_t ksSuppLinkSynchronous::FlushSecurityAssociations() {
  if (!m_bStarted) return kRefused;
  m_link.FlushSecurityAssociations();
  return 0;
}

uint32_t ksSuppLinkSynchronous::Stop() {
  if (!m_bStarted) return kRefused;
  m_link.Stop();
  return 0;
}

uint32_t ksSuppLinkSynchronous::Process(uint32_t* ms) {
  if (!m_bStarted) return kRefused;
  const uint32_t wait = m_link.Process();
  if (ms != nullptr) *ms = wait;
  return 0;
}
