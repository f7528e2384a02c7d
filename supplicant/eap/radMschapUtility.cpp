#include "radMschapUtility.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "crypto/dcfDES.h"
#include "crypto/dcfMD4.h"
#include "crypto/dcfRC4.h"
#include "crypto/dcfSHA1.h"
#include "dcf/dcfMonotonicClockAndRandom.h"
#include "dcf/dcfSecureZero.h"
#include "encodings/dcfUtf.h"

namespace {

const char kMagic1[] = "Magic server to client signing constant";
const char kMagic2[] = "Pad to make it do more than one iteration";
const char kMasterMagic[] = "This is the MPPE Master Key";
const char kSendOnClient[] =
    "On the client side, this is the send key; on the server side, it is the receive key.";
const char kReceiveOnClient[] =
    "On the client side, this is the receive key; on the server side, it is the send key.";
const byte kStdText[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};

// The password as UTF-16LE bytes: at most 256 units, ending at the first 0 unit. Answers the
// byte count; the 512-byte buffer is the caller's to wipe.
uint32_t PasswordUtf16le(const char* password, byte out[512]) {
  char16_t units[257];
  uint32_t written = 0, consumed = 0;
  memset(units, 0, sizeof units);
  if (password != nullptr) dcfUtf8ToUtf16(units, 257, &written, password, -1, &consumed);
  uint32_t n = 0;
  while (n < 256 && n < written && units[n] != 0) {
    out[2 * n] = static_cast<byte>(units[n]);
    out[2 * n + 1] = static_cast<byte>(units[n] >> 8);
    ++n;
  }
  dcfSecureZero(units, sizeof units);
  return 2 * n;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over the text; nothing reads past its end.
struct Cursor {
  const char* p;
  const char* end;
  bool AtEnd() const { return p >= end; }
  void SkipSpaces() {
    while (p < end && *p == ' ') ++p;
  }
  // One letter and '='; false without them.
  bool Field(char* letter) {
    if (end - p < 2 || p[1] != '=') return false;
    *letter = p[0];
    p += 2;
    return true;
  }
  // Hex digits decoded into at most max bytes; false for an odd count or too many digits.
  bool Hex(byte* out, uint32_t max, uint32_t* count) {
    uint32_t digits = 0;
    const char* start = p;
    while (p < end && HexValue(*p) >= 0) {
      ++p;
      ++digits;
    }
    if (digits % 2 != 0 || digits / 2 > max) return false;
    for (uint32_t i = 0; i < digits / 2; ++i) {
      out[i] = static_cast<byte>(HexValue(start[2 * i]) << 4 | HexValue(start[2 * i + 1]));
    }
    *count = digits / 2;
    return true;
  }
  // A decimal number of any length (none is 0). Servers write ten digits with leading zeros;
  // a value past 32 bits saturates, so a retry flag never wraps to 0.
  bool Decimal(uint32_t* value) {
    uint64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<uint64_t>(*p - '0');
      if (v > UINT32_MAX) v = UINT32_MAX;
      ++p;
    }
    *value = static_cast<uint32_t>(v);
    return true;
  }
  void Rest(dcfDumbString* message) {
    if (message != nullptr) message->Assign(p, static_cast<int32_t>(end - p));
    p = end;
  }
};

}  // namespace

void radMschapUtility::DesEncrypt(const byte clear[8], const byte key7[7], byte out[8]) {
  dcfDESKeySchedule schedule;
  dcfDES::SetKey7(key7, &schedule, dcfDES::kEncrypt);
  dcfDES::ProcessBlock(clear, out, &schedule);
  dcfSecureZero(&schedule, sizeof schedule);
}

void radMschapUtility::NtPasswordHash(const char* password, byte out[16]) {
  byte buffer[512];
  uint32_t n = PasswordUtf16le(password, buffer);
  dcfMD4_Digest(out, buffer, n);
  dcfSecureZero(buffer, sizeof buffer);
}

void radMschapUtility::LmPasswordHash(const char* password, byte out[16]) {
  byte work[15];
  memset(work, 0, sizeof work);
  for (uint32_t i = 0; password != nullptr && i < 14 && password[i] != 0; ++i) {
    char c = password[i];
    work[i] = static_cast<byte>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  DesEncrypt(kStdText, work, out);
  DesEncrypt(kStdText, work + 7, out + 8);
  dcfSecureZero(work, sizeof work);
}

void radMschapUtility::HashNtPasswordHash(const byte hash[16], byte out[16]) {
  dcfMD4_Digest(out, hash, 16);
}

void radMschapUtility::ChallengeHash(const byte peerChallenge[16],
                                     const byte authenticatorChallenge[16], const char* userName,
                                     byte out[8]) {
  dcfSHA1 sha;
  sha.Update(peerChallenge, 16);
  sha.Update(authenticatorChallenge, 16);
  if (userName != nullptr) sha.Update(userName, strlen(userName));
  byte digest[20];
  sha.Final(digest);
  memcpy(out, digest, 8);
}

void radMschapUtility::ChallengeResponse(const byte challenge[8], const byte* passwordHash,
                                         byte out[24]) {
  if (passwordHash == nullptr) {
    memset(out, 0, 24);
    return;
  }
  byte z[21];
  memset(z, 0, sizeof z);
  memcpy(z, passwordHash, 16);
  DesEncrypt(challenge, z, out);
  DesEncrypt(challenge, z + 7, out + 8);
  DesEncrypt(challenge, z + 14, out + 16);
  dcfSecureZero(z, sizeof z);
}

void radMschapUtility::GenerateNTResponse(const byte authenticatorChallenge[16],
                                          const byte peerChallenge[16], const char* userName,
                                          const byte passwordHash[16], byte out[24]) {
  byte challenge[8];
  ChallengeHash(peerChallenge, authenticatorChallenge, userName, challenge);
  ChallengeResponse(challenge, passwordHash, out);
}

void radMschapUtility::GenerateAuthenticatorResponse(const byte passwordHashHash[16],
                                                     const byte ntResponse[24],
                                                     const byte peerChallenge[16],
                                                     const byte authenticatorChallenge[16],
                                                     const char* userName, byte out[20]) {
  byte digest[20];
  dcfSHA1 sha;
  sha.Update(passwordHashHash, 16);
  sha.Update(ntResponse, 24);
  sha.Update(kMagic1, 39);
  sha.Final(digest);
  byte challenge[8];
  ChallengeHash(peerChallenge, authenticatorChallenge, userName, challenge);
  sha.Init();
  sha.Update(digest, 20);
  sha.Update(challenge, 8);
  sha.Update(kMagic2, 41);
  sha.Final(out);
}

void radMschapUtility::GenerateAuthenticatorResponseText(const byte passwordHashHash[16],
                                                         const byte ntResponse[24],
                                                         const byte peerChallenge[16],
                                                         const byte authenticatorChallenge[16],
                                                         const char* userName, char out[43]) {
  byte response[20];
  GenerateAuthenticatorResponse(passwordHashHash, ntResponse, peerChallenge, authenticatorChallenge,
                                userName, response);
  out[0] = 'S';
  out[1] = '=';
  for (int i = 0; i < 20; ++i) snprintf(out + 2 + 2 * i, 3, "%02X", response[i]);
  out[42] = 0;
}

bool radMschapUtility::CheckAuthenticatorResponse(const byte passwordHashHash[16],
                                                  const byte ntResponse[24],
                                                  const byte peerChallenge[16],
                                                  const byte authenticatorChallenge[16],
                                                  const char* userName, const byte received[20]) {
  byte expected[20];
  GenerateAuthenticatorResponse(passwordHashHash, ntResponse, peerChallenge, authenticatorChallenge,
                                userName, expected);
  return memcmp(expected, received, 20) == 0;
}

bool radMschapUtility::CheckAuthenticatorResponseText(const byte passwordHashHash[16],
                                                      const byte ntResponse[24],
                                                      const byte peerChallenge[16],
                                                      const byte authenticatorChallenge[16],
                                                      const char* userName, const char* received) {
  if (received == nullptr) return false;
  char expected[43];
  GenerateAuthenticatorResponseText(passwordHashHash, ntResponse, peerChallenge,
                                    authenticatorChallenge, userName, expected);
  return strncmp(expected, received, 42) == 0;
}

void radMschapUtility::NewPasswordEncryptedWithOldNtPasswordHash(const char* newPassword,
                                                                 const byte oldHash[16],
                                                                 byte out[516]) {
  byte unicode[512];
  uint32_t n = PasswordUtf16le(newPassword, unicode);
  byte block[516];
  dcfRandom::Generate(block, 512 - n);
  memcpy(block + 512 - n, unicode, n);
  block[512] = static_cast<byte>(n);
  block[513] = static_cast<byte>(n >> 8);
  block[514] = 0;
  block[515] = 0;
  dcfRC4 rc4;
  rc4.SetKey(oldHash, 16);
  rc4.Crypt(out, block, sizeof block);
  dcfSecureZero(unicode, sizeof unicode);
  dcfSecureZero(block, sizeof block);
}

void radMschapUtility::OldNtPasswordHashEncryptedWithNewNtPasswordHash(const byte oldHash[16],
                                                                       const byte newHash[16],
                                                                       byte out[16]) {
  DesEncrypt(oldHash, newHash, out);
  DesEncrypt(oldHash + 8, newHash + 7, out + 8);
}

void radMschapUtility::GetMasterKey(const byte passwordHashHash[16], const byte ntResponse[24],
                                    byte out[16]) {
  byte digest[20];
  dcfSHA1 sha;
  sha.Update(passwordHashHash, 16);
  sha.Update(ntResponse, 24);
  sha.Update(kMasterMagic, 27);
  sha.Final(digest);
  memcpy(out, digest, 16);
  dcfSecureZero(digest, sizeof digest);
}

void radMschapUtility::GetAsymmetricStartKey(const byte masterKey[16], byte* out, uint32_t length,
                                             bool send, bool server) {
  if (length > 20) length = 20;
  byte pad1[40], pad2[40];
  memset(pad1, 0, sizeof pad1);
  memset(pad2, 0xF2, sizeof pad2);
  const char* magic = send != server ? kSendOnClient : kReceiveOnClient;
  byte digest[20];
  dcfSHA1 sha;
  sha.Update(masterKey, 16);
  sha.Update(pad1, 40);
  sha.Update(magic, 84);
  sha.Update(pad2, 40);
  sha.Final(digest);
  memcpy(out, digest, length);
  dcfSecureZero(digest, sizeof digest);
}

bool radMschapUtility::ParseSuccessMessage(const char* text, uint32_t length, byte out[20],
                                           dcfDumbString* message) {
  if (text == nullptr) return false;
  Cursor c{text, text + length};
  bool haveS = false;
  while (true) {
    c.SkipSpaces();
    if (c.AtEnd()) break;
    char letter = 0;
    if (!c.Field(&letter)) return false;
    if (letter == 'S') {
      uint32_t n = 0;
      if (!c.Hex(out, 20, &n) || n != 20) return false;
      haveS = true;
    } else if (letter == 'M') {
      c.Rest(message);
    } else {
      return false;
    }
  }
  return haveS;
}

bool radMschapUtility::ParseFailureMessage(const char* text, uint32_t length,
                                           radMschapFailure* failure, dcfDumbString* message) {
  if (text == nullptr || failure == nullptr) return false;
  *failure = radMschapFailure();
  Cursor c{text, text + length};
  while (true) {
    c.SkipSpaces();
    if (c.AtEnd()) break;
    char letter = 0;
    if (!c.Field(&letter)) return false;
    uint32_t value = 0;
    switch (letter) {
      case 'E':
        if (!c.Decimal(&failure->error)) return false;
        break;
      case 'R':
        if (!c.Decimal(&value)) return false;
        failure->retry = value != 0;
        break;
      case 'V':
        if (!c.Decimal(&failure->version)) return false;
        break;
      case 'C':
        if (!c.Hex(failure->challenge, radMschapDefs::kMaxFailureChallenge,
                   &failure->challengeLength)) {
          return false;
        }
        break;
      case 'M':
        c.Rest(message);
        break;
      default:
        return false;
    }
  }
  return true;
}
