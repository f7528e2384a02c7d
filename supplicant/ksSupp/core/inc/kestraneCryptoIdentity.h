// One TLS client identity of the supplicant identity, with the client certificate it presents
// (if any) and the status to report when it is unusable.
#pragma once

#include <cstdint>

#include "dcf/dcfObject.h"
#include "ksCert.h"
#include "kslibImp.h"

class kestraneCryptoIdentity : public dcfRefCount {
 public:
  kestraneCryptoIdentity();
  ~kestraneCryptoIdentity() override;

  // Takes over one reference of the handle; the former one is given back first.
  void SetTlsIdentity(kslibIdentity* identity);
  void ReleaseTlsIdentity();
  kslibIdentity* GetTlsIdentity() const { return m_pTlsIdentity; }

  // 20 bytes, or null to clear.
  void SetThumbprint(const byte* thumbprint);
  const byte* GetThumbprint() const { return m_bThumbprintPresent ? m_thumbprint : nullptr; }

  void SetCertificate(IKsCert* cert) { m_spCert = cert; }
  IKsCert* GetCertificate() const { return m_spCert.Get(); }

  void SetStatus(uint32_t status) { m_nStatus = status; }
  uint32_t GetStatus() const { return m_nStatus; }

 private:
  kslibIdentity* m_pTlsIdentity;
  byte m_bThumbprintPresent;
  byte m_thumbprint[20];
  dcfComPtr<IKsCert> m_spCert;
  uint32_t m_nStatus;
};
