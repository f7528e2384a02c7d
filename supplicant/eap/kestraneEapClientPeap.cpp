#include "kestraneEapClientPeap.h"

#include <cstdio>

#include "hs/bytes.h"

uint32_t kestranePeapAuthClientEap::Process(const byte* packet, uint32_t length) {
  m_response.Clear();
  kestraneEapParsed in;
  if (!in.Parse(packet, length)) return Fail(kEapMalformed);
  if (in.code != EAP_CODE_REQUEST) return Fail(kEapUnexpected);
  if (in.type == 1) {
    kestraneEapPacket identity;
    identity.PutHeader(EAP_CODE_RESPONSE, in.identifier, 1);
    identity.AppendString(kestranePeapAuthClient::m_pContext->GetUserName());
    identity.SetLength();
    m_response.Assign(identity.GetData(), identity.GetSize());
    return 0;
  }
  m_response.SetLengthFill(4096, 0);
  uint32_t produced = 0;
  const uint32_t status =
      ProcessRequest(packet, length, m_response.GetData(), m_response.GetLength(), &produced);
  if (status != 0) {
    m_response.Clear();
    return status;
  }
  m_response.SetLength(produced);
  return 0;
}

kestraneEapClientPeap::kestraneEapClientPeap(kestraneClientInfo* owner)
    : kestraneEapClientTls(owner, kEapPrefixPeap, true),
      m_pPeapOwner(owner),
      m_nPhase(kUnused),
      m_lastInnerIdentifier(0),
      m_nVersion(-1),
      m_bResumedPending(0),
      m_bFellBack(0) {}

kestraneEapClientPeap::~kestraneEapClientPeap() {}

kestranePeapAuthClient* kestraneEapClientPeap::MakeEapClient() {
  kestraneSuppIdentity* identity = m_pPeapOwner->GetIdentity();
  kestraneTypeList* list = identity != nullptr ? identity->GetTypeList(25) : nullptr;
  return list != nullptr ? new kestranePeapAuthClientEap(m_pPeapOwner, list) : nullptr;
}

uint32_t kestraneEapClientPeap::StartInner() {
  const uint32_t status = kestraneEapClientTls::GetStatus();
  if (status != 0) return status;
  if (m_pSession == nullptr) return MakeStatus(kEapBufferTooSmall);
  kestranePeapAuthClient* client = nullptr;
  if (IsResumed()) {
    m_bResumedPending = 1;
    client = new kestranePeapAuthClientResumed(m_pPeapOwner);
  } else {
    client = MakeEapClient();
  }
  if (client == nullptr) return MakeStatus(kEapBufferTooSmall);
  dcfAutoPtr<kestranePeapAuthClient> made(client);
  m_inner = made;
  return 0;
}

uint32_t kestraneEapClientPeap::GetStatus() {
  return m_nPhase == kSucceeded ? 0 : MakeStatus(kEapNotFinished);
}

uint32_t kestraneEapClientPeap::GetResult() {
  if (m_inner.Get() != nullptr &&
      (m_nPhase == kSucceeded || (m_nPhase == kInner && m_nVersion == 1 && m_bResumedPending))) {
    return m_inner->GetResult();
  }
  const uint32_t status = CheckTlsFailure();
  return status != 0 ? status : MakeStatus(kEapNotFinished);
}

const char* kestraneEapClientPeap::GetName() {
  if (m_nVersion < 0) {
    m_name.AssignCStr("EAP-PEAP");
  } else {
    char text[24];
    snprintf(text, sizeof text, "EAP-PEAP/v%1u", static_cast<unsigned>(m_nVersion));
    m_name.AssignCStr(text);
  }
  if (m_inner.Get() != nullptr) {
    m_name.Append(" [");
    if (m_bFellBack) m_name.Append("Resumed, ");
    m_name.Append(m_inner->GetName());
    m_name.Append("]");
  }
  return m_name.CStr();
}

// One inner packet: the outcome it announces, or the inner client's answer in its buffer.
uint32_t kestraneEapClientPeap::HandleInner(const byte* data, uint32_t length, Outcome* outcome,
                                            bool* resultTlv) {
  // Only an answer to this packet may go back: an ignored TLV packet gets none.
  m_inner->Response().Clear();
  kestraneEapParsed in;
  if (!in.Parse(data, length)) return MakeStatus(kEapMalformed);
  m_lastInnerIdentifier = in.identifier;
  switch (in.code) {
    case EAP_CODE_SUCCESS: {
      const uint32_t status = m_inner->GetStatus();
      if (status != 0) return status;
      *outcome = kSuccess;
      return 0;
    }
    case EAP_CODE_FAILURE:
      *outcome = kFailure;
      return 0;
    case EAP_CODE_REQUEST:
      break;
    default:
      return MakeStatus(kEapUnexpected);
  }
  if (in.type == EAP_TYPE_TLV) {
    hs::ByteReader tlvs(in.data, in.dataLength);
    const uint16_t type = tlvs.u16be();
    hs::ByteReader value = tlvs.u16bePrefixed();
    if (!tlvs.ok()) return MakeStatus(kEapUnexpected);
    // Only the first TLV counts.
    if ((type & kTlvTypeMask) == kTlvResult) {
      const uint16_t result = value.u16be();
      if (!value.ok()) return MakeStatus(kEapUnexpected);
      *resultTlv = true;
      if (result == kResultSuccess) {
        const uint32_t status = m_inner->GetStatus();
        if (status != 0) return status;
        *outcome = kSuccess;
        return 0;
      }
      if (result == kResultFailure) {
        *outcome = kFailure;
        return 0;
      }
      return MakeStatus(kEapUnexpected);
    }
    return (type & kTlvMandatory) != 0 ? MakeStatus(kEapUnexpected) : 0;
  }
  if (m_bResumedPending) {
    // The server runs the inner method although it resumed the session.
    m_bResumedPending = 0;
    m_bFellBack = 1;
    kestranePeapAuthClient* client = MakeEapClient();
    if (client == nullptr) return MakeStatus(kEapBufferTooSmall);
    dcfAutoPtr<kestranePeapAuthClient> made(client);
    m_inner = made;
  }
  return m_inner->Process(data, length);
}

uint32_t kestraneEapClientPeap::Answer(Outcome outcome, bool resultTlv) {
  if (m_inner.Get() == nullptr) return MakeStatus(kEapBufferTooSmall);
  if (outcome == kNone) {
    dcfSecurePrimitiveArray& response = m_inner->Response();
    return response.IsEmpty() ? 0 : WriteInner(response.GetData(), response.GetLength());
  }
  const bool success = outcome == kSuccess;
  m_nPhase = success ? kSucceeded : kFailed;
  if (m_nVersion == 0) {
    const byte packet[4] = {static_cast<byte>(success ? EAP_CODE_SUCCESS : EAP_CODE_FAILURE),
                            m_lastInnerIdentifier, 0, 4};
    return WriteInner(packet, sizeof packet);
  }
  if (!resultTlv) return success ? 0 : MakeStatus(kEapRefused);
  const byte packet[11] = {EAP_CODE_RESPONSE,
                           m_lastInnerIdentifier,
                           0,
                           11,
                           EAP_TYPE_TLV,
                           0,
                           kTlvResult,
                           0,
                           2,
                           0,
                           static_cast<byte>(success ? kResultSuccess : kResultFailure)};
  return WriteInner(packet, sizeof packet);
}

uint32_t kestraneEapClientPeap::Process(const byte* packet, uint32_t length) {
  uint32_t status = kestraneEapClientTls::Process(packet, length);
  if (status != 0) return status;
  if (m_nVersion < 0 && m_pSession != nullptr) {
    uint8_t version = 0;
    if (KS_SessionGetVersion(m_pSession, &version) == 0) m_nVersion = version;
  }
  Outcome outcome = kNone;
  bool resultTlv = false;
  if ((m_nState & KS_STATE_TUNNEL_READY) != 0) {
    dcfSecurePrimitiveArray data;
    data.SetLengthFill(kInnerBufferSize, 0);
    uint32_t n = 0;
    status = ReadInner(data.GetData(), data.GetLength(), &n);
    if (status != 0) return status;
    if (m_nPhase == kUnused && n != 0) {
      status = StartInner();
      if (status != 0) return status;
      m_nPhase = kInner;
    } else if (m_nPhase == kSucceeded || m_nPhase == kFailed) {
      return MakeStatus(kEapBufferTooSmall);
    }
    if (m_nPhase == kInner) {
      if (m_inner.Get() == nullptr) return MakeStatus(kEapBufferTooSmall);
      if (n == 0) return MakeStatus(kEapUnexpected);
      status = HandleInner(data.GetData(), n, &outcome, &resultTlv);
      if (status != 0) return status;
    }
  }
  if ((m_nState & KS_STATE_TUNNEL) != 0) {
    switch (m_nPhase) {
      case kUnused:
        status = StartInner();
        if (status != 0) return status;
        m_nPhase = kInner;
        return 0;
      case kInner:
        return Answer(outcome, resultTlv);
      case kSucceeded:
      case kFailed:
        return MakeStatus(kEapUnexpected);
      default:
        return MakeStatus(kEapBufferTooSmall);
    }
  }
  return 0;
}
