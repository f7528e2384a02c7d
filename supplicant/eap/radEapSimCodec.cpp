// The attribute walker, the received-message parser with its encrypted part, and the response
// builder of EAP-SIM and EAP-AKA.
#include <cstring>

#include "crypto/dcfAES.h"
#include "dcf/dcfAssert.h"
#include "dcf/dcfByteOrder.h"
#include "dcf/dcfMonotonicClockAndRandom.h"
#include "hs/bytes.h"
#include "radEapSimAka.h"

void radEapSimDefaultRandom(byte* out, uint32_t length) {
  dcfRandom::Generate(out, length);
}

void radEapSimPayloadParser::SetArea(const byte* area, uint32_t length) {
  m_pArea = area;
  m_nAreaLength = length;
  m_nPosition = 0;
  m_pAVP = nullptr;
  m_nType = 0;
  m_nLength = 0;
  m_nValue = 0;
}

bool radEapSimPayloadParser::Next() {
  hs::ByteReader reader(m_pArea, m_nAreaLength);
  if (!reader.seek(m_nPosition) || reader.remaining() < 4) return false;
  const uint8_t type = reader.u8();
  const uint32_t length = static_cast<uint32_t>(reader.u8()) * 4;
  const uint16_t value = reader.u16be();
  if (length == 0 || length > m_nAreaLength - m_nPosition) return false;
  m_pAVP = m_pArea + m_nPosition;
  m_nType = type;
  m_nLength = length;
  m_nValue = value;
  m_nPosition += length;
  return Validate();
}

uint8_t radEapSimPayloadParser::GetType() const {
  dcfAssert(m_pAVP != NULL);
  return m_nType;
}

uint16_t radEapSimPayloadParser::GetValue() const {
  dcfAssert(m_pAVP != NULL);
  return m_nValue;
}

const byte* radEapSimPayloadParser::GetData() const {
  dcfAssert(m_pAVP != NULL);
  return m_pAVP + 4;
}

uint32_t radEapSimPayloadParser::GetDataLength() const {
  dcfAssert(m_pAVP != NULL);
  return m_nLength - 4;
}

uint32_t radEapSimPayloadParser::GetDataOffset() const {
  dcfAssert(m_pAVP != NULL);
  return static_cast<uint32_t>(m_pAVP - m_pArea) + 4;
}

void radEapSimEncrDataParser::Decrypt(const byte* key, const byte* iv, const byte* data,
                                      uint32_t length) {
  m_plain.SetLength(length);
  if (length > 0) {
    dcfAES aes;
    aes.SetDecryptKey(key);
    aes.CBC(m_plain.GetData(), data, length, iv);
  }
  SetArea(m_plain.GetData(), length);
}

bool radEapSimEncrDataParser::Validate() {
  if (m_nType != AT_PADDING) return true;
  if (m_nValue != 0) return false;
  for (uint32_t i = 4; i < m_nLength; ++i) {
    if (m_pAVP[i] != 0) return false;
  }
  Consume();
  return true;
}

bool radEapSimParser::Attach(const byte* message, uint32_t length) {
  if (message == nullptr || length <= 7) return false;
  m_pMessageHeader = message;
  m_nMessageLength = length;
  m_pIV = nullptr;
  m_pEncrData = nullptr;
  m_nEncrDataLength = 0;
  SetArea(message + kHeaderSize, length - kHeaderSize);
  return true;
}

bool radEapSimParser::GetHeader(uint8_t* code, uint8_t* identifier, uint16_t* length, uint8_t* type,
                                uint8_t* subtype) const {
  dcfAssert(m_pMessageHeader != NULL);
  hs::ByteReader reader(m_pMessageHeader, m_nMessageLength);
  *code = reader.u8();
  *identifier = reader.u8();
  *length = reader.u16be();
  *type = reader.u8();
  *subtype = reader.u8();
  return reader.ok() && *length <= m_nMessageLength;
}

uint32_t radEapSimParser::GetMessageLength() const {
  dcfAssert(m_pMessageHeader != NULL);
  return m_nMessageLength;
}

bool radEapSimParser::Validate() {
  if (m_nType == AT_IV) {
    if (m_pIV != nullptr || m_nLength - 4 != kIvSize) return false;
    m_pIV = m_pAVP + 4;
    Consume();
  } else if (m_nType == AT_ENCR_DATA) {
    if (m_pEncrData != nullptr || (m_nLength - 4) % 16 != 0) return false;
    m_pEncrData = m_pAVP + 4;
    m_nEncrDataLength = m_nLength - 4;
    Consume();
  }
  return true;
}

bool radEapSimParser::OpenEncryptedData(radEapSimAkaCryptoBase& crypto,
                                        radEapSimEncrDataParser& parser) const {
  if (m_pIV == nullptr || m_pEncrData == nullptr) return false;
  parser.Decrypt(crypto.GetKencr(), m_pIV, m_pEncrData, m_nEncrDataLength);
  return true;
}

void radEapSimMessage::Grow(uint32_t more) {
  const uint32_t needed = m_data.GetLength() + more;
  if (needed <= m_data.GetCapacity()) return;
  uint32_t capacity = m_data.GetCapacity() > 512 ? m_data.GetCapacity() : 512;
  while (capacity < needed) capacity *= 2;
  m_data.Reserve(capacity);
}

void radEapSimMessage::Begin(uint8_t code, uint8_t identifier, uint8_t type, uint8_t subtype) {
  const byte header[kHeaderSize] = {code, identifier, 0, 0, type, subtype, 0, 0};
  m_data.Assign(header, kHeaderSize);
}

void radEapSimMessage::AddAttribute(uint8_t type, uint16_t value, const byte* data,
                                    uint32_t length) {
  const uint32_t padded = (length + 3) & ~3u;
  dcfAssert(padded + 4 <= kMaxAttributeLength);
  Grow(padded + 4);
  byte head[4] = {type, static_cast<byte>((padded + 4) / 4), 0, 0};
  dcfBigEndian16::Set(head + 2, value);
  m_data.Append(head, 4);
  if (length > 0) m_data.Append(data, length);
  const byte zeros[4] = {0, 0, 0, 0};
  if (padded > length) m_data.Append(zeros, padded - length);
}

void radEapSimMessage::AddAuts(const byte* auts) {
  Grow(16);
  const byte head[2] = {AT_AUTS, 4};
  m_data.Append(head, 2);
  m_data.Append(auts, kAutsSize);
}

void radEapSimMessage::Finish() {
  dcfAssert(m_data.GetLength() >= kHeaderSize && m_data.GetLength() <= 0xFFFF);
  dcfBigEndian16::Set(m_data.GetData() + 2, static_cast<uint16_t>(m_data.GetLength()));
}

void radEapSimMessage::FinishWithMac(radEapSimAkaCryptoBase& crypto, const byte* extra,
                                     uint32_t extraLength) {
  const byte zeros[kMacSize] = {};
  AddAttribute(AT_MAC, 0, zeros, kMacSize);
  Finish();
  const uint32_t macOffset = m_data.GetLength() - kMacSize;
  byte mac[kMacSize];
  crypto.ComputeMac(mac, m_data.GetData(), m_data.GetLength(), macOffset, extra, extraLength);
  memcpy(m_data.GetData() + macOffset, mac, kMacSize);
}

void radEapSimMessage::AddEncrypted(radEapSimMessage& inner, radEapSimAkaCryptoBase& crypto,
                                    const radEapSimRandomSource& random) {
  uint32_t length = inner.GetLength();
  if (length == 0) return;
  if (length % 16 != 0) {
    const byte zeros[12] = {};
    inner.AddAttribute(AT_PADDING, 0, zeros, 12 - length % 16);
    length = inner.GetLength();
  }
  const uint32_t nEncrDataSize = length;
  dcfAssert(nEncrDataSize % AES_BLOCK_SIZE == 0);
  byte iv[kIvSize];
  random(iv, kIvSize);
  dcfSecurePrimitiveArray cipher;
  cipher.SetLength(nEncrDataSize);
  dcfAES aes;
  aes.SetEncryptKey(crypto.GetKencr());
  aes.CBC(cipher.GetData(), inner.GetData(), nEncrDataSize, iv);
  AddAttribute(AT_IV, 0, iv, kIvSize);
  AddAttribute(AT_ENCR_DATA, 0, cipher.GetData(), nEncrDataSize);
}
