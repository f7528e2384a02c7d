// The link implementation: each report of the link becomes a callback record, and each
// answer in a record becomes the link's answer.
#include "ksSuppLinkImp.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "dcf/dcfSecureZero.h"
#include "hs/bytes.h"
#include "ksSuppText.h"

using namespace ksLayout;

ksSuppLinkImp::ksSuppLinkImp(ksLinkClock* clock)
    : m_settings(), m_link(this, clock), m_callback(nullptr), m_userData(nullptr) {
  m_nHandle = ksRecordRegisterObject(static_cast<ksSuppLink*>(this));
  const kestraneSupplicantPAEStateMachine& pae = m_link.Auth().GetStateMachine();
  hs::ByteWriter w(m_settings, sizeof m_settings);
  w.u32leAt(kSetLength, kSetSize);
  w.u32leAt(kSetAuthPeriod, pae.authPeriod);
  w.u32leAt(kSetHeldPeriod, pae.heldPeriod);
  w.u32leAt(kSetStartPeriod, pae.startPeriod);
  w.u32leAt(kSetFirstStartDelay, pae.firstStartDelay);
  w.u32leAt(kSetMaxStart, pae.maxStart);
  w.u32leAt(kSetAssumeAuthenticated, pae.assumeAuthenticated);
}

ksSuppLinkImp::~ksSuppLinkImp() {
  ksRecordUnregisterObject(m_nHandle);
}

void ksSuppLinkImp::ApplySettings() {
  hs::ByteReader r(m_settings, sizeof m_settings);
  kestraneSupplicantPAEStateMachine& pae = m_link.Auth().GetStateMachine();
  pae.authPeriod = r.u32leAt(kSetAuthPeriod);
  pae.heldPeriod = r.u32leAt(kSetHeldPeriod);
  pae.startPeriod = r.u32leAt(kSetStartPeriod);
  pae.firstStartDelay = r.u32leAt(kSetFirstStartDelay);
  pae.maxStart = r.u32leAt(kSetMaxStart);
  pae.assumeAuthenticated = r.u32leAt(kSetAssumeAuthenticated) != 0 ? 1 : 0;
}

void ksSuppLinkImp::StoreSettings(const uint8_t* settings) {
  hs::ByteReader r(settings, 4);
  uint32_t n = r.u32leAt(0);
  if (n > kSetSize) n = kSetSize;
  memcpy(m_settings, settings, n);
  hs::ByteWriter w(m_settings, sizeof m_settings);
  w.u32leAt(kSetLength, kSetSize);
}

bool ksSuppLinkImp::CopySettings(uint8_t** out) const {
  *out = static_cast<uint8_t*>(malloc(kSetSize));
  if (*out == nullptr) return false;
  memcpy(*out, m_settings, kSetSize);
  return true;
}

void ksSuppLinkImp::PassPmkidCandidates(const byte* list, uint32_t size) {
  hs::ByteReader r(list, size);
  uint32_t count = r.u32leAt(4);
  if (count > (size - 8) / 10) count = (size - 8) / 10;
  if (count > kestraneSupplicantKeyRSN::MAX_CANDIDATES) {
    count = kestraneSupplicantKeyRSN::MAX_CANDIDATES;
  }
  byte entries[kestraneSupplicantKeyRSN::MAX_CANDIDATES *
               kestraneSupplicantKeyRSN::CANDIDATE_SIZE] = {};
  for (uint32_t i = 0; i < count; ++i) {
    memcpy(entries + i * 8, list + 8 + i * 10, 6);
    entries[i * 8 + 6] = list[8 + i * 10 + 6] & 1;
  }
  m_link.SetPmkidCandidates(count, entries);
}

bool ksSuppLinkImp::EventFlagsFor(const byte* record, kestraneSuppNetworkInfo* info,
                                  uint32_t* flags) {
  if (record == nullptr || info == nullptr) return false;
  if (memcmp(record + 4, info->GetAuthenticatorAddress(), 6) != 0) return false;
  hs::ByteReader r(record, 16);
  *flags = r.u32leAt(12);
  return true;
}

void ksSuppLinkImp::Issue(ksCallbackRecord& record) {
  if (ksLogEnabled(KS_LOG_DETAIL)) {
    ksLogDetail(KS_LOG_CAT_TOOLKIT, nullptr, 0, "Issuing callback %u\n",
                record.GetU32(ksCallbackRecord::kOffsetCode));
  }
  record.PutU32(ksCallbackRecord::kOffsetIssuer, m_nHandle);
  record.Issue(m_callback, m_userData);
}

void ksSuppLinkImp::Simple(uint32_t code) {
  ksCallbackRecord record(16, code, m_nHandle);
  Issue(record);
}

namespace {
// A paired code: the target word names the pre-authentication BSSID, lent for the record.
uint32_t Paired(const byte* target, uint32_t own, uint32_t preauth) {
  return target == nullptr ? own : preauth;
}
void LendTarget(ksCallbackRecord& record, const byte* target) {
  if (target != nullptr) record.Lend(ksCallbackRecord::kOffsetTarget, target, 6);
}
}  // namespace

void ksSuppLinkImp::ReportLinkState(uint32_t state) {
  ksCallbackRecord record(kLinkStateSize, KSSTK_CB_LINK_STATE, m_nHandle);
  record.PutU32(kLinkStateValue, state);
  Issue(record);
}

void ksSuppLinkImp::ReportAuthStatus(const byte* target, const kestraneSuppAuthReport& r) {
  ksCallbackRecord record(
      kAuthSize, Paired(target, KSSTK_CB_AUTH_STATUS, KSSTK_CB_PREAUTH_AUTH_STATUS), m_nHandle);
  LendTarget(record, target);
  const uint8_t authorized = r.authorized, withoutEap = r.authenticatedWithoutEap;
  record.PutBytes(kAuthAuthorized, &authorized, 1);
  record.PutU32(kAuthState, r.state);
  record.PutBytes(kAuthWithoutEap, &withoutEap, 1);
  record.PutU32(kAuthResult, r.result);
  record.PutU32(kAuthCipher, static_cast<uint32_t>(r.cipherSuite));
  const std::string name = ksUtf8Prefix(r.methodName.CStr());
  const std::string idText = ksUtf8Prefix(r.identityRequestText.CStr());
  const std::string note = ksUtf8Prefix(r.notificationText.CStr());
  if (!name.empty()) record.Lend(kAuthMethodName, name.c_str(), name.size() + 1);
  if (!idText.empty()) record.Lend(kAuthIdentityText, idText.c_str(), idText.size() + 1);
  if (!note.empty()) record.Lend(kAuthNotificationText, note.c_str(), note.size() + 1);
  Issue(record);
}

void ksSuppLinkImp::ReportRogueAp(uint32_t eapType, uint16_t reason, const byte* bssid,
                                  const char* apName) {
  ksCallbackRecord record(kRogueSize, KSSTK_CB_PQX_ROGUE_AP, m_nHandle);
  record.PutU32(kRogueType, eapType);
  const byte r[2] = {static_cast<byte>(reason), static_cast<byte>(reason >> 8)};
  record.PutBytes(kRogueReason, r, 2);
  record.PutBytes(kRogueBssid, bssid, 6);
  if (apName != nullptr)
    record.PutBytes(kRogueName, apName, static_cast<uint32_t>(strnlen(apName, 16)));
  Issue(record);
}

void ksSuppLinkImp::ReportRogueApList(uint32_t eapType, const byte* bssid) {
  ksCallbackRecord record(kRogueListSize, KSSTK_CB_PQX_REPORT_ROGUE_APS, m_nHandle);
  record.PutU32(kRogueListType, eapType);
  record.PutBytes(kRogueListBssid, bssid, 6);
  Issue(record);
}

void ksSuppLinkImp::ReportAuthSuccess(uint32_t eapType, const byte* ssid, uint32_t ssidLength,
                                      const byte* bssid) {
  ksCallbackRecord record(kSuccessSize, KSSTK_CB_PQX_NOTIFY_AUTH_SUCCESS, m_nHandle);
  if (ssidLength > 32) ssidLength = 32;
  record.PutU32(kSuccessType, eapType);
  record.PutU32(kSuccessSsidLength, ssidLength);
  if (ssid != nullptr) record.PutBytes(kSuccessSsid, ssid, ssidLength);
  record.PutBytes(kSuccessBssid, bssid, 6);
  Issue(record);
}

void ksSuppLinkImp::RequestTkrm(uint32_t mode, const byte* element, uint32_t length) {
  if (element == nullptr || length > 0xFFFF) length = 0;
  ksCallbackRecord record(kTkrmElement + length, KSSTK_CB_PQX_TKRM_REQUEST, m_nHandle);
  record.PutU32(kTkrmMode, mode);
  record.PutU32(kTkrmLength, length);
  if (length > 0) record.PutBytes(kTkrmElement, element, length);
  Issue(record);
}

void ksSuppLinkImp::ReportTkrmResult(uint32_t failed) {
  ksCallbackRecord record(kTkrmResultSize, KSSTK_CB_PQX_TKRM_RESULT, m_nHandle);
  record.PutU32(kTkrmResult, failed);
  Issue(record);
}

void ksSuppLinkImp::InstallKey(uint32_t suite, uint32_t index, const byte* key, uint32_t length,
                               const byte* bssid, uint64_t rsc) {
  if (length > 32) length = 32;
  const bool unindexed = index == 0xFFFFFFFFu;
  ksCallbackRecord record(kAddKey + length,
                          unindexed ? KSSTK_CB_ADD_KEY_UNINDEXED : KSSTK_CB_ADD_KEY, m_nHandle);
  record.PutU32(kAddSuite, suite);
  record.PutU32(kAddLength, length + 28);
  record.PutU32(kAddIndex, unindexed ? 0 : index);
  record.PutU32(kAddKeyLength, length);
  static const byte kNoBssid[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  record.PutBytes(kAddBssid, bssid != nullptr && !unindexed ? bssid : kNoBssid, 6);
  record.PutU32(kAddRscLow, static_cast<uint32_t>(rsc));
  record.PutU32(kAddRscHigh, static_cast<uint32_t>(rsc >> 32));
  if (key != nullptr) record.PutBytes(kAddKey, key, length);
  Issue(record);
}

void ksSuppLinkImp::RemoveKey(uint32_t index, const byte* bssid) {
  ksCallbackRecord record(kRemoveSize, KSSTK_CB_REMOVE_KEY, m_nHandle);
  record.PutU32(kRemoveLength, 16);
  record.PutU32(kRemoveIndex, index);
  if (bssid != nullptr) record.PutBytes(kRemoveBssid, bssid, 6);
  Issue(record);
}

void ksSuppLinkImp::InstallWepKey(uint32_t index, const byte* key, uint32_t length) {
  if (length > 32) length = 32;
  ksCallbackRecord record(kWepKey + length, KSSTK_CB_SET_WEP, m_nHandle);
  record.PutU32(kWepLength, length + 12);
  record.PutU32(kWepIndex, index);
  record.PutU32(kWepKeyLength, length);
  if (key != nullptr) record.PutBytes(kWepKey, key, length);
  Issue(record);
}

void ksSuppLinkImp::TransmitEapol(const byte* target, const byte* frame, uint32_t length) {
  ksCallbackRecord record(kEapolSize,
                          Paired(target, KSSTK_CB_TRANSMIT_EAPOL, KSSTK_CB_PREAUTH_TRANSMIT_EAPOL),
                          m_nHandle);
  LendTarget(record, target);
  record.Lend(kEapolFrame, frame, length);
  record.PutU32(kEapolLength, length);
  Issue(record);
}

bool ksSuppLinkImp::CopyText(ksCallbackRecord& record, uint32_t offset, char* buffer,
                             uint32_t size) {
  if (buffer == nullptr || size == 0) return false;
  buffer[0] = 0;
  ksRecordAnswer answer = record.TakeAnswer(offset);
  const char* text = answer.Text();
  if (text == nullptr) return false;
  const std::string valid = ksUtf8Prefix(text);
  if (valid.size() >= size) return false;  // refused whole, never cut
  memcpy(buffer, valid.c_str(), valid.size() + 1);
  return true;
}

bool ksSuppLinkImp::GetPassword(const byte* target, char* buffer, uint32_t size) {
  ksCallbackRecord record(kPasswordSize,
                          Paired(target, KSSTK_CB_GET_PASSWORD, KSSTK_CB_PREAUTH_GET_PASSWORD),
                          m_nHandle);
  LendTarget(record, target);
  Issue(record);
  return CopyText(record, kPasswordAnswer, buffer, size);
}

bool ksSuppLinkImp::GetNewCredentials(const byte* target, const char* message, char* oldPw,
                                      uint32_t oldSize, char* newPw, uint32_t newSize) {
  ksCallbackRecord record(
      kCredSize, Paired(target, KSSTK_CB_GET_NEW_CREDENTIALS, KSSTK_CB_PREAUTH_GET_NEW_CREDENTIALS),
      m_nHandle);
  LendTarget(record, target);
  const std::string text = ksUtf8Prefix(message != nullptr ? message : "");
  record.Lend(kCredMessage, text.c_str(), text.size() + 1);
  Issue(record);
  if (!CopyText(record, kCredOld, oldPw, oldSize)) return false;
  return CopyText(record, kCredNew, newPw, newSize);
}

bool ksSuppLinkImp::GetTokenResponse(const byte* target, const char* challenge,
                                     dcfSecurePrimitiveArray& response) {
  ksCallbackRecord record(
      kTokenSize, Paired(target, KSSTK_CB_GET_TOKEN_RESPONSE, KSSTK_CB_PREAUTH_GET_TOKEN_RESPONSE),
      m_nHandle);
  LendTarget(record, target);
  const std::string text = ksUtf8Prefix(challenge != nullptr ? challenge : "");
  record.Lend(kTokenChallenge, text.c_str(), text.size() + 1);
  Issue(record);
  response.Clear();
  const uint32_t length = record.GetU32(kTokenAnswerLength);
  ksRecordAnswer answer = record.TakeAnswer(kTokenAnswer);
  if (!answer.IsSet()) return false;
  response.Assign(answer.Bytes(), length < answer.Length() ? length : answer.Length());
  return true;
}

int ksSuppLinkImp::ValidateServerChain(const byte* target, kestraneSuppObject* context,
                                       const KS_CERT_BLOB* certs, uint32_t count) {
  ksCallbackRecord record(
      kChainSize,
      Paired(target, KSSTK_CB_VALIDATE_SERVER_CHAIN, KSSTK_CB_PREAUTH_VALIDATE_SERVER_CHAIN),
      m_nHandle);
  LendTarget(record, target);
  dcfComPtr<kestraneSuppCertListBase> list;
  if (context != nullptr) {
    list.Attach(context->CreateCertList(certs, count));
  } else {
    list.Attach(new kestraneSuppCertList());
  }
  record.Lend(kChainList, list.Get(), 0);
  // Fail closed: only an application that looked at the chain passes it.
  record.PutU32(kChainVerdict, 8);
  Issue(record);
  return static_cast<int>(record.GetU32(kChainVerdict));
}

void ksSuppLinkImp::StartAuthentication(const byte* target) {
  ksCallbackRecord record(
      16, Paired(target, KSSTK_CB_START_AUTHENTICATION, KSSTK_CB_PREAUTH_START_AUTHENTICATION),
      m_nHandle);
  LendTarget(record, target);
  Issue(record);
}

void ksSuppLinkImp::ReportConnectionError(uint32_t reason) {
  ksCallbackRecord record(kErrorSize, KSSTK_CB_CONNECTION_ERROR, m_nHandle);
  record.PutU32(kErrorReason, reason);
  Issue(record);
}

void ksSuppLinkImp::SetPmkidMap(uint32_t count, const byte* entries) {
  if (entries == nullptr || count > 1024) count = 0;
  ksCallbackRecord record(kMapEntries + count * 22, KSSTK_CB_SET_PMKID_MAP, m_nHandle);
  record.PutU32(kMapLength, count * 22 + 8);
  record.PutU32(kMapCount, count);
  for (uint32_t i = 0; i < count; ++i) record.PutBytes(kMapEntries + i * 22, entries + i * 24, 22);
  Issue(record);
}

bool ksSuppLinkImp::GetCertificateKeyPassword(const byte* certHash, char* buffer, uint32_t size) {
  ksCallbackRecord record(kKeyPassSize, KSSTK_CB_GET_KEY_PASSPHRASE, m_nHandle);
  if (certHash != nullptr) record.PutBytes(kKeyPassHash, certHash, 20);
  Issue(record);
  return CopyText(record, kKeyPassAnswer, buffer, size);
}

bool ksSuppLinkImp::SignWithCertificate(const byte* target, int hashId, int, const byte* certHash,
                                        const byte* hash, int hashLength, const byte* transcript,
                                        int transcriptLength, byte* signature, int space,
                                        int* signatureLength) {
  if (hashId != 114 && hashId != 116) return false;
  ksCallbackRecord record(kSignSize, Paired(target, KSSTK_CB_SIGN, KSSTK_CB_PREAUTH_SIGN),
                          m_nHandle);
  LendTarget(record, target);
  record.PutU32(kSignAlgorithm, hashId == 114 ? 1 : 2);
  if (certHash != nullptr) record.PutBytes(kSignHash, certHash, 20);
  const uint32_t n1 = hash != nullptr && hashLength > 0 ? static_cast<uint32_t>(hashLength) : 0;
  const uint32_t n2 =
      transcript != nullptr && transcriptLength > 0 ? static_cast<uint32_t>(transcriptLength) : 0;
  if (n1 > 0) record.Lend(kSignData, hash, n1);
  record.PutU32(kSignData + 4, n1);
  if (n2 > 0) record.Lend(kSignData2, transcript, n2);
  record.PutU32(kSignData2 + 4, n2);
  Issue(record);
  uint8_t error = record.Data()[kSignError];
  const uint32_t length = record.GetU32(kSignAnswer + 4);
  ksRecordAnswer answer = record.TakeAnswer(kSignAnswer);
  const uint32_t usable = answer.IsSet() && length <= answer.Length() ? length : 0;
  if (error == 0 && (usable != length || space < 0 || usable > static_cast<uint32_t>(space))) {
    error = 1;
  }
  if (error != 0) return false;
  if (usable > 0 && signature != nullptr) memcpy(signature, answer.Bytes(), usable);
  if (signatureLength != nullptr) *signatureLength = static_cast<int>(usable);
  return true;
}

bool ksSuppLinkImp::GetSubscriberString(const byte* target, uint32_t eapType, uint32_t number,
                                        dcfSecureCharString& text, void* arg) {
  ksCallbackRecord record(
      kSubStringSize,
      Paired(target, KSSTK_CB_GET_SUBSCRIBER_STRING, KSSTK_CB_PREAUTH_GET_SUBSCRIBER_STRING),
      m_nHandle);
  LendTarget(record, target);
  record.PutU32(kSubStringType, eapType);
  record.PutU32(kSubStringNumber, number);
  Issue(record);
  const uint32_t result = record.GetU32(kSubStringResult);
  if (arg != nullptr) memcpy(arg, &result, sizeof result);
  text.Free();
  ksRecordAnswer answer = record.TakeAnswer(kSubStringAnswer);
  const char* value = answer.Text();
  if (value != nullptr) {
    std::string valid = ksUtf8Prefix(value);
    text.Assign(valid.c_str());
    dcfSecureZero(&valid[0], valid.size());
  }
  return value != nullptr || result != 0;
}

void ksSuppLinkImp::StoreSubscriberString(const byte* target, uint32_t eapType, uint32_t number,
                                          const char* text) {
  ksCallbackRecord record(
      kStoreStringSize,
      Paired(target, KSSTK_CB_STORE_SUBSCRIBER_STRING, KSSTK_CB_PREAUTH_STORE_SUBSCRIBER_STRING),
      m_nHandle);
  LendTarget(record, target);
  record.PutU32(kStoreStringType, eapType);
  record.PutU32(kStoreStringNumber, number);
  const std::string valid = ksUtf8Prefix(text);
  if (!valid.empty()) record.Lend(kStoreStringText, valid.c_str(), valid.size() + 1);
  Issue(record);
}

bool ksSuppLinkImp::TakeBlock(ksCallbackRecord& record, uint32_t offset,
                              dcfSecurePrimitiveArray& out) {
  out.Clear();
  const uint32_t length = record.GetU32(offset + 4);
  ksRecordAnswer answer = record.TakeAnswer(offset);
  if (!answer.IsSet()) return false;
  out.Assign(answer.Bytes(), length < answer.Length() ? length : answer.Length());
  return true;
}

void ksSuppLinkImp::LendBlock(ksCallbackRecord& record, uint32_t offset, const byte* data,
                              uint32_t length) {
  if (data == nullptr || length == 0) return;
  record.Lend(offset, data, length);
  record.PutU32(offset + 4, length);
}

void ksSuppLinkImp::LendText(ksCallbackRecord& record, uint32_t offset, const char* text,
                             std::string& valid) {
  valid = ksUtf8Prefix(text != nullptr ? text : "");
  if (!valid.empty()) record.Lend(offset, valid.c_str(), static_cast<uint32_t>(valid.size() + 1));
}

bool ksSuppLinkImp::TakeOutput(ksCallbackRecord& record, uint32_t answerOffset, void* output,
                               uint32_t resultOffset, void* result) {
  const uint32_t word = record.GetU32(resultOffset);
  if (result != nullptr) memcpy(result, &word, sizeof word);
  dcfSecurePrimitiveArray answer;
  const bool got = TakeBlock(record, answerOffset, answer);
  if (auto* out = static_cast<dcfSecurePrimitiveArray*>(output)) {
    out->Clear();
    if (got) out->Assign(answer.GetData(), answer.GetLength());
  }
  return got || word != 0;
}

bool ksSuppLinkImp::RunSubscriberAlgorithm(const byte* target, uint32_t eapType, void* input,
                                           void* output, void* result) {
  ksCallbackRecord record(
      kRunSize,
      Paired(target, KSSTK_CB_RUN_SUBSCRIBER_ALGORITHM, KSSTK_CB_PREAUTH_RUN_SUBSCRIBER_ALGORITHM),
      m_nHandle);
  LendTarget(record, target);
  record.PutU32(kRunType, eapType);
  if (const auto* in = static_cast<const dcfSecurePrimitiveArray*>(input)) {
    LendBlock(record, kRunInput, in->GetData(), in->GetLength());
  }
  Issue(record);
  return TakeOutput(record, kRunAnswer, output, kRunResult, result);
}

bool ksSuppLinkImp::GetSubscriberValue(const byte* target, uint32_t eapType, void* output,
                                       void* result) {
  ksCallbackRecord record(
      kValueSize,
      Paired(target, KSSTK_CB_GET_SUBSCRIBER_VALUE, KSSTK_CB_PREAUTH_GET_SUBSCRIBER_VALUE),
      m_nHandle);
  LendTarget(record, target);
  record.PutU32(kValueType, eapType);
  Issue(record);
  return TakeOutput(record, kValueAnswer, output, kValueResult, result);
}

void ksSuppLinkImp::StoreSubscriberData(const byte* target, uint32_t eapType, void* data) {
  ksCallbackRecord record(
      kStoreDataSize,
      Paired(target, KSSTK_CB_STORE_SUBSCRIBER_DATA, KSSTK_CB_PREAUTH_STORE_SUBSCRIBER_DATA),
      m_nHandle);
  LendTarget(record, target);
  record.PutU32(kStoreDataType, eapType);
  if (const auto* block = static_cast<const dcfSecurePrimitiveArray*>(data)) {
    LendBlock(record, kStoreDataBlock, block->GetData(), block->GetLength());
  }
  Issue(record);
}

void ksSuppLinkImp::StorePac(const byte* target, const char* userName, const char* authorityInfo,
                             const byte* authorityId, uint32_t idLength, const byte* pac,
                             uint32_t pacLength, uint32_t lifetime) {
  ksCallbackRecord record(
      kStorePacSize, Paired(target, KSSTK_CB_STORE_PAC, KSSTK_CB_PREAUTH_STORE_PAC), m_nHandle);
  LendTarget(record, target);
  std::string user, info;
  LendText(record, kStorePacUser, userName, user);
  LendText(record, kStorePacInfo, authorityInfo, info);
  LendBlock(record, kStorePacId, authorityId, idLength);
  LendBlock(record, kStorePacPac, pac, pacLength);
  record.PutU32(kStorePacLifetime, lifetime);
  Issue(record);
}

bool ksSuppLinkImp::FindPac(const byte* target, const char* userName, const char* authorityInfo,
                            const byte* authorityId, uint32_t idLength,
                            dcfSecurePrimitiveArray& pac) {
  ksCallbackRecord record(kFindPacSize,
                          Paired(target, KSSTK_CB_FIND_PAC, KSSTK_CB_PREAUTH_FIND_PAC), m_nHandle);
  LendTarget(record, target);
  std::string user, info;
  LendText(record, kFindPacUser, userName, user);
  LendText(record, kFindPacInfo, authorityInfo, info);
  LendBlock(record, kFindPacId, authorityId, idLength);
  Issue(record);
  dcfSecurePrimitiveArray answer;
  const bool got = TakeBlock(record, kFindPacAnswer, answer);
  if (record.Data()[kFindPacFound] == 0) return false;
  pac.Clear();
  if (got) pac.Assign(answer.GetData(), answer.GetLength());
  return true;
}

void ksSuppLinkImp::ReportPacResult(const byte* target, uint32_t outcome, const char* userName,
                                    const char* authorityInfo, const byte* authorityId,
                                    uint32_t idLength, const byte* pac, uint32_t pacLength) {
  ksCallbackRecord record(
      kPacResultSize, Paired(target, KSSTK_CB_PAC_RESULT, KSSTK_CB_PREAUTH_PAC_RESULT), m_nHandle);
  LendTarget(record, target);
  record.PutU32(kPacResultOutcome, outcome);
  std::string user, info;
  LendText(record, kPacResultUser, userName, user);
  LendText(record, kPacResultInfo, authorityInfo, info);
  LendBlock(record, kPacResultId, authorityId, idLength);
  LendBlock(record, kPacResultPac, pac, pacLength);
  Issue(record);
}
