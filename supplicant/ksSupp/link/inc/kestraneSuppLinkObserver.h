// Everything a supplicant link reports outward. target is the pre-authentication BSSID, or null
// for the link's own conversation. Defaults are inert, so a test observer implements only what
// it watches.
#pragma once

#include <cstdint>

#include "dcf/dcfPrimitiveArray.h"
#include "kestraneClientInfo.h"
#include "kestraneSuppAuth.h"
#include "ks80211InformationElement.h"

class kestraneSuppLinkObserver {
 public:
  virtual void ReportLinkState(uint32_t /*state*/) {}
  virtual void ReportAuthStatus(const byte* /*target*/, const kestraneSuppAuthReport& /*r*/) {}
  virtual void ReportMediaConnect() {}
  virtual void ReportMediaDisconnect() {}
  virtual void ReportMediaHold() {}
  virtual void ReportMediaRoam() {}
  virtual void ReportRogueAp(uint32_t /*eapType*/, uint16_t /*reason*/, const byte* /*bssid*/,
                             const char* /*apName*/) {}
  virtual void ReportRogueApList(uint32_t /*eapType*/, const byte* /*bssid*/) {}
  virtual void ReportAuthSuccess(uint32_t /*eapType*/, const byte* /*ssid*/,
                                 uint32_t /*ssidLength*/, const byte* /*bssid*/) {}
  virtual void RequestTkrm(uint32_t /*mode*/, const byte* /*element*/, uint32_t /*length*/) {}
  virtual void ReportTkrmResult(uint32_t /*failed*/) {}
  virtual void InstallKey(uint32_t /*cipherSuite*/, uint32_t /*keyIndex*/, const byte* /*key*/,
                          uint32_t /*keyLength*/, const byte* /*bssid*/, uint64_t /*rsc*/) {}
  virtual void RemoveKey(uint32_t /*keyIndex*/, const byte* /*bssid*/) {}
  virtual void InstallWepKey(uint32_t /*keyIndex*/, const byte* /*key*/, uint32_t /*keyLength*/) {}
  virtual void TransmitEapol(const byte* /*target*/, const byte* /*frame*/, uint32_t /*length*/) {}
  virtual bool GetPassword(const byte* /*target*/, char* /*buffer*/, uint32_t /*size*/) {
    return false;
  }
  virtual int ValidateServerChain(const byte* /*target*/, kestraneSuppObject* /*context*/,
                                  const KS_CERT_BLOB* /*certs*/, uint32_t /*count*/) {
    return 8;
  }
  virtual bool GetNewCredentials(const byte* /*target*/, const char* /*message*/, char* /*oldPw*/,
                                 uint32_t /*oldSize*/, char* /*newPw*/, uint32_t /*newSize*/) {
    return false;
  }
  virtual bool GetTokenResponse(const byte* /*target*/, const char* /*challenge*/,
                                dcfSecurePrimitiveArray& /*response*/) {
    return false;
  }
  virtual bool GetTokenCode(const byte* /*target*/, dcfSecurePrimitiveArray& /*response*/) {
    return false;
  }
  virtual void StartAuthentication(const byte* /*target*/) {}
  virtual void ReportConnectionError(uint32_t /*reason*/) {}
  virtual void GetAuthOption(uint32_t /*value*/) {}
  virtual void SetPmkidMap(uint32_t /*count*/, const byte* /*entries*/) {}
  virtual bool GetCertificateKeyPassword(const byte* /*certHash*/, char* /*buffer*/,
                                         uint32_t /*size*/) {
    return false;
  }
  virtual bool SignWithCertificate(const byte* /*target*/, int /*hashId*/, int /*keySize*/,
                                   const byte* /*certHash*/, const byte* /*hash*/,
                                   int /*hashLength*/, const byte* /*transcript*/,
                                   int /*transcriptLength*/, byte* /*signature*/, int /*space*/,
                                   int* /*signatureLength*/) {
    return false;
  }
  virtual void StorePac(const byte* /*target*/, const char* /*userName*/,
                        const char* /*authorityInfo*/, const byte* /*authorityId*/,
                        uint32_t /*idLength*/, const byte* /*pac*/, uint32_t /*pacLength*/,
                        uint32_t /*lifetime*/) {}
  virtual bool FindPac(const byte* /*target*/, const char* /*userName*/,
                       const char* /*authorityInfo*/, const byte* /*authorityId*/,
                       uint32_t /*idLength*/, dcfSecurePrimitiveArray& /*pac*/) {
    return false;
  }
  virtual void ReportPacResult(const byte* /*target*/, uint32_t /*outcome*/,
                               const char* /*userName*/, const char* /*authorityInfo*/,
                               const byte* /*authorityId*/, uint32_t /*idLength*/,
                               const byte* /*pac*/, uint32_t /*pacLength*/) {}
  virtual bool GetSubscriberString(const byte* /*target*/, uint32_t /*eapType*/,
                                   uint32_t /*number*/, dcfSecureCharString& /*text*/,
                                   void* /*arg*/) {
    return false;
  }
  virtual bool RunSubscriberAlgorithm(const byte* /*target*/, uint32_t /*eapType*/, void* /*a*/,
                                      void* /*b*/, void* /*c*/) {
    return false;
  }
  virtual bool GetSubscriberValue(const byte* /*target*/, uint32_t /*eapType*/, void* /*a*/,
                                  void* /*b*/) {
    return false;
  }
  virtual void StoreSubscriberString(const byte* /*target*/, uint32_t /*eapType*/,
                                     uint32_t /*number*/, const char* /*text*/) {}
  virtual void StoreSubscriberData(const byte* /*target*/, uint32_t /*eapType*/, void* /*data*/) {}
  virtual void ReportKeyEvent(uint32_t /*a*/, uint32_t /*b*/) {}
  virtual bool GetOwnerUserName(dcfCharString& /*text*/) { return false; }
  virtual bool GetOwnerPassword(kestraneSecureChars32& /*chars*/) { return false; }

 protected:
  ~kestraneSuppLinkObserver() {}
};

// The link's clock: monotonic milliseconds, wrapping at 2^32. Tests inject their own.
class ksLinkClock {
 public:
  virtual uint32_t NowMs() = 0;
  static ksLinkClock& Monotonic();

 protected:
  ~ksLinkClock() {}
};
