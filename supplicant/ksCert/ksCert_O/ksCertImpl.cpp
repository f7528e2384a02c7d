// The certificate object: construction, its key and thumbprint, and the
// helpers its other parts share (fields, key operations, export and the
// facade live in files of their own).
#include "ksCertImpl.h"

#include <cstring>

#include "KsCertStore.h"
#include "dcf/dcfSecureZero.h"
#include "ksCertImplParts.h"

void ksCertNarrowPassword(const pincUnicodeString& password, dcfSecurePrimitiveArray& out) {
  uint32_t n = password.Length();
  out.SetLength(n + 1);
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<byte>(password.Get()[i] & 0xFF);
  out[n] = 0;
}

void ksCertWipePassword(pincUnicodeString& password) {
  if (password.Get() != nullptr) {
    dcfSecureZero(password.Get(), sizeof(pincChar) * password.Length());
  }
  password.Clear();
}

ksCertImpl::ksCertImpl() {
  m_chain.Create();
}

ksCertImpl::~ksCertImpl() {}

bool ksCertImpl::DoHasPrivateKey() const {
  return Get() != nullptr && m_privateKey.Get() != nullptr;
}

bool ksCertImpl::DoGetHash(byte* pBuffer, uint32_t nBufferSize, int32_t* pnHashSize) {
  if (Get() == nullptr) return false;
  dcfPrimitiveArray<byte> hash;
  GetThumbprint(hash);
  if (hash.GetLength() != 20) return false;
  *pnHashSize = 20;
  if (nBufferSize < 20) return false;
  memcpy(pBuffer, hash.GetData(), 20);
  return true;
}
