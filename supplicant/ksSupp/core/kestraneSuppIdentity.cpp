#include "kestraneSuppIdentity.h"

kestraneSuppIdentity::kestraneSuppIdentity()
    : m_nPasswordState(kPasswordNeverSet), m_bOwnerCredentials(0), m_nTtlsInnerSelector(0) {
  m_peapInnerList.SetFlag(1);
  m_fastInnerList.SetFlag(1);
}

kestraneSuppIdentity::~kestraneSuppIdentity() {}

kestraneTypeList* kestraneSuppIdentity::GetTypeList(uint32_t tunnelType) {
  switch (tunnelType) {
    case 0:
      return &m_methodList;
    case 21:
      return &m_ttlsInnerList;
    case 25:
      return &m_peapInnerList;
    case 43:
      return &m_fastInnerList;
    default:
      return nullptr;
  }
}

kestraneCryptoIdentity* kestraneSuppIdentity::GetCryptoIdentity(bool wantCertificate) const {
  return wantCertificate ? m_spCertificateIdentity.Get() : m_spPlainIdentity.Get();
}

kslibIdentity* kestraneSuppIdentity::GetTlsIdentity(bool wantCertificate) const {
  kestraneCryptoIdentity* identity = GetCryptoIdentity(wantCertificate);
  return identity != nullptr ? identity->GetTlsIdentity() : nullptr;
}

uint32_t kestraneSuppIdentity::GetCryptoIdentityOption(bool wantCertificate) const {
  kestraneCryptoIdentity* identity = GetCryptoIdentity(wantCertificate);
  return identity != nullptr ? identity->GetStatus() : 0;
}

void kestraneSuppIdentity::SetPassword(const char* text) {
  m_password.Assign(text);
  m_nPasswordState = text != nullptr ? kPasswordText : kPasswordNone;
}

void kestraneSuppIdentity::SetCryptoIdentity(bool certificate, kestraneCryptoIdentity* identity) {
  if (certificate) {
    m_spCertificateIdentity = identity;
  } else {
    m_spPlainIdentity = identity;
  }
}
