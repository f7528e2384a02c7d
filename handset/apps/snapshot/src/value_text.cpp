// The value-to-text service: the text of one setting or status value by tag.
#include <syslog.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "apps/snapshot.h"
#include "lib5347/gui.h"
#include "lib5347/nu.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/util.h"
#include "ui/runtime.h"
#include "ui/services.h"

namespace hs::apps {
namespace {

namespace np = l5347::netprofile;
namespace nf = l5347::netfile;

// The fixed five-digit text of tag 1094.
constexpr char kFiveDigits[] = "00000";

// An address field's value back to its network-order bytes, as dotted text;
// an all-zero address is an empty text.
std::string addrText(uint32_t v) {
  if (v == 0) return {};
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  char text[22] = "";
  IpAddrToString(b, text);
  return text;
}

std::string phrase(int id) {
  char out[GUI_PHRASE_MAX] = "";
  GUI_lookupPhraseByIndex(id, out);
  return out;
}

const char* flag(bool on) {
  return on ? "1" : "0";
}

// A phrase used as a pattern: its "%d" becomes the number. The phrase comes
// from a language file, so it never reaches printf as a format.
std::string withNumber(std::string pattern, long n) {
  const size_t at = pattern.find("%d");
  if (at != std::string::npos) pattern.replace(at, 2, std::to_string(n));
  return pattern;
}

}  // namespace

std::string upTimeText(long seconds) {
  const long days = seconds / 86400;
  std::string text;
  if (days > 0) {
    const std::string p = phrase(days == 1 ? PH_1_DAY : PH_N_DAYS);
    if (!p.empty())
      text = days == 1 ? p : withNumber(p, days);
    else
      text = std::to_string(days) + " day" + (days > 1 ? "s" : "");
  }
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02ld:%02ld:%02ld", (seconds / 3600) % 24,
                (seconds / 60) % 60, seconds % 60);
  return text + clock;
}

namespace {

std::string tftpServer1(const SettingsSnapshot& s, bool active) {
  if (!active || l5347::get(s.profile, np::ownTftp) != 0)
    return addrText(l5347::get(s.profile, np::tftp(0)));
  const uint32_t learned = l5347::get(s.network, nf::dhcpTftp1);
  if (learned != 0) return addrText(learned);
  const std::string name = l5347::get(s.network, nf::dhcpTftpName);
  if (name.empty() || name[0] != '0') return name;
  const uint32_t fallback = l5347::get(s.network, nf::fallbackTftp);
  if (fallback != 0) return addrText(fallback);
  return l5347::get(s.network, nf::fallbackTftpName);
}

std::string atMost(std::string text, size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

// Where a tag's text comes from: the settings as read, the edit copies and
// whether the shown profile is the active one.
struct Src {
  const SettingsSnapshot& s;
  const SettingsWorkingCopies& w;
  bool active;
};

struct ValueRow {
  int code;
  std::string (*text)(const Src& v, int tag);
};

namespace wl = l5347::wlan;
namespace vq = l5347::vrtq;
namespace wv = l5347::wavelink;

std::string macText(const Src&, int) {
  char mac[13] = "";
  getWLANMacAddress(mac);
  return mac;
}

std::string tbd(const Src&, int) {
  return "TBD";
}

std::string serverName(const Src& v, int tag) {
  return l5347::get(v.s.callControl, vq::serverName(tag - 1042));
}

std::string deviceName(const Src&, int) {
  char name[GUI_DEVICE_NAME_SIZE] = "";
  GUI_CopyDeviceName(name);
  name[sizeof name - 1] = 0;
  return name;
}

std::string dvxVersion(const Src&, int) {
  char version[CONFIG_VALUE_TEXT_SIZE] = "";
  SIG3GUI_getDvxVersion(version);
  version[sizeof version - 1] = 0;
  return version;
}

std::string infoTextEven(const Src& v, int tag) {
  return atMost(l5347::get(v.w.wavelink, wv::infoText(2 * (tag - 1067))), 63);
}

std::string infoTextOdd(const Src& v, int tag) {
  return atMost(l5347::get(v.w.wavelink, wv::infoText(2 * (tag - 1071) + 1)), 63);
}

std::string uiText(const Src&, int) {
  const UiTextTable& t = settingsUiTexts();
  const int n = t.counter;
  const int entry = n >= 1 && n <= SETTINGS_UI_TEXTS ? n - 1 : n == 0 ? 7 : -1;
  return entry < 0 ? std::string()
                   : std::string(t.text[entry], strnlen(t.text[entry], SETTINGS_UI_TEXT_SIZE));
}

std::string loadInfo(const Src&, int) {
  char load[41] = "";
  getCurrentLoadInfo(load, sizeof load, 0);
  return load;
}

std::string loadDetails(const Src&, int) {
  char load[CONFIG_VALUE_TEXT_SIZE] = "";
  getCurrentLoadInfo(load, sizeof load, 1);
  std::string out = load;
  for (char& c : out)
    if (c == '\n') c = '\v';
  return out;
}

// clang-format off
const ValueRow kValueRows[] = {
    {1, macText},
    {15, [](const Src& v, int) -> std::string {
       return flag(l5347::get(v.s.profile, np::staticAddress) == 0); }},
    {1025, [](const Src& v, int) {
       return addrText(v.active ? l5347::get(v.s.network, nf::address)
                                : l5347::get(v.s.profile, np::address)); }},
    {1026, [](const Src& v, int) {
       return addrText(v.active ? l5347::get(v.s.network, nf::gateway)
                                : l5347::get(v.s.profile, np::gateway(0))); }},
    {1027, [](const Src& v, int) {
       return addrText(v.active ? l5347::get(v.s.network, nf::subnetMask)
                                : l5347::get(v.s.profile, np::subnetMask)); }},
    {1028, [](const Src& v, int) {
       return addrText(v.active ? l5347::get(v.s.network, nf::dns1)
                                : l5347::get(v.s.profile, np::dns(0))); }},
    {1029, [](const Src& v, int) {
       return addrText(v.active ? l5347::get(v.s.network, nf::dns2)
                                : l5347::get(v.s.profile, np::dns(1))); }},
    {1030, [](const Src& v, int) {
       return v.active ? addrText(l5347::get(v.s.status, l5347::status::loadServer))
                       : std::string(); }},
    {1033, [](const Src& v, int) { return tftpServer1(v.s, v.active); }},
    {1034, [](const Src& v, int) {
       return addrText(!v.active || l5347::get(v.s.profile, np::ownTftp) != 0
                           ? l5347::get(v.s.profile, np::tftp(1))
                           : l5347::get(v.s.network, nf::dhcpTftp2)); }},
    {1036, tbd},
    {1037, tbd},
    {1101, tbd},
    {1129, tbd},
    {1134, tbd},
    {1038, [](const Src&, int) -> std::string { return "LD04-25-2002#0"; }},
    {1039, [](const Src& v, int) { return l5347::get(v.s.mfg, l5347::mfg::text24); }},
    {1040, [](const Src& v, int) { return l5347::get(v.s.mfg, l5347::mfg::product); }},
    {1041, [](const Src& v, int) -> std::string {
       char hex[16];
       std::snprintf(hex, sizeof hex, "0x%x",
                     static_cast<unsigned>(l5347::get(v.s.mfg, l5347::mfg::word88)));
       return hex; }},
    {1042, serverName},
    {1043, serverName},
    {1044, serverName},
    {1045, serverName},
    {1046, deviceName},
    {1047, dvxVersion},
    {1048, [](const Src& v, int) -> std::string {
       return flag(l5347::get(v.s.profile, np::ownTftp) != 0); }},
    {1049, [](const Src& v, int) -> std::string {
       return flag(l5347::get(v.s.profile, np::dns(0)) != 0 ||
                   l5347::get(v.s.profile, np::dns(1)) != 0); }},
    {1050, [](const Src& v, int) -> std::string {
       return flag(!l5347::get(v.s.profile, np::domainName).empty()); }},
    {1052, [](const Src& v, int) {
       return std::string(v.w.editName, strnlen(v.w.editName, sizeof v.w.editName)); }},
    {1053, [](const Src& v, int) { return atMost(l5347::get(v.w.editProfile, wl::ssid), 32); }},
    {1061, [](const Src& v, int) -> std::string {
       return flag(l5347::get(v.s.usb, l5347::usb::staticAddress) == 0); }},
    {1062, [](const Src& v, int) { return addrText(l5347::get(v.s.usb, l5347::usb::address)); }},
    {1063, [](const Src& v, int) { return addrText(l5347::get(v.s.usb, l5347::usb::subnetMask)); }},
    {1064, [](const Src& v, int) { return addrText(l5347::get(v.s.usb, l5347::usb::gateway(0))); }},
    {1065, [](const Src& v, int) { return addrText(l5347::get(v.s.usb, l5347::usb::dns(0))); }},
    {1066, [](const Src& v, int) { return l5347::get(v.w.wavelink, wv::alternateServer); }},
    {1067, infoTextEven},
    {1068, infoTextEven},
    {1069, infoTextEven},
    {1070, infoTextEven},
    {1071, infoTextOdd},
    {1072, infoTextOdd},
    {1073, infoTextOdd},
    {1074, infoTextOdd},
    {1079, [](const Src&, int) { return upTimeText(lib_getSystemClock(nullptr)); }},
    {1088, uiText},
    {1089, [](const Src&, int) -> std::string { return "0"; }},
    {1090, [](const Src& v, int) {
       return v.active ? addrText(l5347::get(v.s.network, nf::infoAddress)) : std::string(); }},
    {1091, [](const Src& v, int) {
       return !v.active || l5347::get(v.s.profile, np::staticAddress) != 0
                  ? l5347::get(v.s.profile, np::domainName)
                  : l5347::get(v.s.network, nf::domainName); }},
    {1092, [](const Src& v, int) { return l5347::get(v.s.network, nf::infoText); }},
    {1093, [](const Src&, int) -> std::string { return "NO"; }},
    {1094, [](const Src&, int) -> std::string { return kFiveDigits; }},
    {1095, loadInfo},
    {1096, loadDetails},
    {1098, [](const Src& v, int) -> std::string {
       return flag(l5347::get(v.s.misc, l5347::misc::lnqDiscovery) != 0); }},
    {1124, [](const Src& v, int) { return l5347::get(v.s.ui, l5347::ui::userLocale); }},
    {1125, [](const Src& v, int) { return l5347::get(v.s.ui, l5347::ui::userLocaleVersion); }},
    {1126, [](const Src& v, int) { return l5347::get(v.s.ui, l5347::ui::networkLocale); }},
    {1127, [](const Src& v, int) { return l5347::get(v.s.ui, l5347::ui::networkLocaleVersion); }},
    {1128, [](const Src& v, int) {
       return phrase(l5347::get(v.s.callControl, vq::gratuitousArp) != 0 ? PH_NO_603 : PH_YES_602); }},
    {1130, [](const Src& v, int) {
       return std::to_string(l5347::get(v.s.callControl, vq::dscpConfig)); }},
    {1131, [](const Src& v, int) {
       return std::to_string(l5347::get(v.s.callControl, vq::dscpServices)); }},
    {1132, [](const Src& v, int) {
       return phrase(l5347::get(v.s.ui, l5347::ui::speakerDisabled) != 0 ? PH_YES_602 : PH_NO_603); }},
    {1133, [](const Src& v, int) {
       return phrase(l5347::get(v.s.callControl, vq::webAccess) != 0 ? PH_YES_602 : PH_NO_603); }},
    {1135, [](const Src& v, int) {
       return l5347::get(v.s.mfg, l5347::mfg::product) + " " +
              l5347::get(v.s.mfg, l5347::mfg::text20) + " " +
              l5347::get(v.s.mfg, l5347::mfg::text24); }},
};
// clang-format on

// The text of a tag; false for a tag of no table.
bool valueText(int tag, std::string& out) {
  const ValueRow* row = findEventEntry(kValueRows, tag);
  if (row == nullptr) return false;
  out = row->text(Src{settingsSnapshot(), settingsWorkingCopies(), shownProfileActive()}, tag);
  return true;
}

// WEP keys, password and pass phrase go from the edit copy straight into the
// caller's buffer: no further copy of them is left behind.
template <class Rec, l5347::FieldKind K>
void copySecret(const Rec& r, l5347::Field<Rec, K> f, size_t most, char* out) {
  if (f.offset + f.size > sizeof r.bytes) return;
  const char* p = reinterpret_cast<const char*>(r.bytes + f.offset);
  const size_t n = strnlen(p, std::min({f.size, most, size_t{CONFIG_VALUE_TEXT_SIZE - 1}}));
  std::memcpy(out, p, n);
  out[n] = 0;
}

bool secretText(int tag, char* out) {
  const WlanProfile& p = settingsWorkingCopies().editProfile;
  namespace wl = l5347::wlan;
  if (tag >= 1054 && tag <= 1057) {
    const int k = tag - 1054;
    const int n = wepKeyChars(l5347::get(p, wl::wepKeySize(k)), l5347::get(p, wl::keyStyle));
    copySecret(p, wl::wepKey(k), static_cast<size_t>(n), out);
  } else if (tag == 1058) {
    copySecret(p, wl::userName, SIZE_MAX, out);
  } else if (tag == 1059) {
    copySecret(p, wl::password, SIZE_MAX, out);
  } else if (tag == 1060) {
    copySecret(p, wl::passPhrase, SIZE_MAX, out);
  } else {
    return false;
  }
  return true;
}

}  // namespace
}  // namespace hs::apps

extern "C" {

int wepKeyChars(int bits, int keyStyle) {
  const int n = bits == 40 ? 5 : bits == 128 ? 13 : 0;
  return (keyStyle & 1) ? n : 2 * n;
}

int configValueText(int tag, char* text, char* extra) {
  if (extra) extra[0] = 0;
  if (!text) return 1;
  text[0] = 0;
  std::string value;
  if (!hs::apps::secretText(tag, text)) {
    if (!hs::apps::valueText(tag, value)) {
      syslog(LOG_WARNING, "Unknown tag %d\n", tag);
      return 1;
    }
    const size_t n = std::min(value.size(), size_t{CONFIG_VALUE_TEXT_SIZE - 1});
    std::memcpy(text, value.data(), n);
    text[n] = 0;
  }
  if (extra) extra[0] = 0;
  return 0;
}

}  // extern "C"
