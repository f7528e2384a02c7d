// The supplicant identity as the EAP client context reads it: names, password and its state,
// the owner-credentials flag, the TTLS inner-method setting, the allowed-type lists, the outer
// identity and the two crypto identities. The toolkit's identity functions fill it; until they
// exist, tests use the setters directly.
#pragma once

#include <cstdint>

#include "dcf/dcfObject.h"
#include "kestraneCryptoIdentity.h"
#include "kestraneSuppObject.h"
#include "kestraneTypeList.h"
#include "strings/dcfDumbString.h"

class kestraneSuppIdentity : public dcfRefCount {
 public:
  enum PasswordState : uint32_t { kPasswordNeverSet = 0, kPasswordNone = 1, kPasswordText = 2 };

  kestraneSuppIdentity();
  ~kestraneSuppIdentity() override;

  // Texts answer null while unset.
  const char* GetUserName() const { return m_userName.Get(); }
  const char* GetLogonName() const { return m_logonName.Get(); }
  const char* GetShortLogonName() const { return m_shortLogonName.Get(); }
  const char* GetPassword() const { return m_password.Get(); }
  uint32_t GetPasswordState() const { return m_nPasswordState; }
  bool GetOwnerCredentials() const { return m_bOwnerCredentials != 0; }
  uint32_t GetTtlsInnerSelector() const { return m_nTtlsInnerSelector; }
  const dcfDumbString& GetOuterIdentity() const { return m_outerIdentity; }

  // The list a tunnel type names: 0 the top level, 21 TTLS, 25 PEAP, 43 EAP-FAST (else null).
  kestraneTypeList* GetTypeList(uint32_t tunnelType);
  kestraneTypeList& GetMethodList() { return m_methodList; }

  kestraneCryptoIdentity* GetCryptoIdentity(bool wantCertificate) const;
  kslibIdentity* GetTlsIdentity(bool wantCertificate) const;
  uint32_t GetCryptoIdentityOption(bool wantCertificate) const;

  void SetUserName(const char* text) { m_userName.Assign(text); }
  void SetLogonName(const char* text) { m_logonName.Assign(text); }
  void SetShortLogonName(const char* text) { m_shortLogonName.Assign(text); }
  // Null records "set to nothing"; a text (also an empty one) records "set to a text".
  void SetPassword(const char* text);
  void SetOwnerCredentials(bool flag) { m_bOwnerCredentials = flag ? 1 : 0; }
  void SetTtlsInnerSelector(uint32_t value) { m_nTtlsInnerSelector = value; }
  void SetOuterIdentity(const char* text) { m_outerIdentity.AssignCStr(text); }
  // Takes a reference of its own.
  void SetCryptoIdentity(bool certificate, kestraneCryptoIdentity* identity);
  // The supplicant context the identity was made on (server chains are judged by it).
  void SetSupplicant(kestraneSuppObject* supplicant) { m_spSupplicant = supplicant; }
  kestraneSuppObject* GetSupplicant() const { return m_spSupplicant.Get(); }

 private:
  dcfComPtr<kestraneSuppObject> m_spSupplicant;
  dcfComPtr<kestraneCryptoIdentity> m_spCertificateIdentity;
  dcfComPtr<kestraneCryptoIdentity> m_spPlainIdentity;
  dcfCharString m_userName;
  dcfCharString m_logonName;
  dcfCharString m_shortLogonName;
  dcfSecureCharString m_password;
  dcfDumbString m_outerIdentity;
  uint32_t m_nPasswordState;
  byte m_bOwnerCredentials;
  uint32_t m_nTtlsInnerSelector;
  kestraneTypeList m_methodList;
  kestraneTypeList m_ttlsInnerList;
  kestraneTypeList m_peapInnerList;
  kestraneTypeList m_fastInnerList;
};
