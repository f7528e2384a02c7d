// Site survey, neighbour list, access-point details, roaming counters and the
// diagnostics menu with its tests.
#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "apps/barcode.h"
#include "hs/bytes.h"
#include "lib5347/audio.h"
#include "lib5347/audio_commands.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/phrase_ids.h"
#include "libwlan/wlan_api.h"
#include "settings_app.h"
#include "ui/fontdrv.h"
#include "ui/text.h"
#include "wlandrv/ap_entry.h"

namespace hs::settings {

namespace {
constexpr int kSurveyRows = 16;
constexpr int kDetailLines = 64;
constexpr size_t kNeighbours = 14;

bool inCall() {
  return SIG3_getRegisterOk() > 0 && getCurrentCallState() != CALLSTATE_IDLE;
}

std::string column(int px) {
  std::string c = "\x80\x8A";
  c += static_cast<char>(px);
  c += '\x80';
  return c;
}

// "%02d<col 30>name<col 110>rssi<col 150>cu", the name shortened at the front.
void surveyRow(Answer& a, const char* name, int channel, int rssi, int cu) {
  char n[80];
  std::snprintf(n, sizeof n, "%s", name);
  constexpr int kNameWidth = 110 - 30 - 6;
  if (GUI_TextWidth(n, 0) > kNameWidth) GUI_ShortenTextFront(n, kNameWidth, 0);
  char ch[8];
  std::snprintf(ch, sizeof ch, "%02d", channel);
  a.raw(ch).raw(column(30)).data(n).raw(column(110)).raw(std::to_string(rssi)).raw(column(150));
  a.raw(std::to_string(cu));
}

// One access point of the driver's lists.
struct DriverAp {
  uint8_t bssid[6] = {};
  int channel = 0, rssi = 0, utilization = 0;
  std::string name, ssid;
};

// Entry i of an access-point list answer; false past its count.
bool driverAp(const uint8_t* list, size_t i, DriverAp* out) {
  using namespace wlandrv;
  hs::ByteReader r(list, kApListSize);
  const uint32_t count = std::min<uint32_t>(r.u32leAt(kApListCountAt), kApListMaxEntries);
  if (i >= count) return false;
  const size_t at = kApListFirstEntry + i * kApEntrySize;
  for (int b = 0; b < 6; ++b) out->bssid[b] = r.u8At(at + kApBssidAt + b);
  out->channel = static_cast<int>(r.u32leAt(at + kApChannelAt));
  out->rssi = r.i32leAt(at + kApRssiAt);
  out->utilization = static_cast<int>(r.u32leAt(at + kApUtilizationAt));
  out->name = r.fixedStringAt(at + kApNameAt, kApNameSize);
  out->ssid = r.fixedStringAt(at + kApSsidAt, kApSsidSize);
  return true;
}

// The access points the driver knows while it is associated: the current one
// first, then its neighbours.
struct DriverView {
  bool associated = false;
  uint8_t bssid[6] = {};
  uint32_t channel = 0;
  std::vector<uint8_t> current = std::vector<uint8_t>(wlandrv::kApListSize, 0);
  std::vector<uint8_t> neighbours = std::vector<uint8_t>(wlandrv::kApListSize, 0);
};

DriverView readDriver() {
  DriverView v;
  WL_HANDLE h = wlanAdapter();
  uint32_t state = 0;
  if (h == nullptr || WL_QueryDriverState(h, &state) != 0 || state != 4) return v;
  v.associated = true;
  WL_QueryBssid(h, v.bssid);
  WL_QueryChannel(h, &v.channel);
  WL_QueryCurrentAp(h, v.current.data());
  WL_QueryApList(h, v.neighbours.data());
  return v;
}

std::string bssidText(const uint8_t* b) {
  char t[20];
  std::snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return t;
}

std::string rateListText(uint16_t mask) {
  static const int kRates[] = {1, 2, 5, 6, 9, 11, 12, 18, 24, 36, 48, 54};
  std::string s;
  for (int i = 0; i < 12; ++i)
    if (mask & (1u << i)) s += std::to_string(kRates[i]) + " ";
  return s;
}
}  // namespace

std::string unicastCipherText(uint32_t security) {
  const std::string none = phrase(PH_NONE);
  const char* const kNames[] = {none.c_str(), "WEP40",     "WEP104", "TKIP",
                                "CCMP",       "TVEL_RUSQ", "TVEL",   "RUSQ"};
  std::string s;
  for (int b = 4; b <= 18; ++b) {
    if (!(security & (1u << b))) continue;
    if (!s.empty()) s += ", ";
    if (b <= 11)
      s += kNames[b - 4];
    else
      s += std::string("WPA2_") + kNames[b - 12 + 1];
  }
  return s;
}
std::string surveyRateText(uint16_t mask) {
  return rateListText(mask);
}

std::string activeProfileSsid() {
  StatusInfo status{};
  if (getStatusInfo(&status) != 1) return "";
  const int active = l5347::get(status, l5347::status::selectedProfile);
  WlanProfile p{};
  if (active < 0 || active >= kProfiles || getWlanProfileNew(&p, nullptr, active) != 1) return "";
  std::string ssid = l5347::get(p, l5347::wlan::ssid);
  OPENSSL_cleanse(p.bytes, sizeof p.bytes);
  return ssid;
}

namespace {
// A card's refresh that arrives after its screen was left (the timer of the
// card shown before) draws nothing.
bool staleRefresh(const State& st, Dict* d, int screen) {
  const char* repeat = param(d, "repeat");
  return repeat != nullptr && std::strcmp(repeat, "0") != 0 && st.screen != screen;
}
}  // namespace

SETTINGS_HANDLER(SURVEY) {
  if (staleRefresh(st, d, kSurvey)) return 1;
  const char* repeat = param(d, "repeat");
  if (hasParam(d, "diag")) st.diagMode = 3;
  if (repeat != nullptr && std::strcmp(repeat, "0") == 0) {
    if (hasParam(d, "type")) {
      st.surveyMode = 0;
    } else if (inCall()) {
      refuse(PH_PLEASE_END_CALL);
      return 1;
    } else {
      st.surveyMode = 1;
      if (wlanAPI_SS_Start() == 0)
        st.surveyRunning = true;
      else
        logLine(LOG_ERR, "Site survey not stated!\n");
    }
  }
  st.screen = kSurvey;
  Answer a(deck::SURVEY);
  int rows = 0;
  if (st.surveyMode == 1 && st.surveyRunning) {
    const char* ssid = wlanAPI_SS_GetSSID();
    a.raw("&amp;tout=1").val("ssid", ssid ? ssid : "").raw("&amp;detail=SURVEYDETAIL");
    if (ssid != nullptr && *ssid != '\0') {
      wlanAPI_SS_BeginUpdate();
      for (int i = 0; i < kSurveyRows; ++i) {
        const WlanSurveyEntry* e = wlanAPI_SS_GetBSSID(i);
        if (e == nullptr) break;
        a.fmt("h%d=0", i).fmt("ssid%d=", i);
        surveyRow(a, e->apName, e->channel, e->rssi, e->channelUtilization);
        rows = i + 1;
      }
      wlanAPI_SS_EndUpdate();
    }
  } else if (st.surveyMode == 0) {
    a.raw("&amp;tout=1");
    const DriverView v = readDriver();
    DriverAp ap;
    if (v.associated) {
      a.val("ssid", activeProfileSsid()).raw("&amp;detail=SURVEYDETAIL").raw("&amp;h0=0");
      a.raw("&amp;ssid0=");
      if (driverAp(v.current.data(), 0, &ap))
        surveyRow(a, ap.name.c_str(), ap.channel, ap.rssi, ap.utilization);
      rows = 1;
      for (size_t i = 0; i < kNeighbours && driverAp(v.neighbours.data(), i, &ap); ++i) {
        a.fmt("h%d=0", rows).fmt("ssid%d=", rows);
        surveyRow(a, ap.name.c_str(), ap.channel, ap.rssi, ap.utilization);
        ++rows;
      }
    }
  }
  padRows(a, rows, kSurveyRows, {"ssid"}, "h");
  post(a);
  if (repeat == nullptr || std::strcmp(repeat, "0") == 0) menuPosStep();
  return 1;
}

SETTINGS_HANDLER(SURVEYDETAIL) {
  if (staleRefresh(st, d, kSurveyDetail)) return 1;
  int sel = st.surveySel;
  if (parseIndex(param(d, "sel"), kSurveyRows, &sel)) st.surveySel = sel;
  st.screen = kSurveyDetail;
  Answer a(st.surveyMode == 1 ? deck::SURVEYDETAIL : deck::NEIGHBORDETAIL);
  a.num("sel", st.surveySel).raw("&amp;repeat=0");
  int lines = 0;
  if (st.surveyMode == 1) {
    wlanAPI_SS_BeginUpdate();
    const WlanSurveyEntry* e = wlanAPI_SS_GetBSSID(st.surveySel);
    if (e != nullptr) {
      int line = 0;
      auto add = [&](const std::string& label, const std::string& value) {
        if (value.empty() || line >= kDetailLines) return;
        a.fmt("line%d=", line++).data(label + ": " + value);
      };
      const char* ssid = wlanAPI_SS_GetSSID();
      char bssid[20];
      std::snprintf(bssid, sizeof bssid, "%02x:%02x:%02x:%02x:%02x:%02x", e->bssid[0], e->bssid[1],
                    e->bssid[2], e->bssid[3], e->bssid[4], e->bssid[5]);
      add(phrase(PH_AP_NAME), e->apName);
      add(phrase(PH_SSID), ssid ? ssid : "");
      add(phrase(PH_CHANNEL), std::to_string(e->channel));
      add(phrase(PH_BSSID), bssid);
      add(phrase(PH_RSSI), std::to_string(e->rssi) + "(" + std::to_string(e->rssi2) + ", " +
                               std::to_string(e->rssi3) + ")");
      add(phrase(PH_CU), std::to_string(e->channelUtilization));
      const std::string yes = phrase(PH_YES_602), no = phrase(PH_NO_603);
      auto yn = [&](int v) { return v ? yes : no; };
      add(phrase(PH_STATION_COUNT), std::to_string(e->stationCount));
      add(phrase(PH_AVAILABLE_ADMISSION_CAPACITY), std::to_string(e->admissionCapacity));
      add(phrase(PH_REFERENCE_AP), e->notReferenceAp ? no : yes);
      add("CFIE", yn(e->cfParameterSet) + ",  IBSS: " + yn(e->ibss));
      add(phrase(PH_FREQUENCY_HOPPING), yn(e->frequencyHopping));
      add(phrase(PH_BEACON_INTERVAL), std::to_string(e->beaconInterval));
      add(phrase(PH_DTIM_PERIOD), std::to_string(e->dtimPeriod));
      add(phrase(PH_COUNTRY), std::string(e->country, strnlen(e->country, sizeof e->country)));
      add(phrase(PH_PROXY_ARP), yn(e->proxyArp));
      add(phrase(PH_BASIC_RATES), rateListText(e->basicRates));
      add(phrase(PH_OPTIONAL_RATES), rateListText(e->optionalRates));
      add("WMM", e->wmm ? yes + ",  U-APSD: " + yn(e->uapsd) : no);
      static const int kAcNames[] = {PH_AC_BEST_EFFORT, PH_AC_BACKGROUND, PH_AC_VIDEO, PH_AC_VOICE};
      for (int ac = 0; ac < 4; ++ac) {
        const uint8_t b0 = e->acParam[ac][0], b1 = e->acParam[ac][1];
        const std::string n = "AC" + std::to_string(ac);
        add(n, phrase(kAcNames[(b0 >> 5) & 3]) + "(" + std::to_string((b0 >> 5) & 3) + ")");
        add(n + " " + phrase(PH_ADMISSION_CONTROL), yn(b0 & 0x10));
        add(n + " AIFS", std::to_string(b0 & 15) + ",  ECW: " + std::to_string(b1 & 15) + "/" +
                             std::to_string(b1 >> 4));
        add(n + " " + phrase(PH_TXOPLIMIT), std::to_string(e->acTxop[ac]));
      }
      std::string power;
      for (int c = 0; c < 180; ++c)
        if (e->txPower[c] != 0)
          power += std::to_string(c + 1) + "/" + std::to_string(e->txPower[c] & 31) + " ";
      add(phrase(PH_TX_POWER), power);
      const std::string none = phrase(PH_NONE);
      const char* const kCiphers[] = {none.c_str(), "WEP40",     "WEP104", "TKIP",
                                      "CCMP",       "TVEL_RUSQ", "TVEL",   "RUSQ"};
      add(phrase(PH_MULTICAST_CIPHER), (e->security & 15) < 8 ? kCiphers[e->security & 15] : "");
      add(phrase(PH_UNICAST_CIPHER), unicastCipherText(e->security));
      static const char* const kAkm[] = {"WPA1_1X",  "WPA_PSK",   "WPA2_1X",
                                         "WPA2_PSK", "WPA1_TKRM", "WPA2_TKRM"};
      std::string akm;
      for (int b = 24; b <= 29; ++b)
        if (e->security & (1u << b)) akm += (akm.empty() ? "" : ", ") + std::string(kAkm[b - 24]);
      add("AKM", akm);
      add(phrase(PH_BSS_LOST_COUNT), std::to_string(e->bssLostCount));
      if (e->hasCellPowerLimit)
        add(phrase(PH_CELL_POWER_LIMIT), std::to_string(e->cellPowerLimit) + " dBm");
      if (e->hasPowerConstraint)
        add(phrase(PH_POWER_CONSTRAINT), std::to_string(e->powerConstraint) + " dBm");
      lines = line;
    }
    wlanAPI_SS_EndUpdate();
  }
  if (st.surveyMode == 1) {
    padRows(a, lines, kDetailLines, {"line"});
  } else {
    // Row 0 is the current access point, row n neighbour n.
    const DriverView v = readDriver();
    DriverAp ap;
    bool shown = false;
    std::string ssid;
    if (v.associated && st.surveySel == 0 && driverAp(v.current.data(), 0, &ap)) {
      std::copy(v.bssid, v.bssid + 6, ap.bssid);
      ap.channel = static_cast<int>(v.channel);
      ssid = activeProfileSsid();
      shown = true;
    } else if (v.associated && st.surveySel > 0 && st.surveySel <= static_cast<int>(kNeighbours) &&
               driverAp(v.neighbours.data(), static_cast<size_t>(st.surveySel - 1), &ap)) {
      ssid = ap.ssid;
      shown = true;
    }
    if (shown) {
      a.val("ap", cutUtf8(ap.name, 17)).val("ssid", ssid).fmt("chan=%02d", ap.channel);
      a.val("bssid", bssidText(ap.bssid)).num("rssi", ap.rssi).num("cu", ap.utilization);
    } else {
      for (const char* n : {"ap", "ssid", "chan", "bssid", "rssi", "cu"}) a.val(n, "");
    }
  }
  post(a);
  const char* repeat = param(d, "repeat");
  if (repeat == nullptr || std::strcmp(repeat, "0") == 0) menuPosStep();
  return 1;
}

SETTINGS_HANDLER(ROAM) {
  if (staleRefresh(st, d, kRoam)) return 1;
  static const char* const kLines[] = {"RSSI Diff",       "QBSS",
                                       "Low Quality",     "MAX TX Retries",
                                       "TSPEC",           "BSS Loss",
                                       "Switch Channel",  "AP Disconnect",
                                       "Security Attack", "HandoverSuccess",
                                       "HandoverFailure", "TotalSuccHandover",
                                       "TotalHandover",   "AvgRoaming",
                                       "LastHandover"};
  uint8_t block[WLAN_STATISTICS_SIZE] = {0};
  if (wlanAPI_get_wlan_statistics(block) != 0) logLine(LOG_ERR, "Error WLAN_GetStats()");
  Answer a(deck::ROAMSTAT);
  for (int i = 0; i < 15; ++i) {
    const int w = 75 + i;
    const uint32_t v = block[4 * w] | block[4 * w + 1] << 8 | block[4 * w + 2] << 16 |
                       static_cast<uint32_t>(block[4 * w + 3]) << 24;
    a.fmt("line%d=%s: %u", i, kLines[i], v);
  }
  st.screen = kRoam;
  post(a);
  const char* repeat = param(d, "repeat");
  if (repeat == nullptr || std::strcmp(repeat, "0") == 0) menuPosStep();
  return 1;
}

SETTINGS_HANDLER(DIAG) {
  (void)d;
  if (inCall()) {
    refuse(PH_PLEASE_END_CALL);
    return 1;
  }
  postCard(deck::DIAG);
  menuPosStep();
  st.screen = kDiag;
  releaseScanner(st);
  st.diagMode = 0;
  return 1;
}

SETTINGS_HANDLER(KEY_DIAG) {
  post(Answer(deck::KEY_DIAG, "&amp;img=softkey_idle.png"));
  if (hasParam(d, "start")) menuPosStep();
  st.diagMode = 1;
  st.screen = kKeyDiag;
  st.lastDiagKey = 0;
  return 1;
}

void keyDiag(State& st, const char* event) {
  if (std::strlen(event) < 9 || event[8] == st.lastDiagKey) return;
  st.lastDiagKey = event[8];
  const bool pressed = event[8] == '1';
  std::string text = phrase(pressed ? PH_PRESSED : PH_RELEASED);
  std::string blanks;
  const int w = GUI_TextWidth(text.c_str(), 0);
  const int blank = GUI_TextWidth(" ", 0);
  if (w <= 175 && blank > 0) blanks.assign(static_cast<size_t>((176 - w) / 2 / blank), ' ');
  Answer a(deck::KEY_DIAG);
  a.val("space", blanks).val("button", text);
  a.raw(pressed ? "&amp;img=softkey_pressed.png" : "&amp;img=softkey_idle.png");
  post(a);
}

SETTINGS_HANDLER(AUDIO_DIAG) {
  postCard(deck::AUDIO_DIAG);
  if (hasParam(d, "start")) {
    AUD_Ring_Play("ring.raw");
    const uint32_t loop = inet_addr("127.0.0.127");
    DoStreamingEx(0, loop, 16385, 0);
    DoStreamingEx(1, loop, 16385, 0);
    menuPosStep();
  }
  st.diagMode = 2;
  st.screen = kAudioDiag;
  return 1;
}

SETTINGS_HANDLER(SCAN_DIAG) {
  // The scanner test takes the scanner's results while it is shown.
  bcRegisterCallback();
  // No scan yet: the card's barcode line stays empty.
  Answer a(deck::SCAN_DIAG);
  a.val("barcode", "");
  post(a);
  if (hasParam(d, "start")) menuPosStep();
  st.diagMode = 4;
  st.screen = kScanDiag;
  return 1;
}
SETTINGS_HANDLER(TRIGGER) {
  (void)d;
  if (bcSetupRunning()) {
    statusItemText(6, phrase(PH_NOT_READY));
    return 1;
  }
  st.scannerHeld = true;
  Answer a(deck::SCAN_DIAG);
  a.val("barcode", std::to_string(bcTriggerStart()));
  post(a);
  return 1;
}
SETTINGS_HANDLER(RESETSCAN) {
  (void)st;
  (void)d;
  statusText(20, 0x60001, phrase(PH_RESETTING));
  bcStartSetup(0, 2);
  return 1;
}

}  // namespace hs::settings
