// Client wrappers of the certificate interfaces: each calls one method, raises a
// dcfRunTimeException carrying the callee's code for a failing result, and otherwise answers
// true for S_OK (and the member's further condition) and false for any other success.
#pragma once

#include "KsCertLib.h"
#include "dcf/dcfObject.h"
#include "dcf/dcfPrimitiveArray.h"
#include "ksCert.h"

namespace ksCertUtilityDetail {

// The file the exceptions name: the header's name as the supplicant's logs have always shown it.
constexpr const char kFile[] = "ksSupp/inc/ksCertUtility";

// The wrapped pointer; an empty one is a programming error.
template <class I>
I* Target(const dcfComPtr<I>& sp) {
  auto IsNull = [&] { return sp.IsNull(); };
  dcfAssert(!IsNull());
  return sp.Get();
}

inline bool Check(HRESULT hr, const char* message, int line) {
  if (dcfFailed(hr)) {
    dcfRunTimeException e(message);
    e.SetHResult(hr);
    dcfThrow<dcfRunTimeException>(e, line, kFile);
  }
  return hr == S_OK;
}

}  // namespace ksCertUtilityDetail

class ksCertUtility {
 public:
  static bool OpenCertStore(const dcfComPtr<IKsCertLib>& lib, const pincChar* bstrName,
                            int32_t nFlags, const pincChar* bstrLocation,
                            dcfComPtr<IKsCertStore>& store) {
    IKsCertLib* p = ksCertUtilityDetail::Target(lib);
    return ksCertUtilityDetail::Check(
        p->OpenCertStore(bstrName, nFlags, bstrLocation, &store),
        "error return from OpenCertStore call in certificate utility object", __LINE__);
  }

  // A holder of the library's second interface reaches the first through the object itself
  // (the object answers no QueryInterface).
  static dcfComPtr<IKsCertLib> AsCertLib(const dcfComPtr<IKsCertLib_V1>& lib) {
    CKsCertLib* object = dynamic_cast<CKsCertLib*>(ksCertUtilityDetail::Target(lib));
    dcfAssert(object != NULL);
    return dcfComPtr<IKsCertLib>(object->AsLib());
  }
  static bool OpenCertStore(const dcfComPtr<IKsCertLib_V1>& lib, const pincChar* bstrName,
                            int32_t nFlags, const pincChar* bstrLocation,
                            dcfComPtr<IKsCertStore>& store) {
    return OpenCertStore(AsCertLib(lib), bstrName, nFlags, bstrLocation, store);
  }
  static bool CreateCertChainEngine(const dcfComPtr<IKsCertLib_V1>& lib,
                                    dcfComPtr<IKsCertChainEngine>& engine,
                                    const pincChar* bstrLocation) {
    return CreateCertChainEngine(AsCertLib(lib), engine, bstrLocation);
  }

  static bool CreateCertChainEngine(const dcfComPtr<IKsCertLib>& lib,
                                    dcfComPtr<IKsCertChainEngine>& engine,
                                    const pincChar* bstrLocation) {
    IKsCertLib* p = ksCertUtilityDetail::Target(lib);
    return ksCertUtilityDetail::Check(
        p->CreateCertChainEngine(bstrLocation, &engine),
        "error return from CreateCertChainEngine call in certificate utility object", __LINE__);
  }

  template <class A>
  static bool get_NumCerts(const dcfComPtr<A>& array, int32_t& count) {
    IKsCertArray* p = ksCertUtilityDetail::Target(array);
    return ksCertUtilityDetail::Check(
        p->get_NumCerts(&count),
        "error return from get_NumCerts call in certificate utility object", __LINE__);
  }

  template <class A>
  static bool get_Cert(const dcfComPtr<A>& array, int32_t index, dcfComPtr<IKsCert>& cert) {
    IKsCertArray* p = ksCertUtilityDetail::Target(array);
    bool ok = ksCertUtilityDetail::Check(
        p->get_Cert(index, &cert), "error return from get_Cert call in certificate utility object",
        __LINE__);
    return ok && !cert.IsNull();
  }

  static bool IsValidForUsage(const dcfComPtr<IKsCert>& cert, int32_t nUsage) {
    IKsCert* p = ksCertUtilityDetail::Target(cert);
    int16_t valid = KS_CERT_FALSE;
    bool ok = ksCertUtilityDetail::Check(
        p->IsValidForUsage(nUsage, &valid),
        "error return from IsValidForUsage call in certificate utility object", __LINE__);
    return ok && valid == KS_CERT_TRUE;
  }

  // Grows the array until the export fits; its length is the export's size on S_OK, else 0.
  template <class Array>
  static bool ExportCert(const dcfComPtr<IKsCert>& cert, const char* szPassword,
                         int32_t nPasswordLength, Array& out, int32_t nFormat) {
    IKsCert* p = ksCertUtilityDetail::Target(cert);
    uint32_t size = out.GetCapacity() > 256 ? out.GetCapacity() : 256;
    out.SetLength(size);
    int32_t needed = 0;
    HRESULT hr = p->ExportCert(nFormat, szPassword, nPasswordLength, out.GetData(), out.GetLength(),
                               &needed);
    while (hr == S_OK && needed > 0 && static_cast<uint32_t>(needed) > out.GetLength()) {
      out.SetLength(static_cast<uint32_t>(needed));
      hr = p->ExportCert(nFormat, szPassword, nPasswordLength, out.GetData(), out.GetLength(),
                         &needed);
    }
    bool ok = ksCertUtilityDetail::Check(
        hr, "error return from ExportCert call in certificate utility object", __LINE__);
    out.SetLength(ok && needed > 0 ? static_cast<uint32_t>(needed) : 0);
    return ok;
  }

  // A chain of the engine from DER blocks {data, length}, end certificate first, for a usage
  // (0 server, 1 client, 2 any): false when nothing can be built or a certificate is refused.
  template <class Block>
  static bool BuildChain(const dcfComPtr<IKsCertChainEngine>& engine, const Block* blocks,
                         uint32_t count, dcfComPtr<IKsCertChain>* chain, int32_t usage);
};

class ksCertStore {
 public:
  static bool GetCertByHash(const dcfComPtr<IKsCertStore>& store, const byte* pHash, int32_t nCount,
                            dcfComPtr<IKsCert>& cert) {
    IKsCertStore* p = ksCertUtilityDetail::Target(store);
    return ksCertUtilityDetail::Check(p->GetCertByHash(pHash, nCount, &cert),
                                      "error return from GetCertByHash in ksCertStore", __LINE__);
  }

  static bool GetCertByName(const dcfComPtr<IKsCertStore>& store, const char* szCerPath,
                            const char* szPfxPath, dcfComPtr<IKsCert>& cert) {
    IKsCertStore* p = ksCertUtilityDetail::Target(store);
    return ksCertUtilityDetail::Check(p->GetCertByName(szCerPath, szPfxPath, &cert),
                                      "error return from GetCertByName in ksCertStore", __LINE__);
  }

  static bool get_Enumeration(const dcfComPtr<IKsCertStore>& store,
                              dcfComPtr<IKsCertArray>& array) {
    IKsCertStore* p = ksCertUtilityDetail::Target(store);
    return ksCertUtilityDetail::Check(p->get_Enumeration(&array),
                                      "error return from get_Enumeration in ksCertStore", __LINE__);
  }
};

class ksCertChainEngine {
 public:
  static bool CreateValidation(const dcfComPtr<IKsCertChainEngine>& engine,
                               dcfComPtr<IKsCertChainValidation>& validation) {
    IKsCertChainEngine* p = ksCertUtilityDetail::Target(engine);
    return ksCertUtilityDetail::Check(p->CreateValidation(&validation),
                                      "error return from CreateValidation in ksCertChainEngine",
                                      __LINE__);
  }

  static bool put_RootStore(const dcfComPtr<IKsCertChainEngine>& engine,
                            const dcfComPtr<IKsCertStore>& store) {
    IKsCertChainEngine* p = ksCertUtilityDetail::Target(engine);
    return ksCertUtilityDetail::Check(p->put_RootStore(store.Get()),
                                      "error return from put_RootStore in ksCertChainEngine",
                                      __LINE__);
  }

  static bool put_IntermediateStore(const dcfComPtr<IKsCertChainEngine>& engine,
                                    const dcfComPtr<IKsCertStore>& store) {
    IKsCertChainEngine* p = ksCertUtilityDetail::Target(engine);
    return ksCertUtilityDetail::Check(
        p->put_IntermediateStore(store.Get()),
        "error return from put_IntermediateStore in ksCertChainEngine", __LINE__);
  }
};

class ksCertChainValidation {
 public:
  static bool SetEndCert(const dcfComPtr<IKsCertChainValidation>& validation, const byte* pDer,
                         uint32_t nLength) {
    IKsCertChainValidation* p = ksCertUtilityDetail::Target(validation);
    int16_t set = KS_CERT_FALSE;
    bool ok = ksCertUtilityDetail::Check(p->SetEndCert(pDer, nLength, &set),
                                         "error return from SetEndCert in ksCertChainValidation",
                                         __LINE__);
    return ok && set == KS_CERT_TRUE;
  }

  static bool SetEndCert(const dcfComPtr<IKsCertChainValidation>& validation,
                         const dcfComPtr<IKsCert>& cert) {
    dcfPrimitiveArray<byte> der;
    ksCertUtility::ExportCert(cert, nullptr, 0, der, KS_CERT_EXPORT_FORMAT_DER);
    return SetEndCert(validation, der.GetData(), der.GetLength());
  }

  static bool AddCert(const dcfComPtr<IKsCertChainValidation>& validation, const byte* pDer,
                      uint32_t nLength) {
    IKsCertChainValidation* p = ksCertUtilityDetail::Target(validation);
    int16_t added = KS_CERT_FALSE;
    bool ok =
        ksCertUtilityDetail::Check(p->AddCert(pDer, nLength, &added),
                                   "error return from AddCert in ksCertChainValidation", __LINE__);
    return ok && added == KS_CERT_TRUE;
  }

  static bool CreateChain(const dcfComPtr<IKsCertChainValidation>& validation, int32_t nUsage,
                          dcfComPtr<IKsCertChain>& chain) {
    IKsCertChainValidation* p = ksCertUtilityDetail::Target(validation);
    return ksCertUtilityDetail::Check(p->CreateChain(nUsage, &chain),
                                      "error return from CreateChain in ksCertChainValidation",
                                      __LINE__);
  }
};

class ksCertChain {
 public:
  static bool get_Trust(const dcfComPtr<IKsCertChain>& chain, uint32_t& trust) {
    IKsCertChain* p = ksCertUtilityDetail::Target(chain);
    return ksCertUtilityDetail::Check(p->get_Trust(&trust),
                                      "error return from get_Trust in ksCertChain", __LINE__);
  }
};

template <class Block>
bool ksCertUtility::BuildChain(const dcfComPtr<IKsCertChainEngine>& engine, const Block* blocks,
                               uint32_t count, dcfComPtr<IKsCertChain>* chain, int32_t usage) {
  if (chain == nullptr) {
    dcfTargetDoesNotExistException e("target location for out parameter must not be NULL");
    dcfThrow<dcfTargetDoesNotExistException>(e, __LINE__, ksCertUtilityDetail::kFile);
  }
  *chain = nullptr;
  if (count == 0 || blocks == nullptr) return false;
  dcfComPtr<IKsCertChainValidation> validation;
  if (!ksCertChainEngine::CreateValidation(engine, validation) || validation.IsNull()) return false;
  if (!ksCertChainValidation::SetEndCert(validation, blocks[0].data, blocks[0].length)) {
    return false;
  }
  for (uint32_t i = 1; i < count; ++i) {
    if (!ksCertChainValidation::AddCert(validation, blocks[i].data, blocks[i].length)) return false;
  }
  return ksCertChainValidation::CreateChain(validation, usage, *chain) && !chain->IsNull();
}
