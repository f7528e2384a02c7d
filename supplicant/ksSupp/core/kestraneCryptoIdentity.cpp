#include "kestraneCryptoIdentity.h"

#include <cstring>

kestraneCryptoIdentity::kestraneCryptoIdentity()
    : m_pTlsIdentity(nullptr), m_bThumbprintPresent(0), m_thumbprint(), m_nStatus(0) {}

kestraneCryptoIdentity::~kestraneCryptoIdentity() {
  ReleaseTlsIdentity();
}

void kestraneCryptoIdentity::SetTlsIdentity(kslibIdentity* identity) {
  ReleaseTlsIdentity();
  m_pTlsIdentity = identity;
}

void kestraneCryptoIdentity::ReleaseTlsIdentity() {
  if (m_pTlsIdentity != nullptr) KS_IdentityRelease(m_pTlsIdentity);
  m_pTlsIdentity = nullptr;
}

void kestraneCryptoIdentity::SetThumbprint(const byte* thumbprint) {
  if (thumbprint == nullptr) {
    m_bThumbprintPresent = 0;
    memset(m_thumbprint, 0, sizeof m_thumbprint);
    return;
  }
  memcpy(m_thumbprint, thumbprint, sizeof m_thumbprint);
  m_bThumbprintPresent = 1;
}
