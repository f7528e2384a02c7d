// The association state machine: keeps the driver and the toolkit link in step.
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "hs/bytes.h"
#include "supp_manager.h"
#include "wls_log.h"

namespace wsupd {
namespace {

// Association information: the fixed part and where the element lists lie.
constexpr uint32_t kAiFixedLength = 0, kAiRequestLength = 18, kAiRequestOffset = 22,
                   kAiResponseLength = 36, kAiResponseOffset = 40, kAiFixedSize = 44;
// BSS list entries.
constexpr uint32_t kBssMinEntry = 117, kBssBssid = 4, kBssSsidLength = 12, kBssSsid = 16,
                   kBssIeLength = 112, kBssIe = 116, kBssFixedIes = 12;

const uint8_t kDummySsid[] = {0x05, 0x15, 0x0D, 0x11, 0x1E};

void setDisassociatedFlag() {
  SuppManager& m = Manager();
  std::lock_guard<std::mutex> l(m.lock);
  m.evDisassociated = true;
}

void setUnboundFlag() {
  SuppManager& m = Manager();
  std::lock_guard<std::mutex> l(m.lock);
  m.evUnbound = true;
}

bool readBssid(std::array<uint8_t, 6>* out) {
  SuppManager& m = Manager();
  return m.adapter && m.adapter->QueryBssid(out->data()) == 0;
}

void pointAtBuffers(NetworkInfo& n, bool withResponse) {
  SuppManager& m = Manager();
  n.supplicantIE = &m.requestIEs;
  n.authenticatorIE = &m.apIEs;
  if (withResponse) n.responseIE = &m.responseIEs;
}

void handToLink(const NetworkInfo& n) {
  SuppManager& m = Manager();
  EncodedNetworkInfo record(n);
  KSSTK_LINK_UpdateNetworkInfo(m.link, record.data());
  KSSTK_LINK_PortUp(m.link);
}

// The entry actions; each answers whether the machine goes on.
bool enterUnbind() {
  SuppManager& m = Manager();
  WlsLog("StMach: ** Unbound\n");
  if (KSSTK_LINK_PortDown(m.link) != 0) {
    WlsLog("StMach: KSSTK_LINK_PortDown failed.\n");
    m.linkReady = false;
    setUnboundFlag();
    m.state = STATE_NONE;
    return false;
  }
  m.linkReady = false;
  m.state = STATE_UNBOUND;
  return true;
}

bool enterDisassociate() {
  SuppManager& m = Manager();
  m.newNetwork = false;
  m.linkReady = false;
  if (Disassociate() != 0) {
    WlsLog("StMach: Disassociate failed.\n");
    setDisassociatedFlag();
    m.state = STATE_UNBOUND;
    return false;
  }
  if (KSSTK_LINK_PortDown(m.link) != 0) {
    WlsLog("StMach: KSSTK_LINK_PortDown failed.\n");
    setDisassociatedFlag();
    m.state = STATE_UNBOUND;
    return false;
  }
  m.state = STATE_DISASSOCIATING;
  return true;
}

bool enterAssociate() {
  SuppManager& m = Manager();
  if (Associate() == -1) {
    setDisassociatedFlag();
    m.state = STATE_DISASSOCIATING;
    return false;
  }
  m.linkReady = false;
  m.state = STATE_WAIT_ASSOCIATED;
  return true;
}

bool enterAssociated() {
  SuppManager& m = Manager();
  readBssid(&m.bssid);
  if (m.adapter) m.adapter->QuerySsid(m.currentSsid.data());
  GetIEs(m.current ? m.current->mode : 2);
  if (m.current) {
    NetworkInfo& n = *m.current;
    n.supplicantAddress = m.ownAddress;
    n.authenticatorAddress = m.bssid;
    if (m.ssidFromDriver) {
      uint32_t len = hs::loadU32le(m.currentSsid.data());
      if (len > 32) len = 32;
      n.ssid.assign(m.currentSsid.begin() + 4, m.currentSsid.begin() + 4 + len);
    }
    pointAtBuffers(n, true);
    handToLink(n);
  }
  m.linkReady = true;
  m.reassociationMark = false;
  m.state = STATE_ASSOCIATED;
  return true;
}

void roam() {
  SuppManager& m = Manager();
  m.roaming = false;
  // The Associated step of this pass has read the new BSSID already: a roam is told by the
  // one the station was joined to before the association report.
  std::array<uint8_t, 6> now{};
  if (!readBssid(&now) || now == m.bssidBeforeRoam) return;
  m.bssid = now;
  WlsLog("StMach: **Roaming reauthentication\n");
  if (!m.current) return;
  NetworkInfo& n = *m.current;
  GetIEs(n.mode);
  n.supplicantAddress = m.ownAddress;
  n.authenticatorAddress = m.bssid;
  pointAtBuffers(n, false);
  KSSTK_HANDLE identity;
  {
    std::lock_guard<std::mutex> l(m.lock);
    identity = m.identity;
    if (identity) KSSTK_AddRef(identity);
  }
  KSSTK_LINK_SetIdentity(m.link, identity);
  if (identity) KSSTK_Release(identity);
  KSSTK_LINK_SetResumptionLifetime(m.link, 3600);
  handToLink(n);
}

}  // namespace

void StMach() {
  SuppManager& m = Manager();
  // Each pass either stops or moves to another state; a bound keeps a confused driver from
  // spinning the thread.
  for (int step = 0; step < 16; ++step) {
    int32_t status = m.linkStatus;
    switch (m.state) {
      case STATE_UNBOUND:
        if (status == kLinkUnbound) {
          setDisassociatedFlag();
          return;
        }
        if (!m.adapter || m.adapter->QueryMacAddress(m.ownAddress.data()) != 0) {
          WlsLog("StMach: Get MAC address failed.\n");
          setDisassociatedFlag();
          m.linkReady = false;
          return;
        }
        if (!enterDisassociate()) return;
        break;
      case STATE_DISASSOCIATING:
        if (status == kLinkUnbound) {
          if (!enterUnbind()) return;
          break;
        }
        if (status == kLinkAssociated) return;
        if (!m.current) {
          m.linkReady = false;
          return;
        }
        if (!enterAssociate()) return;
        break;
      case STATE_WAIT_ASSOCIATED:
        if (status == kLinkUnbound) {
          if (!enterUnbind()) return;
        } else if (m.newNetwork) {
          if (!enterDisassociate()) return;
        } else if (status == kLinkDisassociated) {
          return;
        } else {
          enterAssociated();
        }
        break;
      case STATE_ASSOCIATED:
        if (status == kLinkUnbound) {
          if (!enterUnbind()) return;
        } else if (m.newNetwork) {
          if (!enterDisassociate()) return;
        } else if (status == kLinkDisassociated) {
          if (KSSTK_LINK_PortDown(m.link) != 0) {
            WlsLog("StMach: KSSTK_LINK_PortDown failed.\n");
            setDisassociatedFlag();
            return;
          }
          m.linkReady = false;
          m.state = STATE_WAIT_ASSOCIATED;
          return;
        } else if (m.reassociationMark) {
          enterAssociated();
        } else {
          if (m.roaming) roam();
          return;
        }
        break;
      default:
        if (!enterUnbind()) return;
        break;
    }
  }
}

DriverAssociation MapAssociation(const NetworkInfo& n) {
  DriverAssociation a{};
  a.infrastructure = n.mode == 1 ? 0 : 1;
  switch (n.authMode) {
    case 2:
      a.authMode = 1;
      break;
    case 3:
      a.authMode = n.keyType == 1 ? 4 : 3;
      break;
    case 4:
      a.authMode = n.keyType == 1 ? 7 : 6;
      break;
    case -1:
      a.authMode = 2;
      break;
    default:
      a.authMode = 0;
      break;
  }
  if (n.keyType == 0) {
    a.encryption = 1;
  } else {
    switch (n.cipher) {
      case 1:
        a.encryption = 0;
        break;
      case 2:
        a.encryption = 4;
        break;
      case 3:
        a.encryption = 6;
        break;
      default:
        a.encryption = 1;
        break;
    }
  }
  if (n.mode == 1) {
    if (a.authMode == 1)
      a.authMode = 0;
    else if (a.authMode == 3 || a.authMode == 4 || a.authMode == 6 || a.authMode == 7)
      a.authMode = 5;
  }
  if (a.authMode == 0) {
    if (a.encryption == 4 || a.encryption == 6) a.encryption = 0;
  } else if (a.authMode == 1 || a.authMode == 2) {
    if (n.cipher != 0) a.encryption = 0;
  } else if (a.authMode >= 3 && a.authMode <= 7) {
    if (a.encryption == 0 || a.encryption == 1) a.encryption = 6;
  }
  a.passphraseToLink = a.authMode == 4 || a.authMode == 5 || a.authMode == 7;
  return a;
}

int32_t Associate() {
  SuppManager& m = Manager();
  if (!m.current || !m.adapter) return -1;
  const NetworkInfo& n = *m.current;
  DriverAssociation a = MapAssociation(n);
  if (a.passphraseToLink)
    KSSTK_LINK_SetPassphrase(m.link, n.passphrase.c_str(), n.ssid.data(),
                             static_cast<uint32_t>(n.ssid.size()));
  m.adapter->SetNetworkMode(a.infrastructure);
  m.adapter->SetAuthenticationMode(a.authMode);
  m.adapter->SetEncryptionStatus(a.encryption);
  if (n.wepKeys.size() == kWepSlotSize * kWepSlots) {
    for (uint32_t i = 0; i < kWepSlots; ++i) {
      const uint8_t* slot = n.wepKeys.data() + i * kWepSlotSize;
      if (hs::loadU32le(slot + kWepRecordSize)) m.adapter->AddWepKey(slot);
    }
  }
  char ssid[33] = {};
  if (!n.ssid.empty()) std::memcpy(ssid, n.ssid.data(), n.ssid.size() < 32 ? n.ssid.size() : 32);
  return m.adapter->SetSsid(ssid);
}

int32_t Disassociate() {
  SuppManager& m = Manager();
  if (!m.adapter) return -1;
  char dummy[sizeof kDummySsid + 1] = {};
  std::memcpy(dummy, kDummySsid, sizeof kDummySsid);
  return m.adapter->SetSsid(dummy);
}

bool ParseAssociationInfo(const uint8_t* data, size_t size, std::vector<uint8_t>* request,
                          std::vector<uint8_t>* response) {
  request->clear();
  response->clear();
  hs::ByteReader r(data, size);
  if (!r.has(0, kAiFixedSize)) return false;
  uint32_t fixed = r.u32leAt(kAiFixedLength);
  uint32_t reqLen = r.u32leAt(kAiRequestLength), reqOff = r.u32leAt(kAiRequestOffset);
  uint32_t respLen = r.u32leAt(kAiResponseLength), respOff = r.u32leAt(kAiResponseOffset);
  // The request elements are bounded like the response ones: inside the record.
  if (reqLen != 0 && fixed >= kAiFixedSize && r.has(reqOff, reqLen))
    request->assign(data + reqOff, data + reqOff + reqLen);
  uint64_t total = uint64_t{fixed} + reqLen + respLen;
  if (respLen != 0 && total >= kAiFixedSize && uint64_t{respOff} + respLen <= total &&
      r.has(respOff, respLen))
    response->assign(data + respOff, data + respOff + respLen);
  return true;
}

bool FindBssElements(const uint8_t* data, size_t size, const std::array<uint8_t, 6>& bssid,
                     const uint8_t* ssid, uint32_t ssidLength, std::vector<uint8_t>* elements) {
  elements->clear();
  hs::ByteReader list(data, size);
  uint32_t count = list.u32le();
  if (!list.ok()) return false;
  for (uint32_t i = 0; i < count && list.remaining() >= 4; ++i) {
    uint32_t length = list.u32leAt(list.pos());
    if (length < 4 || length > list.remaining()) break;
    hs::ByteReader e = list.sub(length);
    if (length < kBssMinEntry) continue;
    if (std::memcmp(e.data() + kBssBssid, bssid.data(), 6) != 0) continue;
    uint32_t n = e.u32leAt(kBssSsidLength);
    if (n > 32 || n != ssidLength || (n && std::memcmp(e.data() + kBssSsid, ssid, n) != 0))
      continue;
    uint32_t ieLength = e.u32leAt(kBssIeLength);
    if (ieLength <= kBssFixedIes || !e.has(kBssIe, ieLength)) continue;
    const uint8_t* ies = e.data() + kBssIe + kBssFixedIes;
    elements->assign(ies, ies + (ieLength - kBssFixedIes));
    return true;
  }
  return false;
}

void GetIEs(int32_t networkMode) {
  SuppManager& m = Manager();
  m.requestIEs.clear();
  m.responseIEs.clear();
  m.apIEs.clear();
  if (!m.adapter) return;
  WL_BUFFER buffer{};
  if (networkMode == 2) {
    if (m.adapter->QueryAssociationInfo(&buffer) != 0 || !buffer.data) {
      WlsLog("GetIEs: GetAssociationInfo is FAILED!!!\n");
    } else {
      ParseAssociationInfo(static_cast<uint8_t*>(buffer.data), buffer.size, &m.requestIEs,
                           &m.responseIEs);
    }
    std::free(buffer.data);
    buffer = {};
  }
  if (m.adapter->QueryBssidList(&buffer) != 0 || !buffer.data) {
    WlsLog("ERROR 1 with get OID_802_11_BSSID_LIST!!!!\n");
    std::free(buffer.data);
    return;
  }
  const uint8_t* list = static_cast<uint8_t*>(buffer.data);
  if (buffer.size < 4 || hs::loadU32le(list) == 0) {
    WlsLog("ERROR 2  nNumberOfItems == 0 !!!\n");
  } else {
    uint32_t ssidLength = hs::loadU32le(m.currentSsid.data());
    if (ssidLength > 32) ssidLength = 32;
    FindBssElements(list, buffer.size, m.bssid, m.currentSsid.data() + 4, ssidLength, &m.apIEs);
  }
  std::free(buffer.data);
}

}  // namespace wsupd
