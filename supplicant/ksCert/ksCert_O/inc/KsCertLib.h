// The certificate library object, the one object of the library that clients create
// themselves (dcfCreateInstance<CKsCertLib>); every store, chain engine and name comes from it.
#pragma once

#include "ksCert.h"

class ksCertLibImpl : public IKsCertLib {
 public:
  virtual ~ksCertLibImpl() {}
};

class CKsCertLib : public CComObjectRootEx<CComMultiThreadModel>,
                   public ksCertLibImpl,
                   public IKsCertLib_V1 {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override = 0;
  int32_t AddRef() override = 0;
  int32_t Release() override = 0;

  HRESULT OpenCertStore(const pincChar* bstrName, int32_t nFlags, const pincChar* bstrLocation,
                        IKsCertStore** ppStore) override;
  HRESULT CreateCertChainEngine(const pincChar* bstrLocation,
                                IKsCertChainEngine** ppEngine) override;
  HRESULT CreateCertName(IKsCertName** ppName) override;
  HRESULT Reserved1(int32_t a, int32_t b) override;
  // An engine with this library as factory and no stores.
  virtual HRESULT CreateEmptyCertChainEngine(IKsCertChainEngine** ppEngine);

  HRESULT GetFieldIdByName(const pincChar* bstrName, int32_t* pnId) override;
  HRESULT Reserved2(int32_t a, int32_t b, int32_t c, void** ppOut) override;
  HRESULT Reserved3(void** ppOut) override;
  HRESULT Reserved4(int32_t a, void** ppOut) override;
  HRESULT Reserved5(void** ppOut) override;

  IKsCertLib* AsLib() { return static_cast<ksCertLibImpl*>(this); }
  IKsCertLib_V1* AsLibV1() { return static_cast<IKsCertLib_V1*>(this); }
};

// The field id of a display name (0 when the name is not a field's).
int32_t ksCertFieldIdByName(const pincChar* bstrName);
// Three-way comparison of 0-terminated texts with only A-Z folded; 0 when equal.
int ksCertFieldNameEquals(const pincChar* a, const pincChar* b);
