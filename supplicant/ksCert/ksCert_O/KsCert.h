// The certificate object a store hands out: one certificate with its key container, its chain
// and its friendly name.
#pragma once

#include "ksCertObject.h"

class CKsCert : public ksCertObject<CKsCert> {
 public:
  static constexpr const char kSource[] = "ksCert/ksCert_O/KsCert";

  CKsCert();
  ~CKsCert() override;

  HRESULT get_FieldNumber(int32_t nField, int32_t* pnValue) override;
  HRESULT get_FieldBlob(int32_t nField, byte* pBuffer, uint32_t nBufferSize,
                        int32_t* pnSize) override;
  HRESULT get_Store(IKsCertStore** ppStore) override;

  bool QueryKeyPassword(IKsCertSecurityProvider* pProvider, pincUnicodeString& password) override;
  // Its chain is built on first use.
  bool ChainReady() { return BuildChain(); }

  // Builds the certificate's chain once, whatever the outcome.
  bool BuildChain();

 private:
  bool m_bChainAttempted;
  bool m_bChainBuilt;
};
