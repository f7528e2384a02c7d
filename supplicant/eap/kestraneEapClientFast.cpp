#include "kestraneEapClientFast.h"

#include <cstdio>
#include <cstring>

#include "crypto/dcfHMAC.h"
#include "dcf/dcfSecureZero.h"
#include "kestraneEapLog.h"

namespace {

// A text of the bytes (A-ID-Info), cut at the first 0.
void AssignText(dcfDumbString& text, const radByteView& view) {
  if (view.data == nullptr) {
    text.Assign("", 0);
    return;
  }
  text.Assign(reinterpret_cast<const char*>(view.data), static_cast<int32_t>(view.length));
  text.SetLength(-1);
}

}  // namespace

kestraneEapClientFast::kestraneEapClientFast(kestraneClientInfo* owner)
    : kestraneEapClientTls(owner, kEapPrefixFast, false),
      m_pFastOwner(owner),
      m_bNameFinal(false),
      m_nPhase(kCreated),
      m_nVersion(-1),
      m_nFinalStatus(0),
      m_bPacInUse(0),
      m_bPacReported(0) {
  memset(m_keys, 0, sizeof m_keys);
  memset(m_serverChallenge, 0, sizeof m_serverChallenge);
  memset(m_clientChallenge, 0, sizeof m_clientChallenge);
}

kestraneEapClientFast::~kestraneEapClientFast() {
  dcfSecureZero(m_keys, sizeof m_keys);
  dcfSecureZero(m_serverChallenge, sizeof m_serverChallenge);
  dcfSecureZero(m_clientChallenge, sizeof m_clientChallenge);
}

void kestraneEapClientFast::SetFinal(uint32_t status) {
  m_nFinalStatus = MakeStatus(status);
  m_nPhase = kFailed;
}

uint32_t kestraneEapClientFast::Start() {
  const uint32_t status = StartSession(43, false);
  if (status != 0) {
    SetFinal(status);
    return m_nFinalStatus;
  }
  KS_SessionSetFastStartCallback(m_pSession, &kestraneEapClientFast::StartCallback, this);
  return 0;
}

int kestraneEapClientFast::StartCallback(void* object, const unsigned char* data, uint32_t length) {
  static_cast<kestraneEapClientFast*>(object)->OnStart(data, length);
  return 0;
}

void kestraneEapClientFast::OnStart(const byte* data, uint32_t length) {
  radEapFastTlvParser tlvs;
  tlvs.Parse(data, length);
  const radByteView aid = tlvs.Value(kAuthorityId);
  if (aid.Empty()) {
    SetFinal(kNoAuthorityId);
    return;
  }
  dcfDumbString aidInfo;
  AssignText(aidInfo, tlvs.Value(kAuthorityIdInfo));
  kestraneClientInfoObserver* observer = m_pFastOwner->GetObserver();
  m_pac.Clear();
  if (!observer->FindPac(m_pFastOwner->GetUserName(), aidInfo.CStr(), aid.data, aid.length,
                         m_pac)) {
    SetFinal(kEapNoCredentials);
    return;
  }
  if (m_pac.IsEmpty()) return;  // provisioning
  radEapFastTlvParser outer, pac;
  outer.Parse(m_pac.GetData(), m_pac.GetLength());
  pac.ParseValue(outer, kPac);
  const radByteView key = pac.Value(kPacKey);
  const radByteView opaque = pac.Whole(kPacOpaque);
  if (key.Empty() || opaque.Empty()) {
    SetFinal(kBadPac);
    observer->ReportPacResult(m_nFinalStatus, m_pFastOwner->GetUserName(), aidInfo.CStr(), aid.data,
                              aid.length, m_pac.GetData(), m_pac.GetLength());
    return;
  }
  if (m_pSession == nullptr) {
    SetFinal(kEapBufferTooSmall);
    return;
  }
  KS_SessionSetPacKey(m_pSession, key.data, key.length);
  KS_SessionSetPacOpaque(m_pSession, opaque.data, opaque.length);
  m_bPacInUse = 1;
}

void kestraneEapClientFast::ReportPacOutcome(uint32_t status) {
  if (!m_bPacInUse) return;
  radEapFastTlvParser outer, pac, info;
  outer.Parse(m_pac.GetData(), m_pac.GetLength());
  pac.ParseValue(outer, kPac);
  info.ParseValue(pac, kPacInfo);
  dcfDumbString aidInfo;
  AssignText(aidInfo, info.Value(kAuthorityIdInfo));
  const radByteView aid = info.Value(kAuthorityId);
  m_pFastOwner->GetObserver()->ReportPacResult(
      status, info.Has(kIdentityId) ? m_pFastOwner->GetUserName() : nullptr, aidInfo.CStr(),
      aid.data, aid.length, m_pac.GetData(), m_pac.GetLength());
}

void kestraneEapClientFast::StorePac(const radEapFastTlvParser& tlvs) {
  radEapFastTlvParser pac, info;
  pac.ParseValue(tlvs, kPac);
  info.ParseValue(pac, kPacInfo);
  dcfDumbString aidInfo;
  AssignText(aidInfo, info.Value(kAuthorityIdInfo));
  const radByteView aid = info.Value(kAuthorityId);
  const radByteView whole = tlvs.Whole(kPac);
  uint32_t lifetime = 0;
  if (!info.GetU32(kPacLifetime, &lifetime)) lifetime = 0;
  m_pFastOwner->GetObserver()->StorePac(
      info.Has(kIdentityId) ? m_pFastOwner->GetUserName() : nullptr, aidInfo.CStr(), aid.data,
      aid.length, whole.data, whole.length, lifetime);
}

uint32_t kestraneEapClientFast::GetResult() {
  if (m_nPhase == kSucceeded) return kEapSuccess;
  if (m_nPhase == kFailed) return m_nFinalStatus;
  uint32_t status = CheckTlsFailure();
  if (status == 0) status = MakeStatus(kEapNotFinished);
  SetFinal(status);
  return m_nFinalStatus;
}

const char* kestraneEapClientFast::GetName() {
  // Composed afresh until the inner client has been named into it, then kept.
  if (m_bNameFinal) return m_name.CStr();
  if (m_nVersion < 0) {
    m_name.AssignCStr("EAP-FAST");
  } else {
    char text[24];
    snprintf(text, sizeof text, "EAP-FAST/v%1u", static_cast<unsigned>(m_nVersion));
    m_name.AssignCStr(text);
  }
  if (m_inner.Get() != nullptr) {
    m_name.Append(" [");
    m_name.Append(m_inner->GetName());
    m_name.Append("]");
  }
  return m_name.CStr();
}

bool kestraneEapClientFast::GetSessionKeys(byte* buffer) {
  if (m_pSession == nullptr || buffer == nullptr) return false;
  return KS_SessionFastPrf(m_pSession, m_keys, 40, "Session Key Generating Function", nullptr, 0,
                           buffer, 64) == 0;
}

void kestraneEapClientFast::QueueEapPayload(const byte* data, uint32_t length) {
  m_responseTlvs.Begin(kTlvMandatory | kEapPayload);
  m_responseTlvs.Append(data, length);
  m_responseTlvs.End();
}

void kestraneEapClientFast::ApplyProvisioningChallenges(kestraneEapClientMsChapV2* method) {
  method->SetPresetChallenges(m_serverChallenge, m_clientChallenge);
}

uint32_t kestraneEapClientFast::StartInner() {
  const uint32_t status = kestraneEapClientTls::GetStatus();
  if (status != 0) return status;
  if (m_pSession == nullptr) return MakeStatus(kEapBufferTooSmall);
  kestraneFastAuthClient* client = nullptr;
  if (m_bPacInUse) {
    kestraneSuppIdentity* identity = m_pFastOwner->GetIdentity();
    kestraneTypeList* list = identity != nullptr ? identity->GetTypeList(43) : nullptr;
    if (list != nullptr) client = new kestraneFastAuthClientEap(this, m_pFastOwner, list);
  } else {
    client = new kestraneFastAuthClientEapInitialProvisioning(this, m_pFastOwner);
  }
  if (client == nullptr) return MakeStatus(kEapBufferTooSmall);
  dcfAutoPtr<kestraneFastAuthClient> made(client);
  m_inner = made;
  return 0;
}

uint32_t kestraneEapClientFast::Process(const byte* packet, uint32_t length) {
  if (m_nPhase == kCreated) m_nPhase = kHandshake;
  if (m_nPhase == kFailed) return m_nFinalStatus;
  if (m_nPhase > kFailed) {
    SetFinal(kEapUnexpected);
    return m_nFinalStatus;
  }
  m_responseTlvs.Reset();
  uint32_t status = kestraneEapClientTls::Process(packet, length);
  if (status != 0) {
    SetFinal(status);
    return m_nFinalStatus;
  }
  if (m_nFinalStatus != 0) return m_nFinalStatus;
  if (m_nVersion < 0) m_nVersion = 1;
  if (m_nPhase == kHandshake && m_bPacInUse && !m_bPacReported) {
    const uint32_t failure = CheckTlsFailure();
    if (failure != 0 || IsHandshakeComplete()) {
      // Once per conversation: the PAC opened the tunnel, or why it did not.
      m_bPacReported = 1;
      ReportPacOutcome(failure);
    }
  }
  if ((m_nState & KS_STATE_TUNNEL_READY) != 0) {
    if (m_nPhase == kHandshake) {
      m_nPhase = kInner;
      if (m_inner.Get() == nullptr) {
        status = StartInner();
        if (status != 0) {
          SetFinal(status);
          return m_nFinalStatus;
        }
      }
      if (m_pSession == nullptr) {
        SetFinal(kEapBufferTooSmall);
        return m_nFinalStatus;
      }
      byte tail[72];
      KS_SessionGetKeyBlockTail(m_pSession, tail, sizeof tail);
      memcpy(m_keys, tail, 40);
      memcpy(m_serverChallenge, tail + 40, 16);
      memcpy(m_clientChallenge, tail + 56, 16);
      dcfSecureZero(tail, sizeof tail);
    }
    dcfSecurePrimitiveArray data;
    data.SetLengthFill(kInnerBufferSize, 0);
    uint32_t n = 0;
    status = ReadInner(data.GetData(), data.GetLength(), &n);
    if (status != 0) {
      SetFinal(status);
      return m_nFinalStatus;
    }
    status = ProcessTlvs(data.GetData(), n);
    if (status != 0) {
      SetFinal(status);
      return m_nFinalStatus;
    }
  }
  if ((m_nState & KS_STATE_TUNNEL) != 0 && !m_responseTlvs.IsEmpty()) {
    status = WriteInner(m_responseTlvs.GetData(), m_responseTlvs.GetLength());
    if (status != 0) {
      SetFinal(status);
      return m_nFinalStatus;
    }
  }
  return 0;
}

uint32_t kestraneEapClientFast::CompoundKeys() {
  byte inner[64];
  memset(inner, 0, sizeof inner);
  if (m_inner.Get() == nullptr || !m_inner->GetSessionKeys(inner)) memset(inner, 0, sizeof inner);
  // MS-CHAP-V2's MSK (receive key, then send key) is already the order RFC 5422 gives its
  // inner session key.
  if (m_pSession == nullptr) {
    dcfSecureZero(inner, sizeof inner);
    return MakeStatus(kEapBufferTooSmall);
  }
  byte imck[60];
  const int rc = KS_SessionFastPrf(m_pSession, m_keys, 40, "Inner Methods Compound Keys", inner, 32,
                                   imck, sizeof imck);
  dcfSecureZero(inner, sizeof inner);
  if (rc != 0) return MakeStatus(kEapBufferTooSmall);
  memcpy(m_keys, imck, 60);
  dcfSecureZero(imck, sizeof imck);
  return 0;
}

void kestraneEapClientFast::CompoundMac(const byte* tlv, byte mac[20]) const {
  static const byte kZero[20] = {};
  dcfHMAC<dcfSHA1, 64> hmac;
  hmac.SetKey(m_keys + 40, 20);
  hmac.Init();
  hmac.Update(tlv, 40);
  hmac.Update(kZero, 20);
  hmac.Final(mac);
}

uint32_t kestraneEapClientFast::ProcessTlvs(const byte* data, uint32_t length) {
  radEapFastTlvParser tlvs;
  tlvs.Parse(data, length);  // a truncated last TLV leaves the ones before it
  for (uint16_t type : {kResult, kEapPayload, kIntermediateResult, kPac, kCryptoBinding})
    tlvs.MarkUnderstood(type);
  if (tlvs.HasUnknownMandatory()) return MakeStatus(kEapUnexpected);

  if (tlvs.Has(kEapPayload)) {
    if (m_inner.Get() == nullptr) return MakeStatus(kEapBufferTooSmall);
    const radByteView payload = tlvs.Value(kEapPayload);
    if (payload.Empty()) return MakeStatus(kEapUnexpected);
    kestraneEapParsed in;
    if (!in.Parse(payload.data, payload.length)) return MakeStatus(kEapMalformed);
    if (in.code != EAP_CODE_REQUEST) return MakeStatus(kEapUnexpected);
    const uint32_t status = m_inner->Process(payload.data, payload.length);
    if (status != 0) return status;
  }

  uint16_t received = 0;
  uint16_t resultType = kResult;
  if (!tlvs.GetU16(kResult, &received)) {
    resultType = kIntermediateResult;
    if (!tlvs.GetU16(kIntermediateResult, &received)) return 0;
  }

  uint32_t e = 0;
  if (m_inner.Get() != nullptr) {
    e = m_inner->GetResult();
    if (kestraneEapIsSuccess(e)) e = 0;
  }
  if (e == 0 && received != kStatusSuccess) e = MakeStatus(kEapRefused);
  if (e == 0 && m_nPhase != kSucceeded && m_inner.Get() == nullptr)
    e = MakeStatus(kEapServerNotVerified);
  if (e == 0 && tlvs.Has(kCryptoBinding)) e = CompoundKeys();

  if (m_inner.Get() != nullptr) {
    GetName();
    m_bNameFinal = true;
    dcfAutoPtr<kestraneFastAuthClient> none;
    m_inner = none;
  }

  byte binding[kCryptoBindingSize];
  bool haveBinding = false;
  if (e == 0) {
    if (tlvs.Has(kCryptoBinding)) {
      const radByteView cb = tlvs.Whole(kCryptoBinding);
      if (cb.length < kCryptoBindingSize) return MakeStatus(kEapMalformed);
      const byte* p = cb.data;
      if (p[5] != 1 || p[6] != 1 || p[7] != 0 || (p[39] & 1) != 0)
        return MakeStatus(kEapUnexpected);
      byte mac[20];
      CompoundMac(p, mac);
      if (memcmp(mac, p + 40, 20) != 0) {
        e = MakeStatus(kEapServerNotVerified);
      } else {
        // The answer has its own header whatever flags or length the request carried.
        memcpy(binding, p, 40);
        binding[0] = 0x80;
        binding[1] = kCryptoBinding;
        binding[2] = 0;
        binding[3] = kCryptoBindingSize - 4;
        binding[4] = 0;
        binding[5] = 1;
        binding[6] = 1;
        binding[7] = 1;
        binding[39] |= 1;
        CompoundMac(binding, binding + 40);
        haveBinding = true;
      }
    } else if (m_nPhase != kSucceeded) {
      e = MakeStatus(kEapUnexpected);
    }
  }

  uint16_t reply = received;
  if (e != 0) {
    SetFinal(e);
    reply = kStatusFailure;
  } else {
    m_nPhase = kSucceeded;
  }
  m_responseTlvs.AddU16(kTlvMandatory | resultType, reply);
  if (m_nPhase == kSucceeded) {
    if (haveBinding) {
      m_responseTlvs.Append(binding, sizeof binding);
      dcfSecureZero(binding, sizeof binding);
    }
    if (tlvs.Has(kPac)) {
      static const byte kAck[10] = {0x80, 0x0B, 0, 6, 0, kPacAcknowledgement, 0, 2, 0, 1};
      m_responseTlvs.Append(kAck, sizeof kAck);
      StorePac(tlvs);
    }
  }
  return 0;
}
