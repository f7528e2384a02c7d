// The supplicant context and its certificate lists: the chain evaluation the TLS layer asks for,
// the cipher suites, and the look-ups of the client's own certificate.
#include <openssl/sha.h>

#include <cstring>
#include <memory>

#include "ksCertUtility.h"
#include "ksSuppLinkImp.h"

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
