// The callback records of the stand-alone EAP method object: codes, lengths and field offsets,
// the one table the object, the tests and any reader of the records use.
#pragma once

#include <cstdint>

namespace ksEapMethodRecord {

enum Code : uint32_t {
  kResult = 1,
  kPassword = 2,
  kNewPassword = 3,
  kTokenResponse = 4,
  kServerChain = 5,
  kSignature = 6,
};

// Every record: u32 length at 0, u32 code at 4, the issuing object's word at 8, 0 at 12.
enum Offset : uint32_t {
  kLength = 0,
  kCode = 4,
  kIssuer = 8,
  kReserved = 12,

  kResultStatus = 16,
  kResultSize = 20,

  kPasswordAnswer = 16,
  kPasswordSize = 20,

  kNewPasswordMessage = 16,
  kNewPasswordOldAnswer = 20,
  kNewPasswordNewAnswer = 24,
  kNewPasswordSize = 28,

  kTokenChallenge = 16,
  kTokenAnswer = 20,
  kTokenAnswerLength = 24,
  kTokenSize = 28,

  kChainList = 16,
  kChainVerdict = 20,
  kChainSize = 24,

  kSignAlgorithm = 16,
  kSignCertHash = 20,  // 20 bytes
  kSignData = 40,
  kSignDataLength = 44,
  kSignSecond = 48,
  kSignSecondLength = 52,
  kSignErrorFlag = 60,
  kSignSignature = 64,
  kSignSignatureLength = 68,
  kSignSize = 72,
};

// Algorithm words of the signature record.
enum Algorithm : uint32_t { kRsaMd5Sha1 = 1, kDsaSha1 = 2 };

}  // namespace ksEapMethodRecord
