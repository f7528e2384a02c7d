// Holders of single OpenSSL objects: each owns one object and frees it with the matching
// OpenSSL call when it is given another one or destroyed.
#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdint>

#include "dcf/dcfPrimitiveArray.h"

class ksOpenSslCertContext {
 public:
  ksOpenSslCertContext() : m_pCert(nullptr) {}
  virtual ~ksOpenSslCertContext() { Release(); }
  ksOpenSslCertContext(const ksOpenSslCertContext&) = delete;
  ksOpenSslCertContext& operator=(const ksOpenSslCertContext&) = delete;

  void Release();
  void Attach(X509* pCert);
  X509* Detach();
  X509* Get() const { return m_pCert; }
  // Parses the first certificate of the bytes; the held one is released first in every case.
  bool LoadDer(const byte* pBytes, uint32_t nLength);
  bool LoadDer(const dcfPrimitiveArrayBase<byte>& bytes) {
    return LoadDer(bytes.GetData(), bytes.GetLength());
  }
  // The SHA-1 digest of the certificate's DER (20 bytes); the array stays as it was when no
  // certificate is held or the digest cannot be had.
  void GetThumbprint(dcfPrimitiveArray<byte>& out) const;

 private:
  X509* m_pCert;
};

class ksOpenSslCertStackContext {
 public:
  ksOpenSslCertStackContext() : m_pStack(nullptr) {}
  virtual ~ksOpenSslCertStackContext() { Release(); }
  ksOpenSslCertStackContext(const ksOpenSslCertStackContext&) = delete;
  ksOpenSslCertStackContext& operator=(const ksOpenSslCertStackContext&) = delete;

  void Release();
  bool Create();
  void Set(STACK_OF(X509) * pStack);
  STACK_OF(X509) * Get() const { return m_pStack; }

 private:
  STACK_OF(X509) * m_pStack;
};

class ksOpenSslPrivateKeyContainerContext {
 public:
  ksOpenSslPrivateKeyContainerContext() : m_pP12(nullptr) {}
  virtual ~ksOpenSslPrivateKeyContainerContext() { Release(); }
  ksOpenSslPrivateKeyContainerContext(const ksOpenSslPrivateKeyContainerContext&) = delete;
  ksOpenSslPrivateKeyContainerContext& operator=(const ksOpenSslPrivateKeyContainerContext&) =
      delete;

  void Release();
  void Attach(PKCS12* pP12);
  PKCS12* Get() const { return m_pP12; }

 private:
  PKCS12* m_pP12;
};

class ksOpenSslChainContext {
 public:
  ksOpenSslChainContext() : m_pCtx(nullptr) {}
  virtual ~ksOpenSslChainContext() { Release(); }
  ksOpenSslChainContext(const ksOpenSslChainContext&) = delete;
  ksOpenSslChainContext& operator=(const ksOpenSslChainContext&) = delete;

  void Release();
  bool Create();
  void Attach(X509_STORE_CTX* pCtx);
  X509_STORE_CTX* Detach();
  X509_STORE_CTX* Get() const { return m_pCtx; }

 private:
  X509_STORE_CTX* m_pCtx;
};

class ksOpenSslStoreHandle {
 public:
  ksOpenSslStoreHandle() : m_pStore(nullptr) {}
  virtual ~ksOpenSslStoreHandle() { ReleaseStore(); }
  ksOpenSslStoreHandle(const ksOpenSslStoreHandle&) = delete;
  ksOpenSslStoreHandle& operator=(const ksOpenSslStoreHandle&) = delete;

  void ReleaseStore();
  bool CreateStore();
  void AttachStore(X509_STORE* pStore);
  X509_STORE* GetStore() const { return m_pStore; }

 private:
  X509_STORE* m_pStore;
};

// OpenSSL has no chain-engine object: the word is only a placeholder.
class ksOpenSslChainEngineHandle {
 public:
  ksOpenSslChainEngineHandle() : m_hEngine(0) {}
  virtual ~ksOpenSslChainEngineHandle() { Reset(); }
  void Reset() { m_hEngine = 0; }

 private:
  uint32_t m_hEngine;
};

// Owns one EVP_PKEY for the length of one key operation.
class ksOpenSslKeyContext {
 public:
  ksOpenSslKeyContext() : m_pKey(nullptr) {}
  virtual ~ksOpenSslKeyContext() { Attach(nullptr); }
  ksOpenSslKeyContext(const ksOpenSslKeyContext&) = delete;
  ksOpenSslKeyContext& operator=(const ksOpenSslKeyContext&) = delete;

  void Attach(EVP_PKEY* pKey);
  EVP_PKEY* Get() const { return m_pKey; }
  EVP_PKEY** GetAddress() { return &m_pKey; }

 private:
  EVP_PKEY* m_pKey;
};

// PKCS#12 files of the installed base use RC2-40, which OpenSSL 3 keeps in its legacy
// provider; the default provider stays loaded beside it.
void ksCertLoadProviders();
