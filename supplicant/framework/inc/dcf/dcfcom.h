// The COM-style object model: interface root, interface identifiers, the creatable wrapper
// CComObject<T> and the creation and query helpers.
#pragma once

#include <new>

#include "dcf/dcfException.h"
#include "dcf/dcfObject.h"

// An interface identifier is the address of one object per interface.
struct dcfIID {
  const char* name;
};
typedef const dcfIID& REFIID;

// Each interface names its identifier with DCF_DECLARE_INTERFACE(IName) at namespace scope.
template <class I>
struct dcfInterfaceId;

#define DCF_DECLARE_INTERFACE(I)          \
  template <>                             \
  struct dcfInterfaceId<I> {              \
    static inline const dcfIID id = {#I}; \
  }

template <class I>
inline REFIID dcfIIDOf() {
  return dcfInterfaceId<I>::id;
}

inline bool dcfIsEqualIID(REFIID a, REFIID b) {
  return &a == &b;
}

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

 protected:
  // Objects die through their own Release, never through an interface pointer.
  ~IUnknown() {}
};
DCF_DECLARE_INTERFACE(IUnknown);

class CComMultiThreadModel {};

// Root base of every COM-style class: it fixes only the threading model's name.
template <class ThreadModel>
class CComObjectRootEx {
 public:
  typedef ThreadModel _ThreadModel;
};

// The only class instantiated for a COM-style class T: supplies the IUnknown operations over
// its own counter.
template <class T>
class CComObject : public T, public dcfRefCount {
 public:
  CComObject() {}
  ~CComObject() override {}

  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  int32_t AddRef() override { return dcfRefCount::AddRef(); }
  int32_t Release() override { return dcfRefCount::Release(); }

  // The new object has count 0; the caller takes the first reference with AddRef.
  static HRESULT CreateInstance(CComObject<T>** pp) {
    CComObject<T>* p = new (std::nothrow) CComObject<T>();
    *pp = p;
    if (p == nullptr) return E_FAIL;
    p->SetCount(0);
    return S_OK;
  }
};

// Creates a CComObject<T> into an empty smart pointer (of T's wrapper or of one of T's
// interfaces) holding its first reference.
template <class T, class I>
void dcfCreateInstance(dcfComPtr<I>& sp) {
  if (sp.Get() != nullptr) dcfAssertionFailed(dcfAssertPlain, __FILE__, __LINE__, "_p == NULL");
  CComObject<T>* p = nullptr;
  HRESULT hr = CComObject<T>::CreateInstance(&p);
  if (dcfFailed(hr)) {
    dcfRunTimeException e("dcfCreateInstance: Error on CreateInstance()");
    e.SetHResult(hr);
    dcfThrow<dcfRunTimeException>(e, __LINE__, __FILE__);
  }
  p->AddRef();
  sp.Attach(p);
}

// Asks the source for the target's interface; with CComObject<T> objects the answer is always
// E_NOTIMPL, which callers treat as "interface not available".
template <class Target, class Source>
HRESULT dcfQueryInterface(Source* pInterfaceQueriedFrom, Target** ppTargetMustBeNull) {
  dcfAssert(pInterfaceQueriedFrom != NULL);
  dcfAssert(*ppTargetMustBeNull == NULL);
  return pInterfaceQueriedFrom->QueryInterface(dcfIIDOf<Target>(),
                                               reinterpret_cast<void**>(ppTargetMustBeNull));
}
