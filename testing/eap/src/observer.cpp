#include "hs/testing/eap/observer.h"

#include <cstring>

#include "ksCertUtility.h"

namespace hs::testing::eap {

namespace {
bool copyText(const std::string& text, char* buffer, uint32_t size) {
  if (buffer == nullptr || text.size() >= size) return false;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}
}  // namespace

void TestObserver::OnNotification(const byte* text, uint32_t length) {
  notifications.emplace_back(reinterpret_cast<const char*>(text), length);
}

bool TestObserver::GetPassword(char* buffer, uint32_t size) {
  ++passwordCalls;
  return password.has_value() && copyText(*password, buffer, size);
}

bool TestObserver::GetTokenResponse(const byte* challenge, uint32_t length,
                                    dcfSecurePrimitiveArray& response) {
  tokenChallenges.emplace_back(reinterpret_cast<const char*>(challenge), length);
  if (tokenResponses.empty()) return false;
  const std::string answer = tokenResponses.front();
  tokenResponses.pop_front();
  response.Assign(reinterpret_cast<const byte*>(answer.data()),
                  static_cast<uint32_t>(answer.size()));
  return true;
}

bool TestObserver::GetTokenCode(dcfSecurePrimitiveArray& response) {
  ++tokenCodeCalls;
  if (!tokenCode) return false;
  response.Assign(reinterpret_cast<const byte*>(tokenCode->data()),
                  static_cast<uint32_t>(tokenCode->size()));
  return true;
}

bool TestObserver::GetNewCredentials(const char* message, char* oldPassword, uint32_t oldSize,
                                     char* newPassword, uint32_t newSize) {
  newCredentialMessages.push_back(message != nullptr ? message : "");
  return newCredentials.has_value() && copyText(newCredentials->first, oldPassword, oldSize) &&
         copyText(newCredentials->second, newPassword, newSize);
}

int TestObserver::ValidateServerChain(const KS_CERT_BLOB* certs, uint32_t count) {
  ++chainCalls;
  std::vector<std::vector<uint8_t>> chain;
  for (uint32_t i = 0; i < count; ++i)
    chain.emplace_back(certs[i].data, certs[i].data + certs[i].length);
  chains.push_back(chain);
  if (chainEngine.IsNull()) return chainVerdict;
  if (count == 0) return 8;
  try {
    dcfComPtr<IKsCertChainValidation> validation;
    ksCertChainEngine::CreateValidation(chainEngine, validation);
    if (!ksCertChainValidation::SetEndCert(validation, certs[0].data, certs[0].length)) return 8;
    for (uint32_t i = 1; i < count; ++i) {
      ksCertChainValidation::AddCert(validation, certs[i].data, certs[i].length);
    }
    dcfComPtr<IKsCertChain> chainObject;
    ksCertChainValidation::CreateChain(validation, KS_CERT_USAGE_SERVER, chainObject);
    if (chainObject.IsNull()) return 8;
    uint32_t trust = 0;
    ksCertChain::get_Trust(chainObject, trust);
    if (trust == 0) return 0;
    if (trust & KS_CERT_TRUST_NOT_YET_VALID) return 1;
    if (trust & KS_CERT_TRUST_EXPIRED) return 2;
    if (trust & KS_CERT_TRUST_REVOKED) return 3;
    if (trust & KS_CERT_TRUST_BAD_SIGNATURE) return 4;
    if (trust & KS_CERT_TRUST_BAD_USAGE) return 5;
    if (trust & KS_CERT_TRUST_UNTRUSTED_ROOT) return 6;
    if (trust & KS_CERT_TRUST_REVOCATION_UNKNOWN) return 7;
    return 8;
  } catch (dcfException&) {
    return 8;
  }
}

bool TestObserver::SignWithCertificate(int hashId, int, const byte*, const byte*, int, const byte*,
                                       int, byte* signatureOut, int space, int* signatureLength) {
  signIds.push_back(hashId);
  if (!signature || signatureLength == nullptr) return false;
  if (static_cast<int>(signature->size()) > space) return false;
  if (!signature->empty()) memcpy(signatureOut, signature->data(), signature->size());
  *signatureLength = static_cast<int>(signature->size());
  return true;
}

bool TestObserver::GetCertificateKeyPassword(const byte* certHash, char* buffer, uint32_t size) {
  keyPasswordHashes.emplace_back(certHash, certHash + 20);
  return keyPassword.has_value() && copyText(*keyPassword, buffer, size);
}

namespace {
SubscriberStore* storeFor(TestObserver& o, uint32_t eapType) {
  return eapType == 18 ? &o.simStore : eapType == 23 ? &o.akaStore : nullptr;
}
}  // namespace

// The pass-through words are those the SIM and AKA methods give (radEapSimAka.h).
bool TestObserver::GetSubscriberString(uint32_t eapType, uint32_t number, dcfSecureCharString& text,
                                       void* arg) {
  subscriberCalls.push_back("string " + std::to_string(eapType) + " " + std::to_string(number));
  SubscriberStore* store = storeFor(*this, eapType);
  if (arg != nullptr) *static_cast<uint32_t*>(arg) = 0;
  if (store == nullptr || number < 1 || number > 3 || !store->strings[number - 1]) return false;
  text.Assign(store->strings[number - 1]->c_str());
  return true;
}

bool TestObserver::RunSubscriberAlgorithm(uint32_t eapType, void* a, void* b, void* c) {
  subscriberCalls.push_back("run " + std::to_string(eapType));
  const auto* input = static_cast<const dcfSecurePrimitiveArray*>(a);
  auto* output = static_cast<dcfSecurePrimitiveArray*>(b);
  auto* result = static_cast<uint32_t*>(c);
  if (input == nullptr || output == nullptr || result == nullptr) return false;
  *result = 0;
  output->Clear();
  std::vector<uint8_t> answer;
  if (eapType == 18 && simSecret && input->GetLength() % 16 == 0) {
    for (uint32_t i = 0; i < input->GetLength(); i += 16) {
      std::vector<uint8_t> one = testSimAnswer(*simSecret, input->GetData() + i);
      answer.insert(answer.end(), one.begin(), one.end());
    }
  } else if (eapType == 23 && usim && input->GetLength() == 32) {
    *result = usim->run(input->GetData(), &answer);
  } else {
    return false;
  }
  output->Assign(answer.data(), static_cast<uint32_t>(answer.size()));
  return true;
}

bool TestObserver::GetSubscriberValue(uint32_t eapType, void* a, void* b) {
  subscriberCalls.push_back("value " + std::to_string(eapType));
  SubscriberStore* store = storeFor(*this, eapType);
  auto* output = static_cast<dcfSecurePrimitiveArray*>(a);
  if (b != nullptr) *static_cast<uint32_t*>(b) = 0;
  if (store == nullptr || output == nullptr || !store->state) return false;
  output->Assign(store->state->data(), static_cast<uint32_t>(store->state->size()));
  return true;
}

void TestObserver::StoreSubscriberString(uint32_t eapType, uint32_t number, const char* text) {
  subscriberCalls.push_back("store " + std::to_string(eapType) + " " + std::to_string(number));
  SubscriberStore* store = storeFor(*this, eapType);
  if (store == nullptr || number < 2 || number > 3) return;
  if (text != nullptr) {
    store->strings[number - 1] = text;
  } else {
    store->strings[number - 1].reset();
  }
}

void TestObserver::StoreSubscriberData(uint32_t eapType, void* data) {
  subscriberCalls.push_back("data " + std::to_string(eapType));
  SubscriberStore* store = storeFor(*this, eapType);
  const auto* block = static_cast<const dcfSecurePrimitiveArray*>(data);
  if (store == nullptr || block == nullptr) return;
  store->state = std::vector<uint8_t>(block->GetData(), block->GetData() + block->GetLength());
}

bool TestObserver::GetOwnerUserName(dcfCharString& text) {
  if (!ownerUserName) return false;
  text.Assign(ownerUserName->c_str());
  return true;
}

bool TestObserver::GetOwnerPassword(kestraneSecureChars32& chars) {
  if (!ownerPassword) return false;
  chars.Clear();
  for (char32_t c : *ownerPassword) chars.Add(static_cast<uint32_t>(c));
  return true;
}

bool TestObserver::FindPac(const char* userName, const char*, const byte* authorityId,
                           uint32_t idLength, dcfSecurePrimitiveArray& pac) {
  pacCalls.push_back(std::string("find ") + (userName != nullptr ? userName : "-"));
  if (findPacRefused) return false;
  pac.Clear();
  auto found = pacs.find(std::vector<uint8_t>(authorityId, authorityId + idLength));
  if (found != pacs.end()) {
    pac.Assign(found->second.data(), static_cast<uint32_t>(found->second.size()));
  }
  return true;
}

void TestObserver::StorePac(const char* userName, const char*, const byte* authorityId,
                            uint32_t idLength, const byte* pac, uint32_t pacLength,
                            uint32_t lifetime) {
  pacCalls.push_back(std::string("store ") + (userName != nullptr ? userName : "-"));
  pacs[std::vector<uint8_t>(authorityId, authorityId + idLength)].assign(pac, pac + pacLength);
  pacLifetimes.push_back(lifetime);
}

void TestObserver::ReportPacResult(uint32_t status, const char*, const char*, const byte*, uint32_t,
                                   const byte*, uint32_t) {
  pacCalls.push_back("result " + std::to_string(status));
  pacResults.push_back(status);
}

}  // namespace hs::testing::eap
