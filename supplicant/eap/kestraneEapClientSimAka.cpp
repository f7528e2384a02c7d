// The EAP-SIM and EAP-AKA peer methods. Every received message is walked in place; only the
// decrypted attributes are copied. Keys come into use only after AT_MAC has verified, and
// nothing is stored for the subscriber before that.
#include <cstring>

#include "dcf/dcfByteOrder.h"
#include "dcf/dcfSecureZero.h"
#include "kestraneClientInfo.h"
#include "kestraneEapLog.h"
#include "radEapSimAka.h"

namespace {

bool SameBytes(const byte* a, const byte* b, uint32_t n) {
  byte diff = 0;
  for (uint32_t i = 0; i < n; ++i) diff |= static_cast<byte>(a[i] ^ b[i]);
  return diff == 0;
}

// The owner's result word when it gave one, else the method's own status.
uint32_t OwnerOr(uint32_t result, uint32_t status) {
  return result != 0 ? result : status;
}

}  // namespace

kestraneEapClientSimAkaBase::kestraneEapClientSimAkaBase(kestraneClientAuthContext* credentials,
                                                         uint32_t prefix,
                                                         radEapSimAkaCryptoBase& crypto)
    : kestraneEapClientBase(credentials, prefix),
      m_crypto(crypto),
      m_identifier(0),
      m_eapType(0),
      m_bAnyIdAnswered(false),
      m_bFullAuthIdAnswered(false),
      m_bPermanentIdAnswered(false),
      m_random(&radEapSimDefaultRandom) {}

kestraneEapClientSimAkaBase::~kestraneEapClientSimAkaBase() {}

bool kestraneEapClientSimAkaBase::GetSessionKeys(byte* buffer) {
  if (buffer == nullptr || m_msk.GetLength() != kMskSize) return false;
  memcpy(buffer, m_msk.GetData(), kMskSize);
  return true;
}

uint32_t kestraneEapClientSimAkaBase::GetResponse(byte* buffer, uint32_t capacity,
                                                  uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (buffer == nullptr || capacity < m_response.GetLength()) {
    return MakeStatus(kEapBufferTooSmall);
  }
  if (m_response.GetLength() > 0) memcpy(buffer, m_response.GetData(), m_response.GetLength());
  if (length != nullptr) *length = m_response.GetLength();
  return 0;
}

uint32_t kestraneEapClientSimAkaBase::Process(const byte* packet, uint32_t length) {
  m_response.Clear();
  radEapSimParser in;
  uint8_t code = 0, subtype = 0;
  uint16_t declared = 0;
  if (!in.Attach(packet, length) ||
      !in.GetHeader(&code, &m_identifier, &declared, &m_eapType, &subtype)) {
    return MakeStatus(kEapMalformed);
  }
  uint32_t status = code == 1 ? OnRequest(subtype, in) : kEapUnexpected;
  if (status != 0) {
    m_response.Clear();
    kestraneEapLog(kEapLogWarning, "%s: request subtype %u refused (0x%X)", GetName(), subtype,
                   MakeStatus(status));
    return MakeStatus(status);
  }
  return 0;
}

bool kestraneEapClientSimAkaBase::TakeIdRequest(uint8_t type, IdRequest* request) {
  if (*request != kNoIdRequest) return false;
  *request = type == AT_ANY_ID_REQ        ? kAnyId
             : type == AT_FULLAUTH_ID_REQ ? kFullAuthId
                                          : kPermanentId;
  return true;
}

uint32_t kestraneEapClientSimAkaBase::AnswerIdentity(IdRequest request, bool* reauth) {
  *reauth = false;
  uint32_t result = 0;
  const char* text = nullptr;
  if (request == kAnyId && !m_bAnyIdAnswered) {
    text = GetString(3, &result);
    if (text != nullptr) {
      m_bAnyIdAnswered = true;
      *reauth = true;
    }
  }
  if (text == nullptr && request != kPermanentId && !m_bFullAuthIdAnswered) {
    text = GetString(2, &result);
    if (text != nullptr) m_bFullAuthIdAnswered = true;
  }
  bool permanent = false;
  if (text == nullptr) {
    if (m_bPermanentIdAnswered) return kEapUnexpected;
    result = 0;
    text = GetString(1, &result);
    if (text == nullptr) return OwnerOr(result, kEapNoCredentials);
    m_bPermanentIdAnswered = true;
    permanent = true;
  }
  const size_t length = strlen(text);
  // AT_IDENTITY holds at most 1016 bytes.
  if (length > kMaxAttributeLength - 4) return kEapNoCredentials;
  m_identity.Assign(text, static_cast<int32_t>(length));
  if (permanent) StoreString(2, nullptr);
  m_response.AddAttribute(AT_IDENTITY, static_cast<uint16_t>(length),
                          reinterpret_cast<const byte*>(m_identity.CStr()),
                          static_cast<uint32_t>(length));
  return 0;
}

bool kestraneEapClientSimAkaBase::MacMatches(const radEapSimParser& in, uint32_t macOffset,
                                             const byte* extra, uint32_t extraLength) {
  byte mac[kMacSize];
  m_crypto.ComputeMac(mac, in.GetMessage(), in.GetMessageLength(), macOffset, extra, extraLength);
  return SameBytes(mac, in.GetMessage() + macOffset, kMacSize);
}

uint32_t kestraneEapClientSimAkaBase::TakeNextPseudonym(const radEapSimEncrDataParser& p,
                                                        dcfDumbString* text) {
  const uint32_t actual = p.GetValue();
  if (actual < 2 || actual > p.GetDataLength()) return kEapMalformed;
  text->Assign(reinterpret_cast<const char*>(p.GetData()), static_cast<int32_t>(actual));
  // A pseudonym is a user name without a realm: the realm is the peer's to add.
  if (strchr(text->CStr(), '@') != nullptr) return kEapMalformed;
  return 0;
}

uint32_t kestraneEapClientSimAkaBase::TakeNextReauthId(const radEapSimEncrDataParser& p,
                                                       dcfDumbString* text) {
  const uint32_t actual = p.GetValue();
  if (actual < 3 || actual > p.GetDataLength()) return kEapMalformed;
  text->Assign(reinterpret_cast<const char*>(p.GetData()), static_cast<int32_t>(actual));
  return 0;
}

uint32_t kestraneEapClientSimAkaBase::TakeChallengeIdentities(const radEapSimParser& in) {
  if (!in.HasEncryptedData()) return 0;
  radEapSimEncrDataParser p;
  if (!in.OpenEncryptedData(m_crypto, p)) return kEapUnexpected;
  dcfDumbString pseudonym, reauthId;
  while (!p.AtEnd()) {
    if (!p.Next()) return kEapMalformed;
    const uint8_t type = p.GetType();
    uint32_t status = 0;
    if (type == AT_NEXT_PSEUDONYM) {
      status = TakeNextPseudonym(p, &pseudonym);
    } else if (type == AT_NEXT_REAUTH_ID) {
      status = TakeNextReauthId(p, &reauthId);
    } else if (!IsSkippable(type)) {
      status = kEapUnexpected;
    }
    if (status != 0) return status;
  }
  if (pseudonym.GetLength() > 0) StoreString(2, pseudonym.CStr());
  if (reauthId.GetLength() > 0) StoreString(3, reauthId.CStr());
  return 0;
}

bool kestraneEapClientSimAkaBase::TakeMac(const radEapSimParser& in, bool* have, uint32_t* offset) {
  if (*have || in.GetDataLength() != kMacSize) return false;
  *have = true;
  *offset = kHeaderSize + in.GetDataOffset();
  return true;
}

uint32_t kestraneEapClientSimAkaBase::AcceptChallenge(const radEapSimParser& in, uint32_t macOffset,
                                                      const byte* extra, uint32_t extraLength) {
  if (!MacMatches(in, macOffset, extra, extraLength)) {
    m_crypto.DropKeys();
    return kEapServerNotVerified;
  }
  // Only a verified challenge replaces the re-authentication identity.
  StoreString(3, nullptr);
  const uint32_t identities = TakeChallengeIdentities(in);
  if (identities != 0) return identities;
  m_crypto.SetCounter(0);
  dcfSecurePrimitiveArray state;
  m_crypto.SaveState(state);
  StoreData(state);
  TakeMsk();
  return 0;
}

void kestraneEapClientSimAkaBase::TakeMsk() {
  m_msk.SetLength(kMskSize);
  m_crypto.DrawKeyBytes(m_msk.GetData(), kMskSize);
}

uint32_t kestraneEapClientSimAkaBase::OnReauthentication(radEapSimParser& in) {
  m_crypto.SetIdentity(m_identity.CStr(), m_identity.GetLength());
  uint32_t macOffset = 0;
  bool haveMac = false;
  while (!in.AtEnd()) {
    if (!in.Next()) return kEapMalformed;
    const uint8_t type = in.GetType();
    if (type == AT_MAC) {
      if (!TakeMac(in, &haveMac, &macOffset)) return kEapUnexpected;
    } else if (!IsSkippable(type)) {
      return kEapUnexpected;
    }
  }
  if (!in.HasEncryptedData() || !haveMac) return kEapUnexpected;
  dcfSecurePrimitiveArray stored;
  uint32_t result = 0;
  if (!GetValue(stored, &result)) return OwnerOr(result, kEapUnexpected);
  if (!m_crypto.LoadState(stored)) return kEapUnexpected;
  const uint16_t used = m_crypto.GetCounter();
  m_crypto.SetCounter(static_cast<uint16_t>(used + 1));
  if (!MacMatches(in, macOffset, nullptr, 0)) {
    m_crypto.DropKeys();
    return kEapServerNotVerified;
  }
  // A re-authentication identity serves once; a forged request must not cost it.
  StoreString(3, nullptr);
  radEapSimEncrDataParser p;
  if (!in.OpenEncryptedData(m_crypto, p)) return kEapUnexpected;
  bool haveCounter = false, haveNonce = false;
  uint16_t counter = 0;
  byte nonceS[kNonceSize] = {};
  dcfDumbString nextId;
  while (!p.AtEnd()) {
    if (!p.Next()) return kEapMalformed;
    const uint8_t type = p.GetType();
    if (type == AT_COUNTER) {
      if (haveCounter || p.GetDataLength() != 0 || p.GetValue() == 0) return kEapUnexpected;
      haveCounter = true;
      counter = p.GetValue();
    } else if (type == AT_NONCE_S) {
      if (haveNonce || p.GetDataLength() != kNonceSize) return kEapUnexpected;
      haveNonce = true;
      memcpy(nonceS, p.GetData(), kNonceSize);
    } else if (type == AT_NEXT_REAUTH_ID) {
      uint32_t status = TakeNextReauthId(p, &nextId);
      if (status != 0) return status;
    } else if (!IsSkippable(type)) {
      return kEapUnexpected;
    }
  }
  if (!haveCounter || !haveNonce) return kEapUnexpected;
  if (nextId.GetLength() > 0) StoreString(3, nextId.CStr());
  BeginResponse(SIM_REAUTHENTICATION);
  radEapSimMessage inner;
  inner.AddValue(AT_COUNTER, counter);
  // Compared with the stored counter itself, so that no counter is fresh once it ran out.
  if (counter <= used) {
    // A counter we have seen: a replayed or stale request. Tell the server, derive nothing.
    inner.AddValue(AT_COUNTER_TOO_SMALL, 0);
    m_response.AddEncrypted(inner, m_crypto, m_random);
    m_response.FinishWithMac(m_crypto, nonceS, kNonceSize);
    m_crypto.DropKeys();
    return 0;
  }
  // What the next re-authentication starts from: the full authentication's keys with the
  // counter now used, so that this request is never accepted again.
  m_crypto.SetCounter(counter);
  dcfSecurePrimitiveArray next;
  m_crypto.SaveState(next);
  m_crypto.DeriveReauthKeys(counter, nonceS);
  TakeMsk();
  m_response.AddEncrypted(inner, m_crypto, m_random);
  m_response.FinishWithMac(m_crypto, nonceS, kNonceSize);
  StoreData(next);
  SetMethodDone(true);
  return 0;
}

uint32_t kestraneEapClientSimAkaBase::OnNotification(radEapSimParser& in) {
  uint32_t macOffset = 0;
  bool haveMac = false;
  uint16_t code = 0;
  while (!in.AtEnd()) {
    if (!in.Next()) return kEapMalformed;
    const uint8_t type = in.GetType();
    if (type == AT_MAC) {
      if (!TakeMac(in, &haveMac, &macOffset)) return kEapUnexpected;
    } else if (type == AT_NOTIFICATION) {
      code = in.GetValue();
    } else if (!IsSkippable(type)) {
      return kEapUnexpected;
    }
  }
  if (in.HasEncryptedData()) return kEapUnexpected;
  if (m_crypto.HasKeys()) {
    if (!haveMac) return kEapUnexpected;
    if (!MacMatches(in, macOffset, nullptr, 0)) return kEapServerNotVerified;
  }
  m_pCredentials->ReportSimNotification(code);
  BeginResponse(SIM_NOTIFICATION);
  if (m_crypto.HasKeys()) {
    m_response.FinishWithMac(m_crypto, nullptr, 0);
  } else {
    m_response.Finish();
  }
  return 0;
}

// EAP-SIM

const uint16_t kestraneEapClientSim::kSupportedVersions[1] = {1};

kestraneEapClientSim::kestraneEapClientSim(kestraneClientAuthContext* credentials,
                                           const char* eapIdentity)
    : kestraneEapClientSimAkaBase(credentials, kEapPrefixSim, m_simCrypto),
      m_nSelectedVersion(0),
      m_nMinRands(1) {
  m_identity.Assign(eapIdentity != nullptr ? eapIdentity : "");
}

uint32_t kestraneEapClientSim::OnRequest(uint8_t subtype, radEapSimParser& in) {
  switch (subtype) {
    case SIM_START:
      return OnStart(in);
    case SIM_CHALLENGE:
      return OnChallenge(in);
    case SIM_NOTIFICATION:
      return OnNotification(in);
    case SIM_REAUTHENTICATION:
      return OnReauthentication(in);
    default:
      return kEapUnexpected;
  }
}

uint32_t kestraneEapClientSim::OnStart(radEapSimParser& in) {
  m_nSelectedVersion = 0;
  IdRequest request = kNoIdRequest;
  bool haveList = false;
  while (!in.AtEnd()) {
    if (!in.Next()) return kEapMalformed;
    const uint8_t type = in.GetType();
    if (type == AT_PERMANENT_ID_REQ || type == AT_FULLAUTH_ID_REQ || type == AT_ANY_ID_REQ) {
      if (!TakeIdRequest(type, &request)) return kEapUnexpected;
    } else if (type == AT_VERSION_LIST) {
      const uint32_t actual = in.GetValue();
      if (haveList || actual % 2 != 0 || actual > in.GetDataLength()) return kEapUnexpected;
      haveList = true;
      for (uint16_t supported : kSupportedVersions) {
        for (uint32_t i = 0; i < actual && m_nSelectedVersion == 0; i += 2) {
          if (dcfBigEndian16::Get(in.GetData() + i) == supported) m_nSelectedVersion = supported;
        }
        if (m_nSelectedVersion != 0) break;
      }
      if (m_nSelectedVersion == 0) return kEapUnexpected;
      m_simCrypto.SetVersionList(in.GetData(), actual);
      m_simCrypto.SetSelectedVersion(m_nSelectedVersion);
    } else if (!IsSkippable(type)) {
      return kEapUnexpected;
    }
  }
  if (!haveList) return kEapUnexpected;
  BeginResponse(SIM_START);
  bool reauth = false;
  if (request != kNoIdRequest) {
    uint32_t status = AnswerIdentity(request, &reauth);
    if (status != 0) return status;
  } else {
    if (m_bAnyIdAnswered || m_bFullAuthIdAnswered || m_bPermanentIdAnswered) {
      return kEapUnexpected;
    }
    m_bAnyIdAnswered = m_bFullAuthIdAnswered = m_bPermanentIdAnswered = true;
  }
  if (!reauth) {
    m_random(m_simCrypto.GetNonceMt(), radEapSimCrypto::kNonceMtSize);
    m_response.AddAttribute(AT_NONCE_MT, 0, m_simCrypto.GetNonceMt(),
                            radEapSimCrypto::kNonceMtSize);
    m_response.AddValue(AT_SELECTED_VERSION, m_nSelectedVersion);
  }
  m_response.Finish();
  return 0;
}

uint32_t kestraneEapClientSim::OnChallenge(radEapSimParser& in) {
  m_crypto.SetIdentity(m_identity.CStr(), m_identity.GetLength());
  bool haveRand = false, haveMac = false;
  uint32_t macOffset = 0;
  while (!in.AtEnd()) {
    if (!in.Next()) return kEapMalformed;
    const uint8_t type = in.GetType();
    if (type == AT_RAND) {
      const uint32_t length = in.GetDataLength();
      if (haveRand || length % kRandSize != 0) return kEapUnexpected;
      const uint32_t n = length / kRandSize;
      if (n > radEapSimCrypto::kMaxRands) return kEapUnexpected;
      if (n < m_nMinRands) return kEapServerNotVerified;
      // Repeated RANDs give repeated Kc: the challenge is not fresh.
      for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
          if (memcmp(in.GetData() + kRandSize * i, in.GetData() + kRandSize * j, kRandSize) == 0) {
            return kEapServerNotVerified;
          }
        }
      }
      haveRand = true;
      m_simCrypto.SetRandCount(n);
      for (uint32_t i = 0; i < n; ++i) {
        memcpy(m_simCrypto.GetRand(i), in.GetData() + kRandSize * i, kRandSize);
      }
    } else if (type == AT_MAC) {
      if (!TakeMac(in, &haveMac, &macOffset)) return kEapUnexpected;
    } else if (!IsSkippable(type)) {
      return kEapUnexpected;
    }
  }
  if (!haveRand || !haveMac) return kEapUnexpected;
  dcfSecurePrimitiveArray input, output;
  m_crypto.GetAlgorithmInput(input);
  uint32_t result = 0;
  if (!m_pCredentials->SimRunAlgorithm(&input, &output, &result)) {
    return OwnerOr(result, kEapBufferTooSmall);
  }
  m_crypto.SetAlgorithmOutput(output.GetData(), output.GetLength(), 1);
  m_crypto.DeriveKeys();
  const uint32_t status =
      AcceptChallenge(in, macOffset, m_simCrypto.GetNonceMt(), radEapSimCrypto::kNonceMtSize);
  if (status != 0) return status;
  BeginResponse(SIM_CHALLENGE);
  byte sres[4 * radEapSimCrypto::kMaxRands];
  const uint32_t n = m_simCrypto.GetRandCount();
  for (uint32_t i = 0; i < n; ++i) memcpy(sres + 4 * i, m_simCrypto.GetSres(i), 4);
  m_response.FinishWithMac(m_crypto, sres, 4 * n);
  dcfSecureZero(sres, sizeof sres);
  SetMethodDone(true);
  return 0;
}

const char* kestraneEapClientSim::GetString(uint32_t number, uint32_t* result) {
  switch (number) {
    case 1:
      return m_pCredentials->GetSimString1(result);
    case 2:
      return m_pCredentials->GetSimString2(result);
    default:
      return m_pCredentials->GetSimString3(result);
  }
}

void kestraneEapClientSim::StoreString(uint32_t number, const char* text) {
  if (number == 2) {
    m_pCredentials->SimStoreString2(text);
  } else {
    m_pCredentials->SimStoreString3(text);
  }
}

bool kestraneEapClientSim::GetValue(dcfSecurePrimitiveArray& state, uint32_t* result) {
  return m_pCredentials->SimGetValue(&state, result);
}

void kestraneEapClientSim::StoreData(const dcfSecurePrimitiveArray& state) {
  m_pCredentials->SimStoreData(const_cast<dcfSecurePrimitiveArray*>(&state));
}

// EAP-AKA

kestraneEapClientAka::kestraneEapClientAka(kestraneClientAuthContext* credentials,
                                           const char* eapIdentity)
    : kestraneEapClientSimAkaBase(credentials, kEapPrefixAka, m_akaCrypto) {
  m_identity.Assign(eapIdentity != nullptr ? eapIdentity : "");
}

uint32_t kestraneEapClientAka::OnRequest(uint8_t subtype, radEapSimParser& in) {
  switch (subtype) {
    case AKA_IDENTITY:
      return OnIdentity(in);
    case AKA_CHALLENGE:
      return OnChallenge(in);
    case SIM_NOTIFICATION:
      return OnNotification(in);
    case SIM_REAUTHENTICATION:
      return OnReauthentication(in);
    default:
      return kEapUnexpected;
  }
}

uint32_t kestraneEapClientAka::OnIdentity(radEapSimParser& in) {
  IdRequest request = kNoIdRequest;
  while (!in.AtEnd()) {
    if (!in.Next()) return kEapMalformed;
    const uint8_t type = in.GetType();
    if (type == AT_PERMANENT_ID_REQ || type == AT_FULLAUTH_ID_REQ || type == AT_ANY_ID_REQ) {
      if (!TakeIdRequest(type, &request)) return kEapUnexpected;
    } else if (!IsSkippable(type)) {
      return kEapUnexpected;
    }
  }
  BeginResponse(AKA_IDENTITY);
  if (request != kNoIdRequest) {
    bool reauth = false;
    uint32_t status = AnswerIdentity(request, &reauth);
    if (status != 0) return status;
  } else {
    if (m_bAnyIdAnswered || m_bFullAuthIdAnswered || m_bPermanentIdAnswered) {
      return kEapUnexpected;
    }
    m_bAnyIdAnswered = m_bFullAuthIdAnswered = m_bPermanentIdAnswered = true;
  }
  m_response.Finish();
  return 0;
}

uint32_t kestraneEapClientAka::OnChallenge(radEapSimParser& in) {
  m_crypto.SetIdentity(m_identity.CStr(), m_identity.GetLength());
  bool haveRand = false, haveAutn = false, haveMac = false;
  uint32_t macOffset = 0;
  while (!in.AtEnd()) {
    if (!in.Next()) return kEapMalformed;
    const uint8_t type = in.GetType();
    if (type == AT_RAND) {
      if (haveRand || in.GetDataLength() != kRandSize) return kEapUnexpected;
      haveRand = true;
      memcpy(m_akaCrypto.GetRand(), in.GetData(), kRandSize);
    } else if (type == AT_AUTN) {
      if (haveAutn || in.GetDataLength() != 16) return kEapUnexpected;
      haveAutn = true;
      memcpy(m_akaCrypto.GetAutn(), in.GetData(), 16);
    } else if (type == AT_MAC) {
      if (!TakeMac(in, &haveMac, &macOffset)) return kEapUnexpected;
    } else if (!IsSkippable(type)) {
      // AT_CHECKCODE and the other skippable attributes are passed over unread.
      return kEapUnexpected;
    }
  }
  if (!haveRand || !haveAutn || !haveMac) return kEapUnexpected;
  dcfSecurePrimitiveArray input, output;
  m_crypto.GetAlgorithmInput(input);
  uint32_t result = 0;
  if (!m_pCredentials->AkaRunAlgorithm(&input, &output, &result)) {
    return OwnerOr(result, kEapBufferTooSmall);
  }
  if (result == kAkaSyncFailure) {
    m_crypto.SetAlgorithmOutput(output.GetData(), output.GetLength(), 1);
    BeginResponse(AKA_SYNCHRONIZATION_FAILURE);
    m_response.AddAuts(m_akaCrypto.GetAuts());
    m_response.Finish();
    return 0;
  }
  if (result == kAkaReject) {
    BeginResponse(AKA_AUTHENTICATION_REJECT);
    m_response.Finish();
    return 0;
  }
  m_crypto.SetAlgorithmOutput(output.GetData(), output.GetLength(), 2);
  m_crypto.DeriveKeys();
  const uint32_t status = AcceptChallenge(in, macOffset, nullptr, 0);
  if (status != 0) return status;
  BeginResponse(AKA_CHALLENGE);
  m_response.AddAttribute(AT_RES, 64, m_akaCrypto.GetRes(), 8);
  m_response.FinishWithMac(m_crypto, nullptr, 0);
  SetMethodDone(true);
  return 0;
}

const char* kestraneEapClientAka::GetString(uint32_t number, uint32_t* result) {
  switch (number) {
    case 1:
      return m_pCredentials->GetAkaString1(result);
    case 2:
      return m_pCredentials->GetAkaString2(result);
    default:
      return m_pCredentials->GetAkaString3(result);
  }
}

void kestraneEapClientAka::StoreString(uint32_t number, const char* text) {
  if (number == 2) {
    m_pCredentials->AkaStoreString2(text);
  } else {
    m_pCredentials->AkaStoreString3(text);
  }
}

bool kestraneEapClientAka::GetValue(dcfSecurePrimitiveArray& state, uint32_t* result) {
  return m_pCredentials->AkaGetValue(&state, result);
}

void kestraneEapClientAka::StoreData(const dcfSecurePrimitiveArray& state) {
  m_pCredentials->AkaStoreData(const_cast<dcfSecurePrimitiveArray*>(&state));
}
