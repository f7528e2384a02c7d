// A client-context observer for tests: scripted answers for passwords, tokens, new passwords and
// key pass phrases, server chains judged by a chain engine (usage 0) or a fixed verdict, and a
// record of every call (signatures, subscriber and PAC calls included).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hs/testing/eap/subscriber.h"
#include "kestraneClientInfo.h"
#include "ksCert.h"

namespace hs::testing::eap {

class TestObserver : public kestraneClientInfoObserver {
 public:
  // Answers (unset: the question is refused).
  std::optional<std::string> password;
  std::deque<std::string> tokenResponses;
  std::optional<std::string> tokenCode;
  std::optional<std::pair<std::string, std::string>> newCredentials;  // old, new
  std::optional<std::string> keyPassword;
  std::optional<std::string> ownerUserName;
  std::optional<std::u32string> ownerPassword;
  // Judges server chains when set; else chainVerdict answers.
  dcfComPtr<IKsCertChainEngine> chainEngine;
  int chainVerdict = 8;
  // SignWithCertificate: answered with these bytes when set, else refused.
  std::optional<std::vector<uint8_t>> signature;
  // EAP-SIM and EAP-AKA subscriber: the test SIM's secret, the USIM, and what the handset keeps
  // for each method (its permanent identity is string 1). Without a SIM or USIM the algorithm
  // call is refused.
  std::optional<std::string> simSecret;
  std::optional<TestUsim> usim;
  SubscriberStore simStore;
  SubscriberStore akaStore;

  // What was asked.
  int passwordCalls = 0;
  std::vector<std::string> tokenChallenges;
  int tokenCodeCalls = 0;
  std::vector<std::string> newCredentialMessages;
  std::vector<std::string> notifications;
  std::vector<std::vector<uint8_t>> keyPasswordHashes;
  int chainCalls = 0;
  std::vector<std::vector<std::vector<uint8_t>>> chains;
  std::vector<int> signIds;
  int serverVerifiedCalls = 0;
  std::vector<uint16_t> simNotifications;
  std::vector<std::string> subscriberCalls;
  std::vector<std::string> pacCalls;
  // PACs kept in memory by A-ID (the PAC file is the supplicant core's); findPacRefused makes
  // the lookup fail.
  std::map<std::vector<uint8_t>, std::vector<uint8_t>> pacs;
  bool findPacRefused = false;
  std::vector<uint32_t> pacResults;
  std::vector<uint32_t> pacLifetimes;
  int transmitCalls = 0;

  void OnNotification(const byte* text, uint32_t length) override;
  void TransmitResponse(const byte*, uint32_t) override { ++transmitCalls; }
  bool GetPassword(char* buffer, uint32_t size) override;
  bool GetTokenResponse(const byte* challenge, uint32_t length,
                        dcfSecurePrimitiveArray& response) override;
  bool GetTokenCode(dcfSecurePrimitiveArray& response) override;
  bool GetNewCredentials(const char* message, char* oldPassword, uint32_t oldSize,
                         char* newPassword, uint32_t newSize) override;
  void OnContextEvent(uint32_t) override {}
  void OnSimNotification(uint16_t code) override { simNotifications.push_back(code); }
  int ValidateServerChain(const KS_CERT_BLOB* certs, uint32_t count) override;
  bool SignWithCertificate(int hashId, int keySize, const byte* certHash, const byte* hash,
                           int hashLength, const byte* transcript, int transcriptLength,
                           byte* signatureOut, int space, int* signatureLength) override;
  bool GetCertificateKeyPassword(const byte* certHash, char* buffer, uint32_t size) override;
  void OnServerVerified() override { ++serverVerifiedCalls; }
  bool GetSubscriberString(uint32_t eapType, uint32_t number, dcfSecureCharString& text,
                           void* arg) override;
  bool RunSubscriberAlgorithm(uint32_t eapType, void*, void*, void*) override;
  bool GetSubscriberValue(uint32_t eapType, void*, void*) override;
  void StoreSubscriberString(uint32_t eapType, uint32_t number, const char* text) override;
  void StoreSubscriberData(uint32_t eapType, void*) override;
  bool GetOwnerUserName(dcfCharString& text) override;
  bool GetOwnerPassword(kestraneSecureChars32& chars) override;
  bool FindPac(const char* userName, const char* authorityInfo, const byte* authorityId,
               uint32_t idLength, dcfSecurePrimitiveArray& pac) override;
  void StorePac(const char* userName, const char* authorityInfo, const byte* authorityId,
                uint32_t idLength, const byte* pac, uint32_t pacLength, uint32_t lifetime) override;
  void ReportPacResult(uint32_t status, const char* userName, const char* authorityInfo,
                       const byte* authorityId, uint32_t idLength, const byte* pac,
                       uint32_t pacLength) override;
};

}  // namespace hs::testing::eap
