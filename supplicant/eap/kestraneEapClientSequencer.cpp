#include "kestraneEapClientSequencer.h"

#include <cstring>

#include "kestraneEapLog.h"

kestraneEapClientSequencer::kestraneEapClientSequencer(const kestraneTypeList* allowedTypes,
                                                       kestraneClientInfo* context)
    : m_nState(kIdle),
      m_nAuthResult(0),
      m_pAllowedTypes(allowedTypes),
      m_pContext(context),
      m_nNakIndex(0),
      m_currentType(0) {}

kestraneEapClient* kestraneEapClientSequencer::CreateMethod(uint8_t eapType) {
  return m_pContext->CreateMethod(eapType, m_pAllowedTypes->GetFlagPointer());
}

void kestraneEapClientSequencer::DropMethod() {
  dcfAutoPtr<kestraneEapClient> none;
  m_method = none;
}

uint32_t kestraneEapClientSequencer::Fail(uint32_t status) {
  m_nAuthResult = kestraneEapWithPrefix(status, kEapPrefixSequencer);
  m_nState = kDone;
  return m_nAuthResult;
}

uint32_t kestraneEapClientSequencer::Answer(uint8_t type, uint8_t identifier, const byte* data,
                                            uint32_t dataLength, byte* buffer, uint32_t capacity,
                                            uint32_t* outLength) {
  const uint32_t size = 5 + dataLength;
  if (buffer == nullptr || capacity < size) return Fail(kEapBufferTooSmall);
  buffer[0] = EAP_CODE_RESPONSE;
  buffer[1] = identifier;
  dcfBigEndian16::Set(buffer + 2, static_cast<uint16_t>(size));
  buffer[4] = type;
  if (dataLength > 0) memcpy(buffer + 5, data, dataLength);
  *outLength = size;
  return 0;
}

uint32_t kestraneEapClientSequencer::ProcessRequest(const byte* packet, uint32_t length,
                                                    byte* buffer, uint32_t capacity,
                                                    uint32_t* outLength) {
  uint32_t ignored = 0;
  if (outLength == nullptr) outLength = &ignored;
  *outLength = 0;
  if (packet == nullptr) return CheckMethodResult();
  if (m_nState == kSucceeded) return Fail(kEapUnexpected);
  if (m_nState == kDone) return m_nAuthResult;

  kestraneEapParsed in;
  if (!in.Parse(packet, length)) return Fail(kEapMalformed);
  const uint8_t code = in.code, identifier = in.identifier, type = in.type;

  if (code != EAP_CODE_REQUEST) {
    if (!MethodTakesResult()) return Fail(kEapUnexpected);
  } else {
    if (type == 2) {
      if (in.dataLength > 0) m_pContext->GetObserver()->OnNotification(in.data, in.dataLength);
      return Answer(2, identifier, nullptr, 0, buffer, capacity, outLength);
    }
    if (m_nState == kRunning && type != m_currentType && type != EAP_TYPE_TLV) {
      // The server changed its mind about the method: start over with the new type.
      kestraneEapLog(kEapLogNormal, "EAP: server switched from type %u to type %u", m_currentType,
                     type);
      DropMethod();
      m_nState = kIdle;
      m_nAuthResult = 0;
    }
    if (m_nState == kIdle) {
      if (!m_pAllowedTypes->Contains(type)) {
        if (m_nNakIndex >= m_pAllowedTypes->GetLength()) return Fail(kEapNakExhausted);
        const byte proposed = static_cast<byte>(m_pAllowedTypes->GetAt(m_nNakIndex++));
        kestraneEapLog(kEapLogNormal, "EAP: Nak of type %u, proposing %u", type, proposed);
        return Answer(EAP_TYPE_NAK, identifier, &proposed, 1, buffer, capacity, outLength);
      }
      dcfAutoPtr<kestraneEapClient> created(CreateMethod(type));
      m_method = created;
      if (m_method.Get() == nullptr) return Fail(kEapBufferTooSmall);
      uint32_t status = m_method->Start();
      if (status != 0) return Fail(status);
      m_currentType = type;
      m_nState = kRunning;
      kestraneEapLog(kEapLogNormal, "EAP: running %s", m_method->GetName());
    }
  }

  m_nAuthResult = m_method->Process(packet, length);
  if (m_nAuthResult == 0) m_nAuthResult = m_method->GetResponse(buffer, capacity, outLength);
  if (m_nAuthResult != 0) {
    m_nState = kDone;
    *outLength = 0;
  }
  return m_nAuthResult;
}

uint32_t kestraneEapClientSequencer::GetStatus() {
  switch (m_nState) {
    case kRunning:
      return m_method->GetStatus();
    case kSucceeded:
      return 0;
    case kDone:
      return m_nAuthResult;
    default:
      return kEapPrefixSequencer | kEapNotFinished;
  }
}

uint32_t kestraneEapClientSequencer::CheckMethodResult() {
  switch (m_nState) {
    case kRunning: {
      m_nAuthResult = m_method->GetResult();
      if (m_names.GetLength() > 0) m_names.Append(", ");
      m_names.Append(m_method->GetName());
      if (kestraneEapIsSuccess(m_nAuthResult)) {
        m_nState = kSucceeded;
        return 0;
      }
      m_nState = kDone;
      return m_nAuthResult;
    }
    case kSucceeded:
      return 0;
    case kDone:
      return m_nAuthResult;
    default:
      return Fail(kEapNotFinished);
  }
}

uint32_t kestraneEapClientSequencer::GetAuthResult() {
  CheckMethodResult();
  dcfAssert(m_nAuthResult != 0);
  return m_nAuthResult;
}

bool kestraneEapClientSequencer::GetSessionKeys(byte* buffer) {
  return m_method.Get() != nullptr && m_method->GetSessionKeys(buffer);
}

bool kestraneEapClientSequencer::MethodTakesResult() {
  return m_method.Get() != nullptr && m_method->TakesNonRequests();
}
