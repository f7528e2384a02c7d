// Client side of the object model: the smart pointer as client wrappers use it.
#pragma once

#include "dcf/dcfcom.h"

// A dcfComPtr whose member access checks with the client wrappers' own assertion text.
template <class T>
class dcfComClientPtr : public dcfComPtr<T> {
 public:
  using dcfComPtr<T>::dcfComPtr;
  using dcfComPtr<T>::operator=;
  T* operator->() const {
    dcfAssert(!IsNull());
    return this->Get();
  }
  bool IsNull() const { return dcfComPtr<T>::IsNull(); }
};
