#include "KsCertLib.h"

#include "KsCertChainEngine.h"
#include "KsCertStore.h"
#include "ksCertBoundary.h"
#include "strings/dcfStringUtility.h"
#include "unix/KsCertName.h"

namespace {

const char kFile[] = "ksCert/ksCert_O/KsCertLib";

// Whole-name match with only the letters A-Z folded.
bool NameIs(const pincChar* name, const char* ascii) {
  uint32_t i = 0;
  for (; ascii[i] != 0; ++i) {
    pincChar a = name[i];
    pincChar b = static_cast<pincChar>(ascii[i]);
    if (a >= u'A' && a <= u'Z') a = static_cast<pincChar>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<pincChar>(b + 32);
    if (a != b) return false;
  }
  return name[i] == 0;
}

}  // namespace

HRESULT CKsCertLib::OpenCertStore(const pincChar* bstrName, int32_t, const pincChar*,
                                  IKsCertStore** ppStore) {
  if (ppStore == nullptr) return E_POINTER;
  *ppStore = nullptr;
  return ksCertBoundary(kFile, __LINE__, [&] {
    ksCertLoadProviders();
    dcfComPtr<CComObject<CKsCertStore>> store;
    dcfCreateInstance<CKsCertStore>(store);
    store->m_pLibrary = AsLib();
    if (!store->CreateStore()) return E_FAIL;
    // An empty name is a memory store, like no name.
    uint32_t n = ksCertTextLength(bstrName);
    if (n > 0 && (NameIs(bstrName, "My") || NameIs(bstrName, "CA") || NameIs(bstrName, "Root"))) {
      pincUnicodeString lower;
      lower.SetLength(n);
      dcfStringUtility::ToLowerW(bstrName, lower.Get(), n);
      store->Open(lower.Get());
    }
    *ppStore = store->AsStore();
    store.Detach();
    return S_OK;
  });
}

HRESULT CKsCertLib::CreateCertChainEngine(const pincChar* bstrLocation,
                                          IKsCertChainEngine** ppEngine) {
  if (ppEngine == nullptr) return E_POINTER;
  *ppEngine = nullptr;
  return ksCertBoundary(kFile, __LINE__, [&] {
    dcfComPtr<CComObject<CKsCertChainEngine>> engine;
    dcfCreateInstance<CKsCertChainEngine>(engine);
    engine->m_pFactory = AsLib();
    if (ksCertTextEquals(bstrLocation, "Local Machine") ||
        ksCertTextEquals(bstrLocation, "Current User")) {
      dcfComPtr<IKsCertStore> root;
      dcfComPtr<IKsCertStore> ca;
      OpenCertStore(u"Root", 0, nullptr, &root);
      engine->put_RootStore(root.Get());
      OpenCertStore(u"CA", 0, nullptr, &ca);
      engine->put_IntermediateStore(ca.Get());
    }
    *ppEngine = static_cast<IKsCertChainEngine*>(engine.Detach());
    return S_OK;
  });
}

HRESULT CKsCertLib::CreateEmptyCertChainEngine(IKsCertChainEngine** ppEngine) {
  if (ppEngine == nullptr) return E_POINTER;
  *ppEngine = nullptr;
  return ksCertBoundary(kFile, __LINE__, [&] {
    dcfComPtr<CComObject<CKsCertChainEngine>> engine;
    dcfCreateInstance<CKsCertChainEngine>(engine);
    engine->m_pFactory = AsLib();
    *ppEngine = static_cast<IKsCertChainEngine*>(engine.Detach());
    return S_OK;
  });
}

HRESULT CKsCertLib::CreateCertName(IKsCertName** ppName) {
  if (ppName == nullptr) return E_POINTER;
  *ppName = nullptr;
  return ksCertBoundary(kFile, __LINE__, [&] {
    dcfComPtr<CComObject<CKsCertName>> name;
    dcfCreateInstance<CKsCertName>(name);
    *ppName = static_cast<IKsCertName*>(name.Detach());
    return S_OK;
  });
}

HRESULT CKsCertLib::Reserved1(int32_t, int32_t) {
  return E_NOTIMPL;
}

HRESULT CKsCertLib::GetFieldIdByName(const pincChar* bstrName, int32_t* pnId) {
  if (pnId == nullptr) return E_POINTER;
  return ksCertBoundary(kFile, __LINE__, [&] {
    *pnId = ksCertFieldIdByName(bstrName);
    return S_OK;
  });
}

HRESULT CKsCertLib::Reserved2(int32_t, int32_t, int32_t, void** ppOut) {
  return ppOut == nullptr ? E_POINTER : E_NOTIMPL;
}

HRESULT CKsCertLib::Reserved3(void** ppOut) {
  return ppOut == nullptr ? E_POINTER : E_NOTIMPL;
}

HRESULT CKsCertLib::Reserved4(int32_t, void** ppOut) {
  return ppOut == nullptr ? E_POINTER : E_NOTIMPL;
}

HRESULT CKsCertLib::Reserved5(void** ppOut) {
  return ppOut == nullptr ? E_POINTER : E_NOTIMPL;
}
