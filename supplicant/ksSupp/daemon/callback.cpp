// The toolkit's callback records: keys and EAPOL frames to the driver, answers to the link's
// questions, the PAC store.
#include <cstdio>
#include <cstring>

#include "config.h"
#include "hs/bytes.h"
#include "pac_store.h"
#include "supp_manager.h"
#include "wls_log.h"

namespace wsupd {
namespace {

constexpr uint32_t kStatusFailure = 0xC0000001u;
constexpr uint16_t kEtherEapol = 0x888E, kEtherPreauth = 0x88C7;

const char* linkStateText(uint32_t s) {
  static const char* const k[] = {"idle",
                                  "authenticating",
                                  "key wait",
                                  "open/authenticated",
                                  "unauthenticated key wait",
                                  "open/unauthenticated",
                                  "open/timeout",
                                  "open/TKRM handoff"};
  return s >= 1 && s <= 8 ? k[s - 1] : "unknown";
}

const char* paeStateText(uint32_t s) {
  static const char* const k[] = {"logoff",       "disconnected", "authentication failed",
                                  "connecting",   "acquired",     "authenticating",
                                  "authenticated"};
  return s >= 1 && s <= 7 ? k[s - 1] : "unknown";
}

const char* resultText(uint32_t r) {
  switch (r & 0xFFF000u) {
    case 0x1000:
      return "success";
    case 0x2000:
      return "general failure";
    case 0x3000:
      return "timeout";
    case 0x4000:
      return "incomplete";
    case 0x5000:
      return "parse failure";
    case 0x6000:
      return "no credentials";
    case 0x7000:
      return "internal failure";
    case 0x8000:
      return "protocol failure";
    case 0x9000:
      return "client reject";
    case 0xA000:
      return "server reject";
    case 0xB000:
      return "TLS failure";
    case 0xC000:
      return "no certificate";
    case 0xD000:
      return "no agreed method";
    case 0xF000:
      return "error changing password";
    case 0x10000:
      return "restricted logon hours";
    case 0x11000:
      return "no permission";
    case 0x12000:
      return "account disabled";
    default:
      return "unknown";
  }
}

// The record as the toolkit handed it: every field is read within its length word.
class Record {
 public:
  explicit Record(uint8_t* r) : p_(r), r_(r, r ? hs::loadU32le(r) : 0) {
    if (r_.size() < 16) r_ = hs::ByteReader(r, 16);
  }
  uint32_t size() const { return static_cast<uint32_t>(r_.size()); }
  bool has(uint32_t offset, uint32_t n) const { return r_.has(offset, n); }
  uint32_t u32(uint32_t offset) const { return r_.u32leAt(offset); }
  const uint8_t* at(uint32_t offset) const { return p_ + offset; }
  void put32(uint32_t offset, uint32_t v) {
    if (has(offset, 4)) hs::storeU32le(p_ + offset, v);
  }
  void put8(uint32_t offset, uint8_t v) {
    if (has(offset, 1)) p_[offset] = v;
  }
  // A text field: null when absent or not ended within what the word names.
  const char* text(uint32_t offset) const {
    uint32_t n = 0;
    const void* t = has(offset, 4) ? KSSTK_RECORD_Lookup(u32(offset), &n) : nullptr;
    if (!t || !std::memchr(t, 0, n)) return nullptr;
    return static_cast<const char*>(t);
  }
  // A data block {word, length}: the bytes and their length, bounded by what the word names.
  const uint8_t* block(uint32_t offset, uint32_t* length) const {
    *length = 0;
    if (!has(offset, 8)) return nullptr;
    uint32_t n = 0;
    const void* b = KSSTK_RECORD_Lookup(u32(offset), &n);
    if (!b) return nullptr;
    uint32_t claimed = u32(offset + 4);
    *length = claimed < n ? claimed : n;
    return static_cast<const uint8_t*>(b);
  }

 private:
  uint8_t* p_;
  hs::ByteReader r_;
};

CWL_WLAN_AdapterAPI* adapter() {
  return Manager().adapter;
}

void printFailure(const char* what, int32_t r) {
  if (r != 0) std::fprintf(stderr, "wsupd: %s request failed: %d\n", what, r);
}

void setWep(const Record& rec) {
  WlsLog("From Suppl: KSSTK_CB_SET_WEP\n");
  if (!rec.has(16, 12)) return;
  // The driver's request is always 44 bytes: a shorter key is padded.
  uint8_t wep[kWepRecordSize] = {};
  uint32_t n = rec.size() - 16 < kWepRecordSize ? rec.size() - 16 : kWepRecordSize;
  std::memcpy(wep, rec.at(16), n);
  if (adapter()) printFailure("WEP key", adapter()->AddWepKey(wep));
  dcfSecureZero(wep, sizeof wep);
}

void addKey(const Record& rec) {
  WlsLog("From Suppl: KSSTK_CB_ADD_KEY\n");
  if (!rec.has(24, 4)) return;
  uint32_t n = rec.u32(24);
  if (n < 4 || !rec.has(24, n)) return;
  SecureBytes key(rec.at(24), rec.at(24) + n);
  if (adapter()) printFailure("add key", adapter()->AddKey(key.data()));
}

void forward(const Record& rec, uint32_t offset, uint32_t n,
             int32_t (CWL_WLAN_AdapterAPI::*op)(const void*), const char* what) {
  if (!rec.has(offset, n) || !adapter()) return;
  printFailure(what, (adapter()->*op)(rec.at(offset)));
}

void findPac(Record& rec) {
  const char* identity = rec.text(16);
  uint32_t aIdLength;
  const uint8_t* aId = rec.block(24, &aIdLength);
  PACDATA* pac = DaemonPacStore().FindCachedPac(identity, aId, aIdLength);
  if (pac && pac->nAuthResult == 0 && pac->nIncompleteAttempts <= 2) {
    KSSTK_DATA_BLOCK answer{};
    KSSTK_SetDataBlock(&answer, pac->pac.data(), static_cast<uint32_t>(pac->pac.size()));
    uint32_t word = answer.data ? KSSTK_RECORD_RegisterAnswer(answer.data, answer.length) : 0;
    if (word) {
      rec.put32(32, word);
      rec.put32(36, answer.length);
      ++pac->nIncompleteAttempts;
    } else if (answer.data) {
      dcfSecureZero(answer.data, answer.length);
      KSSTK_Free(answer.data);
    }
  }
  rec.put8(40, 1);
}

void storePac(const Record& rec) {
  uint32_t aIdLength, pacLength;
  const uint8_t* aId = rec.block(24, &aIdLength);
  const uint8_t* pac = rec.block(32, &pacLength);
  if (!pac || pacLength == 0) return;
  DaemonPacStore().CachePac(rec.text(16), aId, aIdLength, pac, pacLength, rec.u32(40));
}

void pacResult(const Record& rec) {
  uint32_t aIdLength;
  const uint8_t* aId = rec.block(28, &aIdLength);
  PACDATA* pac = DaemonPacStore().FindCachedPac(rec.text(20), aId, aIdLength);
  if (pac) {
    pac->nAuthResult = rec.u32(16);
    pac->nIncompleteAttempts = 0;
  }
}

void keyPassphrase(Record& rec) {
  SecureText password;
  const char* answer = CopyPassword(&password) ? password.c_str() : DefaultKeyPassphrase();
  char* copy = nullptr;
  KSSTK_DuplicateString(answer, &copy);
  if (!copy) return;
  uint32_t n = static_cast<uint32_t>(std::strlen(copy) + 1);
  uint32_t word = KSSTK_RECORD_RegisterAnswer(copy, n);
  if (word) {
    rec.put32(36, word);
  } else {
    dcfSecureZero(copy, n);
    KSSTK_Free(copy);
  }
}

void transmit(const Record& rec, bool preauth) {
  SuppManager& m = Manager();
  uint32_t n = 0;
  const void* frame = rec.has(16, 8) ? KSSTK_RECORD_Lookup(rec.u32(16), &n) : nullptr;
  uint32_t length = rec.u32(20) < n ? rec.u32(20) : n;
  const uint8_t* destination = m.bssid.data();
  if (preauth) {
    uint32_t t = 0;
    const void* target = KSSTK_RECORD_Lookup(rec.u32(12), &t);
    destination = target && t >= 6 ? static_cast<const uint8_t*>(target) : nullptr;
  }
  EALNIC_TransmitEapolPacket(m.ownAddress.data(), destination,
                             preauth ? kEtherPreauth : kEtherEapol,
                             static_cast<const uint8_t*>(frame), frame ? length : 0);
}

}  // namespace

uint32_t EALNIC_TransmitEapolPacket(const uint8_t* source, const uint8_t* destination,
                                    uint16_t ethertype, const uint8_t* body, uint32_t length) {
  SuppManager& m = Manager();
  if (!source || !destination || !m.adapter || (length && !body)) {
    WlsLog("EALNIC_TransmitEapolPacket KSSTK_STATUS_FAILURE!!!!\n");
    return kStatusFailure;
  }
  SecureBytes frame(length + 14, 0);
  hs::ByteWriter w(frame.data(), frame.size());
  w.bytes(destination, 6);
  w.bytes(source, 6);
  w.u16be(ethertype);
  if (length) w.bytes(body, length);
  return m.adapter->SendEapol(frame.data(), static_cast<uint32_t>(frame.size())) == 0
             ? 0
             : kStatusFailure;
}

int SuppCallbackHandler(void*, uint8_t* raw) {
  if (!raw) return 0;
  Record rec(raw);
  SuppManager& m = Manager();
  uint32_t code = rec.u32(4);
  switch (code) {
    case KSSTK_CB_LINK_STATE:
      WlsLogf("Link state: %s\n", linkStateText(rec.u32(16)));
      break;
    case KSSTK_CB_AUTH_STATUS: {
      uint32_t state = rec.u32(20);
      WlsLogf("Auth state = %s\n", paeStateText(state));
      if (state == 3 || state == 7) {
        WlsLogf("Auth result = %s\n", resultText(rec.u32(28)));
        if (const char* t = rec.text(36)) WlsLogf("Authentication type = %s\n", t);
        if (const char* t = rec.text(44)) WlsLogf("Notification message = %s\n", t);
      } else if (state == 5) {
        if (const char* t = rec.text(40)) WlsLogf("Identity request message = %s\n", t);
      }
      break;
    }
    case KSSTK_CB_MEDIA_CONNECT:
    case KSSTK_CB_MEDIA_DISCONNECT:
      break;
    case KSSTK_CB_SET_WEP:
      setWep(rec);
      break;
    case KSSTK_CB_ADD_KEY:
      addKey(rec);
      break;
    case KSSTK_CB_REMOVE_KEY:
      WlsLog("From Suppl: KSSTK_CB_REMOVE_KEY\n");
      forward(rec, 16, 14, &CWL_WLAN_AdapterAPI::RemoveKey, "remove key");
      break;
    case KSSTK_CB_TRANSMIT_EAPOL:
      transmit(rec, false);
      break;
    case KSSTK_CB_PREAUTH_TRANSMIT_EAPOL:
      transmit(rec, true);
      break;
    case KSSTK_CB_PQX_ROGUE_AP:
      WlsLog("KSSTK_CB_PQX_ROGUE_AP (Detected)\n");
      forward(rec, 20, 24, &CWL_WLAN_AdapterAPI::AddRogueAp, "rogue AP");
      break;
    case KSSTK_CB_PQX_REPORT_ROGUE_APS:
      WlsLog("KSSTK_CB_PQX_REPORT_ROGUE_APS\n");
      forward(rec, 20, 6, &CWL_WLAN_AdapterAPI::ReportRogueAps, "rogue report");
      break;
    case KSSTK_CB_VALIDATE_SERVER_CHAIN:
    case KSSTK_CB_PREAUTH_VALIDATE_SERVER_CHAIN:
      if (ValidateFlag() == 1)
        KSSTK_DefaultCallback(raw);
      else
        rec.put32(20, 0);
      break;
    case KSSTK_CB_START_AUTHENTICATION: {
      WlsLog("KSSTK_CB_START_AUTHENTICATION \n");
      KSSTK_HANDLE identity;
      {
        std::lock_guard<std::mutex> l(m.lock);
        identity = m.identity;
        if (identity) KSSTK_AddRef(identity);
      }
      KSSTK_LINK_SetIdentity(m.link, identity);
      if (identity) KSSTK_Release(identity);
      KSSTK_LINK_SetResumptionLifetime(m.link, 3600);
      break;
    }
    case KSSTK_CB_CONNECTION_ERROR:
      WlsLog("KSSTK_CB_CONNECTION_ERROR SetEvent(g_hEvent) - Currently ignoring\n");
      break;
    case KSSTK_CB_PQX_NOTIFY_AUTH_SUCCESS:
      WlsLog("KSSTK_CB_PQX_NOTIFY_AUTH_SUCCESS\n");
      forward(rec, 20, 42, &CWL_WLAN_AdapterAPI::NotifyAuthSuccess, "auth success");
      break;
    case KSSTK_CB_PQX_TKRM_REQUEST: {
      WlsLog("KSSTK_CB_PQX_TKRM_REQUEST\n");
      uint64_t n = uint64_t{rec.u32(20)} + 8;
      if (n <= rec.size() - 16)
        forward(rec, 16, static_cast<uint32_t>(n), &CWL_WLAN_AdapterAPI::SendTkrmRequest, "TKRM");
      break;
    }
    case KSSTK_CB_PQX_TKRM_RESULT:
      WlsLog("KSSTK_CB_PQX_TKRM_RESULT\n");
      if (m.adapter) printFailure("TKRM result", m.adapter->SetTkrmResult(rec.u32(16)));
      break;
    case KSSTK_CB_SET_PMKID_MAP: {
      WlsLog("KSSTK_CB_SET_PMKID_MAP \n");
      uint32_t n = rec.u32(16);
      if (n >= 4) forward(rec, 16, n, &CWL_WLAN_AdapterAPI::SetPmkidMap, "PMKID map");
      break;
    }
    case KSSTK_CB_GET_KEY_PASSPHRASE:
      keyPassphrase(rec);
      break;
    case KSSTK_CB_MEDIA_ROAM:
      WlsLog("From Suppl: KSSTK_CB_MEDIA_ROAM\n");
      WlsLog("Roaming: will suppress media disconnect until timeout\n");
      break;
    case KSSTK_CB_STORE_PAC:
    case KSSTK_CB_PREAUTH_STORE_PAC:
      storePac(rec);
      break;
    case KSSTK_CB_FIND_PAC:
    case KSSTK_CB_PREAUTH_FIND_PAC:
      findPac(rec);
      break;
    case KSSTK_CB_PAC_RESULT:
    case KSSTK_CB_PREAUTH_PAC_RESULT:
      pacResult(rec);
      break;
    default:
      KSSTK_DefaultCallback(raw);
      break;
  }
  return 0;
}

}  // namespace wsupd
