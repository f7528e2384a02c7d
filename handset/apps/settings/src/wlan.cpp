// The WLAN profile screens: the profile menu, the WLAN settings, the field
// inputs, and the credential prompts after a failed authentication.
#include <openssl/crypto.h>
#include <syslog.h>

#include <cctype>
#include <cstring>

#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "libwlan/wlan_api.h"
#include "settings_app.h"
#include "ui/request.h"
#include "ui/text.h"

namespace hs::settings {

using namespace l5347;

void readProfiles(State& st) {
  for (int i = 0; i < kProfiles; ++i) {
    getWlanProfileNew(&st.profiles[i], st.names[i], i);
    st.names[i][PROFILE_NAME_SIZE] = '\0';
  }
}

void loadEditCopy(State& st) {
  snap().editProfile = st.profiles[st.editIndex];
  std::memcpy(snap().editProfileName, st.names[st.editIndex], sizeof st.names[0]);
}

void storeEditCopy(State& st) {
  st.profiles[st.editIndex] = snap().editProfile;
  std::memcpy(st.names[st.editIndex], snap().editProfileName, sizeof st.names[0]);
  st.names[st.editIndex][PROFILE_NAME_SIZE] = '\0';
}

void wipeProfiles(State& st) {
  OPENSSL_cleanse(st.profiles, sizeof st.profiles);
  OPENSSL_cleanse(&snap().editProfile, sizeof snap().editProfile);
}

void saveWlanProfile(State& st, int index, bool fromList) {
  if (index < 0 || index >= kProfiles) return;
  WlanProfile& p = st.profiles[index];
  const int sec = get(p, wlan::securityMode);
  if (index == 0 && (sec == 3 || sec == 4 || sec == 5 || sec == 7)) setMiscSettings(&snap().misc);
  const uint8_t current = get(p, wlan::enabled);
  if (fromList) {
    st.enabledAtMenu[index] = current;
    setWlanProfileNew(&p, st.names[index], index);
  } else {
    set(p, wlan::enabled, st.enabledAtMenu[index]);
    setWlanProfileNew(&p, st.names[index], index);
    set(p, wlan::enabled, current);
  }
  if (st.wlanReenable.exchange(false)) wlanAPI_global_wlan_disable(0);
}

std::string profileTitle(State& st, int index) {
  if (st.names[index][0] != '\0') return utf8(st.names[index]);
  return phraseFmtInt(PH_PROFILE_N, index + 1);
}

namespace {

bool wepHex(const WlanProfile& p) {
  return (get(p, wlan::keyStyle) & 1) == 0;
}

std::string inputFlags(uint32_t flags) {
  std::string f;
  if (!(flags & kHexEntry)) f = (flags & (kLetters | kLetters2)) ? "AN" : "N.";
  if (flags & kMasked) f += "*";
  if (flags & kHexEntry) f += "h";
  return f;
}

bool secretField(const char* name) {
  return std::strncmp(name, "KEYSTR", 6) == 0 || std::strcmp(name, "WEPPASS") == 0 ||
         std::strcmp(name, "WEPPHRASE") == 0;
}

}  // namespace

void initFieldTables(State& st) {
  st.netRows = {
      {15, "DHCP", "dhcp", kYesNo, 0, {}},
      {1048, "ALTTFTP", "alttftp", kYesNo, 0, {}},
      {1049, "ALTDNS", "altdns", kYesNo, 0, {}},
      {1050, "ALTDOMAIN", "altdomain", kYesNo, 0, {}},
      {1100, "ECFG", "ecfg", kYesNo, 0, {}},
      {1089, "DHCP_REL", "dhcpr", kYesNo, 0, {}},
      {1025, "IPAddr", "ip", kDhcpAddr, 15, {}},
      {1026, "Router", "route", kDhcpAddr, 15, {}},
      {1027, "Subnet", "subn", kDhcpAddr, 15, {}},
      {1033, "TFTPSrvr1", "tftp1", kTftpAddr, 15, {}},
      {1034, "TFTPSrvr2", "tftp2", 0, 15, {}},
      {1028, "DNS1", "dns1", kDnsAddr, 15, {}},
      {1029, "DNS2", "dns2", kDnsAddr, 15, {}},
      {1030, "ldsvr", nullptr, kDnsAddr, 15, {}},
      {1098, "LNQ", "lnq", kYesNo, 0, {}},
      {1, "MAC", nullptr, kReadOnly, 0, {}},
      {1046, "OperSID", nullptr, kReadOnly, 0, {}},
      {1090, "DhcpSvr", nullptr, kReadOnly, 0, {}},
      {1091, "Domain", "domain", kLetters, 63, {}},
      {1132, "handsetmode", nullptr, kReadOnly, 0, {}},
  };
  st.usbRows = {
      {1061, "USBDHCP", "usbdhcp", kYesNo, 0, {}},
      {1062, "USBIP", "usbip", kDhcpAddr, 15, {}},
      {1063, "USBMASK", "usbmask", kDhcpAddr, 15, {}},
  };
  st.wvRows = {{1066, "altwvsvr", nullptr, 0, 0, {}}};
  static const char* const kNames[] = {"pron1", "pron2", "pron3", "pron4",
                                       "prov1", "prov2", "prov3", "prov4"};
  for (int i = 0; i < 8; ++i)
    st.wvRows.push_back({static_cast<uint16_t>(1067 + i), kNames[i], nullptr, 0, 32, {}});
  st.wlanRows = {
      {1052, "WLANNAME", "wlanname", kLetters, 32, {}},
      {1053, "WLANSSID", "wlanssid", kLetters, 32, {}},
      {1054, "KEYSTR1", "wepkey1", 0, 0, {}},
      {1055, "KEYSTR2", "wepkey2", 0, 0, {}},
      {1056, "KEYSTR3", "wepkey3", 0, 0, {}},
      {1057, "KEYSTR4", "wepkey4", 0, 0, {}},
      {1058, "WEPUSER", "wepuser", kLetters, 32, {}},
      {1059, "WEPPASS", "weppass", kMasked | kLetters, 32, {}},
      {1060, "WEPPHRASE", "wepphrase", kMasked | kLetters, 63, {}},
  };
}

FieldRow* findRow(std::vector<FieldRow>& rows, const char* name) {
  if (name == nullptr) return nullptr;
  for (auto& r : rows)
    if (std::strcmp(r.name, name) == 0) return &r;
  return nullptr;
}

void fillRow(FieldRow& row) {
  char text[kValueText] = {0};
  if (configValueText(row.tag, text, nullptr) != 0) text[0] = '\0';
  row.value = cutUtf8(text, 63);
  OPENSSL_cleanse(text, sizeof text);
}

SETTINGS_HANDLER(NWKPROCONFIG) {
  (void)d;
  loadEditCopy(st);
  char title[160];
  std::snprintf(
      title, sizeof title, "%s",
      st.names[st.editIndex][0]
          ? utf8(st.names[st.editIndex]).c_str()
          : (phrase(PH_NETWORK_PROFILE) + " " + std::to_string(st.editIndex + 1)).c_str());
  GUI_TruncateText(title, 132);
  Answer a(deck::NWKPROFILE_MENU);
  a.num("no", st.editIndex + 1).val("name", title).val("lock", lockIcon());
  st.screen = kProfileMenu;
  st.listState = 1;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(WLANCFG) {
  (void)d;
  loadEditCopy(st);
  const WlanProfile& p = snap().editProfile;
  const int sec = get(p, wlan::securityMode);
  st.akm = sec == 5;
  const int lock = profileLock(st.editIndex);
  const bool edit = st.unlocked && lock != 1;
  Answer a(deck::SETTINGS_WLANCFG, "&amp;src=wlan");
  a.val("lock", lock == 1 ? std::string("setting_locked.png") : lockIcon());
  a.raw(edit ? "&amp;wlankeys=wlaneditkeys&amp;wepkeys=wepeditkeys"
             : "&amp;wlankeys=wlannoeditkeys&amp;wepkeys=wepnoeditkeys");
  a.val("pname", utf8(snap().editProfileName)).val("ssid", utf8(get(p, wlan::ssid).c_str()));
  a.fmt("wlanmode=%s", optionLabel(optionTable("wlanmode"), get(p, wlan::bandMode)));
  a.fmt("secmode=%s", optionLabel(optionTable("secmode"), sec));
  a.fmt("voicepsp=%s", optionLabel(optionTable("voicepsp"), get(p, wlan::voicePowerSave)));
  const int style = get(p, wlan::keyStyle);
  if (st.akm)
    a.raw((style & 2) ? "&amp;keystyle=__HEX;" : "&amp;keystyle=__ASCII;");
  else
    a.fmt("keystyle=%s", optionLabel(optionTable("keystyle"), style & 1));
  a.raw(sec == 1 || sec == 2 ? "&amp;h1=0" : "&amp;h1=1");
  if (sec == 0 || sec == 1 || sec == 2 || sec == 6) {
    a.raw("&amp;h5=1&amp;h2=1");
  } else {
    const std::string locale = get(snap().ui, l5347::ui::userLocale);
    if (!locale.empty() && locale != "English_United_States") {
      if (get(snap().misc, misc::promptMode) != 0) {
        set(snap().misc, misc::promptMode, 0);
        setMiscSettings(&snap().misc);
      }
      a.raw("&amp;h5=1");
    } else if (get(p, wlan::id) != 0) {
      a.raw("&amp;h5=1");
    } else {
      a.val("promptmode", phrase(get(snap().misc, misc::promptMode) ? PH_ENABLED : PH_DISABLED));
      a.raw("&amp;h5=0");
    }
    a.raw("&amp;h2=0");
  }
  a.num("h3", st.akm ? 0 : 1).num("h4", sec == 6 ? 0 : 1);
  const int tx = get(p, wlan::txKey);
  for (int i = 0; i < 4; ++i) {
    a.fmt("wepic%d=%s", i, i == tx ? "icon_radiosel.png" : "icon_radiounsel.png");
    a.fmt("wepkey%d=", i);
    a.raw(
        std::string(static_cast<size_t>(wepKeyChars(
                        get(p, wlan::wepKeySize(static_cast<size_t>(i))), get(p, wlan::keyStyle))),
                    '*'));
  }
  std::string user = utf8(get(p, wlan::userName).c_str());
  if (!user.empty() && user.back() == ' ') user.back() = '\x7F';
  a.val("user", user);
  a.raw(get(p, wlan::password).empty() ? "&amp;pass=" : "&amp;pass=********");
  a.raw(get(p, wlan::passPhrase).empty() ? "&amp;phrase=" : "&amp;phrase=********");
  a.fmt("eapcert=%s", optionLabel(optionTable("eapcert"), get(p, wlan::certificateSource)));
  st.screen = kWlanCfg;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(WLANEDIT) {
  if (!st.unlocked) {
    refuse(PH_SETTINGS_LOCKED);
    return 1;
  }
  const int lock = profileLock(st.editIndex);
  if (lock == 1) {
    refuse(PH_PROFILE_BLOCKED);
    return 1;
  }
  FieldRow* row = findRow(st.wlanRows, param(d, "var"));
  if (row == nullptr) return 1;
  if (lock == 2 && std::strcmp(row->name, "WEPUSER") != 0 &&
      std::strcmp(row->name, "WEPPASS") != 0) {
    refuse(PH_FIELD_IS_READ_ONLY);
    return 1;
  }
  const WlanProfile& p = snap().editProfile;
  if (std::strncmp(row->name, "KEYSTR", 6) == 0) {
    st.wepKeyIndex = row->name[6] - '1';
    const bool hex = wepHex(p);
    row->max = wepKeyChars(get(p, wlan::wepKeySize(static_cast<size_t>(st.wepKeyIndex))),
                           get(p, wlan::keyStyle));
    row->flags = hex ? (kMasked | kHexEntry) : (kMasked | kLetters);
  } else if (std::strcmp(row->name, "WEPPHRASE") == 0) {
    const bool hex = (get(p, wlan::keyStyle) & 2) != 0;
    row->flags = hex ? (kMasked | kHexEntry) : (kMasked | kLetters);
    row->max = hex ? 64 : 63;
  }
  const bool secret = secretField(row->name);
  if (!secret) fillRow(*row);
  const char* title = param(d, "title");
  std::string pro, cur, nw;
  if (title != nullptr) {
    pro = phraseFmt(PH_EDIT_S, title);
    cur = phraseFmt(PH_CURRENT_S, title);
    nw = phraseFmt(PH_NEW_S, title);
  }
  st.shift = (row->flags & (kLetters | kLetters2)) != 0;
  // Secrets never travel in a request: their input starts empty.
  Answer a(secret ? deck::NETCFG_INPUT2 : deck::NETCFG_INPUT);
  a.raw("&amp;evt=WLANVALIDATE").num("max", row->max);
  a.val("suggest", secret ? "" : row->value).val("curval", secret ? "" : utf8(row->value.c_str()));
  a.raw(std::string("&amp;var=") + row->name).raw("&amp;flags=" + inputFlags(row->flags));
  a.raw("&amp;inputkeys=wlancfginputkeys")
      .val("inputpro", pro)
      .val("inputcur", cur)
      .val("inputnew", nw);
  post(a);
  menuPosPush();
  st.screen = std::strcmp(row->name, "WLANNAME") == 0     ? kNameInput
              : std::strncmp(row->name, "KEYSTR", 6) == 0 ? kWepInput
                                                          : kWlanInput;
  return 1;
}

SETTINGS_HANDLER(WLANVALIDATE) {
  const char* var = param(d, "var");
  const char* val = param(d, "val");
  FieldRow* row = findRow(st.wlanRows, var);
  if (row == nullptr || val == nullptr) return 1;
  WlanProfile& p = snap().editProfile;
  const bool secret = secretField(row->name);
  if (!secret) row->value = cutUtf8(val, 63);
  const std::string_view v(val);
  if (std::strcmp(row->name, "WLANNAME") == 0) {
    const std::string name = cutUtf8(v, PROFILE_NAME_SIZE);
    std::memset(snap().editProfileName, 0, sizeof snap().editProfileName);
    std::memcpy(snap().editProfileName, name.data(), name.size());
  } else if (std::strcmp(row->name, "WLANSSID") == 0) {
    set(p, wlan::ssid, cutUtf8(v, 32));
  } else if (std::strcmp(row->name, "WEPUSER") == 0) {
    set(p, wlan::userName, v.substr(0, 63));
  } else if (std::strcmp(row->name, "WEPPASS") == 0) {
    set(p, wlan::password, v.substr(0, 63));
  } else if (std::strcmp(row->name, "WEPPHRASE") == 0) {
    const bool hex = (get(p, wlan::keyStyle) & 2) != 0;
    const bool ok = hex ? v.size() == 64 : (v.empty() || v.size() >= 8);
    if (!ok) {
      refuse(PH_MINIMUM_LENGTH_REQUIRED);
      return 1;
    }
    setFilling(p, wlan::passPhrase, v.substr(0, 64));
  } else {
    const int k = row->name[6] - '1';
    const bool hex = wepHex(p);
    const int want =
        wepKeyChars(get(p, wlan::wepKeySize(static_cast<size_t>(k))), get(p, wlan::keyStyle));
    if (static_cast<int>(v.size()) != want) {
      post(Answer(deck::NC_INVALID).val("msg", phrase(PH_INVALID_KEY_STRING_LENGTH)));
      return 1;
    }
    std::string key(v);
    if (hex) {
      for (char& c : key) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
          OPENSSL_cleanse(key.data(), key.size());
          post(Answer(deck::NC_INVALID)
                   .val("msg", phrase(PH_INVALID_KEY_STRING_MUST_BE_HEX_DIGITS)));
          return 1;
        }
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
    }
    set(p, wlan::wepKey(static_cast<size_t>(k)), key);
    OPENSSL_cleanse(key.data(), key.size());
  }
  if (uiAccess() == 1) {
    if (get(p, wlan::ssid).empty() && get(st.profiles[st.editIndex], wlan::enabled) != 0) {
      if (Dict* saved = st.app != nullptr ? st.app->saved : nullptr) Dict_Remove(saved, "val");
      refuse(PH_EMPTY_SSID_NOT_ALLOWED_HERE);
      return 1;
    }
    storeEditCopy(st);
    saveWlanProfile(st, st.editIndex, false);
  } else {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
  }
  st.keep = true;
  if (st.screen == kNameInput) return on_NWKPROCONFIG(st, nullptr);
  // A key's input came through the key-length list, whose row is not the
  // place to return to.
  if (st.screen == kWepInput) menuPosDrop();
  return on_WLANCFG(st, nullptr);
}

// CFGSAVE with src "wlan".
void cfgSaveWlan(State& st, Dict* d) {
  WlanProfile& p = snap().editProfile;
  const char* primary = param(d, "primary");
  if (primary != nullptr) {
    if (!st.unlocked) {
      refuse(PH_SETTINGS_LOCKED);
      return;
    }
    int k = 0;
    if (parseIndex(std::string(primary, std::min<size_t>(1, std::strlen(primary))).c_str(), 4, &k))
      set(p, wlan::txKey, k);
  }
  static const struct {
    const char* param;
    const char* table;
    int list;
  } kParams[] = {{"mode", "wlanmode", 16},         {"secmode", "secmode", 19},
                 {"eapcert", "eapcert", 20},       {"voicepsp", "voicepsp", 23},
                 {"promptmode", "promptmode", 24}, {"keystyle", "keystyle", 26},
                 {"wepkeylen", "wepkeylen", 25}};
  for (const auto& k : kParams) {
    const char* v = param(d, k.param);
    if (v == nullptr || v[0] < '0' || v[0] > '9') continue;
    const Option* t = optionTable(k.table);
    int rows = 0;
    while (t[rows].label != nullptr) ++rows;
    const int row = v[0] - '0';
    if (row >= rows) continue;
    listSetValue(st, k.list, t[row].value);
  }
  if (uiAccess() == 1) {
    storeEditCopy(st);
    saveWlanProfile(st, st.editIndex, false);
  } else {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
  }
  st.keep = true;
  if (primary != nullptr) {
    menuPosPush();
    on_WLANCFG(st, nullptr);
  } else {
    on_NWKPROCONFIG(st, nullptr);
  }
}

// ---- credential prompts ----

SETTINGS_HANDLER(ENTERPIN) {
  getUISettings(&snap().ui);
  if (profileLock(st.editIndex) == 1) {
    refuse(PH_PROFILE_BLOCKED);
    return 1;
  }
  Answer a(deck::enterpin);
  const char* name = param(d, "name");
  a.val("title", name ? name : "").val("userv", get(snap().editProfile, wlan::userName));
  post(a);
  postEvent("MENU_POS_2");
  st.authFailMark = false;
  return 1;
}

SETTINGS_HANDLER(SUBMIT_PIN) {
  const char* user = param(d, "user");
  const char* pass = param(d, "pass");
  if (user != nullptr && pass != nullptr) {
    WlanProfile& p = snap().editProfile;
    set(p, wlan::userName, std::string_view(user).substr(0, 63));
    set(p, wlan::password, std::string_view(pass).substr(0, 63));
    setWlanProfileNew(&p, snap().editProfileName, st.editIndex);
  }
  return on_KEY_ONHOOK(st, nullptr);
}

SETTINGS_HANDLER(NOPIN) {
  return on_KEY_ONHOOK(st, d);
}
SETTINGS_HANDLER(CANCEL_PIN) {
  return on_KEY_ONHOOK(st, d);
}

SETTINGS_HANDLER(SUBMIT_PROMPT_PIN) {
  const char* user = param(d, "user");
  const char* pass = param(d, "pass");
  if (user != nullptr && pass != nullptr) {
    // From the store: opened for the login alone, the application never read
    // its profile array, and writing it would wipe profile 0 and its name.
    WlanProfile& p = st.profiles[0];
    if (getWlanProfileNew(&p, st.names[0], 0) == 1) {
      st.names[0][PROFILE_NAME_SIZE] = '\0';
      set(p, wlan::userName, std::string_view(user).substr(0, 63));
      set(p, wlan::password, std::string_view(pass).substr(0, 63));
      setWlanProfileNew(&p, st.names[0], 0);
      st.promptCredentials = true;
    }
  }
  for (int i = 1; i < kProfiles; ++i) {
    WlanProfile p{};
    char name[64];
    if (getWlanProfileNew(&p, name, i)) wlanAPI_update_profile(p.bytes);
    OPENSSL_cleanse(&p, sizeof p);
  }
  wlanAPI_global_wlan_disable(0);
  return on_KEY_ONHOOK(st, nullptr);
}

SETTINGS_HANDLER(DISMISS_PROMPT_PIN) {
  on_KEY_ONHOOK(st, nullptr);
  bool other = false;
  for (int i = 0; i < kProfiles; ++i) {
    WlanProfile p{};
    char name[64];
    if (!getWlanProfileNew(&p, name, i)) continue;
    if (i == 0) set(p, wlan::enabled, uint8_t{0});
    if (i > 0 && get(p, wlan::enabled) != 0) other = true;
    wlanAPI_update_profile(p.bytes);
    OPENSSL_cleanse(&p, sizeof p);
  }
  (void)d;
  if (other)
    wlanAPI_global_wlan_disable(0);
  else
    st.wlanReenable = true;
  return 1;
}

}  // namespace hs::settings

using namespace hs::settings;

extern "C" void wlanAuthFailed(int index) {
  if (index < 0 || index > 3) return;
  WlanProfile p{};
  char name[PROFILE_NAME_SIZE + 1] = {0};
  const bool read = getWlanProfileNew(&p, name, index) != 0;
  const int sec = l5347::get(p, l5347::wlan::securityMode);
  OPENSSL_cleanse(&p, sizeof p);
  MiscSettings misc;
  const bool prompt = getMiscSettings(&misc) && l5347::get(misc, l5347::misc::promptMode) != 0;
  State& st = state();
  if (index == 0 && prompt && (sec == 3 || sec == 4 || sec == 5 || sec == 7)) {
    st.wlanReenable = false;
    st.promptCredentials = false;
    wlanAPI_global_wlan_disable(1);
    // To the application manager from the library's thread.
    if (capture() == nullptr)
      GUI_PostRequest(
          nullptr, hs::ui::Request(hs::ui::APP_REQUEST, "&amp;target=settings&amp;login=1").c_str(),
          nullptr, nullptr, nullptr);
    else
      post(hs::ui::Request(hs::ui::APP_REQUEST, "&amp;target=settings&amp;login=1").c_str());
    return;
  }
  if (read && sec != 6) {
    logLine(LOG_WARNING, "Profile %s auth fail\n", name);
    const char digit[2] = {static_cast<char>('0' + index), '\0'};
    SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUIMSG_SETTINGS_PROFILE, digit);
  }
}
