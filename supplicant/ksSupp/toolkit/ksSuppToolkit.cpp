// The flat toolkit functions over the context, identity, certificate-list and link objects.
#include "ksSuppToolkit.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/dcfCrypto.h"
#include "dcf/dcfMonotonicClockAndRandom.h"
#include "dcf/dcfSecureZero.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "kestraneEapLog.h"
#include "kestraneSuppIdentity.h"
#include "ksSuppEapMethod.h"
#include "ksSuppLinkAsynchronous.h"
#include "ksSuppLinkImp.h"
#include "ksSuppText.h"

using namespace ksLayout;

namespace {

// The EAP library's messages join the supplicant's log as category EAP.
void EapSink(int level, const char* text) {
  if (ksLogEnabled(level)) ksLogPrint(level, KS_LOG_CAT_EAP, nullptr, 0, text);
}

dcfRefCount* Counted(KSSTK_HANDLE h) {
  return static_cast<dcfRefCount*>(h);
}
// Handles are handed out as dcfRefCount pointers, so one AddRef/Release serves every kind.
template <class T>
T* As(KSSTK_HANDLE h) {
  return h != nullptr ? dynamic_cast<T*>(Counted(h)) : nullptr;
}
KSSTK_HANDLE Out(dcfRefCount* object) {
  return static_cast<KSSTK_HANDLE>(object);
}

ksSuppLink* Link(KSSTK_HANDLE h) {
  return As<ksSuppLink>(h);
}

constexpr uint32_t kRefused = 0xFFFFFFFFu;

}  // namespace

extern "C" {

uint32_t KSSTK_Initialize() {
  kestraneEapSetLogSink(EapSink);
  if (!dcfCryptoIsAvailable()) return kRefused;
  if (KS_Initialize() != 0) return kRefused;
  unsigned char seed[32];
  dcfRandom::Generate(seed, sizeof seed);
  const int rc = KS_SeedRandom(seed, sizeof seed);
  dcfSecureZero(seed, sizeof seed);
  return rc == 0 ? 0 : kRefused;
}

uint32_t KSSTK_Uninitialize() {
  KS_Cleanup();
  return 0;
}

uint32_t KSSTK_Allocate(uint32_t size, void** out) {
  if (out != nullptr) *out = size != 0 ? calloc(1, size) : nullptr;
  return 0;
}

uint32_t KSSTK_Free(void* block) {
  free(block);
  return 0;
}

uint32_t KSSTK_DuplicateString(const char* text, char** out) {
  if (out == nullptr) return 0;
  if (text == nullptr) text = "";
  const size_t n = strlen(text) + 1;
  *out = static_cast<char*>(malloc(n));
  if (*out != nullptr) memcpy(*out, text, n);
  return 0;
}

uint32_t KSSTK_SetDataBlock(KSSTK_DATA_BLOCK* block, const void* bytes, uint32_t length) {
  if (block == nullptr) return 0;
  block->length = length;
  block->data = nullptr;
  if (length == 0) return 0;
  block->data = static_cast<uint8_t*>(calloc(1, length));
  if (block->data != nullptr && bytes != nullptr) memcpy(block->data, bytes, length);
  return 0;
}

uint32_t KSSTK_AddRef(KSSTK_HANDLE handle) {
  if (handle != nullptr) Counted(handle)->AddRef();
  return 0;
}

uint32_t KSSTK_Release(KSSTK_HANDLE handle) {
  if (handle != nullptr) Counted(handle)->Release();
  return 0;
}

uint32_t KSSTK_DefaultCallback(uint8_t* record) {
  if (record == nullptr) return 0;
  hs::ByteReader head(record, 8);
  const uint32_t length = head.u32leAt(0), code = head.u32leAt(4);
  if ((code != KSSTK_CB_VALIDATE_SERVER_CHAIN && code != KSSTK_CB_PREAUTH_VALIDATE_SERVER_CHAIN) ||
      length < kChainSize) {
    return 0;
  }
  hs::ByteReader r(record, kChainSize);
  uint32_t n = 0;
  const void* object = KSSTK_RECORD_Lookup(r.u32leAt(kChainList), &n);
  if (object == nullptr || n != 0) return 0;  // no list: the reject verdict stays
  auto* list = static_cast<kestraneSuppCertListBase*>(const_cast<void*>(object));
  kestraneSuppCertListBase* chain = nullptr;
  const int verdict = list->Evaluate(&chain);
  if (chain != nullptr) chain->Release();
  hs::ByteWriter w(record, kChainSize);
  w.u32leAt(kChainVerdict, static_cast<uint32_t>(verdict));
  return 0;
}

uint32_t KSSTK_CONTEXT_Create(KSSTK_HANDLE* out) {
  if (out != nullptr) *out = Out(new kestraneSuppContext());
  return 0;
}

uint32_t KSSTK_CONTEXT_SetCipherSuites(KSSTK_HANDLE context, const uint32_t* suites,
                                       uint32_t count) {
  if (auto* c = As<kestraneSuppContext>(context)) c->SetCipherSuites(suites, count);
  return 0;
}

uint32_t KSSTK_CONTEXT_SetMaxCertList(KSSTK_HANDLE context, uint32_t n) {
  if (auto* c = As<kestraneSuppContext>(context)) c->SetMaxCertList(n);
  return 0;
}

uint32_t KSSTK_CONTEXT_Complete(KSSTK_HANDLE context) {
  auto* c = As<kestraneSuppContext>(context);
  if (c == nullptr) return KSSTK_E_FAIL;
  c->Complete();
  return c->GetCrypto() != nullptr ? 0u : static_cast<uint32_t>(KSSTK_E_FAIL);
}

uint32_t KSSTK_IDENTITY_Create(KSSTK_HANDLE context, KSSTK_HANDLE* out) {
  if (out == nullptr) return 0;
  auto* identity = new ksSuppToolkitIdentity(As<kestraneSuppContext>(context));
  identity->SetSupplicant(As<kestraneSuppContext>(context));
  *out = Out(identity);
  return 0;
}

#define IDENTITY_OR_RETURN(h)                             \
  kestraneSuppIdentity* id = As<kestraneSuppIdentity>(h); \
  if (id == nullptr) return 0

uint32_t KSSTK_IDENTITY_SetUserName(KSSTK_HANDLE identity, const char* text) {
  IDENTITY_OR_RETURN(identity);
  id->SetUserName(text);
  return 0;
}

uint32_t KSSTK_IDENTITY_SetShortLogonName(KSSTK_HANDLE identity, const char* text) {
  IDENTITY_OR_RETURN(identity);
  id->SetShortLogonName(text);
  return 0;
}

uint32_t KSSTK_IDENTITY_SetPassword(KSSTK_HANDLE identity, const char* text) {
  IDENTITY_OR_RETURN(identity);
  id->SetPassword(text);
  return 0;
}

uint32_t KSSTK_IDENTITY_SetOuterIdentity(KSSTK_HANDLE identity, const char* text) {
  IDENTITY_OR_RETURN(identity);
  id->SetOuterIdentity(text);
  return 0;
}

uint32_t KSSTK_IDENTITY_SetAnonymousName(KSSTK_HANDLE identity, const char* text) {
  return KSSTK_IDENTITY_SetOuterIdentity(identity, text);
}

uint32_t KSSTK_IDENTITY_SetMethodList(KSSTK_HANDLE identity, uint32_t tunnelType,
                                      const uint32_t* types, uint32_t count) {
  kestraneSuppIdentity* id = As<kestraneSuppIdentity>(identity);
  kestraneTypeList* list = id != nullptr ? id->GetTypeList(tunnelType) : nullptr;
  if (list == nullptr) return kRefused;
  list->Clear();
  for (uint32_t i = 0; types != nullptr && i < count; ++i) list->Add(static_cast<int>(types[i]));
  return 0;
}

uint32_t KSSTK_IDENTITY_SetEapTypes(KSSTK_HANDLE identity, const uint32_t* types, uint32_t count) {
  KSSTK_IDENTITY_SetMethodList(identity, 0, types, count);
  return 0;
}

uint32_t KSSTK_IDENTITY_SetTtlsInnerTypes(KSSTK_HANDLE identity, const uint32_t* types,
                                          uint32_t count) {
  KSSTK_IDENTITY_SetMethodList(identity, 21, types, count);
  return 0;
}

uint32_t KSSTK_IDENTITY_SetPeapInnerTypes(KSSTK_HANDLE identity, const uint32_t* types,
                                          uint32_t count) {
  KSSTK_IDENTITY_SetMethodList(identity, 25, types, count);
  return 0;
}

uint32_t KSSTK_IDENTITY_SetMethodOption(KSSTK_HANDLE identity, uint32_t tunnelType,
                                        uint32_t value) {
  kestraneSuppIdentity* id = As<kestraneSuppIdentity>(identity);
  kestraneTypeList* list = id != nullptr ? id->GetTypeList(tunnelType) : nullptr;
  if (list == nullptr) return kRefused;
  list->SetFlag(value == 0 ? 1 : 0);
  return 0;
}

uint32_t KSSTK_IDENTITY_SetPeapOption(KSSTK_HANDLE identity, uint32_t value) {
  IDENTITY_OR_RETURN(identity);
  id->GetTypeList(25)->SetFlag(static_cast<byte>((value ^ 1) & 0xFF));
  return 0;
}

uint32_t KSSTK_IDENTITY_SetTtlsInnerSelector(KSSTK_HANDLE identity, uint32_t value) {
  IDENTITY_OR_RETURN(identity);
  id->SetTtlsInnerSelector(value);
  return 0;
}

uint32_t KSSTK_IDENTITY_SetCertificateList(KSSTK_HANDLE identity, KSSTK_HANDLE list) {
  if (auto* id = As<ksSuppToolkitIdentity>(identity)) {
    id->SetCertificateList(As<kestraneSuppCertList>(list));
  }
  return 0;
}

uint32_t KSSTK_IDENTITY_SetCertificateFile(KSSTK_HANDLE identity, const char* name,
                                           const char* keyFile) {
  if (auto* id = As<ksSuppToolkitIdentity>(identity)) id->SetCertificateFile(name, keyFile);
  return 0;
}

uint32_t KSSTK_IDENTITY_SetCertificateThumbprint(KSSTK_HANDLE identity, const uint8_t* thumbprint) {
  if (auto* id = As<ksSuppToolkitIdentity>(identity)) id->SetCertificateThumbprint(thumbprint);
  return 0;
}

uint32_t KSSTK_IDENTITY_Complete(KSSTK_HANDLE identity) {
  if (auto* id = As<ksSuppToolkitIdentity>(identity)) id->Complete();
  return 0;
}

uint32_t KSSTK_CERTLIST_Create(KSSTK_HANDLE context, KSSTK_HANDLE* out) {
  if (out != nullptr) *out = Out(new kestraneSuppCertList(As<kestraneSuppContext>(context)));
  return 0;
}

uint32_t KSSTK_CERTLIST_AddCertificate(KSSTK_HANDLE list, const uint8_t* der, uint32_t length) {
  auto* l = As<kestraneSuppCertList>(list);
  if (l != nullptr && der != nullptr) l->Add(der, length);
  return 0;
}

uint32_t KSSTK_CERTLIST_GetCount(KSSTK_HANDLE list, uint32_t* count) {
  auto* l = As<kestraneSuppCertListBase>(list);
  if (count != nullptr) *count = l != nullptr ? l->GetCount() : 0;
  return 0;
}

uint32_t KSSTK_CERTLIST_GetItem(KSSTK_HANDLE list, uint32_t index, KSSTK_HANDLE* out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  auto* l = As<kestraneSuppCertListBase>(list);
  const byte* der = nullptr;
  uint32_t length = 0;
  if (l != nullptr && l->GetItem(index, &der, &length))
    *out = Out(new kestraneSuppCert(der, length));
  return 0;
}

uint32_t KSSTK_CERT_GetEncoded(KSSTK_HANDLE cert, KSSTK_DATA_BLOCK* block) {
  auto* c = As<kestraneSuppCert>(cert);
  if (c == nullptr) return KSSTK_SetDataBlock(block, nullptr, 0);
  return KSSTK_SetDataBlock(block, c->Der().data(), static_cast<uint32_t>(c->Der().size()));
}

uint32_t KSSTK_CERT_GetThumbprint(KSSTK_HANDLE cert, uint8_t* out20) {
  auto* c = As<kestraneSuppCert>(cert);
  if (c != nullptr && out20 != nullptr) c->GetThumbprint(out20);
  return 0;
}

uint32_t KSSTK_GetCertificateCommonName(KSSTK_HANDLE, const char* path, char* buffer,
                                        uint32_t capacity) {
  // Messages go to the standard output: the daemon reads certificates before its log is set.
  const size_t n = path != nullptr ? strlen(path) : 0;
  if (n < 4 || strcmp(path + n - 4, ".cer") != 0) {
    printf("Invalid cert name %s\n", path != nullptr ? path : "");
    return 0;
  }
  FILE* f = fopen(hs::resolvePath(path).c_str(), "rb");
  if (f == nullptr) {
    printf("failed to open '%s' with error '%s'\n", path, strerror(errno));
    return 0;
  }
  X509* x = d2i_X509_fp(f, nullptr);
  fclose(f);
  if (x == nullptr) {
    printf("failed to get common name\n");
    return 0;
  }
  uint32_t answer = 0;
  X509_NAME* subject = X509_get_subject_name(x);
  const int i = subject != nullptr ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  X509_NAME_ENTRY* entry = i >= 0 ? X509_NAME_get_entry(subject, i) : nullptr;
  ASN1_STRING* data = entry != nullptr ? X509_NAME_ENTRY_get_data(entry) : nullptr;
  unsigned char* utf8 = nullptr;
  const int length = data != nullptr ? ASN1_STRING_to_UTF8(&utf8, data) : -1;
  if (i < 0) {
    printf("No common name\n");
  } else if (entry == nullptr) {
    printf("failed to get entry for common name\n");
  } else if (length < 0) {
    printf("failed to get entry data for common name\n");
  } else if (buffer != nullptr && static_cast<uint32_t>(length) < capacity) {
    memcpy(buffer, utf8, static_cast<size_t>(length));
    buffer[length] = 0;
    printf("Common name is %s\n", buffer);
    answer = 1;
  }
  OPENSSL_free(utf8);
  X509_free(x);
  return answer;
}

uint32_t KSSTK_CERTLIST_Evaluate(KSSTK_HANDLE list, KSSTK_HANDLE* chain, uint32_t* verdict) {
  auto* l = As<kestraneSuppCertListBase>(list);
  kestraneSuppCertListBase* out = nullptr;
  const int v = l != nullptr ? l->Evaluate(&out) : -1;
  if (chain != nullptr) {
    *chain = out != nullptr ? Out(out) : nullptr;
  } else if (out != nullptr) {
    out->Release();
  }
  if (verdict != nullptr) *verdict = static_cast<uint32_t>(v);
  return 0;
}

uint32_t KSSTK_EAPMETHOD_Create(KSSTK_HANDLE context, uint32_t eapType, KSSTK_HANDLE* out) {
  if (out != nullptr) {
    *out = Out(static_cast<kestraneClientInfo*>(
        new ksSuppEapMethod(As<kestraneSuppObject>(context), eapType)));
  }
  return 0;
}

#define METHOD_OR_RETURN(h, answer)                 \
  ksSuppEapMethod* method = As<ksSuppEapMethod>(h); \
  if (method == nullptr) return answer

uint32_t KSSTK_EAPMETHOD_SetCallback(KSSTK_HANDLE h, KSSTK_CALLBACK callback, void* userData) {
  METHOD_OR_RETURN(h, 0);
  method->SetCallback(callback, userData);
  return 0;
}

uint32_t KSSTK_EAPMETHOD_SetIdentity(KSSTK_HANDLE h, KSSTK_HANDLE identity) {
  METHOD_OR_RETURN(h, 0);
  method->SetIdentity(As<kestraneSuppIdentity>(identity));
  method->LoadCredentials();
  return 0;
}

uint32_t KSSTK_EAPMETHOD_SetResumptionLifetime(KSSTK_HANDLE h, uint32_t seconds) {
  METHOD_OR_RETURN(h, 0);
  method->SetResumptionLifetime(seconds);
  return 0;
}

uint32_t KSSTK_EAPMETHOD_Start(KSSTK_HANDLE h) {
  METHOD_OR_RETURN(h, KSSTK_E_FAIL);
  return method->Start() ? 0u : static_cast<uint32_t>(KSSTK_E_FAIL);
}

uint32_t KSSTK_EAPMETHOD_Process(KSSTK_HANDLE h, const uint8_t* packet, uint32_t length) {
  METHOD_OR_RETURN(h, 0);
  const uint32_t status = method->Process(packet, length);
  if (status != 0) method->ReportResult(status);
  return 0;
}

uint32_t KSSTK_EAPMETHOD_GetResponse(KSSTK_HANDLE h, uint8_t* buffer, uint32_t capacity,
                                     uint32_t* length) {
  if (length != nullptr) *length = 0;
  METHOD_OR_RETURN(h, 0);
  uint32_t n = 0;
  const uint32_t status = method->GetResponse(buffer, capacity, &n);
  if (status != 0) {
    method->ReportResult(status);
  } else if (length != nullptr) {
    *length = n;
  }
  return 0;
}

uint32_t KSSTK_EAPMETHOD_CheckResult(KSSTK_HANDLE h) {
  METHOD_OR_RETURN(h, 0);
  const uint32_t status = method->GetResult();
  if ((status & 0xFFF000u) != 0x1000u) method->ReportResult(status);
  return 0;
}

uint32_t KSSTK_EAPMETHOD_GetSessionKeys(KSSTK_HANDLE h, KSSTK_DATA_BLOCK* block) {
  if (block != nullptr) {
    block->data = nullptr;
    block->length = 0;
  }
  METHOD_OR_RETURN(h, KSSTK_E_FAIL);
  byte keys[64];
  if (!method->GetSessionKeys(keys)) return KSSTK_E_FAIL;
  KSSTK_SetDataBlock(block, keys, sizeof keys);
  dcfSecureZero(keys, sizeof keys);
  return 0;
}

uint32_t KSSTK_EAPMETHOD_Succeeded(KSSTK_HANDLE h) {
  METHOD_OR_RETURN(h, 0);
  method->Finish(true);
  return 0;
}

uint32_t KSSTK_EAPMETHOD_Failed(KSSTK_HANDLE h) {
  METHOD_OR_RETURN(h, 0);
  method->Finish(false);
  return 0;
}

uint32_t KSSTK_EAPMETHOD_Abandon(KSSTK_HANDLE h) {
  METHOD_OR_RETURN(h, 0);
  method->Abandon();
  return 0;
}

uint32_t KSSTK_LINK_CreateSynchronous(KSSTK_HANDLE, KSSTK_HANDLE* out) {
  if (out != nullptr) *out = Out(new ksSuppLinkSynchronous());
  return 0;
}

uint32_t KSSTK_LINK_CreateAsynchronous(KSSTK_HANDLE, KSSTK_HANDLE* out) {
  if (out != nullptr) *out = Out(new ksSuppLinkAsynchronous());
  return 0;
}

#define LINK_CALL(h, call)           \
  do {                               \
    ksSuppLink* link = Link(h);      \
    if (link != nullptr) link->call; \
    return 0;                        \
  } while (0)

uint32_t KSSTK_LINK_SetCallback(KSSTK_HANDLE h, KSSTK_CALLBACK callback, void* userData) {
  LINK_CALL(h, SetCallback(callback, userData));
}
uint32_t KSSTK_LINK_Start(KSSTK_HANDLE h) {
  LINK_CALL(h, Start());
}
uint32_t KSSTK_LINK_Begin(KSSTK_HANDLE h) {
  LINK_CALL(h, Start());
}
uint32_t KSSTK_LINK_SetSettings(KSSTK_HANDLE h, const uint8_t* settings) {
  ksSuppLink* link = Link(h);
  return link != nullptr ? link->SetSettings(settings) : kRefused;
}
uint32_t KSSTK_LINK_GetSettings(KSSTK_HANDLE h, uint8_t** out) {
  ksSuppLink* link = Link(h);
  return link != nullptr ? link->GetSettings(out) : kRefused;
}
uint32_t KSSTK_LINK_SetMediaRoamPeriod(KSSTK_HANDLE h, uint32_t ms) {
  ksSuppLink* link = Link(h);
  return link != nullptr ? link->SetMediaRoamPeriod(ms) : kRefused;
}
uint32_t KSSTK_LINK_PortDown(KSSTK_HANDLE h) {
  LINK_CALL(h, PortDown());
}

namespace {
// A block {handle word, length} of the network record; the bytes it names, bounded by both.
bool ReadBlock(const uint8_t* record, uint32_t offset, const byte** data, uint32_t* length) {
  hs::ByteReader r(record, kNetSize);
  const uint32_t word = r.u32leAt(offset);
  uint32_t n = r.u32leAt(offset + 4);
  uint32_t registered = 0;
  *data = static_cast<const byte*>(ksRecordFindBlock(word, &registered));
  if (*data == nullptr) n = 0;
  if (n > registered) n = registered;
  *length = n;
  return *data != nullptr;
}
}  // namespace

uint32_t KSSTK_LINK_SetNetworkInfo(KSSTK_HANDLE h, const uint8_t* record) {
  if (record == nullptr) return KSSTK_E_FAIL;
  uint8_t copy[kNetSize] = {};
  hs::ByteReader head(record, 4);
  uint32_t n = head.u32leAt(0);
  if (n == 0) {
    if (ksLogEnabled(KS_LOG_ERROR)) {
      ksLogError(KS_LOG_CAT_TOOLKIT, nullptr, 0,
                 "Length member of KSSTK_NETWORK_INFO structure may not be 0\n");
    }
    return KSSTK_E_FAIL;
  }
  if (n > kNetSize) n = kNetSize;
  memcpy(copy, record, n);
  hs::ByteReader r(copy, kNetSize);
  dcfComPtr<kestraneSuppNetworkInfo> info;
  info.Attach(new kestraneSuppNetworkInfo());
  info->SetKeyManagementMode(r.i32leAt(kNetMode));
  info->SetAuthenticationMode(r.i32leAt(kNetAuthMode));
  info->SetAuthenticationType(r.i32leAt(kNetAuthType));
  info->SetKeyType(r.i32leAt(kNetKeyType));
  info->SetCipher(r.i32leAt(kNetCipher));
  info->SetSupplicantAddress(copy + kNetSupplicantAddress);
  info->SetAuthenticatorAddress(copy + kNetAuthenticatorAddress);
  uint32_t ppLength = 0;
  const char* pp =
      static_cast<const char*>(ksRecordFindBlock(r.u32leAt(kNetPassphrase), &ppLength));
  if (pp != nullptr && ppLength > 0 && memchr(pp, 0, ppLength) != nullptr) {
    std::string text = ksUtf8Prefix(pp);
    info->SetPassphrase(text.c_str());
    dcfSecureZero(&text[0], text.size());
  }
  const byte* data = nullptr;
  uint32_t length = 0;
  if (ReadBlock(copy, kNetSsid, &data, &length)) info->SetSSID(data, length);
  if (ReadBlock(copy, kNetSupplicantIE, &data, &length)) info->SetSupplicantIE(data, length);
  if (ReadBlock(copy, kNetAuthenticatorIE, &data, &length)) info->SetAuthenticatorIE(data, length);
  if (ReadBlock(copy, kNetResponseIEs, &data, &length)) {
    info->SetAssociationResponseIEs(data, length);
  }
  ksSuppLink* link = Link(h);
  if (link != nullptr) link->SetNetworkInfo(info.Get());
  return 0;
}
uint32_t KSSTK_LINK_UpdateNetworkInfo(KSSTK_HANDLE h, const uint8_t* record) {
  return KSSTK_LINK_SetNetworkInfo(h, record);
}
uint32_t KSSTK_LINK_SetIdentity(KSSTK_HANDLE h, KSSTK_HANDLE identity) {
  LINK_CALL(h, SetIdentity(As<kestraneSuppIdentity>(identity)));
}
uint32_t KSSTK_LINK_SetResumptionLifetime(KSSTK_HANDLE h, uint32_t seconds) {
  LINK_CALL(h, SetResumptionLifetime(seconds));
}
uint32_t KSSTK_LINK_SetPassphrase(KSSTK_HANDLE h, const char* passphrase, const uint8_t* ssid,
                                  uint32_t ssidLength) {
  LINK_CALL(h, SetPassphrase(passphrase, ssid, ssidLength));
}
uint32_t KSSTK_LINK_PortUp(KSSTK_HANDLE h) {
  LINK_CALL(h, PortUp());
}
uint32_t KSSTK_LINK_Reauthenticate(KSSTK_HANDLE h) {
  LINK_CALL(h, Reauthenticate());
}
uint32_t KSSTK_LINK_ReceiveEapol(KSSTK_HANDLE h, const uint8_t* frame, uint32_t length) {
  LINK_CALL(h, ReceiveEapol(frame, length));
}
uint32_t KSSTK_LINK_AuthenticationEvent(KSSTK_HANDLE h, const uint8_t* record) {
  LINK_CALL(h, AuthenticationEvent(record));
}
uint32_t KSSTK_LINK_SetPmkidCandidates(KSSTK_HANDLE h, const uint8_t* list, uint32_t size) {
  LINK_CALL(h, SetPmkidCandidates(list, size));
}
uint32_t KSSTK_LINK_ReceivePreauthEapol(KSSTK_HANDLE h, const uint8_t* source, const uint8_t* frame,
                                        uint32_t length) {
  LINK_CALL(h, ReceivePreauthEapol(source, frame, length));
}
uint32_t KSSTK_LINK_StartTkrm(KSSTK_HANDLE h, const uint8_t* request14) {
  LINK_CALL(h, StartTkrm(request14));
}
uint32_t KSSTK_LINK_SetRsnOption(KSSTK_HANDLE h, uint32_t a, uint32_t b) {
  LINK_CALL(h, SetRsnOption(a, b));
}
uint32_t KSSTK_LINK_FlushSecurityAssociations(KSSTK_HANDLE h) {
  LINK_CALL(h, FlushSecurityAssociations());
}
uint32_t KSSTK_LINK_Stop(KSSTK_HANDLE h) {
  LINK_CALL(h, Stop());
}
uint32_t KSSTK_LINK_End(KSSTK_HANDLE h) {
  LINK_CALL(h, Stop());
}
uint32_t KSSTK_LINK_Process(KSSTK_HANDLE h, uint32_t* ms) {
  ksSuppLink* link = Link(h);
  // The link's refusal is passed on; the wait is written only on success.
  if (link == nullptr) return kRefused;
  uint32_t wait = 0;
  const uint32_t rc = link->Process(&wait);
  if (rc == 0 && ms != nullptr) *ms = wait;
  return rc;
}
uint32_t KSSTK_LINK_Run(KSSTK_HANDLE h) {
  ksSuppLink* link = Link(h);
  return link != nullptr ? link->Run() : kRefused;
}

}  // extern "C"
