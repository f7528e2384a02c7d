// The MS-CHAP computations of RFC 2759 (MS-CHAP-V2, password change) and RFC 3079 (MPPE keys),
// and the bounded parsers of the MS-CHAP-V2 Success and Failure texts.
#pragma once

#include <cstdint>

#include "dcf/dcfTypes.h"
#include "strings/dcfDumbString.h"

// Opcodes and sizes of MS-CHAP-V2 inside EAP.
class radEapMschapV2Defs {
 public:
  enum : uint8_t {
    kOpChallenge = 1,
    kOpResponse = 2,
    kOpSuccess = 3,
    kOpFailure = 4,
    kOpChangePassword = 7,
  };
  enum : uint32_t {
    kHeaderLength = 4,  // opcode, identifier, 16-bit length
    kResponseValueSize = 49,
    kChangePasswordLength = 586,
  };
};

// RFC 2759 failure codes.
class radMschapDefs {
 public:
  enum : uint32_t {
    kErrorRestrictedHours = 646,
    kErrorAccountDisabled = 647,
    kErrorPasswordExpired = 648,
    kErrorNoDialIn = 649,
    kErrorAuthenticationFailure = 691,
    kErrorChangingPassword = 709,
  };
  enum : uint32_t { kMaxFailureChallenge = 128, kAuthenticatorResponseSize = 20 };
};

struct radMschapFailure {
  uint32_t error = 0;
  bool retry = false;
  uint32_t version = 1;
  byte challenge[radMschapDefs::kMaxFailureChallenge] = {};
  uint32_t challengeLength = 0;
};

class radMschapUtility {
 public:
  // MD4 of the UTF-8 password as UTF-16LE (at most 256 units, to the first 0 unit).
  static void NtPasswordHash(const char* password, byte out[16]);
  // RFC 2433: at most 14 characters in upper case, zero padded, two DES keys over StdText.
  static void LmPasswordHash(const char* password, byte out[16]);
  static void HashNtPasswordHash(const byte hash[16], byte out[16]);
  static void ChallengeHash(const byte peerChallenge[16], const byte authenticatorChallenge[16],
                            const char* userName, byte out[8]);
  // A missing hash gives 24 zero bytes.
  static void ChallengeResponse(const byte challenge[8], const byte* passwordHash, byte out[24]);
  static void GenerateNTResponse(const byte authenticatorChallenge[16],
                                 const byte peerChallenge[16], const char* userName,
                                 const byte passwordHash[16], byte out[24]);
  static void GenerateAuthenticatorResponse(const byte passwordHashHash[16],
                                            const byte ntResponse[24], const byte peerChallenge[16],
                                            const byte authenticatorChallenge[16],
                                            const char* userName, byte out[20]);
  // "S=" and 40 upper-case hex digits, 0-terminated (43 bytes).
  static void GenerateAuthenticatorResponseText(const byte passwordHashHash[16],
                                                const byte ntResponse[24],
                                                const byte peerChallenge[16],
                                                const byte authenticatorChallenge[16],
                                                const char* userName, char out[43]);
  static bool CheckAuthenticatorResponse(const byte passwordHashHash[16], const byte ntResponse[24],
                                         const byte peerChallenge[16],
                                         const byte authenticatorChallenge[16],
                                         const char* userName, const byte received[20]);
  // Compares the 42 characters of the received text.
  static bool CheckAuthenticatorResponseText(const byte passwordHashHash[16],
                                             const byte ntResponse[24],
                                             const byte peerChallenge[16],
                                             const byte authenticatorChallenge[16],
                                             const char* userName, const char* received);
  static void NewPasswordEncryptedWithOldNtPasswordHash(const char* newPassword,
                                                        const byte oldHash[16], byte out[516]);
  static void OldNtPasswordHashEncryptedWithNewNtPasswordHash(const byte oldHash[16],
                                                              const byte newHash[16], byte out[16]);
  static void GetMasterKey(const byte passwordHashHash[16], const byte ntResponse[24],
                           byte out[16]);
  // A length above 20 is cut to 20.
  static void GetAsymmetricStartKey(const byte masterKey[16], byte* out, uint32_t length, bool send,
                                    bool server);

  // "S=<40 hex digits>[ M=<message>]" of length bytes (not necessarily terminated).
  static bool ParseSuccessMessage(const char* text, uint32_t length, byte out[20],
                                  dcfDumbString* message);
  // "E=<n> R=<n> C=<hex> V=<n> M=<message>", each field optional.
  static bool ParseFailureMessage(const char* text, uint32_t length, radMschapFailure* failure,
                                  dcfDumbString* message);

 private:
  static void DesEncrypt(const byte clear[8], const byte key7[7], byte out[8]);
};
