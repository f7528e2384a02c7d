#include "ksOpenSslContexts.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

void ksOpenSslCertContext::Release() {
  if (m_pCert != nullptr) {
    X509_free(m_pCert);
    m_pCert = nullptr;
  }
}

void ksOpenSslCertContext::Attach(X509* pCert) {
  Release();
  m_pCert = pCert;
}

X509* ksOpenSslCertContext::Detach() {
  X509* p = m_pCert;
  m_pCert = nullptr;
  return p;
}

bool ksOpenSslCertContext::LoadDer(const byte* pBytes, uint32_t nLength) {
  Release();
  if (pBytes == nullptr || nLength == 0 || nLength > INT32_MAX) return false;
  BIO* bio = BIO_new_mem_buf(pBytes, static_cast<int>(nLength));
  if (bio == nullptr) return false;
  m_pCert = d2i_X509_bio(bio, nullptr);
  BIO_free(bio);
  return m_pCert != nullptr;
}

void ksOpenSslCertContext::GetThumbprint(dcfPrimitiveArray<byte>& out) const {
  if (m_pCert == nullptr) return;
  // X509_digest answers from the certificate's cached SHA-1 when its extensions are cached.
  unsigned char digest[EVP_MAX_MD_SIZE] = {0};
  unsigned int n = 0;
  if (X509_digest(m_pCert, EVP_sha1(), digest, &n) != 1 || n != 20) {
    printf("X509_digest failed to create the certificate thumbprint\n");
    return;
  }
  out.Assign(digest, 20);
}

void ksOpenSslCertStackContext::Release() {
  if (m_pStack != nullptr) {
    sk_X509_pop_free(m_pStack, X509_free);
    m_pStack = nullptr;
  }
}

bool ksOpenSslCertStackContext::Create() {
  Release();
  m_pStack = sk_X509_new_null();
  return m_pStack != nullptr;
}

void ksOpenSslCertStackContext::Set(STACK_OF(X509) * pStack) {
  Release();
  m_pStack = pStack;
}

void ksOpenSslPrivateKeyContainerContext::Release() {
  if (m_pP12 != nullptr) {
    PKCS12_free(m_pP12);
    m_pP12 = nullptr;
  }
}

void ksOpenSslPrivateKeyContainerContext::Attach(PKCS12* pP12) {
  Release();
  m_pP12 = pP12;
}

void ksOpenSslChainContext::Release() {
  if (m_pCtx != nullptr) {
    X509_STORE_CTX_free(m_pCtx);
    m_pCtx = nullptr;
  }
}

bool ksOpenSslChainContext::Create() {
  Release();
  m_pCtx = X509_STORE_CTX_new();
  return m_pCtx != nullptr;
}

void ksOpenSslChainContext::Attach(X509_STORE_CTX* pCtx) {
  Release();
  m_pCtx = pCtx;
}

X509_STORE_CTX* ksOpenSslChainContext::Detach() {
  X509_STORE_CTX* p = m_pCtx;
  m_pCtx = nullptr;
  return p;
}

void ksOpenSslStoreHandle::ReleaseStore() {
  if (m_pStore != nullptr) {
    X509_STORE_free(m_pStore);
    m_pStore = nullptr;
  }
}

bool ksOpenSslStoreHandle::CreateStore() {
  ReleaseStore();
  m_pStore = X509_STORE_new();
  return m_pStore != nullptr;
}

void ksOpenSslStoreHandle::AttachStore(X509_STORE* pStore) {
  ReleaseStore();
  m_pStore = pStore;
}

void ksOpenSslKeyContext::Attach(EVP_PKEY* pKey) {
  if (m_pKey != nullptr) EVP_PKEY_free(m_pKey);
  m_pKey = pKey;
}

namespace {
OSSL_PROVIDER* g_defaultProvider = nullptr;
OSSL_PROVIDER* g_legacyProvider = nullptr;

void ksCertUnloadProviders() {
  if (g_legacyProvider != nullptr) OSSL_PROVIDER_unload(g_legacyProvider);
  if (g_defaultProvider != nullptr) OSSL_PROVIDER_unload(g_defaultProvider);
  g_legacyProvider = nullptr;
  g_defaultProvider = nullptr;
}
}  // namespace

void ksCertLoadProviders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Loading one provider explicitly stops the implicit load of the default one.
    g_defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    if (g_defaultProvider == nullptr) printf("failed to load the default OpenSSL provider\n");
    g_legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    if (g_legacyProvider == nullptr) {
      printf("failed to load the legacy OpenSSL provider: RC2 key files cannot be read\n");
    }
    // Runs before libcrypto's own clean-up, which was registered first.
    atexit(ksCertUnloadProviders);
  });
}
