#include "dcf/dcfObject.h"

#include "dcf/os.h"

int32_t dcfRefCount::AddRef() {
  return os_InterlockedIncrement(&m_nCount);
}

int32_t dcfRefCount::Release() {
  int32_t n = os_InterlockedDecrement(&m_nCount);
  if (n == 0) delete this;
  return n;
}
