// The description of the current association that the toolkit hands to the link.
#pragma once

#include <cstdint>

#include "dcf/dcfObject.h"
#include "dcf/dcfPrimitiveArray.h"
#include "strings/dcfDumbString.h"

enum : int32_t { KS_802_11_AUTHENTICATION_TYPE_8021X = 1 };
enum : int32_t { KS_802_11_KEY_TYPE_PASSPHRASE = 1, KS_802_11_KEY_TYPE_DYNAMIC = 2 };
enum : int32_t { KS_CIPHER_NONE = 0, KS_CIPHER_WEP = 1, KS_CIPHER_TKIP = 2, KS_CIPHER_CCMP = 3 };
enum : int32_t {
  KS_AUTH_MODE_OPEN = 1,
  KS_AUTH_MODE_SHARED = 2,
  KS_AUTH_MODE_WPA = 3,
  KS_AUTH_MODE_RSN = 4
};

class kestraneNetworkInfo {
 public:
  kestraneNetworkInfo() {}
  virtual ~kestraneNetworkInfo() {}

  // Zeroed when replaced or freed.
  const dcfSecureCharString& GetPassphrase() const { return m_oPassphrase; }
  const dcfPrimitiveArray<byte>& GetSSID() const { return m_oSSID; }
  const byte* GetSupplicantAddress() const { return m_abSupplicantAddress; }
  const byte* GetAuthenticatorAddress() const { return m_abAuthenticatorAddress; }
  const dcfPrimitiveArray<byte>& GetSupplicantIE() const { return m_oSupplicantIE; }
  const dcfPrimitiveArray<byte>& GetAuthenticatorIE() const { return m_oAuthenticatorIE; }
  const dcfPrimitiveArray<byte>& GetAssociationResponseIEs() const { return m_oAssocResponseIEs; }
  int32_t GetKeyManagementMode() const { return m_nKeyManagementMode; }
  int32_t GetAuthenticationType() const { return m_nAuthenticationType; }
  int32_t GetKeyType() const { return m_nKeyType; }
  int32_t GetCipher() const { return m_nCipher; }
  int32_t GetAuthenticationMode() const { return m_nAuthenticationMode; }
  bool IsWpaFamily() const {
    return m_nAuthenticationMode == KS_AUTH_MODE_WPA || m_nAuthenticationMode == KS_AUTH_MODE_RSN;
  }

  // Filled by the toolkit from its network record. The SSID is cut to 32 bytes.
  void SetPassphrase(const char* text) { m_oPassphrase.Assign(text); }
  void SetSSID(const byte* ssid, uint32_t length) {
    m_oSSID.Assign(ssid, length > 32 ? 32 : length);
  }
  void SetSupplicantAddress(const byte* a);
  void SetAuthenticatorAddress(const byte* a);
  void SetSupplicantIE(const byte* p, uint32_t n) { m_oSupplicantIE.Assign(p, n); }
  void SetAuthenticatorIE(const byte* p, uint32_t n) { m_oAuthenticatorIE.Assign(p, n); }
  void SetAssociationResponseIEs(const byte* p, uint32_t n) { m_oAssocResponseIEs.Assign(p, n); }
  void SetKeyManagementMode(int32_t v) { m_nKeyManagementMode = v; }
  void SetAuthenticationType(int32_t v) { m_nAuthenticationType = v; }
  void SetKeyType(int32_t v) { m_nKeyType = v; }
  void SetCipher(int32_t v) { m_nCipher = v; }
  void SetAuthenticationMode(int32_t v) { m_nAuthenticationMode = v; }

 private:
  dcfSecureCharString m_oPassphrase;
  dcfPrimitiveArray<byte> m_oSSID;
  byte m_abSupplicantAddress[6] = {};
  byte m_abAuthenticatorAddress[6] = {};
  dcfPrimitiveArray<byte> m_oSupplicantIE;
  dcfPrimitiveArray<byte> m_oAuthenticatorIE;
  dcfPrimitiveArray<byte> m_oAssocResponseIEs;
  int32_t m_nKeyManagementMode = 0;
  int32_t m_nAuthenticationType = 0;
  int32_t m_nKeyType = 0;
  int32_t m_nCipher = 0;
  int32_t m_nAuthenticationMode = 0;
};

class kestraneSuppNetworkInfo : public kestraneNetworkInfo, public dcfRefCount {
 public:
  kestraneSuppNetworkInfo() {}
};

// The link's counted reference to the current network description.
class kestraneSuppLinkNetworkInfo {
 public:
  kestraneSuppLinkNetworkInfo() : m_pNetworkInfo(new kestraneSuppNetworkInfo()) {}
  virtual ~kestraneSuppLinkNetworkInfo() { m_pNetworkInfo->Release(); }
  kestraneSuppLinkNetworkInfo(const kestraneSuppLinkNetworkInfo&) = delete;
  kestraneSuppLinkNetworkInfo& operator=(const kestraneSuppLinkNetworkInfo&) = delete;

  // Takes the new reference before dropping the old one.
  void SetNetworkInfo(kestraneSuppNetworkInfo* info) {
    if (info == nullptr) return;
    info->AddRef();
    m_pNetworkInfo->Release();
    m_pNetworkInfo = info;
  }
  kestraneSuppNetworkInfo* GetNetworkInfo() const { return m_pNetworkInfo; }

 private:
  kestraneSuppNetworkInfo* m_pNetworkInfo;
};
