// A chain validation: one end certificate and the extra certificates a peer sent, built into a
// chain against the engine's issuer store and verified for one usage.
#pragma once

#include "KsCertChainEngine.h"
#include "ksCertBoundary.h"

class ksCertChainValidationImpl : public IUnknown {
 public:
  ksCertChainValidationImpl() {}
  virtual ~ksCertChainValidationImpl();

  // Creates the empty stack of extra certificates.
  bool Initialize() { return m_extraCerts.Create(); }
  bool DoCreateChain(int32_t nUsage, dcfComPtr<IKsCertChain>& chain);
  // The extra certificates without the self-issued ones, as copies.
  bool CullSelfIssued(ksOpenSslCertStackContext& culled);

  ksOpenSslCertContext m_endCert;
  ksOpenSslCertStackContext m_extraCerts;
  dcfComPtr<ksCertChainEngineImpl> m_pEngine;
};

class CKsCertChainValidation : public CComObjectRootEx<CComMultiThreadModel>,
                               public IKsCertChainValidation,
                               public ksCertChainValidationImpl {
 public:
  KSCERT_IUNKNOWN_SLOTS;
  ~CKsCertChainValidation() override {}

  HRESULT SetEndCert(const byte* pDer, uint32_t nLength, int16_t* pbSet) override;
  HRESULT AddCert(const byte* pDer, uint32_t nLength, int16_t* pbAdded) override;
  HRESULT CreateChain(int32_t nUsage, IKsCertChain** ppChain) override;
  HRESULT get_Factory(IUnknown** ppFactory) override;
};
