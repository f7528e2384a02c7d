#include "KsCertChainValidation.h"

#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>

#include "KsCertChain.h"

namespace {
const char kFile[] = "ksCert/ksCert_O/KsCertChainValidation";

// The verification depth of the installed base.
constexpr int kVerifyDepth = 9;
}  // namespace

ksCertChainValidationImpl::~ksCertChainValidationImpl() {
  m_extraCerts.Release();
  m_pEngine.Attach(nullptr);
  m_endCert.Release();
}

bool ksCertChainValidationImpl::CullSelfIssued(ksOpenSslCertStackContext& culled) {
  if (!culled.Create()) {
    printf("failed to create certificate stack\n");
    return false;
  }
  STACK_OF(X509)* extra = m_extraCerts.Get();
  for (int i = 0; extra != nullptr && i < sk_X509_num(extra); ++i) {
    X509* x = sk_X509_value(extra, i);
    if (x == nullptr) {
      printf("error retrieving certificate from stack\n");
      return false;
    }
    if (X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)) == 0) {
      printf("skipping self-signed cert in chain\n");
      continue;
    }
    X509* copy = X509_dup(x);
    int before = sk_X509_num(culled.Get());
    if (copy == nullptr || sk_X509_push(culled.Get(), copy) != before + 1) {
      X509_free(copy);
      printf("failed to add certificate to new stack\n");
      return false;
    }
  }
  return true;
}

bool ksCertChainValidationImpl::DoCreateChain(int32_t nUsage, dcfComPtr<IKsCertChain>& chain) {
  int purpose;
  switch (nUsage) {
    case KS_CERT_USAGE_SERVER:
      purpose = X509_PURPOSE_SSL_SERVER;
      break;
    case KS_CERT_USAGE_CLIENT:
      purpose = X509_PURPOSE_SSL_CLIENT;
      break;
    case KS_CERT_USAGE_ANY:
      purpose = X509_PURPOSE_ANY;
      break;
    default:
      return false;
  }
  ksOpenSslChainContext context;
  if (!context.Create()) return false;
  time_t now = time(nullptr);
  X509_STORE* issuers = m_pEngine.IsNull() ? nullptr : m_pEngine->GetIssuerStore();
  if (issuers == nullptr) return false;
  ksOpenSslCertStackContext culled;
  if (!CullSelfIssued(culled)) {
    printf(
        "failed to cull self signed certs from extra cert stack during certificate "
        "validation\n");
    return false;
  }
  if (X509_STORE_CTX_init(context.Get(), issuers, m_endCert.Get(), culled.Get()) != 1) {
    return false;
  }
  X509_STORE_CTX_set_time(context.Get(), 0, now);
  X509_STORE_CTX_set_depth(context.Get(), kVerifyDepth);
  if (X509_STORE_CTX_purpose_inherit(context.Get(), purpose, 0, 0) == 0) {
    printf("X509_STORE_CTX_purpose_inherit failed to set chain validation purpose\n");
    return false;
  }
  int verified = X509_verify_cert(context.Get());

  dcfComPtr<CComObject<CKsCertChain>> made;
  dcfCreateInstance<CKsCertChain>(made);
  made->m_pFactory = static_cast<ksCertChainValidationImpl*>(this);
  printf("ksCertChainValidationImpl::DoCreateChain: return from X509_verify_cert is %d\n",
         verified);
  // The chain keeps the context, and the context its own references to the chain's
  // certificates; the culled stack goes when this function returns.
  made->Attach(context.Detach());
  chain = static_cast<IKsCertChain*>(made.Get());
  return true;
}

HRESULT CKsCertChainValidation::SetEndCert(const byte* pDer, uint32_t nLength, int16_t* pbSet) {
  if (pbSet == nullptr) return E_POINTER;
  *pbSet = KS_CERT_FALSE;
  return ksCertBoundary(kFile, __LINE__, [&] {
    if (!m_endCert.LoadDer(pDer, nLength)) return S_FALSE;
    *pbSet = KS_CERT_TRUE;
    return S_OK;
  });
}

HRESULT CKsCertChainValidation::AddCert(const byte* pDer, uint32_t nLength, int16_t* pbAdded) {
  if (pbAdded == nullptr) return E_POINTER;
  *pbAdded = KS_CERT_FALSE;
  return ksCertBoundary(kFile, __LINE__, [&] {
    if (m_extraCerts.Get() == nullptr) return S_FALSE;
    ksOpenSslCertContext temp;
    if (!temp.LoadDer(pDer, nLength)) return S_FALSE;
    if (sk_X509_push(m_extraCerts.Get(), temp.Get()) <= 0) return S_FALSE;
    temp.Detach();
    *pbAdded = KS_CERT_TRUE;
    return S_OK;
  });
}

HRESULT CKsCertChainValidation::CreateChain(int32_t nUsage, IKsCertChain** ppChain) {
  if (ppChain == nullptr) return E_POINTER;
  *ppChain = nullptr;
  return ksCertBoundary(kFile, __LINE__, [&] {
    dcfComPtr<IKsCertChain> chain;
    if (!DoCreateChain(nUsage, chain) || chain.IsNull()) return S_FALSE;
    *ppChain = chain.Detach();
    return S_OK;
  });
}

HRESULT CKsCertChainValidation::get_Factory(IUnknown** ppFactory) {
  if (ppFactory == nullptr) return E_POINTER;
  *ppFactory = m_pEngine.Get();
  if (*ppFactory != nullptr) (*ppFactory)->AddRef();
  return S_OK;
}
