#include <cstring>

#include "crypto/dcfMD5.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientGenericTokenCard.h"
#include "kestraneEapClientMD5Challenge.h"

uint32_t kestraneEapClientMD5Challenge::Process(const byte* packet, uint32_t length) {
  uint8_t code = 0, identifier = 0, type = 0;
  uint16_t eapLength = 0;
  const byte* data = nullptr;
  uint32_t dataLength = 0;
  if (!eapParsePacket(packet, length, &code, &identifier, &eapLength, &type, &data, &dataLength)) {
    return MakeStatus(kEapMalformed);
  }
  if (code != radEapDefs::EAP_CODE_REQUEST) return MakeStatus(kEapUnexpected);
  if (dataLength == 0 || data[0] > dataLength - 1) return MakeStatus(kEapMalformed);
  const uint32_t valueSize = data[0];
  const char* password = m_pCredentials->GetPassword();
  if (password == nullptr) return MakeStatus(kEapNoCredentials);

  byte digest[16];
  dcfMD5 md5;
  md5.Update(&identifier, 1);
  md5.Update(password, strlen(password));
  md5.Update(data + 1, valueSize);
  md5.Final(digest);

  m_response.PutHeader(radEapDefs::EAP_CODE_RESPONSE, identifier, type);
  m_response.AppendByte(16);
  m_response.Append(digest, sizeof digest);
  m_response.SetLength();
  SetMethodDone(true);
  return 0;
}

uint32_t kestraneEapClientGenericTokenCard::Process(const byte* packet, uint32_t length) {
  uint8_t code = 0, identifier = 0, type = 0;
  uint16_t eapLength = 0;
  const byte* data = nullptr;
  uint32_t dataLength = 0;
  if (!eapParsePacket(packet, length, &code, &identifier, &eapLength, &type, &data, &dataLength)) {
    return MakeStatus(kEapMalformed);
  }
  if (code != radEapDefs::EAP_CODE_REQUEST) return MakeStatus(kEapUnexpected);

  dcfSecurePrimitiveArray response;
  if (m_bFirstChallenge != 0 && m_pCredentials->HasStoredPassword()) {
    const char* password = m_pCredentials->GetPassword();
    if (password == nullptr) return MakeStatus(kEapNoCredentials);
    response.Assign(reinterpret_cast<const byte*>(password),
                    static_cast<uint32_t>(strlen(password)));
  } else if (!m_pCredentials->GetTokenResponse(data, dataLength, response)) {
    return MakeStatus(kEapNoCredentials);
  }
  m_bFirstChallenge = 0;
  uint32_t n = response.GetLength();
  if (n > 0 && response[n - 1] == 0) --n;
  if (n > 0xFFFFu - 5) return MakeStatus(kEapBufferTooSmall);

  m_response.PutHeader(radEapDefs::EAP_CODE_RESPONSE, identifier, type);
  m_response.Append(response.GetData(), n);
  m_response.SetLength();
  SetMethodDone(true);
  return 0;
}
