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

// The text of a tag; false for a tag of no table.
bool valueText(int tag, std::string& out) {
  const SettingsSnapshot& s = settingsSnapshot();
  const SettingsWorkingCopies& w = settingsWorkingCopies();
  const bool active = shownProfileActive();
  namespace wl = l5347::wlan;
  switch (tag) {
    case 1: {
      char mac[13] = "";
      getWLANMacAddress(mac);
      out = mac;
      return true;
    }
    case 15:
      out = flag(l5347::get(s.profile, np::staticAddress) == 0);
      return true;
    case 1025:
      out = addrText(active ? l5347::get(s.network, nf::address)
                            : l5347::get(s.profile, np::address));
      return true;
    case 1026:
      out = addrText(active ? l5347::get(s.network, nf::gateway)
                            : l5347::get(s.profile, np::gateway(0)));
      return true;
    case 1027:
      out = addrText(active ? l5347::get(s.network, nf::subnetMask)
                            : l5347::get(s.profile, np::subnetMask));
      return true;
    case 1028:
      out = addrText(active ? l5347::get(s.network, nf::dns1) : l5347::get(s.profile, np::dns(0)));
      return true;
    case 1029:
      out = addrText(active ? l5347::get(s.network, nf::dns2) : l5347::get(s.profile, np::dns(1)));
      return true;
    case 1030:
      out = active ? addrText(l5347::get(s.status, l5347::status::loadServer)) : "";
      return true;
    case 1033:
      out = tftpServer1(s, active);
      return true;
    case 1034:
      out = addrText(!active || l5347::get(s.profile, np::ownTftp) != 0
                         ? l5347::get(s.profile, np::tftp(1))
                         : l5347::get(s.network, nf::dhcpTftp2));
      return true;
    case 1036:
    case 1037:
    case 1101:
    case 1129:
    case 1134:
      out = "TBD";
      return true;
    case 1038:
      out = "LD04-25-2002#0";
      return true;
    case 1039:
      out = l5347::get(s.mfg, l5347::mfg::text24);
      return true;
    case 1040:
      out = l5347::get(s.mfg, l5347::mfg::product);
      return true;
    case 1041: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%x",
                    static_cast<unsigned>(l5347::get(s.mfg, l5347::mfg::word88)));
      out = hex;
      return true;
    }
    case 1042:
    case 1043:
    case 1044:
    case 1045:
      out = l5347::get(s.callControl, l5347::vrtq::serverName(tag - 1042));
      return true;
    case 1046: {
      char name[GUI_DEVICE_NAME_SIZE] = "";
      GUI_CopyDeviceName(name);
      name[sizeof name - 1] = 0;
      out = name;
      return true;
    }
    case 1047: {
      char version[CONFIG_VALUE_TEXT_SIZE] = "";
      SIG3GUI_getDvxVersion(version);
      version[sizeof version - 1] = 0;
      out = version;
      return true;
    }
    case 1048:
      out = flag(l5347::get(s.profile, np::ownTftp) != 0);
      return true;
    case 1049:
      out = flag(l5347::get(s.profile, np::dns(0)) != 0 || l5347::get(s.profile, np::dns(1)) != 0);
      return true;
    case 1050:
      out = flag(!l5347::get(s.profile, np::domainName).empty());
      return true;
    case 1052:
      out = std::string(w.editName, strnlen(w.editName, sizeof w.editName));
      return true;
    case 1053:
      out = atMost(l5347::get(w.editProfile, wl::ssid), 32);
      return true;
    case 1061:
      out = flag(l5347::get(s.usb, l5347::usb::staticAddress) == 0);
      return true;
    case 1062:
      out = addrText(l5347::get(s.usb, l5347::usb::address));
      return true;
    case 1063:
      out = addrText(l5347::get(s.usb, l5347::usb::subnetMask));
      return true;
    case 1064:
      out = addrText(l5347::get(s.usb, l5347::usb::gateway(0)));
      return true;
    case 1065:
      out = addrText(l5347::get(s.usb, l5347::usb::dns(0)));
      return true;
    case 1066:
      out = l5347::get(w.wavelink, l5347::wavelink::alternateServer);
      return true;
    case 1067:
    case 1068:
    case 1069:
    case 1070:
      out = atMost(l5347::get(w.wavelink, l5347::wavelink::infoText(2 * (tag - 1067))), 63);
      return true;
    case 1071:
    case 1072:
    case 1073:
    case 1074:
      out = atMost(l5347::get(w.wavelink, l5347::wavelink::infoText(2 * (tag - 1071) + 1)), 63);
      return true;
    case 1079:
      out = upTimeText(lib_getSystemClock(nullptr));
      return true;
    case 1088: {
      const UiTextTable& t = settingsUiTexts();
      const int n = t.counter;
      const int entry = n >= 1 && n <= SETTINGS_UI_TEXTS ? n - 1 : n == 0 ? 7 : -1;
      out = entry < 0 ? std::string()
                      : std::string(t.text[entry], strnlen(t.text[entry], SETTINGS_UI_TEXT_SIZE));
      return true;
    }
    case 1089:
      out = "0";
      return true;
    case 1090:
      out = active ? addrText(l5347::get(s.network, nf::infoAddress)) : "";
      return true;
    case 1091:
      out = !active || l5347::get(s.profile, np::staticAddress) != 0
                ? l5347::get(s.profile, np::domainName)
                : l5347::get(s.network, nf::domainName);
      return true;
    case 1092:
      out = l5347::get(s.network, nf::infoText);
      return true;
    case 1093:
      out = "NO";
      return true;
    case 1094:
      out = kFiveDigits;
      return true;
    case 1095: {
      char load[41] = "";
      getCurrentLoadInfo(load, sizeof load, 0);
      out = load;
      return true;
    }
    case 1096: {
      char load[CONFIG_VALUE_TEXT_SIZE] = "";
      getCurrentLoadInfo(load, sizeof load, 1);
      out = load;
      for (char& c : out)
        if (c == '\n') c = '\v';
      return true;
    }
    case 1098:
      out = flag(l5347::get(s.misc, l5347::misc::lnqDiscovery) != 0);
      return true;
    case 1124:
      out = l5347::get(s.ui, l5347::ui::userLocale);
      return true;
    case 1125:
      out = l5347::get(s.ui, l5347::ui::userLocaleVersion);
      return true;
    case 1126:
      out = l5347::get(s.ui, l5347::ui::networkLocale);
      return true;
    case 1127:
      out = l5347::get(s.ui, l5347::ui::networkLocaleVersion);
      return true;
    case 1128:
      out = phrase(l5347::get(s.callControl, l5347::vrtq::gratuitousArp) != 0 ? PH_NO_603
                                                                              : PH_YES_602);
      return true;
    case 1130:
      out = std::to_string(l5347::get(s.callControl, l5347::vrtq::dscpConfig));
      return true;
    case 1131:
      out = std::to_string(l5347::get(s.callControl, l5347::vrtq::dscpServices));
      return true;
    case 1132:
      out = phrase(l5347::get(s.ui, l5347::ui::speakerDisabled) != 0 ? PH_YES_602 : PH_NO_603);
      return true;
    case 1133:
      out = phrase(l5347::get(s.callControl, l5347::vrtq::webAccess) != 0 ? PH_YES_602 : PH_NO_603);
      return true;
    case 1135:
      out = l5347::get(s.mfg, l5347::mfg::product) + " " + l5347::get(s.mfg, l5347::mfg::text20) +
            " " + l5347::get(s.mfg, l5347::mfg::text24);
      return true;
    default:
      return false;
  }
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
