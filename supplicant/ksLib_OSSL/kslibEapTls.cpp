// EAP-TLS framing and the session between EAP packets and the TLS connection.
#include "kslibEapTls.h"

#include <strings.h>

#include <cstring>

#include "dcf/dcfAssert.h"
#include "kslibInternal.h"

namespace {

constexpr uint8_t kTypeTlv = radEapDefs::EAP_TYPE_TLV;
// An EAP Length field holds 16 bits, so no packet is built longer.
constexpr uint32_t kMaxPacket = 0xFFFF;

const char* const kMethodNames[kslibSession::METHOD_COUNT] = {"TLS", "TTLS", nullptr, "PEAP",
                                                              "FAST"};
const uint8_t kMethodTypes[kslibSession::METHOD_COUNT] = {13, 21, 255, 25, 43};

int methodIndex(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < kslibSession::METHOD_COUNT; ++i) {
    if (kMethodNames[i] != nullptr && strcasecmp(kMethodNames[i], name) == 0) return i;
  }
  return -1;
}

}  // namespace

// --- framer -------------------------------------------------------------------

int kslibEapTlsFramer::Receive(const byte* typeData, uint32_t length, const byte** data,
                               uint32_t* dataLength) {
  *data = nullptr;
  *dataLength = 0;
  if (length == 0) return RX_EMPTY;
  const uint8_t flags = typeData[0];
  const byte* p = typeData + 1;
  uint32_t n = length - 1;

  if (IsVersioned()) {
    uint8_t v = flags & VERSION_MASK;
    if (!m_bVersionAgreed) {
      if (m_bServer) {
        if (v < m_nLowestVersion || v > m_nHighestVersion) return RX_REFUSED;
      } else {
        if (v < m_nLowestVersion) return RX_REFUSED;
        if (v > m_nHighestVersion) v = m_nHighestVersion;
      }
      m_nVersion = v;
      m_bVersionAgreed = 1;
    } else if (v != m_nVersion && !(m_bServer && m_nVersion == 1 && v == 0)) {
      return RX_REFUSED;
    }
  }

  // A refused packet leaves the reassembly where it was.
  const uint32_t remainingBefore = m_nRemaining;
  if ((flags & FLAG_L) != 0 && n > 0 && p[0] == 0) {
    if (n < 4) return RX_REFUSED;
    const uint32_t total = dcfBigEndian32::Get(p);
    if (m_nRemaining == 0) m_nRemaining = total;
    if (total == 0) return RX_EMPTY;
    p += 4;
    n -= 4;
  }

  if (m_nRemaining == 0) {
    if ((flags & FLAG_S) != 0) {
      *data = p;
      *dataLength = n;
      return RX_START;
    }
    if (n == 0) return RX_EMPTY;
  } else {
    if (n > m_nRemaining) {
      m_nRemaining = remainingBefore;
      return RX_REFUSED;
    }
    m_nRemaining -= n;
  }
  if (n == 0) {
    m_nRemaining = remainingBefore;
    return RX_REFUSED;
  }
  *data = p;
  *dataLength = n;
  if ((flags & FLAG_M) != 0) {
    if (m_nRemaining == 0) {
      m_nRemaining = remainingBefore;
      return RX_REFUSED;
    }
    return RX_FRAGMENT;
  }
  if (m_nRemaining != 0) {
    m_nRemaining = remainingBefore;
    return RX_REFUSED;
  }
  return RX_COMPLETE;
}

int kslibEapTlsFramer::NextFragment(uint8_t code, uint8_t identifier, byte* buffer, uint32_t size,
                                    uint32_t* outLength) {
  if (size > kMaxPacket) size = kMaxPacket;
  if (size <= 10) return KS_E_FAIL;
  const uint32_t total = m_output.GetLength();
  uint8_t flags = 0;
  uint32_t header = 6;
  if (m_nSendOffset == 0 && !(IsVersioned() && m_bTunnelInUse && 6 + total <= size)) {
    flags |= FLAG_L;
    dcfBigEndian32::Set(buffer + 6, total);
    header = 10;
  }
  uint32_t n = total - m_nSendOffset;
  if (header + n > size) {
    flags |= FLAG_M;
    n = size - header;
  }
  if (IsVersioned()) flags |= m_nVersion & VERSION_MASK;
  buffer[0] = code;
  buffer[1] = identifier;
  dcfBigEndian16::Set(buffer + 2, static_cast<uint16_t>(header + n));
  buffer[4] = m_nType;
  buffer[5] = flags;
  if (n > 0) memcpy(buffer + header, m_output.GetData() + m_nSendOffset, n);
  m_nSendOffset += n;
  if (m_nSendOffset >= total) {
    m_nSendOffset = 0;
    m_output.Clear();
  }
  *outLength = header + n;
  return KS_OK;
}

int kslibEapTlsFramer::BuildFlagsOnly(uint8_t code, uint8_t identifier, uint8_t flags, byte* buffer,
                                      uint32_t size, uint32_t* outLength) const {
  if (size <= 5) return KS_E_FAIL;
  uint32_t length = 6;
  const bool withAid =
      m_nType == radEapDefs::EAP_TYPE_FAST && (flags & FLAG_S) != 0 && !m_authorityId.IsEmpty();
  if (withAid) {
    length += m_authorityId.GetLength();
    if (length > size || length > kMaxPacket) return KS_E_FAIL;
    memcpy(buffer + 6, m_authorityId.GetData(), m_authorityId.GetLength());
  }
  if (IsVersioned()) flags |= m_nVersion & VERSION_MASK;
  buffer[0] = code;
  buffer[1] = identifier;
  dcfBigEndian16::Set(buffer + 2, static_cast<uint16_t>(length));
  buffer[4] = m_nType;
  buffer[5] = flags;
  *outLength = length;
  return KS_OK;
}

int kslibEapTlsFramer::BuildNak(uint8_t identifier, uint8_t proposed, byte* buffer, uint32_t size,
                                uint32_t* outLength) {
  if (size <= 5) return KS_E_FAIL;
  buffer[0] = radEapDefs::EAP_CODE_RESPONSE;
  buffer[1] = identifier;
  dcfBigEndian16::Set(buffer + 2, 6);
  buffer[4] = radEapDefs::EAP_TYPE_NAK;
  buffer[5] = proposed;
  *outLength = 6;
  return KS_OK;
}

// --- session ------------------------------------------------------------------

kslibSession::kslibSession(bool server, kslibIdentity* identity)
    : m_bServer(server ? 1 : 0), m_identity(identity) {
  for (int i = 0; i < METHOD_COUNT; ++i) m_methods[i] = {kMethodTypes[i], 0};
  m_framer.m_bServer = server ? 1 : 0;
}

kslibSession::~kslibSession() {
  m_connection.reset();
  m_inbound.Clear();
}

int kslibSession::Reserved() {
  return KS_E_FAIL;
}

int kslibSession::SetMaxDataSize(uint32_t bytes) {
  m_nMaxDataSize = bytes;
  return KS_OK;
}

int kslibSession::SetResumeLookup(KS_RESUME_LOOKUP function, void* arg) {
  m_pfnLookup = function;
  m_pLookupArg = arg;
  return KS_OK;
}

int kslibSession::SetEapIdentifier(uint8_t identifier) {
  m_nIdentifier = identifier;
  return KS_OK;
}

int kslibSessionClient::SetResumeLookup(KS_RESUME_LOOKUP, void*) {
  return KS_E_FAIL;
}
int kslibSessionClient::SetEapIdentifier(uint8_t) {
  return KS_E_FAIL;
}

void kslibSession::Transmit(const byte* data, uint32_t length) {
  m_framer.m_output.Append(data, length);
}

void kslibSession::Receive(const byte* data, uint32_t length) {
  m_inbound.Append(data, length);
}

int kslibSession::AddMethod(const char* name) {
  const int index = methodIndex(name);
  if (index < 0) return KS_E_METHOD_NAME;
  if (m_methods[index].offered) return KS_E_METHOD_OFFERED;
  m_methods[index].offered = 1;
  m_offered[m_nOffered++] = static_cast<uint32_t>(index);
  return KS_OK;
}

int kslibSession::SetMethodType(const char* name, uint8_t type) {
  const int index = methodIndex(name);
  if (index < 0) return KS_E_METHOD_NAME;
  m_methods[index].type = type;
  return KS_OK;
}

uint8_t kslibSession::ChosenType() const {
  return m_nChosen < 0 ? 0 : m_methods[m_nChosen].type;
}

int kslibSession::Start() {
  if (m_connection) return KS_E_FAIL;
  m_connection.reset(new kslibTlsConnection(&m_identity->m_context, this));
  kslibTlsConnection& c = *m_connection;
  if (m_nDHGroup != 0) {
    c.m_pDH = kslibDHForGroup(m_nDHGroup);
  } else if (!m_dhPrime.IsEmpty() && !m_dhGenerator.IsEmpty()) {
    c.SetDHParameters(m_dhPrime, m_dhGenerator);
  }
  c.m_nResumptionLifetime = m_nResumptionLifetime;
  c.m_pfnValidator = m_pfnValidator;
  c.m_pValidatorArg = m_pValidatorArg;
  c.m_pfnChainValidator = m_pfnChainValidator;
  c.m_pChainValidatorArg = m_pChainValidatorArg;
  c.m_pfnPacOpaque = m_pfnPacOpaque;
  c.m_pPacOpaqueArg = m_pPacOpaqueArg;
  c.m_pfnSign = m_pfnSign;
  c.m_pSignObject = m_pSignObject;
  const int rc = c.Create();
  c.m_pObserver = this;
  return rc;
}

void kslibSession::ChooseMethod(int32_t index) {
  m_nChosen = index;
  m_framer.m_nType = m_methods[index].type;
  if (m_framer.m_nType == radEapDefs::EAP_TYPE_PEAP)
    m_framer.m_nVersion = m_framer.m_nHighestVersion;
  if (m_framer.m_nType == radEapDefs::EAP_TYPE_FAST) m_framer.m_nVersion = 1;
  m_connection->SetEapFast(m_framer.m_nType == radEapDefs::EAP_TYPE_FAST);
}

void kslibSession::MovePending() {
  m_connection->Flush();
}

void kslibSession::CompleteStep() {
  dcfAssert(m_nMode == IOMODE_TRANSMIT_FIRST);
  if (!m_bHandshakeComplete && !m_connection->IsEstablished()) return;
  m_bHandshakeComplete = 1;
  if (!m_bTunnelReady) {
    MovePending();
    if (m_framer.m_output.IsEmpty()) m_bTunnelReady = 1;
  }
}

bool kslibSession::SizeCheck(uint32_t dataLength) {
  if (dataLength > m_nMaxDataSize || m_nReceived > m_nMaxDataSize - dataLength) return false;
  m_nReceived += dataLength;
  return true;
}

// Results 1, 2 and 4 of the framer, the same on both sides.
int kslibSession::ProcessTlsData(int result, const byte* data, uint32_t dataLength) {
  switch (result) {
    case kslibEapTlsFramer::RX_COMPLETE:
      if (m_nMode != IOMODE_RECEIVE) return KS_E_FAIL;
      if (!SizeCheck(dataLength)) return KS_E_FAIL;
      if (m_connection->Feed(data, dataLength) != KS_OK) return KS_E_FAIL;
      m_nReceived = 0;
      if (m_connection->Drive() != KS_OK) return KS_E_FAIL;
      m_nMode = IOMODE_TRANSMIT_FIRST;
      CompleteStep();
      return KS_OK;
    case kslibEapTlsFramer::RX_FRAGMENT:
      if (m_nMode != IOMODE_RECEIVE) return KS_E_FAIL;
      if (!SizeCheck(dataLength)) return KS_E_FAIL;
      return m_connection->Feed(data, dataLength) == KS_OK ? KS_OK : KS_E_FAIL;
    case kslibEapTlsFramer::RX_EMPTY:
      if (m_nMode == IOMODE_RECEIVE) {
        m_nMode = IOMODE_TRANSMIT_FIRST;
        CompleteStep();
        return KS_OK;
      }
      return m_nMode == IOMODE_TRANSMIT ? KS_OK : KS_E_FAIL;
    default:
      return KS_E_FAIL;
  }
}

int kslibSession::BuildAck(uint8_t code, byte* buffer, uint32_t size, uint32_t* outLength) {
  return m_framer.BuildFlagsOnly(code, m_nIdentifier, 0, buffer, size, outLength);
}

int kslibSessionClient::ProcessInput(const byte* packet, uint32_t length) {
  if (!m_connection) return KS_E_FAIL;
  uint8_t code = 0, identifier = 0;
  uint16_t eapLength = 0;
  if (!eapParseHeader(packet, length, &code, &identifier, &eapLength)) return KS_E_FAIL;
  m_nIdentifier = identifier;
  if (code != radEapDefs::EAP_CODE_REQUEST || eapLength <= 4) return KS_E_FAIL;
  const uint8_t type = packet[4];
  const byte* typeData = packet + 5;
  const uint32_t typeLength = eapLength - 5u;

  if (m_nMode == IOMODE_NEGOTIATE) {
    int32_t found = -1;
    for (uint32_t i = 0; i < m_nOffered; ++i) {
      if (m_methods[m_offered[i]].type == type) {
        found = static_cast<int32_t>(m_offered[i]);
        break;
      }
    }
    if (found < 0) return KS_OK;  // answered with a Nak
    ChooseMethod(found);
  }

  const byte* data = nullptr;
  uint32_t dataLength = 0;
  const int result = m_framer.Receive(typeData, typeLength, &data, &dataLength);
  if (result == kslibEapTlsFramer::RX_REFUSED) return KS_E_FAIL;
  if (result == kslibEapTlsFramer::RX_START) {
    if (m_nMode != IOMODE_NEGOTIATE) return KS_E_FAIL;
    if (m_pfnFastStart != nullptr && m_pfnFastStart(m_pFastStartObject, data, dataLength) != 0)
      return KS_E_FAIL;
    if (m_connection->Drive() != KS_OK) return KS_E_FAIL;
    m_nMode = IOMODE_TRANSMIT_FIRST;
    CompleteStep();
    return KS_OK;
  }
  return ProcessTlsData(result, data, dataLength);
}

int kslibSessionClient::BuildOutput(byte* buffer, uint32_t size, uint32_t* outLength) {
  if (!m_connection || buffer == nullptr || outLength == nullptr) return KS_E_FAIL;
  *outLength = 0;
  switch (m_nMode) {
    case IOMODE_NEGOTIATE: {
      if (m_nNextProposal >= m_nOffered) return KS_E_FAIL;
      const uint8_t proposed = m_methods[m_offered[m_nNextProposal]].type;
      const int rc = kslibEapTlsFramer::BuildNak(m_nIdentifier, proposed, buffer, size, outLength);
      if (rc == KS_OK) ++m_nNextProposal;
      return rc;
    }
    case IOMODE_RECEIVE:
      return BuildAck(radEapDefs::EAP_CODE_RESPONSE, buffer, size, outLength);
    case IOMODE_TRANSMIT_FIRST:
      MovePending();
      if (m_framer.m_output.IsEmpty()) {
        const int rc = BuildAck(radEapDefs::EAP_CODE_RESPONSE, buffer, size, outLength);
        if (rc == KS_OK) m_nMode = IOMODE_RECEIVE;
        return rc;
      }
      m_nMode = IOMODE_TRANSMIT;
      [[fallthrough]];
    case IOMODE_TRANSMIT: {
      const int rc = m_framer.NextFragment(radEapDefs::EAP_CODE_RESPONSE, m_nIdentifier, buffer,
                                           size, outLength);
      if (rc == KS_OK && m_framer.m_output.IsEmpty()) m_nMode = IOMODE_RECEIVE;
      return rc;
    }
    default:
      return KS_E_FAIL;
  }
}

int kslibSessionServer::ProcessInput(const byte* packet, uint32_t length) {
  if (!m_connection) return KS_E_FAIL;
  uint8_t code = 0, identifier = 0;
  uint16_t eapLength = 0;
  if (!eapParseHeader(packet, length, &code, &identifier, &eapLength)) return KS_E_FAIL;
  if (code != radEapDefs::EAP_CODE_RESPONSE || identifier != m_nIdentifier || eapLength <= 4)
    return KS_E_FAIL;
  const uint8_t type = packet[4];
  if (m_nMode == IOMODE_NEGOTIATE) {
    if (type == radEapDefs::EAP_TYPE_NAK) return KS_E_FAIL;
    m_nMode = IOMODE_RECEIVE;
  }
  const byte* data = nullptr;
  uint32_t dataLength = 0;
  const int result = m_framer.Receive(packet + 5, eapLength - 5u, &data, &dataLength);
  if (result == kslibEapTlsFramer::RX_REFUSED || result == kslibEapTlsFramer::RX_START)
    return KS_E_FAIL;
  return ProcessTlsData(result, data, dataLength);
}

int kslibSessionServer::BuildOutput(byte* buffer, uint32_t size, uint32_t* outLength) {
  if (!m_connection || buffer == nullptr || outLength == nullptr) return KS_E_FAIL;
  *outLength = 0;
  const uint8_t previous = m_nIdentifier;
  ++m_nIdentifier;
  int rc = KS_E_FAIL;
  switch (m_nMode) {
    case IOMODE_NEGOTIATE:
      if (m_nOffered == 0) {
        rc = KS_E_NO_METHOD;
        break;
      }
      ChooseMethod(static_cast<int32_t>(m_offered[0]));
      rc = m_framer.BuildFlagsOnly(radEapDefs::EAP_CODE_REQUEST, m_nIdentifier,
                                   kslibEapTlsFramer::FLAG_S, buffer, size, outLength);
      break;
    case IOMODE_RECEIVE:
      rc = BuildAck(radEapDefs::EAP_CODE_REQUEST, buffer, size, outLength);
      break;
    case IOMODE_TRANSMIT_FIRST:
      MovePending();
      if (m_framer.m_output.IsEmpty() && m_connection->IsEstablished()) {
        m_nMode = IOMODE_DONE;
        m_nIdentifier = previous;  // nothing goes out
        return KS_OK;
      }
      if (m_framer.m_output.IsEmpty() && m_connection->m_nState == kslibTlsConnection::STATE_FAILED)
        break;
      m_nMode = IOMODE_TRANSMIT;
      [[fallthrough]];
    case IOMODE_TRANSMIT:
      rc = m_framer.NextFragment(radEapDefs::EAP_CODE_REQUEST, m_nIdentifier, buffer, size,
                                 outLength);
      if (rc == KS_OK && m_framer.m_output.IsEmpty()) m_nMode = IOMODE_RECEIVE;
      break;
    default:
      break;
  }
  if (rc != KS_OK) m_nIdentifier = previous;
  return rc;
}

uint32_t kslibSession::GetState() const {
  uint32_t word = 0;
  if (m_bHandshakeComplete) {
    word |= KS_STATE_HANDSHAKE_COMPLETE;
    if (m_nChosen != METHOD_TLS && m_nMode == IOMODE_TRANSMIT_FIRST) {
      word |= KS_STATE_TUNNEL;
      if (m_bTunnelReady) word |= KS_STATE_TUNNEL_READY;
    }
  }
  return word;
}

int kslibSession::WriteTunnel(const byte* data, uint32_t length) {
  if (!m_connection) return KS_E_FAIL;
  m_framer.m_bTunnelInUse = 1;
  if (m_framer.m_nType == radEapDefs::EAP_TYPE_PEAP && m_framer.m_nVersion == 0) {
    uint8_t code = 0, identifier = 0;
    uint16_t eapLength = 0;
    if (!eapParseHeader(data, length, &code, &identifier, &eapLength)) return KS_E_FAIL;
    if (code < radEapDefs::EAP_CODE_REQUEST || code > radEapDefs::EAP_CODE_FAILURE)
      return KS_E_FAIL;
    m_framer.m_nInnerIdentifier = identifier;
    if (code == radEapDefs::EAP_CODE_SUCCESS || code == radEapDefs::EAP_CODE_FAILURE) {
      byte tlv[11];
      tlv[0] = IsServer() ? radEapDefs::EAP_CODE_REQUEST : radEapDefs::EAP_CODE_RESPONSE;
      tlv[1] = identifier;
      dcfBigEndian16::Set(tlv + 2, 11);
      tlv[4] = kTypeTlv;
      dcfBigEndian16::Set(tlv + 5, 0x8003);
      dcfBigEndian16::Set(tlv + 7, 2);
      dcfBigEndian16::Set(tlv + 9, code == radEapDefs::EAP_CODE_SUCCESS ? 1 : 2);
      return m_connection->Write(tlv, sizeof tlv);
    }
    return m_connection->Write(data + 4, length - 4);
  }
  return m_connection->Write(data, length);
}

int kslibSession::ReadTunnel(byte* buffer, uint32_t size, uint32_t* outLength) {
  if (!m_connection || outLength == nullptr) return KS_E_FAIL;
  *outLength = 0;
  dcfSecurePrimitiveArray pending;
  pending.TakeOver(m_inbound);
  const uint32_t n = pending.GetLength();
  if (n == 0) return KS_OK;
  const byte* p = pending.GetData();

  if (m_framer.m_nType == radEapDefs::EAP_TYPE_PEAP && m_framer.m_nVersion == 0) {
    if (!m_framer.m_bInnerStarted && m_connection->m_pSsl != nullptr &&
        SSL_session_reused(m_connection->m_pSsl))
      m_framer.m_bInnerStarted = 1;
    if (m_framer.m_bInnerStarted) {
      uint8_t code = 0, identifier = 0, type = 0;
      uint16_t eapLength = 0;
      const byte* tlv = nullptr;
      uint32_t tlvLength = 0;
      if (eapParsePacket(p, n, &code, &identifier, &eapLength, &type, &tlv, &tlvLength) &&
          (code == radEapDefs::EAP_CODE_REQUEST || code == radEapDefs::EAP_CODE_RESPONSE) &&
          type == kTypeTlv && tlvLength > 5 && (dcfBigEndian16::Get(tlv) & 0x3FFF) == 3 &&
          dcfBigEndian16::Get(tlv + 2) > 1) {
        *outLength = 4;
        if (size < 4 || buffer == nullptr) return KS_E_BUFFER_TOO_SMALL;
        buffer[0] = dcfBigEndian16::Get(tlv + 4) == 1 ? radEapDefs::EAP_CODE_SUCCESS
                                                      : radEapDefs::EAP_CODE_FAILURE;
        buffer[1] = identifier;
        dcfBigEndian16::Set(buffer + 2, 4);
        return KS_OK;
      }
    }
    if (n > kMaxPacket - 4) return KS_E_FAIL;  // no EAP Length can describe it
    *outLength = n + 4;
    if (size < n + 4 || buffer == nullptr) return KS_E_BUFFER_TOO_SMALL;
    // The peer's inner packet takes the identifier of the outer request whose record it came
    // in: servers hash that identifier into what they check (MD5-Challenge).
    if (!IsServer()) m_framer.m_nInnerIdentifier = m_nIdentifier;
    buffer[0] = IsServer() ? radEapDefs::EAP_CODE_RESPONSE : radEapDefs::EAP_CODE_REQUEST;
    buffer[1] = m_framer.m_nInnerIdentifier;
    dcfBigEndian16::Set(buffer + 2, static_cast<uint16_t>(n + 4));
    memcpy(buffer + 4, p, n);
    m_framer.m_bInnerStarted = 1;
    return KS_OK;
  }
  *outLength = n;
  if (size < n || buffer == nullptr) return KS_E_BUFFER_TOO_SMALL;
  memcpy(buffer, p, n);
  return KS_OK;
}
