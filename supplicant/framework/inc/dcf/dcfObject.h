// Reference counting, the owning pointer and the interface smart pointer.
#pragma once

#include <cstdint>
#include <memory>

#include "dcf/dcfAssert.h"
#include "dcf/dcfTypes.h"

// Base of every reference-counted object. The count starts at 1 and is changed under the
// process-wide reference-count lock; the Release that reaches 0 deletes the whole object.
class dcfRefCount {
 public:
  dcfRefCount() : m_nCount(1) {}
  virtual ~dcfRefCount() {}
  dcfRefCount(const dcfRefCount&) = delete;
  dcfRefCount& operator=(const dcfRefCount&) = delete;

  virtual int32_t AddRef();
  virtual int32_t Release();

 protected:
  // Only the creation of a COM-style object sets it (to 0, before its first AddRef).
  void SetCount(int32_t n) { m_nCount = n; }
  int32_t m_nCount;
};

// Owning pointer: {pointer, owns}. Assignment moves ownership; the source keeps its pointer
// value but no longer deletes it.
template <class T>
class dcfAutoPtr {
 public:
  explicit dcfAutoPtr(T* p = nullptr) : m_p(p), m_bOwns(p != nullptr) {}
  dcfAutoPtr(dcfAutoPtr& other) : m_p(other.m_p), m_bOwns(other.m_bOwns) { other.m_bOwns = false; }
  ~dcfAutoPtr() {
    if (m_bOwns) delete m_p;
  }
  dcfAutoPtr& operator=(dcfAutoPtr& other) {
    if (this != &other) {
      if (m_bOwns) delete m_p;
      m_p = other.m_p;
      m_bOwns = other.m_bOwns;
      other.m_bOwns = false;
    }
    return *this;
  }
  T* Get() const { return m_p; }
  bool Owns() const { return m_bOwns; }
  T* operator->() const {
    dcfAssertExists(m_p != NULL);
    return m_p;
  }
  T& operator*() const {
    dcfAssertExists(m_p != NULL);
    return *m_p;
  }

 private:
  T* m_p;
  bool m_bOwns;
};

// Smart pointer to a reference-counted object or interface. It holds one reference while not
// empty.
template <class T>
class dcfComPtr {
 public:
  dcfComPtr() : _p(nullptr) {}
  dcfComPtr(T* p) : _p(p) {  // NOLINT: implicit like a raw interface pointer
    if (_p != nullptr) _p->AddRef();
  }
  dcfComPtr(const dcfComPtr& other) : dcfComPtr(other._p) {}
  dcfComPtr(dcfComPtr&& other) noexcept : _p(other._p) { other._p = nullptr; }
  ~dcfComPtr() {
    if (_p != nullptr) _p->Release();
  }

  // The new reference is taken before the old one is dropped, so assigning the held pointer
  // keeps the object alive.
  dcfComPtr& operator=(T* p) {
    if (p != nullptr) p->AddRef();
    if (_p != nullptr) _p->Release();
    _p = p;
    return *this;
  }
  dcfComPtr& operator=(const dcfComPtr& other) { return *this = other._p; }
  dcfComPtr& operator=(dcfComPtr&& other) noexcept {
    // operator& is the out-parameter form, so the address is taken without it.
    if (this != std::addressof(other)) {
      T* old = _p;
      _p = other._p;
      other._p = nullptr;
      if (old != nullptr) old->Release();
    }
    return *this;
  }

  T* operator->() const {
    dcfAssert(_p != NULL);
    return _p;
  }
  bool IsNull() const { return _p == nullptr; }
  T* Get() const { return _p; }
  operator T*() const { return _p; }

  // For use as the out-parameter of an interface call: drops the held reference first.
  T** operator&() {
    if (_p != nullptr) {
      T* old = _p;
      _p = nullptr;
      old->Release();
    }
    return &_p;
  }

  // Takes the pointer out without releasing it.
  T* Detach() {
    T* p = _p;
    _p = nullptr;
    return p;
  }
  // Takes over a reference the caller already owns (no AddRef); releases the held one.
  void Attach(T* p) {
    T* old = _p;
    _p = p;
    if (old != nullptr) old->Release();
  }
  HRESULT CopyTo(T** ppT) const {
    dcfAssert(ppT != NULL);
    *ppT = _p;
    if (_p != nullptr) _p->AddRef();
    return S_OK;
  }

 private:
  T* _p;
};
