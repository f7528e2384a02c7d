#include <cstring>

#include "crypto/dcfMD5.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientGenericTokenCard.h"
#include "kestraneEapClientMD5Challenge.h"

uint32_t kestraneEapClientMD5Challenge::Process(const byte* packet, uint32_t length) {
  kestraneEapParsed in;
  if (!in.Parse(packet, length)) return MakeStatus(kEapMalformed);
  if (in.code != radEapDefs::EAP_CODE_REQUEST) return MakeStatus(kEapUnexpected);
  if (in.dataLength == 0 || in.data[0] > in.dataLength - 1) return MakeStatus(kEapMalformed);
  const uint32_t valueSize = in.data[0];
  const char* password = m_pCredentials->GetPassword();
  if (password == nullptr) return MakeStatus(kEapNoCredentials);

  byte digest[16];
  dcfMD5 md5;
  md5.Update(&in.identifier, 1);
  md5.Update(password, strlen(password));
  md5.Update(in.data + 1, valueSize);
  md5.Final(digest);

  m_response.PutHeader(radEapDefs::EAP_CODE_RESPONSE, in.identifier, in.type);
  m_response.AppendByte(16);
  m_response.Append(digest, sizeof digest);
  m_response.SetLength();
  SetMethodDone(true);
  return 0;
}

uint32_t kestraneEapClientGenericTokenCard::Process(const byte* packet, uint32_t length) {
  kestraneEapParsed in;
  if (!in.Parse(packet, length)) return MakeStatus(kEapMalformed);
  if (in.code != radEapDefs::EAP_CODE_REQUEST) return MakeStatus(kEapUnexpected);

  dcfSecurePrimitiveArray response;
  if (m_bFirstChallenge != 0 && m_pCredentials->HasStoredPassword()) {
    const char* password = m_pCredentials->GetPassword();
    if (password == nullptr) return MakeStatus(kEapNoCredentials);
    response.Assign(reinterpret_cast<const byte*>(password),
                    static_cast<uint32_t>(strlen(password)));
  } else if (!m_pCredentials->GetTokenResponse(in.data, in.dataLength, response)) {
    return MakeStatus(kEapNoCredentials);
  }
  m_bFirstChallenge = 0;
  uint32_t n = response.GetLength();
  if (n > 0 && response[n - 1] == 0) --n;
  if (n > 0xFFFFu - 5) return MakeStatus(kEapBufferTooSmall);

  m_response.PutHeader(radEapDefs::EAP_CODE_RESPONSE, in.identifier, in.type);
  m_response.Append(response.GetData(), n);
  m_response.SetLength();
  SetMethodDone(true);
  return 0;
}
