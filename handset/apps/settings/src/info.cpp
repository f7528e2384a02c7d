// Device information and status screens.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "hs/path.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/util.h"
#include "libwlan/wlan_api.h"
#include "settings_app.h"
#include "ui/keypad.h"
#include "ui/runtime.h"

namespace hs::settings {

using namespace l5347;

namespace {
constexpr int kLinesPerPage = 7;

std::string valueText(int tag) {
  char out[kValueText] = {0};
  if (configValueText(tag, out, nullptr) != 0) return "";
  return out;
}

std::string dottedStored(uint32_t stored) {
  if (stored == 0) return "";
  const uint32_t a = __builtin_bswap32(stored);
  char b[20];
  std::snprintf(b, sizeof b, "%u.%u.%u.%u", a >> 24, a >> 16 & 255, a >> 8 & 255, a & 255);
  return b;
}

const int kNetNames[31] = {
    PH_UP_TIME,    PH_RXPKTS,    PH_RXERR,      PH_RXUCAST, PH_RXMCAST,   PH_RXBCAST, PH_FCSERR,
    PH_RCVBEACONS, PH_ASSOCREJ,  PH_ASSOCTMOUT, PH_AUTHREJ, PH_AUTHTMOUT, PH_TXPKTS,  PH_TXERR,
    PH_TXUCAST,    PH_TXMCAST,   PH_TXBCAST,    PH_RTSFAIL, PH_ACKFAIL,   PH_RETRY,   PH_MRETRY,
    PH_RETRYFAIL,  PH_AGEDPKTS,  PH_OTHERFAIL,  PH_SUCCESS, PH_MAXFAIL,   PH_NULLRCV, PH_DATARCVBE,
    PH_DATARCVBK,  PH_DATARCVVI, PH_DATARCVVO};
const int kNetWords[31] = {-1, 0,  4,  1,  2,  3,  6,  9,  10, 11, 12, 13, -2, -2, -2, -2,
                           -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, 14, 30, 15, 45, 60};

void readStats(State& st) {
  uint8_t block[WLAN_STATISTICS_SIZE] = {0};
  if (wlanAPI_get_wlan_statistics(block) != 0) {
    logLine(LOG_ERR, "Error WLAN_GetStats()");
    return;
  }
  auto word = [&](int w) {
    return static_cast<uint32_t>(block[4 * w] | block[4 * w + 1] << 8 | block[4 * w + 2] << 16 |
                                 static_cast<uint32_t>(block[4 * w + 3]) << 24);
  };
  for (int line = 0; line < 31; ++line) {
    if (kNetWords[line] >= 0) st.netCounters[line] = word(kNetWords[line]);
    if (kNetWords[line] == -2) {
      const int k = line - 12;
      st.pairA[k] = word(31 + k);
      st.pairB[k] = word(61 + k);
    }
  }
}

void pagedLines(State& st, Answer& a, int total,
                const std::function<std::string(int, std::string*)>& line) {
  const int first = st.listPage * kLinesPerPage;
  for (int i = 0; i < kLinesPerPage && first + i < total; ++i) {
    std::string value;
    std::string name = line(first + i, &value);
    a.val(("name" + std::to_string(i)).c_str(), name + ": ");
    a.val(("val" + std::to_string(i)).c_str(), value);
  }
  const int shown = std::max(0, std::min(kLinesPerPage, total - first));
  padRows(a, shown, kLinesPerPage, {"name", "val"});
}
// Reads the radio asked for after a change settle before the shown one: each
// 50 ms apart, at most 10.
int txPowerDbm(State& st) {
  const int pending = std::min(st.txPowerReads.exchange(0), 10);
  uint32_t word = 0;
  for (int i = 0; i < pending; ++i) {
    wlanAPI_get_tx_power(&word);
    usleep(50000);
  }
  if (wlanAPI_get_tx_power(&word) != 0) return 0;
  return static_cast<int>(word & 0xFF);
}

// The manufacturing variables of the model information: the USB device
// address is the text element (written with colons), the regulatory domain,
// USB vendor and product identifiers the word elements 2, 4 and 8, the USB
// host address the six-byte element. An element the mask leaves out reads as
// unknown rather than as a zero.
void modelVariables(Answer& a) {
  MfgVars v{};
  const bool read = getMfgVar(v.bytes) == 1;
  const uint32_t mask = read ? static_cast<uint32_t>(get(v, mfgvar::mask)) : 0;
  const std::string unknown = phrase(PH_UNKNOWN);
  std::string device;
  if (mask & 128)
    for (char c : get(v, mfgvar::element128))
      if (c != ':') device += c;
  a.val("udaddr", device);
  auto word = [&](const char* name, uint32_t bit, I32Field<MfgVars> f) {
    if (!(mask & bit)) {
      a.val(name, unknown);
      return;
    }
    char t[16];
    std::snprintf(t, sizeof t, "%04X", static_cast<unsigned>(get(v, f)));
    a.val(name, t);
  };
  word("wreg", 2, mfgvar::element2);
  word("uvid", 4, mfgvar::element4);
  word("upid", 8, mfgvar::element8);
  if (mask & 1) {
    std::string host;
    for (int i = 0; i < 6; ++i) {
      char t[4];
      std::snprintf(t, sizeof t, "%02X", get(v, mfgvar::element1(i)));
      host += t;
    }
    a.val("uhaddr", host);
  } else {
    a.val("uhaddr", unknown);
  }
}
}  // namespace

SETTINGS_HANDLER(DEVCONFIG) {
  (void)d;
  if (uiAccess() != 1) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  st.screen = kDevConfig;
  postCard(deck::DEVCONFIG_MENU);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(DEV_DVXINFO) {
  (void)d;
  char pname[130] = {0}, sname[130] = {0};
  uint32_t paddr = 0, saddr = 0;
  uint16_t port = 0;
  SIG3GUI_getPrimaryDVX(pname, &paddr, &port);
  SIG3GUI_getStandbyDVX(sname, &saddr, &port);
  getVRTQSettings(&snap().vrtq);
  Answer a(deck::DEV_DVX_MENU);
  int n = 0;
  for (size_t i = 0; i < 5; ++i) {
    std::string name = get(snap().vrtq, vrtq::serverName(i));
    uint32_t addr = get(snap().vrtq, vrtq::serverAddress(i));
    std::string text;
    int status = 0;
    if (!name.empty()) {
      text = name;
      status = name == pname ? PH_ACTIVE : name == sname ? PH_STANDBY : 0;
    } else if (addr != 0) {
      text = dottedStored(addr);
      status = addr == paddr ? PH_ACTIVE : addr == saddr ? PH_STANDBY : 0;
    }
    if (text.empty()) continue;
    a.val(("dx" + std::to_string(n)).c_str(), text);
    a.val(("st" + std::to_string(n)).c_str(), status ? phrase(status) : std::string());
    ++n;
  }
  char fname[130] = {0};
  uint32_t faddr = 0;
  if (n < 5 && SIG3GUI_getFLBK(fname, &faddr, &port) >= 0 && faddr != 0) {
    a.val(("dx" + std::to_string(n)).c_str(), dottedStored(faddr));
    a.fmt("st%d=", n).fmt("gw%d=", n).data(phrase(PH_FLBK));
    ++n;
  }
  padRows(a, n, 5, {"dx", "st"});
  st.screen = 26;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(DEV_NETINFO) {
  (void)d;
  refillNetRows(st);
  st.reload = true;
  Answer a(deck::DEV_NETWORK_MENU);
  for (auto& r : st.netRows) {
    if (r.flags & kYesNo)
      a.val(r.name, phrase(r.value == "1" ? PH_YES : PH_NO));
    else
      a.val(r.name, r.value);
  }
  st.screen = 27;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(DEV_WLANINFO) {
  (void)d;
  getStatusInfo(&snap().status);
  const int active = get(snap().status, status::selectedProfile);
  Answer a(deck::DEV_WLAN_MENU);
  WlanProfile p{};
  char name[PROFILE_NAME_SIZE + 1] = {0};
  if (active >= 0 && active < kProfiles && getWlanProfileNew(&p, name, active)) {
    const int power = txPowerDbm(st);
    const int secMode = get(snap().status, status::profileWord(0));
    const int encrypt = get(snap().status, status::profileWord(1));
    const int keym = get(snap().status, status::profileWord(2));
    std::string km = optionLabel(optionTable("keym"), keym);
    if (get(snap().status, status::profileWord(3)) != 0) km = keym == 5 ? "TKRM" : km + " + TKRM";
    a.val("name", name[0] ? utf8(name) : phraseFmtInt(PH_PROFILE_N, active + 1));
    a.val("ssid", get(p, wlan::ssid));
    a.raw("&amp;wlanmode=").raw(optionLabel(optionTable("wlanmode"), get(p, wlan::bandMode)));
    a.raw("&amp;scanmode=").raw(optionLabel(optionTable("scanmode"), get(p, wlan::value52)));
    a.val("datarate", phrase(get(p, wlan::flag80) == 1 ? PH_ENABLED : PH_DISABLED));
    a.raw("&amp;voicepsp=").raw(optionLabel(optionTable("voicepsp"), get(p, wlan::voicePowerSave)));
    a.raw("&amp;secmode=").raw(optionLabel(optionTable("secmode"), secMode));
    a.num("hv", secMode == 7 ? 0 : 1);
    a.val("validate", phrase(get(p, wlan::flag60) ? PH_YES_602 : PH_NO_603));
    a.raw("&amp;encrypt=").raw(optionLabel(optionTable("encrypt"), encrypt));
    a.raw("&amp;keym=").raw(km);
    a.fmt("txpwer=%d dBm", power);
  } else {
    for (const char* n : {"name", "ssid", "wlanmode", "scanmode", "datarate", "voicepsp", "secmode",
                          "validate", "encrypt", "keym", "txpwer"})
      a.val(n, "");
  }
  std::memset(&p, 0, sizeof p);
  st.screen = 28;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(DEV_HTTPINFO) {
  (void)d;
  getURLSettings(&snap().url);
  const URLSettings& u = snap().url;
  Answer a(deck::DEV_HTTP_MENU);
  a.val("info", get(u, url::information)).val("dir", get(u, url::directories));
  a.val("msg", get(u, url::messages)).val("ser", get(u, url::services));
  a.val("idle", get(u, url::idle)).val("pro", get(u, url::proxy));
  a.val("auth", get(u, url::authentication)).num("itime", get(u, url::idleTimeout));
  st.screen = 29;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(DEV_LOCALEINFO) {
  (void)d;
  const UISettings& u = snap().ui;
  Answer a(deck::DEV_LOCALE_MENU);
  a.val("user", get(u, l5347::ui::userLocale)).val("nwk", get(u, l5347::ui::networkLocale));
  a.val("uver", get(u, l5347::ui::userLocaleVersion))
      .val("nver", get(u, l5347::ui::networkLocaleVersion));
  st.screen = 30;
  post(a);
  menuPosStep();
  return 1;
}

std::string securityModeText(int mode) {
  static const int kIds[] = {PH_UNKNOWN, PH_NON_SECURE, PH_AUTHENTICATED, PH_ENCRYPTED};
  return phrase(mode >= 0 && mode <= 3 ? kIds[mode] : PH_UNKNOWN);
}
std::string webAccessText(int web) {
  return phrase(web == 1 ? PH_DISABLED : web == 2 ? PH_READ_ONLY : PH_FULL);
}

SETTINGS_HANDLER(DEV_SECINFO) {
  (void)d;
  static SecuritySummary s;
  GUI_SetWatchdogLimit(20);
  if (Sec_GetSummary(&s) != 0) std::memset(&s, 0, sizeof s);
  GUI_SetWatchdogLimit(10);
  Answer a(deck::DEV_SECURITY_MENU);
  a.val("garp", phrase(get(snap().vrtq, vrtq::gratuitousArp) == 0 ? PH_YES : PH_NO));
  a.val("sec", securityModeText(s.securityMode));
  a.val("web", webAccessText(get(snap().vrtq, vrtq::webAccess)));
  st.screen = 31;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(DEV_QOSINFO) {
  (void)d;
  const VRTQSettings& v = snap().vrtq;
  Answer a(deck::DEV_QOS_MENU);
  char dscp[3][32];
  GUI_DscpText(get(v, vrtq::dscpDevices), dscp[0], sizeof dscp[0]);
  GUI_DscpText(get(v, vrtq::dscpConfig), dscp[1], sizeof dscp[1]);
  GUI_DscpText(get(v, vrtq::dscpServices), dscp[2], sizeof dscp[2]);
  a.val("dscpctrl", dscp[0]);
  a.val("dscpcfg", dscp[1]);
  a.val("dscpser", dscp[2]);
  st.screen = 32;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(DEV_UIINFO) {
  (void)d;
  const VRTQSettings& v = snap().vrtq;
  const int rev = get(v, vrtq::revertPriority);
  Answer a(deck::DEV_UI_MENU);
  a.val("blf", phrase(get(v, vrtq::value1148) == 3 ? PH_ENABLED : PH_DISABLED));
  a.val("rev", phrase(rev == 1 ? PH_HIGHER : rev == 2 ? PH_EVEN : PH_LOWER));
  a.val("per", phrase(get(snap().vrtq, vrtq::customRingWord) != 0 ? PH_ENABLED : PH_DISABLED));
  st.screen = 33;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(STATUS) {
  (void)d;
  if (uiAccess() != 1) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  st.surveyRunning = false;
  st.screen = kStatus;
  // The roaming statistics row shows while the hidden key sequence has it on.
  postCard(deck::SETTINGS_STATUS, Keypad_StatusRepeat() ? "" : "&amp;hr=1");
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(STATUSMSG) {
  (void)d;
  st.screen = kStatusMsg;
  Answer a(deck::STATUSMSG);
  const int fd =
      open(hs::resolvePath("/var/tmp/StatusMsg").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    char tmpl[32] = {0};
    SIG3GUI_getTimeTemplate(tmpl);
    const bool h12 = tmpl[0] == 'h';
    std::vector<std::string> recs;
    char rec[105];
    while (recs.size() < 30 && read(fd, rec, sizeof rec) == static_cast<ssize_t>(sizeof rec)) {
      rec[104] = '\0';
      recs.emplace_back(rec);
    }
    close(fd);
    // The records hold the system clock, which need not be the time of day.
    const long clock = lib_getSystemClock(nullptr);
    const time_t now = time(nullptr);
    int n = 0;
    for (const auto& r : recs) {
      long stamp = 0;
      int used = 0;
      if (std::sscanf(r.c_str(), "%ld %n", &stamp, &used) < 1) continue;
      time_t t = now + static_cast<time_t>(stamp - clock);
      tm lt{};
      localtime_r(&t, &lt);
      int h = lt.tm_hour;
      std::string suffix;
      if (h12) {
        suffix = phrase(lt.tm_hour < 12 ? PH_A : PH_P);
        h = h == 0 ? 12 : h > 12 ? h - 12 : h;
      }
      char head[32];
      std::snprintf(head, sizeof head, "%02d:%02d:%02d", h, lt.tm_min, lt.tm_sec);
      a.val(("msg" + std::to_string(++n)).c_str(),
            std::string(head) + suffix + " " + r.substr(static_cast<size_t>(used)));
    }
    padRows(a, n + 1, 31, {"msg"});
  } else {
    padRows(a, 1, 31, {"msg"});
  }
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(CLEARSTATUS) {
  unlink(hs::resolvePath("/var/tmp/StatusMsg").c_str());
  return on_STATUSMSG(st, d);
}

SETTINGS_HANDLER(NETSTAT) {
  const bool rep = hasParam(d, "rep");
  if (!rep) st.listPage = 0;
  readStats(st);
  Answer a(deck::netstat);
  pagedLines(st, a, 31, [&](int line, std::string* value) {
    if (line == 0) {
      *value = valueText(1079);
    } else if (kNetWords[line] == -2) {
      const int k = line - 12;
      *value = std::to_string(st.pairA[k] - st.pairBaseA[k]) + "/" +
               std::to_string(st.pairB[k] - st.pairBaseB[k]);
    } else {
      *value = std::to_string(st.netCounters[line] - st.netBase[line]);
    }
    return phrase(kNetNames[line]);
  });
  st.screen = kNetStat;
  post(a);
  if (!rep) menuPosStep();
  return 1;
}

SETTINGS_HANDLER(CLEAR_NETSTAT) {
  (void)d;
  for (int i = 0; i < 44; ++i) st.netBase[i] = st.netCounters[i];
  for (int k = 0; k < 14; ++k) {
    st.pairBaseA[k] = st.pairA[k];
    st.pairBaseB[k] = st.pairB[k];
  }
  return 1;
}

SETTINGS_HANDLER(CALLSTAT) {
  const bool rep = hasParam(d, "rep");
  if (!rep) st.listPage = 0;
  uint8_t stats[320] = {0};
  AUD_MT_GetStreamStats(0, stats);
  static const int kNames[21] = {PH_RCVR_CODEC,        PH_SENDER_CODEC,    PH_RCVR_SIZE,
                                 PH_SENDER_SIZE,       PH_RCVR_PACKETS,    PH_SENDER_PACKETS,
                                 PH_AVG_JITTER,        PH_MAX_JITTER,      PH_RCVR_DISCARDED,
                                 PH_RCVR_LOST_PACKETS, PH_MOS_LQK,         PH_AVG_MOS_LQK,
                                 PH_MIN_MOS_LQK,       PH_MAX_MOS_LQK,     PH_MOS_LQK_VERSION,
                                 PH_CUMCONCEALRATIO,   PH_INTCONCEALRATIO, PH_MAXCONCEALRATIO,
                                 PH_CONCEAL_SECS,      PH_SEVCONCEALSECS,  0};
  Answer a(deck::callstat);
  a.val("key", phrase(st.directStats ? PH_EXIT : PH_BACK));
  pagedLines(st, a, 21, [&](int line, std::string* value) {
    *value = "0";
    return line == 20 ? std::string("DSCP") : phrase(kNames[line]);
  });
  st.screen = kCallStat;
  post(a);
  if (!rep) menuPosStep();
  return 1;
}

SETTINGS_HANDLER(FIRMVER) {
  (void)d;
  char bl[41] = {0};
  if (getBootLoaderInfo(bl, 40) != 0 || bl[0] == '\0')
    std::snprintf(bl, sizeof bl, "%s", "BL-0101010203.BIN");
  uint8_t v[8] = {0};
  wlanAPI_get_version(v);
  Answer a(deck::FIRMVER, "&amp;SwVer=");
  a.data(valueText(1036)).raw("&amp;CurrLoad=").data(valueText(1095)).raw("&amp;BL=").data(bl);
  a.fmt("drv=%u.%u.%u.%u", v[0], v[1], v[2], v[3]).fmt("fw=%u.%u.%u.%u", v[4], v[5], v[6], v[7]);
  st.screen = kFirmVer;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(DEBUGS) {
  (void)d;
  SyslogSettings s;
  if (!getSyslogSettings(&s)) {
    logLine(LOG_ERR, "Error reading syslog\n");
    return 1;
  }
  // The levels shown, each of one program module or the highest of several.
  auto level = [&](int module) { return static_cast<int>(get(s, syslogcfg::moduleLevel(module))); };
  auto highest = [&](std::initializer_list<int> modules) {
    int m = 0;
    for (int x : modules) m = std::max(m, level(x));
    return m;
  };
  const int w[14] = {get(s, syslogcfg::kernelLevel),
                     highest({2, 3, 15}),
                     level(4),
                     highest({6, 0, 1, 14, 11, 16}),
                     level(7),
                     level(8),
                     highest({9, 12}),
                     level(10),
                     highest({13, 5}),
                     get(s, syslogcfg::destination),
                     get(s, syslogcfg::fileCount),
                     0,  // the remote address, read below
                     get(s, syslogcfg::remotePort),
                     get(s, syslogcfg::filePathTail) == 0 ? 1 : 0};
  const uint32_t remote = get(s, syslogcfg::remoteServer);
  Answer a(deck::DEBUGS);
  a.fmt("levels=%d, %d, %d, %d, %d, %d, %d, %d, %d", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
        w[8]);
  if (w[9] == 1) {
    a.val("log", phrase(PH_DISABLED));
  } else {
    char t[64];
    std::snprintf(t, sizeof t, "%s:%d[%d]", dottedStored(remote).c_str(), w[12], w[10]);
    a.val("log", t);
  }
  a.val("plog", phrase(get(snap().status, status::preserveSyslog) ? PH_ENABLED : PH_DISABLED));
  a.val("plvl", phrase(w[13] ? PH_ENABLED : PH_DISABLED));
  st.screen = kDebugs;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(MODELINFO) {
  (void)d;
  if (uiAccess() != 1) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  Answer a(deck::SETTINGS_MODELINFO);
  static const struct {
    int tag;
    const char* name;
  } kTags[] = {{1, "MAC"}, {1039, "SerialNum"}, {1040, "ProductId"}, {1095, "AppLoad"}};
  for (const auto& t : kTags) {
    char out[kValueText] = {0};
    if (configValueText(t.tag, out, nullptr) == 0) a.val(t.name, out);
  }
  modelVariables(a);
  st.screen = kModelInfo;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(LDK_DBGLOGS) {
  (void)d;
  if (st.screen != kNetCfg) return 1;
  menuPosPush();
  postEvent("NCEDIT&amp;var=dbglogs&amp;reason=edit");
  return 1;
}
SETTINGS_HANDLER(CLEAR_DBGLOGS) {
  (void)st;
  (void)d;
  return 1;
}

}  // namespace hs::settings
