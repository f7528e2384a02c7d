// A chain: the verification context of one validation run, its certificates (end certificate
// first) and its outcome as trust status bits.
#pragma once

#include "ksCert.h"
#include "ksCertBoundary.h"
#include "ksOpenSslContexts.h"

class IKsCert_OChainPrivate : public IUnknown {
 public:
  virtual HRESULT View() = 0;
};
DCF_DECLARE_INTERFACE(IKsCert_OChainPrivate);

class ksCertChainImpl : public IUnknown, public ksOpenSslChainContext {
 public:
  ~ksCertChainImpl() override { m_pFactory.Attach(nullptr); }
  // The certificates OpenSSL built, or null when the verification never started a chain.
  STACK_OF(X509) * BuiltChain() const {
    return Get() != nullptr ? X509_STORE_CTX_get0_chain(Get()) : nullptr;
  }

  dcfComPtr<IUnknown> m_pFactory;
};

class CKsCertChain : public CComObjectRootEx<CComMultiThreadModel>,
                     public IKsCertChain,
                     public IKsCert_OChainPrivate,
                     public ksCertChainImpl {
 public:
  KSCERT_IUNKNOWN_SLOTS;
  ~CKsCertChain() override {}

  HRESULT get_NumCerts(int32_t* pnCount) override;
  HRESULT get_Cert(int32_t nIndex, IKsCert** ppCert) override;
  HRESULT get_CertHash(int32_t nIndex, byte* pBuffer, uint32_t nBufferSize,
                       uint32_t* pnLength) override;
  HRESULT get_Factory(IUnknown** ppFactory) override;
  HRESULT get_Trust(uint32_t* pnTrust) override;
  HRESULT get_CertTrust(uint32_t nValue, void** ppOut) override;
  HRESULT View() override;
};
