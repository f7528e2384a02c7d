#include "kestraneClientInfo.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "crypto/dcfMD4.h"
#include "dcf/dcfSecureZero.h"
#include "kestraneEapClientFast.h"
#include "kestraneEapClientGenericTokenCard.h"
#include "kestraneEapClientLeap.h"
#include "kestraneEapClientMD5Challenge.h"
#include "kestraneEapClientMsChapV2.h"
#include "kestraneEapClientPeap.h"
#include "kestraneEapClientTls.h"
#include "kestraneEapClientTtls.h"
#include "kestraneEapLog.h"
#include "radEapSimAka.h"
#include "radMschapUtility.h"

namespace {

constexpr uint32_t kPasswordBufferSize = 514;
constexpr uint32_t kNewPasswordBufferSize = 257;
constexpr uint32_t kKeyPasswordBufferSize = 256;
constexpr uint32_t kMaxHashSize = 1024;

// The text after the last backslash (the whole text without one).
const char* AfterLastBackslash(const char* text) {
  const char* slash = strrchr(text, '\\');
  return slash != nullptr ? slash + 1 : text;
}

const char* TlsMethodName(uint32_t eapType) {
  switch (eapType) {
    case 13:
      return "tls";
    case 21:
      return "ttls";
    case 25:
      return "peap";
    case 43:
      return "fast";
    default:
      return nullptr;
  }
}

}  // namespace

kestraneClientInfo::kestraneClientInfo(kestraneClientInfoObserver* observer)
    : m_pObserver(observer), m_nResumptionLifetime(0) {}

kestraneClientInfo::~kestraneClientInfo() {}

bool kestraneClientInfo::GetTokenResponse(const byte* challenge, uint32_t length,
                                          dcfSecurePrimitiveArray& response) {
  return m_pObserver->GetTokenResponse(challenge, length, response);
}

bool kestraneClientInfo::GetTokenCode(dcfSecurePrimitiveArray& response) {
  return m_pObserver->GetTokenCode(response);
}

HRESULT kestraneClientInfo::GetPrivateKeyPassword(IKsCert* cert, pincChar** password) {
  if (password == nullptr) return E_POINTER;
  if (cert == nullptr) return E_INVALIDARG;
  *password = nullptr;
  dcfPrimitiveArray<byte> hash;
  hash.SetLength(20);
  while (true) {
    int32_t size = 0;
    HRESULT hr = cert->get_Hash(hash.GetData(), hash.GetLength(), &size);
    if (dcfFailed(hr)) {
      dcfRunTimeException e("error return from get_Hash call in certificate utility object");
      e.SetHResult(hr);
      dcfThrow<dcfRunTimeException>(e, __LINE__, __FILE__);
    }
    if (size < 0) size = 0;
    if (static_cast<uint32_t>(size) <= hash.GetLength() ||
        static_cast<uint32_t>(size) > kMaxHashSize) {
      hash.SetLength(static_cast<uint32_t>(size) <= hash.GetLength() ? size : 0);
      break;
    }
    hash.SetLength(static_cast<uint32_t>(size));
  }
  if (hash.GetLength() != 20) return S_OK;
  char buffer[kKeyPasswordBufferSize];
  memset(buffer, 0, sizeof buffer);
  if (m_pObserver->GetCertificateKeyPassword(hash.GetData(), buffer, sizeof buffer)) {
    buffer[sizeof buffer - 1] = 0;
    pincUnicodeString text;
    text.AssignUtf8(buffer);
    *password = text.Detach();
  }
  dcfSecureZero(buffer, sizeof buffer);
  return S_OK;
}

HRESULT kestraneClientInfo::ReleaseBuffer(int32_t, uint32_t length, byte* buffer) {
  if (buffer == nullptr) return E_POINTER;
  if (length > 0) dcfSecureZero(buffer, length);
  return S_OK;
}

const char* kestraneClientInfo::GetLogonName() {
  return m_logonName.IsSet() ? m_logonName.CStr() : m_fullUserName.CStr();
}

const char* kestraneClientInfo::GetShortLogonName() {
  return m_shortLogonName.IsSet() ? m_shortLogonName.CStr() : m_shortUserName.CStr();
}

const char* kestraneClientInfo::GetPassword() {
  m_effectivePassword.Assign(m_storedPassword.Get());
  if (!m_effectivePassword.IsSet()) {
    char buffer[kPasswordBufferSize];
    memset(buffer, 0, sizeof buffer);
    if (m_pObserver->GetPassword(buffer, sizeof buffer)) {
      buffer[sizeof buffer - 1] = 0;
      m_effectivePassword.Assign(buffer);
    }
    dcfSecureZero(buffer, sizeof buffer);
  }
  return m_effectivePassword.Get();
}

const byte* kestraneClientInfo::GetLmPasswordHash() {
  if (m_lmHash.GetLength() != 16) {
    const char* password = GetPassword();
    if (password == nullptr) return nullptr;
    m_lmHash.SetLength(16);
    radMschapUtility::LmPasswordHash(password, m_lmHash.GetData());
  }
  return m_lmHash.GetData();
}

const byte* kestraneClientInfo::GetNtPasswordHash() {
  if (m_ntHash.GetLength() == 16) return m_ntHash.GetData();
  if (m_spIdentity.IsNull()) {
    // Without an identity the password may still come from the observer.
  } else if (m_spIdentity->GetOwnerCredentials()) {
    kestraneSecureChars32 chars;
    if (!m_pObserver->GetOwnerPassword(chars) || chars.GetLength() == 0) return nullptr;
    byte buffer[512];
    uint32_t n = chars.GetLength() < 256 ? chars.GetLength() : 256;
    for (uint32_t i = 0; i < n; ++i) {
      buffer[2 * i] = static_cast<byte>(chars[i]);
      buffer[2 * i + 1] = static_cast<byte>(chars[i] >> 8);
    }
    m_ntHash.SetLength(16);
    dcfMD4_Digest(m_ntHash.GetData(), buffer, 2 * n);
    dcfSecureZero(buffer, sizeof buffer);
    return m_ntHash.GetData();
  }
  const char* password = GetPassword();
  if (password == nullptr) return nullptr;
  m_ntHash.SetLength(16);
  radMschapUtility::NtPasswordHash(password, m_ntHash.GetData());
  return m_ntHash.GetData();
}

bool kestraneClientInfo::GetNewCredentials(const char* message, dcfSecureCharString& oldPassword,
                                           dcfSecureCharString& newPassword) {
  if (!m_spIdentity.IsNull() && m_spIdentity->GetOwnerCredentials()) return false;
  char oldBuffer[kNewPasswordBufferSize];
  char newBuffer[kNewPasswordBufferSize];
  memset(oldBuffer, 0, sizeof oldBuffer);
  memset(newBuffer, 0, sizeof newBuffer);
  bool ok = m_pObserver->GetNewCredentials(message != nullptr ? message : "", oldBuffer,
                                           sizeof oldBuffer, newBuffer, sizeof newBuffer);
  if (ok) {
    oldBuffer[sizeof oldBuffer - 1] = 0;
    newBuffer[sizeof newBuffer - 1] = 0;
    oldPassword.Assign(oldBuffer);
    newPassword.Assign(newBuffer);
    m_ntHash.Clear();
    m_lmHash.Clear();
    m_storedPassword.Assign(newBuffer);
  } else {
    newPassword.Free();
  }
  dcfSecureZero(oldBuffer, sizeof oldBuffer);
  dcfSecureZero(newBuffer, sizeof newBuffer);
  return ok;
}

bool kestraneClientInfo::HasStoredPassword() {
  return !m_spIdentity.IsNull() && m_spIdentity->GetPasswordState() != 0;
}

void kestraneClientInfo::ReportSimNotification(uint32_t code) {
  m_pObserver->OnSimNotification(static_cast<uint16_t>(code));
}

void kestraneClientInfo::ReportServerVerified() {
  m_pObserver->OnServerVerified();
}

const char* kestraneClientInfo::FetchString(uint32_t eapType, uint32_t number, void* arg) {
  dcfSecureCharString& slot = (eapType == 18 ? m_simStrings : m_akaStrings)[number - 1];
  slot.Free();
  dcfSecureCharString answer;
  if (m_pObserver->GetSubscriberString(eapType, number, answer, arg)) slot.Assign(answer.Get());
  return slot.Get();
}

bool kestraneClientInfo::SimRunAlgorithm(void* a, void* b, void* c) {
  return m_pObserver->RunSubscriberAlgorithm(18, a, b, c);
}
bool kestraneClientInfo::SimGetValue(void* a, void* b) {
  return m_pObserver->GetSubscriberValue(18, a, b);
}
void kestraneClientInfo::SimStoreString2(const char* text) {
  m_pObserver->StoreSubscriberString(18, 2, text);
}
void kestraneClientInfo::SimStoreString3(const char* text) {
  m_pObserver->StoreSubscriberString(18, 3, text);
}
void kestraneClientInfo::SimStoreData(void* data) {
  m_pObserver->StoreSubscriberData(18, data);
}
bool kestraneClientInfo::AkaRunAlgorithm(void* a, void* b, void* c) {
  return m_pObserver->RunSubscriberAlgorithm(23, a, b, c);
}
bool kestraneClientInfo::AkaGetValue(void* a, void* b) {
  return m_pObserver->GetSubscriberValue(23, a, b);
}
void kestraneClientInfo::AkaStoreString2(const char* text) {
  m_pObserver->StoreSubscriberString(23, 2, text);
}
void kestraneClientInfo::AkaStoreString3(const char* text) {
  m_pObserver->StoreSubscriberString(23, 3, text);
}
void kestraneClientInfo::AkaStoreData(void* data) {
  m_pObserver->StoreSubscriberData(23, data);
}

kestraneEapClient* kestraneClientInfo::CreateMethod(uint32_t eapType, const void* data) {
  kestraneClientAuthContext* credentials = this;
  switch (eapType) {
    case 4:
      return new kestraneEapClientMD5Challenge(credentials);
    case 6:
      return new kestraneEapClientGenericTokenCard(
          credentials, data != nullptr ? *static_cast<const byte*>(data) : 0);
    case 17:
      return new kestraneEapClientLeap(credentials);
    case 13:
      return new kestraneEapClientTls(this, kEapPrefixTls, true);
    case 21:
      return new kestraneEapClientTtls(this);
    case 25:
      return new kestraneEapClientPeap(this);
    case 18:
      return new kestraneEapClientSim(credentials, GetEapIdentity());
    case 23:
      return new kestraneEapClientAka(credentials, GetEapIdentity());
    case 26:
      return new kestraneEapClientMsChapV2(credentials);
    case 43:
      return new kestraneEapClientFast(this);
    default:
      // The TLS-based, SIM and AKA methods join the factory with their own code.
      return nullptr;
  }
}

bool kestraneClientInfo::LoadCredentials() {
  if (m_spIdentity.IsNull()) return false;
  if (m_spIdentity->GetOwnerCredentials()) {
    dcfCharString name;
    m_pObserver->GetOwnerUserName(name);
    m_userName.Assign(name.Get());
    m_fullUserName.Assign(name.Get());
    m_shortUserName.Assign(m_fullUserName.Get());
    return true;
  }
  m_userName.Assign(m_spIdentity->GetUserName());
  m_logonName.Assign(m_spIdentity->GetLogonName());
  m_shortLogonName.Assign(m_spIdentity->GetShortLogonName());
  m_storedPassword.Assign(m_spIdentity->GetPassword());
  m_fullUserName.Assign(m_userName.Get());
  const char* source = m_logonName.CStr()[0] != 0 ? m_logonName.CStr() : m_fullUserName.CStr();
  m_shortUserName.Assign(AfterLastBackslash(source));
  return true;
}

uint32_t kestraneClientInfo::GetTtlsInnerSelector() const {
  return m_spIdentity.IsNull() ? 0 : m_spIdentity->GetTtlsInnerSelector();
}

uint32_t kestraneClientInfo::CreateTlsSession(uint32_t eapType, bool wantCertificateIdentity,
                                              kslibSession** session) {
  if (session == nullptr) return kEapNoCredentials;
  *session = nullptr;
  if (m_spIdentity.IsNull()) return kEapNoCredentials;
  uint32_t option = m_spIdentity->GetCryptoIdentityOption(wantCertificateIdentity);
  if (option != 0) return option;
  kslibIdentity* identity = m_spIdentity->GetTlsIdentity(wantCertificateIdentity);
  kslibSession* created = nullptr;
  if (identity == nullptr || KS_IdentityCreateSession(identity, &created) != 0 ||
      created == nullptr) {
    return kEapNoCredentials;
  }
  const char* name = TlsMethodName(eapType);
  bool ok = name != nullptr && KS_SessionAddMethod(created, name) == 0 &&
            KS_SessionSetVersionRange(created, 0, 1) == 0 &&
            KS_SessionSetMaxDataSize(created, 65536) == 0 &&
            KS_SessionSetResumptionLifetime(created, m_nResumptionLifetime) == 0 &&
            KS_SessionSetSignCallback(created, &kestraneClientInfo::SignCallback, this) == 0 &&
            KS_SessionStart(created) == 0 &&
            KS_SessionSetCertValidator(created, &kestraneClientInfo::ValidatorCallback, this) == 0;
  if (!ok) {
    KS_SessionRelease(created);
    return kEapNoCredentials;
  }
  *session = created;
  return 0;
}

int kestraneClientInfo::ValidatorCallback(void* arg, const KS_CERT_BLOB* certs, uint32_t count) {
  kestraneClientInfo* self = static_cast<kestraneClientInfo*>(arg);
  return self->m_pObserver->ValidateServerChain(certs, count);
}

int kestraneClientInfo::SignCallback(void* object, int type, int keySize, const unsigned char* hash,
                                     int hashLength, const unsigned char* transcript,
                                     int transcriptLength, unsigned char* signature, int space,
                                     int* signatureLength) {
  if (signatureLength != nullptr) *signatureLength = 0;
  kestraneClientInfo* self = static_cast<kestraneClientInfo*>(object);
  // Nothing may cross into the TLS layer: every exception ends here as a refusal.
  try {
    return self->Sign(type, keySize, hash, hashLength, transcript, transcriptLength, signature,
                      space, signatureLength);
  } catch (dcfException& e) {
    dcfHandle(e);
  } catch (std::exception& e) {
    fprintf(stderr, "HANDLED %s\n\n", e.what());
  } catch (...) {
    fprintf(stderr, "HANDLED unknown exception in the signing callback\n\n");
  }
  if (signatureLength != nullptr) *signatureLength = 0;
  return -1;
}

int kestraneClientInfo::Sign(int type, int keySize, const unsigned char* hash, int hashLength,
                             const unsigned char* transcript, int transcriptLength,
                             unsigned char* signature, int space, int* signatureLength) {
  if (signatureLength == nullptr) return -1;
  if (m_spIdentity.IsNull()) return -1;
  kestraneCryptoIdentity* crypto = m_spIdentity->GetCryptoIdentity(true);
  if (crypto == nullptr || crypto->GetThumbprint() == nullptr) return -1;
  if (!m_pObserver->SignWithCertificate(type, keySize, crypto->GetThumbprint(), hash, hashLength,
                                        transcript, transcriptLength, signature, space,
                                        signatureLength)) {
    return -1;
  }
  if (*signatureLength != 0) return 0;
  IKsCert* cert = crypto->GetCertificate();
  if (cert == nullptr || (type != 114 && type != 116) || space < 0 || hashLength < 0) return -1;
  int32_t length = 0;
  int16_t done = KS_CERT_FALSE;
  HRESULT hr = cert->ApplyTransformEx(
      type == 116 ? KS_CERT_TRANSFORM_SIGN_DSA : KS_CERT_TRANSFORM_RSA_SIGN, hash, hashLength,
      signature, static_cast<uint32_t>(space), this, &length, &done);
  if (dcfFailed(hr)) {
    dcfRunTimeException e("error return from ApplyTransformEx call in certificate utility object");
    e.SetHResult(hr);
    dcfThrow<dcfRunTimeException>(e, __LINE__, __FILE__);
  }
  *signatureLength = length;
  return hr == S_OK && done == KS_CERT_TRUE ? 0 : -1;
}
