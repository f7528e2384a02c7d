#include "ksSuppEapMethod.h"

#include <cstring>

#include "kestraneEapClientMsChapV2.h"
#include "kestraneEapLog.h"
#include "ksSuppRecordLayout.h"

namespace rec = ksLayout;

kestraneSuppEapMethod::kestraneSuppEapMethod(kestraneSuppObject* supplicant, uint32_t eapType)
    : kestraneClientInfo(this), m_spSupplicant(supplicant), m_nEapType(eapType) {}

kestraneSuppEapMethod::~kestraneSuppEapMethod() {
  dcfAutoPtr<kestraneEapClient> none;
  m_method = none;
}

bool kestraneSuppEapMethod::Start() {
  if (!LoadCredentials()) return false;
  static const byte kEmptyListFlag = 0;
  dcfAutoPtr<kestraneEapClient> created(CreateMethod(m_nEapType, &kEmptyListFlag));
  m_method = created;
  if (m_method.Get() == nullptr) return false;
  return m_method->Start() == 0;
}

uint32_t kestraneSuppEapMethod::Process(const byte* packet, uint32_t length) {
  return m_method.Get() != nullptr ? m_method->Process(packet, length) : kEapNoMethod;
}

uint32_t kestraneSuppEapMethod::GetResponse(byte* buffer, uint32_t capacity, uint32_t* length) {
  if (length != nullptr) *length = 0;
  return m_method.Get() != nullptr ? m_method->GetResponse(buffer, capacity, length) : kEapNoMethod;
}

uint32_t kestraneSuppEapMethod::GetResult() {
  return m_method.Get() != nullptr ? m_method->GetResult() : kEapNoMethod;
}

bool kestraneSuppEapMethod::GetSessionKeys(byte* buffer) {
  if (m_method.Get() == nullptr || !m_method->GetSessionKeys(buffer)) return false;
  // A stand-alone method is always an outer one.
  if (m_nEapType == 26) MsChapV2OuterSessionKeys(buffer);
  return true;
}

void kestraneSuppEapMethod::Finish(bool success) {
  if (m_method.Get() != nullptr) m_method->Finish(success);
}

void kestraneSuppEapMethod::Abandon() {
  if (m_method.Get() != nullptr) m_method->Abandon();
}

ksSuppEapMethod::ksSuppEapMethod(kestraneSuppObject* supplicant, uint32_t eapType)
    : kestraneSuppEapMethod(supplicant, eapType),
      m_spSupplicant2(supplicant),
      m_pCallback(nullptr),
      m_pUserData(nullptr),
      m_nHandle(ksRecordRegisterObject(this)) {}

ksSuppEapMethod::~ksSuppEapMethod() {
  ksRecordUnregisterObject(m_nHandle);
}

void ksSuppEapMethod::SetCallback(KSSTK_CALLBACK function, void* userData) {
  m_pCallback = function;
  m_pUserData = userData;
}

void ksSuppEapMethod::ReportResult(uint32_t status) {
  ksCallbackRecord record(rec::kMethodResultSize, rec::kMethodResult, m_nHandle);
  record.PutU32(rec::kMethodResultStatus, status);
  record.Issue(m_pCallback, m_pUserData);
}

ksRecordAnswer ksSuppEapMethod::TakeAnswer(ksCallbackRecord& record, uint32_t offset) {
  const uint32_t word = record.GetU32(offset);
  ksRecordAnswer answer = record.TakeAnswer(offset);
  if (word != 0 && !answer.IsSet()) {
    kestraneEapLog(kEapLogWarning, "EAP method record: answer word 0x%08X names no block", word);
  }
  return answer;
}

namespace {

// Copies a text answer into a buffer when it ends within its block and fits with its terminator.
bool CopyText(const ksRecordAnswer& answer, char* buffer, uint32_t size) {
  const char* text = answer.Text();
  if (text == nullptr || buffer == nullptr) return false;
  size_t n = strlen(text);
  if (n >= size) return false;
  memcpy(buffer, text, n + 1);
  return true;
}

}  // namespace

bool ksSuppEapMethod::GetPassword(char* buffer, uint32_t size) {
  ksCallbackRecord record(rec::kPasswordSize, rec::kMethodPassword, m_nHandle);
  record.Issue(m_pCallback, m_pUserData);
  ksRecordAnswer answer = TakeAnswer(record, rec::kPasswordAnswer);
  return CopyText(answer, buffer, size);
}

bool ksSuppEapMethod::GetNewCredentials(const char* message, char* oldPassword, uint32_t oldSize,
                                        char* newPassword, uint32_t newSize) {
  dcfCharString copy(message != nullptr ? message : "");
  ksCallbackRecord record(rec::kCredSize, rec::kMethodNewPassword, m_nHandle);
  record.Lend(rec::kCredMessage, copy.CStr(), static_cast<uint32_t>(copy.GetLength() + 1));
  record.Issue(m_pCallback, m_pUserData);
  ksRecordAnswer oldAnswer = TakeAnswer(record, rec::kCredOld);
  ksRecordAnswer newAnswer = TakeAnswer(record, rec::kCredNew);
  bool haveOld = CopyText(oldAnswer, oldPassword, oldSize);
  bool haveNew = CopyText(newAnswer, newPassword, newSize);
  return haveOld && haveNew;
}

bool ksSuppEapMethod::GetTokenResponse(const byte* challenge, uint32_t length,
                                       dcfSecurePrimitiveArray& response) {
  dcfPrimitiveArray<char> text;
  if (length > 0) text.Assign(reinterpret_cast<const char*>(challenge), length);
  text.Add(0);
  ksCallbackRecord record(rec::kTokenSize, rec::kMethodTokenResponse, m_nHandle);
  record.Lend(rec::kTokenChallenge, text.GetData(), text.GetLength());
  record.Issue(m_pCallback, m_pUserData);
  const uint32_t claimed = record.GetU32(rec::kTokenAnswerLength);
  ksRecordAnswer answer = TakeAnswer(record, rec::kTokenAnswer);
  if (!answer.IsSet()) return false;
  // The length word cannot claim more than the block the application registered.
  const uint32_t n = claimed < answer.Length() ? claimed : answer.Length();
  response.Assign(answer.Bytes(), n);
  return true;
}

int ksSuppEapMethod::ValidateServerChain(const KS_CERT_BLOB* certs, uint32_t count) {
  // No application to ask is no approval: the chain is refused.
  if (m_pCallback == nullptr || m_spSupplicant2.IsNull()) return KS_VERDICT_APPLICATION;
  dcfComPtr<kestraneSuppCertListBase> list;
  list.Attach(m_spSupplicant2->CreateCertList(certs, count));
  if (list.IsNull()) return KS_VERDICT_APPLICATION;
  ksCallbackRecord record(rec::kChainSize, rec::kMethodServerChain, m_nHandle);
  record.Lend(rec::kChainList, list.Get(), 0);
  record.Issue(m_pCallback, m_pUserData);
  return static_cast<int>(record.GetU32(rec::kChainVerdict));
}

bool ksSuppEapMethod::SignWithCertificate(int hashId, int, const byte* certHash, const byte* hash,
                                          int hashLength, const byte* transcript,
                                          int transcriptLength, byte* signature, int space,
                                          int* signatureLength) {
  if (hashId != 114 && hashId != 116) return false;
  if (signatureLength == nullptr) return false;
  // Without a callback the answers stay 0: no error and no signature of the application's, so
  // the context signs with the certificate library.
  ksCallbackRecord record(rec::kSignSize, rec::kMethodSignature, m_nHandle);
  record.PutU32(rec::kSignAlgorithm, hashId == 114 ? rec::kRsaMd5Sha1 : rec::kDsaSha1);
  if (certHash != nullptr) record.PutBytes(rec::kSignHash, certHash, 20);
  const uint32_t dataLength = hashLength > 0 ? static_cast<uint32_t>(hashLength) : 0;
  const uint32_t secondLength = transcriptLength > 0 ? static_cast<uint32_t>(transcriptLength) : 0;
  record.Lend(rec::kSignData, hash, dataLength);
  record.PutU32(rec::kSignDataLength, dataLength);
  record.Lend(rec::kSignData2, transcript, secondLength);
  record.PutU32(rec::kSignData2Length, secondLength);
  record.Issue(m_pCallback, m_pUserData);
  uint32_t error = record.GetU32(rec::kSignError);
  const uint32_t claimed = record.GetU32(rec::kSignAnswerLength);
  ksRecordAnswer answer = TakeAnswer(record, rec::kSignAnswer);
  *signatureLength = 0;
  if (error == 0) {
    const uint32_t n = answer.IsSet() ? (claimed < answer.Length() ? claimed : answer.Length()) : 0;
    if (space >= 0 && n <= static_cast<uint32_t>(space) && (n == 0 || signature != nullptr)) {
      if (n > 0) memcpy(signature, answer.Bytes(), n);
      *signatureLength = static_cast<int>(n);
    } else {
      error = 1;
    }
  }
  return error == 0;
}
