// Field rules of the settings groups, as tables applied in order.
#include <syslog.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "hs/bytes.h"
#include "lib5347/cfgstore.h"
#include "lib5347/cfgstore_validate.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"

int cfg_errno = 0;

using namespace l5347;

namespace {

// Messages, one per rule. The index is the error number.
#define CFG_ERROR_LIST(X)                                             \
  X(NONE, "no error")                                                 \
  X(MISC_GREETING, "config misc greeting msg")                        \
  X(MISC_WELCOME, "config misc welcome msg")                          \
  X(MISC_ADMIN_PASSWORD, "config misc admin password")                \
  X(MISC_SETTINGS_LOCK, "config misc settings lock")                  \
  X(MISC_LNQ, "config misc lnq enabled")                              \
  X(MISC_NETWORK_LED, "config misc network led enabled")              \
  X(MISC_FLAG, "config misc flag")                                    \
  X(MISC_LANGUAGE, "config misc language choice")                     \
  X(NP_STATIC, "config network profile use static dhcp")              \
  X(NP_TFTP, "config network profile use static tftp")                \
  X(NP_MODIFIABLE, "config network profile modifiable")               \
  X(NP_IP, "config network profile ip")                               \
  X(NP_GATEWAY, "config network profile gateway ip")                  \
  X(NP_TFTP_IP, "config network profile tftp ip")                     \
  X(NP_DNS, "config network profile dns ip")                          \
  X(NP_DOMAIN, "config network profile domain name")                  \
  X(USB_STATIC, "config usb use static dhcp")                         \
  X(USB_IP, "config usb ip")                                          \
  X(USB_GATEWAY, "config usb gateway ip")                             \
  X(USB_DNS, "config usb dns ip")                                     \
  X(GM_SPEAKER, "config gmode speaker volume")                        \
  X(GM_HANDSET, "config gmode handset volume")                        \
  X(GM_HEADSET, "config gmode headset volume")                        \
  X(GM_DOCK_SPEAKER, "config gmode doc speaker volume")               \
  X(GM_DOCK_RING, "config gmode doc ring volume")                     \
  X(GM_BRIGHTNESS, "config gmode lcd brightness")                     \
  X(GM_SCREEN_SAVER, "config gmode screen saver timeout")             \
  X(GM_KEYPAD_LOCK, "config gmode auto keypadpad lock timeout")       \
  X(GM_ANY_KEY, "config gmode any key answer")                        \
  X(GM_RING_TYPE, "config gmode ring type")                           \
  X(GM_RING_VOLUME, "config gmode ring volume")                       \
  X(GM_KEYPAD_TONE, "config gmode keypad tone")                       \
  X(GM_VIBRATE, "config gmode vibrate mode")                          \
  X(GM_SILENT, "config gmode silent mode")                            \
  X(GM_LED_OFF, "config gmode LED indicator off")                     \
  X(GM_FLAG, "config gmode flag")                                     \
  X(GM_MODE, "config gmode mode")                                     \
  X(SL_FILE_SIZE, "config syslog file size")                          \
  X(SL_NUM_FILES, "config syslog num files")                          \
  X(SL_DESTINATION, "config syslog destination")                      \
  X(SL_REMOTE, "config syslog remote addr")                           \
  X(SL_KERNEL, "config syslog kernel level")                          \
  X(SL_KERNEL_CONSOLE, "config syslog kernel console level")          \
  X(SL_MODULE, "config syslog network svc level")                     \
  X(SL_PATH, "config syslog file path")                               \
  X(VQ_NAME, "config vrtq dia lvex name")                             \
  X(VQ_IP, "config vrtq dialvex ip")                                  \
  X(VQ_FLBK_NAME, "config vrtq flbk reference name")                  \
  X(VQ_FLBK_IP, "config vrtq flbk reference ip")                      \
  X(VQ_FLBK_OPTION, "config vrtq flbk reference option")              \
  X(VQ_MLPP, "config vrtq mlpp indication satus")                     \
  X(VQ_PREEMPTION, "config vrtq preemption")                          \
  X(VQ_DSCP_DEVICE, "config vrtq dscp for dx2 device")                \
  X(VQ_DSCP_CONFIG, "config vrtq dscp for vrtq phone config")         \
  X(VQ_DSCP_SERVICES, "config vrtq dscp for vrtq phone services")     \
  X(VQ_LOAD, "config vrtq load information")                          \
  X(VQ_GARP, "config vrtq g enabled garp")                            \
  X(VQ_G722_ADV, "config vrtq advertise g722 codec")                  \
  X(VQ_AUTO_LINE, "config vrtq auto select line")                     \
  X(VQ_VALUE_1148, "config vrtq codec mode")                          \
  X(VQ_WEB, "config vrtq web access")                                 \
  X(VQ_PHONEBOOK_WEB, "config vrtq phonebook web access")             \
  X(VQ_SEND_KEY, "config vrtw send key action")                       \
  X(VQ_ADMIN_TAG, "config vrtq admin password tag exists")            \
  X(VQ_REVERT, "config vrtq revert priority")                         \
  X(VQ_THUMB, "config vrtq thumb button1")                            \
  X(VQ_APP_TIMER, "config vrtq app button timer")                     \
  X(VQ_APP_PRIORITY, "config vrtq app priority")                      \
  X(VQ_OUT_OF_RANGE, "config vrtq out of range alert")                \
  X(VQ_POWEROFF, "Config vrtq poweroff when charging")                \
  X(VQ_G722_SUPPORT, "Config vrtq g722 codec support")                \
  X(VQ_FLAG_1244, "config vrtq flag")                                 \
  X(VQ_SYMBOLOGY, "config vrtq bar code symbology group")             \
  X(VQ_SCANNER, "config vrtq scanner commands")                       \
  X(VQ_MIN_RING, "config vrtq min ring volume")                       \
  X(UI_BACKLIGHT, "config ui backlight on")                           \
  X(UI_ACCESS, "config ui settings access")                           \
  X(UI_SPEAKER, "config ui disable speaker")                          \
  X(UI_SPEAKER_HEADSET, "config ui disable speaker and headset")      \
  X(UI_LOCALE, "config ui user locale name")                          \
  X(UI_LANG, "config ui lang code")                                   \
  X(UI_LOCALE_VERSION, "config ui user locale version")               \
  X(UI_CHARSET, "config ui user locale win char set")                 \
  X(UI_NET_LOCALE, "config ui network locale name")                   \
  X(UI_NET_LOCALE_VERSION, "config ui network locale version")        \
  X(UI_DICT, "config ui dict encoding")                               \
  X(UI_NEW_DICT, "config ui new dict encoding")                       \
  X(UI_LOCK_PROFILE, "config ui lock wlan profile")                   \
  X(UI_SPECIAL, "config ui special numbers")                          \
  X(URL_SER, "config url ser url")                                    \
  X(URL_DIR, "config url dir url")                                    \
  X(URL_AUTH, "config url auth url")                                  \
  X(URL_MSG, "config url msg url")                                    \
  X(URL_PROXY, "config url proxy server url")                         \
  X(URL_INFO, "config url information url")                           \
  X(URL_IDLE, "config url idle url")                                  \
  X(URL_PPT, "config url ppt url")                                    \
  X(URL_IDLE_TIMEOUT, "config url idle timeout")                      \
  X(SEC_MODE, "config sec device security mode")                      \
  X(SEC_FLBK, "config sec flbk is secure")                            \
  X(SEC_ENRP_AUTH, "config sec enrp auth mode")                       \
  X(SEC_ENRP_NODE, "config sec enrp process node name")               \
  X(SEC_ENCRYPTED, "config sec is cfg encrypted")                     \
  X(SEC_FIPS, "config sec fips mode")                                 \
  X(WP_ENABLED, "config wlan profile enabled")                        \
  X(WP_AG_MODE, "config wlan profile ag mode")                        \
  X(WP_SSID, "config wlan profile ssid ssid")                         \
  X(WP_PSP, "config wlan profile voice psp")                          \
  X(WP_PHY_RATE, "config wlan profile min phy rate")                  \
  X(WP_SURPLUS, "config wlan profile surplus bandwidth")              \
  X(WP_SECURITY, "config wlan profile wlan security mode")            \
  X(WP_USER, "config wlan profile username")                          \
  X(WP_PASSWORD, "config wlan profile password")                      \
  X(WP_PASSPHRASE, "config wlan profile passphrase")                  \
  X(WP_KEY_STYLE, "config wlan profile static key style")             \
  X(WP_TX_KEY, "config wlan profile tx key")                          \
  X(WP_CERT, "config wlan profile cert file name")                    \
  X(WP_KEY_FILE, "config wlan profile key file name")                 \
  X(WP_CERT_SOURCE, "config wlan profile cert source")                \
  X(WP_VALUE_52, "config wlan profile mode value")                    \
  X(WP_FLAG_60, "config wlan profile flag")                           \
  X(WP_FLAG_80, "config wlan profile byte flag")                      \
  X(PROMPT_USER, "config wlan prompt username")                       \
  X(PROMPT_PASSWORD, "config wlan prompt password")                   \
  X(WL_ENABLER, "config wavelink enabler version")                    \
  X(WL_SERVER, "config wavelink avalancheserver")                     \
  X(WL_USE_ALT, "config wavelink use alternate avalanche server err") \
  X(WL_ALT_SERVER, "config wavelink alt_avalancheserver")             \
  X(WL_ENABLE, "config wavelink enable")                              \
  X(WL_INFO_TEXT, "config wavelink information text")                 \
  X(BT_ENABLE, "config bluetooth enable")                             \
  X(PS_PROVISIONING, "config phone services provisioning")            \
  X(PS_PKI, "config phone services pkiAuthForHttps")                  \
  X(PS_COUNT, "config phone services no of services")                 \
  X(PS_CATEGORY, "config phone services category")                    \
  X(PS_TYPE, "config phone services type")                            \
  X(PS_DISPLAY_NAME, "config phone services displayname")             \
  X(PS_NAME, "config phone services name")                            \
  X(PS_URL, "config phone services url")                              \
  X(PS_VENDOR, "config phone services vendor")                        \
  X(PS_VERSION, "config phone services version")                      \
  X(PS_ID, "config phone services id")

#define CFG_ERROR_ENUM(name, text) E_##name,
enum Err { CFG_ERROR_LIST(CFG_ERROR_ENUM) E_COUNT };
#undef CFG_ERROR_ENUM

// What a rule asks of its field. The field's kind says how it is read (a
// range on a 16-bit field reads 16 bits); a text's limit is its field's size.
enum class Check : uint8_t {
  Text,         // NUL-terminated within the field: at most size - 1 characters
  FillingText,  // at most size characters: the NUL may be the byte after the field
  Url,          // a Text that is empty or begins with "http://"
  Range,        // a..b
  Minimum,      // a or more
  Address,
  Allowance,  // 0 .. 6.4, single precision
  SyslogPath
};

struct Rule {
  Check check;
  FieldDesc field;  // the first element
  // Elements checked in order, stride bytes apart.
  size_t count;
  size_t stride;
  int32_t a;
  int32_t b;
  Err err;
};

// Whether a check can be asked of a field of the given kind.
constexpr bool suits(Check c, FieldKind k) {
  switch (c) {
    case Check::Text:
    case Check::FillingText:
    case Check::Url:
    case Check::SyslogPath:
      return k == FieldKind::Text;
    case Check::Range:
      return k == FieldKind::U8 || k == FieldKind::U16 || k == FieldKind::I32;
    case Check::Minimum:
      return k == FieldKind::I32;
    case Check::Address:
      return k == FieldKind::Addr;
    case Check::Allowance:
      return k == FieldKind::F32;
  }
  return false;
}

// A rule on a field or on every element of an array. The tables are constant
// expressions, so a check that does not suit its field stops the build.
template <class Rec, FieldKind K>
constexpr Rule rule(Check c, Field<Rec, K> f, Err e, int32_t a = 0, int32_t b = 0) {
  if (!suits(c, K)) throw "the check does not suit the field";
  return Rule{c, f.desc(), 1, 0, a, b, e};
}
template <class Rec, FieldKind K>
constexpr Rule rule(Check c, FieldArray<Rec, K> f, Err e, int32_t a = 0, int32_t b = 0) {
  if (!suits(c, K)) throw "the check does not suit the field";
  return Rule{c, f.desc(), f.count, f.stride, a, b, e};
}

template <class F>
constexpr Rule text(F f, Err e) {
  return rule(Check::Text, f, e);
}
template <class F>
constexpr Rule fillingText(F f, Err e) {
  return rule(Check::FillingText, f, e);
}
template <class F>
constexpr Rule url(F f, Err e) {
  return rule(Check::Url, f, e);
}
template <class F>
constexpr Rule syslogPath(F f, Err e) {
  return rule(Check::SyslogPath, f, e);
}
template <class F>
constexpr Rule range(F f, int32_t a, int32_t b, Err e) {
  return rule(Check::Range, f, e, a, b);
}
template <class F>
constexpr Rule boolean(F f, Err e) {
  return rule(Check::Range, f, e, 0, 1);
}
template <class F>
constexpr Rule minimum(F f, int32_t a, Err e) {
  return rule(Check::Minimum, f, e, a);
}
template <class F>
constexpr Rule address(F f, Err e) {
  return rule(Check::Address, f, e);
}
template <class F>
constexpr Rule allowance(F f, Err e) {
  return rule(Check::Allowance, f, e);
}

// Printable ASCII up to a NUL within the first limit bytes.
bool textOk(const uint8_t* text, size_t limit) {
  for (size_t i = 0; i < limit; ++i) {
    uint8_t c = text[i];
    if (c == 0) return true;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return false;
}

bool addressOk(uint32_t v) {
  return v == 0 || (v >= 0x01000000u && v < 0xE0000000u);
}

int32_t integerAt(const hs::ByteReader& rd, FieldKind kind, size_t off) {
  switch (kind) {
    case FieldKind::U8:
      return rd.u8At(off);
    case FieldKind::U16:
      return static_cast<int16_t>(rd.u16leAt(off));
    default:
      return rd.i32leAt(off);
  }
}

// One element of a rule's field, at off, in a group whose bytes before end
// may be read (a filling text's NUL is looked for up to there, never past
// it). The tables keep every field inside its group (checked when compiled).
bool check(const Rule& r, const uint8_t* g, size_t end, size_t off) {
  hs::ByteReader rd(g, end);
  const FieldDesc& f = r.field;
  if (!rd.has(off, f.size)) return false;
  switch (r.check) {
    case Check::Text:
      return textOk(g + off, f.size);
    case Check::FillingText:
      return textOk(g + off, std::min(f.size + 1, end - off));
    case Check::Url:
      return textOk(g + off, f.size) &&
             (g[off] == 0 || rd.fixedStringAt(off, f.size).compare(0, 7, "http://") == 0);
    case Check::Range: {
      int32_t v = integerAt(rd, f.kind, off);
      return v >= r.a && v <= r.b;
    }
    case Check::Minimum:
      return rd.i32leAt(off) >= r.a;
    case Check::Address:
      return addressOk(rd.u32leAt(off));
    case Check::Allowance: {
      uint32_t bits = rd.u32leAt(off);
      float v;
      std::memcpy(&v, &bits, sizeof v);
      return v >= 0.0f && v <= 6.4f;  // NaN fails both
    }
    case Check::SyslogPath: {
      // Only the leading characters count.
      std::string_view path(reinterpret_cast<const char*>(g + off), f.size);
      return path.substr(0, 17) == "/var/log/messages" ||
             path.substr(0, 22) == "/etc/preserve/messages";
    }
  }
  return false;
}

bool fail(const Rule& r) {
  cfg_errno = r.err;
  return false;
}

// Applies the rules to a group of type Rec in order; records the first
// failure.
template <class Rec, size_t N>
bool apply(const Rule (&rules)[N], const uint8_t* g) {
  for (const Rule& r : rules)
    for (size_t k = 0; k < r.count; ++k)
      if (!check(r, g, RecordTraits<Rec>::size, r.field.offset + k * r.stride)) return fail(r);
  return true;
}

// Every rule names a field of Rec that lies inside it.
template <class Rec, size_t N>
constexpr bool fieldsOf(const Rule (&rules)[N]) {
  const size_t size = RecordTraits<Rec>::size;
  for (const Rule& r : rules) {
    if (r.field.group != RecordTraits<Rec>::group || r.count == 0) return false;
    size_t last = r.field.offset + (r.count - 1) * r.stride;
    if (r.field.size == 0 || last > size || r.field.size > size - last) return false;
  }
  return true;
}

constexpr Rule kMisc[] = {
    text(misc::greeting, E_MISC_GREETING),
    text(misc::welcome, E_MISC_WELCOME),
    text(misc::adminPassword, E_MISC_ADMIN_PASSWORD),
    boolean(misc::settingsLock, E_MISC_SETTINGS_LOCK),
    boolean(misc::lnqDiscovery, E_MISC_LNQ),
    boolean(misc::networkLed, E_MISC_NETWORK_LED),
    boolean(misc::flag104, E_MISC_FLAG),
    range(misc::language, 0, 3, E_MISC_LANGUAGE),
};

constexpr Rule kNetworkProfile[] = {
    boolean(netprofile::staticAddress, E_NP_STATIC),
    boolean(netprofile::ownTftp, E_NP_TFTP),
    boolean(netprofile::modifiable, E_NP_MODIFIABLE),
    address(netprofile::address, E_NP_IP),
    address(netprofile::gateway, E_NP_GATEWAY),
    address(netprofile::tftp, E_NP_TFTP_IP),
    address(netprofile::dns, E_NP_DNS),
    text(netprofile::domainName, E_NP_DOMAIN),
};

constexpr Rule kUsb[] = {
    boolean(usb::staticAddress, E_USB_STATIC),
    address(usb::address, E_USB_IP),
    address(usb::gateway, E_USB_GATEWAY),
    address(usb::dns, E_USB_DNS),
};

constexpr Rule kGlobalMode[] = {
    range(gmode::speakerVolume, 0, 6, E_GM_SPEAKER),
    range(gmode::handsetVolume, 0, 6, E_GM_HANDSET),
    range(gmode::headsetVolume, 0, 6, E_GM_HEADSET),
    range(gmode::dockSpeakerVolume, 0, 10, E_GM_DOCK_SPEAKER),
    range(gmode::dockRingVolume, 0, 10, E_GM_DOCK_RING),
    range(gmode::brightness, 0, 15, E_GM_BRIGHTNESS),
    range(gmode::screenSaverTimeout, 0, 120, E_GM_SCREEN_SAVER),
    range(gmode::keypadLockTimeout, 0, 120, E_GM_KEYPAD_LOCK),
    boolean(gmode::anyKeyAnswer, E_GM_ANY_KEY),
    text(gmode::ringFile, E_GM_RING_TYPE),
    range(gmode::ringVolume, 0, 6, E_GM_RING_VOLUME),
    range(gmode::keypadToneVolume, 0, 6, E_GM_KEYPAD_TONE),
    range(gmode::alertPattern, 0, 4, E_GM_VIBRATE),
    boolean(gmode::silentMode, E_GM_SILENT),
    boolean(gmode::ledIndicatorOff, E_GM_LED_OFF),
    boolean(gmode::vibrateOnly, E_GM_FLAG),
    range(gmode::mode, 0, 2, E_GM_MODE),
};

constexpr Rule kSyslog[] = {
    range(syslogcfg::fileSize, 10, 200, E_SL_FILE_SIZE),
    range(syslogcfg::fileCount, 1, 9, E_SL_NUM_FILES),
    range(syslogcfg::destination, 0, 4, E_SL_DESTINATION),
    address(syslogcfg::remoteServer, E_SL_REMOTE),
    range(syslogcfg::kernelLevel, 0, 7, E_SL_KERNEL),
    range(syslogcfg::kernelConsoleLevel, 0, 7, E_SL_KERNEL_CONSOLE),
    range(syslogcfg::moduleLevel, 0, 7, E_SL_MODULE),
    syslogPath(syslogcfg::filePath, E_SL_PATH),
};

constexpr Rule kVrtq[] = {
    text(vrtq::serverName, E_VQ_NAME),
    address(vrtq::serverAddress, E_VQ_IP),
    text(vrtq::flbkName, E_VQ_FLBK_NAME),
    address(vrtq::flbkAddress, E_VQ_FLBK_IP),
    range(vrtq::flbkOption, 0, 2, E_VQ_FLBK_OPTION),
    text(vrtq::mlppStatus, E_VQ_MLPP),
    text(vrtq::preemption, E_VQ_PREEMPTION),
    range(vrtq::dscpDevices, 0, 255, E_VQ_DSCP_DEVICE),
    range(vrtq::dscpConfig, 0, 255, E_VQ_DSCP_CONFIG),
    range(vrtq::dscpServices, 0, 255, E_VQ_DSCP_SERVICES),
    text(vrtq::loadInformation, E_VQ_LOAD),
    boolean(vrtq::gratuitousArp, E_VQ_GARP),
    boolean(vrtq::advertiseG722, E_VQ_G722_ADV),
    boolean(vrtq::autoLineSelection, E_VQ_AUTO_LINE),
    range(vrtq::value1148, 2, 3, E_VQ_VALUE_1148),
    range(vrtq::webAccess, 0, 2, E_VQ_WEB),
    range(vrtq::phonebookWebAccess, 0, 3, E_VQ_PHONEBOOK_WEB),
    range(vrtq::sendKeyAction, 0, 1, E_VQ_SEND_KEY),
    boolean(vrtq::adminPasswordTag, E_VQ_ADMIN_TAG),
    range(vrtq::revertPriority, 0, 2, E_VQ_REVERT),
    text(vrtq::thumbButton1, E_VQ_THUMB),
    range(vrtq::appButtonTimer, 0, 5, E_VQ_APP_TIMER),
    range(vrtq::appPriority, 0, 2, E_VQ_APP_PRIORITY),
    range(vrtq::outOfRangeAlert, 0, 4, E_VQ_OUT_OF_RANGE),
    range(vrtq::powerOffWhenCharging, 0, 1, E_VQ_POWEROFF),
    range(vrtq::g722Support, 0, 2, E_VQ_G722_SUPPORT),
    range(vrtq::flag1244, 0, 1, E_VQ_FLAG_1244),
    range(vrtq::symbologyGroup, 0, 1, E_VQ_SYMBOLOGY),
    text(vrtq::scannerCommands, E_VQ_SCANNER),
    range(vrtq::minimumRingVolume, 0, 8, E_VQ_MIN_RING),
};

constexpr Rule kUi[] = {
    boolean(ui::backlight, E_UI_BACKLIGHT),
    range(ui::settingsAccess, 0, 2, E_UI_ACCESS),
    boolean(ui::speakerDisabled, E_UI_SPEAKER),
    boolean(ui::speakerHeadsetDisabled, E_UI_SPEAKER_HEADSET),
    text(ui::userLocale, E_UI_LOCALE),
    text(ui::languageCode, E_UI_LANG),
    text(ui::userLocaleVersion, E_UI_LOCALE_VERSION),
    text(ui::userLocaleCharset, E_UI_CHARSET),
    text(ui::networkLocale, E_UI_NET_LOCALE),
    text(ui::networkLocaleVersion, E_UI_NET_LOCALE_VERSION),
    boolean(ui::dictionaryEncoding, E_UI_DICT),
    boolean(ui::newDictionaryEncoding, E_UI_NEW_DICT),
    range(ui::profileLock, 0, 2, E_UI_LOCK_PROFILE),
    text(ui::specialNumbers, E_UI_SPECIAL),
};

constexpr Rule kUrl[] = {
    url(url::services, E_URL_SER),
    url(url::directories, E_URL_DIR),
    url(url::authentication, E_URL_AUTH),
    url(url::messages, E_URL_MSG),
    url(url::proxy, E_URL_PROXY),
    url(url::information, E_URL_INFO),
    url(url::idle, E_URL_IDLE),
    url(url::ppt, E_URL_PPT),
    minimum(url::idleTimeout, 0, E_URL_IDLE_TIMEOUT),
};

constexpr Rule kSecurity[] = {
    range(security::deviceMode, 1, 3, E_SEC_MODE),
    boolean(security::flbkSecure, E_SEC_FLBK),
    range(security::enrpAuthMode, 0, 3, E_SEC_ENRP_AUTH),
    text(security::enrpNodeName, E_SEC_ENRP_NODE),
    boolean(security::configEncrypted, E_SEC_ENCRYPTED),
    range(security::fipsMode, 0, 2, E_SEC_FIPS),
};

constexpr Rule kWlanProfile[] = {
    boolean(wlan::enabled, E_WP_ENABLED),
    range(wlan::bandMode, 0, 5, E_WP_AG_MODE),
    text(wlan::ssid, E_WP_SSID),
    range(wlan::voicePowerSave, 0, 4, E_WP_PSP),
    range(wlan::minPhyRate, 1000000, 54000000, E_WP_PHY_RATE),
    allowance(wlan::surplusBandwidth, E_WP_SURPLUS),
    range(wlan::securityMode, 0, 8, E_WP_SECURITY),
    text(wlan::userName, E_WP_USER),
    text(wlan::password, E_WP_PASSWORD),
    // 64 hexadecimal digits fill the field; the byte after it is never used.
    fillingText(wlan::passPhrase, E_WP_PASSPHRASE),
    range(wlan::keyStyle, 0, 1, E_WP_KEY_STYLE),
    range(wlan::txKey, 0, 3, E_WP_TX_KEY),
    text(wlan::certificatePath, E_WP_CERT),
    text(wlan::keyPath, E_WP_KEY_FILE),
    range(wlan::certificateSource, 0, 3, E_WP_CERT_SOURCE),
    range(wlan::value52, 0, 2, E_WP_VALUE_52),
    boolean(wlan::flag60, E_WP_FLAG_60),
    boolean(wlan::flag80, E_WP_FLAG_80),
};

// The Wavelink texts may fill their fields.
constexpr Rule kWavelink[] = {
    fillingText(wavelink::enablerVersion, E_WL_ENABLER),
    fillingText(wavelink::server, E_WL_SERVER),
    boolean(wavelink::useAlternate, E_WL_USE_ALT),
    fillingText(wavelink::alternateServer, E_WL_ALT_SERVER),
    boolean(wavelink::enabled, E_WL_ENABLE),
    fillingText(wavelink::infoText, E_WL_INFO_TEXT),
};

constexpr Rule kBluetooth[] = {range(bluetooth::mode, 0, 2, E_BT_ENABLE)};

constexpr Rule kServicesHead[] = {
    range(services::provisioning, 0, 10, E_PS_PROVISIONING),
    range(services::secondMode, 0, 10, E_PS_PKI),
    range(services::count, 0, SERVICES_MAX, E_PS_COUNT),
};

// Applied to one entry at a time (element i of each field); the texts may
// fill their fields.
constexpr Rule kService[] = {
    range(services::category, 0, 32, E_PS_CATEGORY),
    range(services::type, 0, 32, E_PS_TYPE),
    fillingText(services::displayName, E_PS_DISPLAY_NAME),
    fillingText(services::name, E_PS_NAME),
    fillingText(services::serviceUrl, E_PS_URL),
    fillingText(services::vendor, E_PS_VENDOR),
    fillingText(services::version, E_PS_VERSION),
    fillingText(services::suiteId, E_PS_ID),
};

static_assert(fieldsOf<MiscSettings>(kMisc));
static_assert(fieldsOf<NetworkProfile>(kNetworkProfile));
static_assert(fieldsOf<USBSettings>(kUsb));
static_assert(fieldsOf<GlobalModeSettings>(kGlobalMode));
static_assert(fieldsOf<SyslogSettings>(kSyslog));
static_assert(fieldsOf<VRTQSettings>(kVrtq));
static_assert(fieldsOf<UISettings>(kUi));
static_assert(fieldsOf<URLSettings>(kUrl));
static_assert(fieldsOf<SecuritySettings>(kSecurity));
static_assert(fieldsOf<WlanProfile>(kWlanProfile));
static_assert(fieldsOf<WavelinkSettings>(kWavelink));
static_assert(fieldsOf<BluetoothSettings>(kBluetooth));
static_assert(fieldsOf<ServicesSettings>(kServicesHead));
static_assert(fieldsOf<ServicesSettings>(kService));

bool validateServices(const uint8_t* g) {
  if (!apply<ServicesSettings>(kServicesHead, g)) return false;
  int32_t count = get(RecordView<ServicesSettings>(g), services::count);
  for (int32_t i = 0; i < count; ++i) {
    // Each entry is checked within its own bytes.
    size_t end = services::type(i).offset + SERVICE_ENTRY_SIZE;
    for (const Rule& r : kService) {
      if (!check(r, g, end, r.field.offset + static_cast<size_t>(i) * r.stride)) {
        syslog(LOG_ERR, "Error validating service[%d]", i + 1);
        return fail(r);
      }
    }
  }
  return true;
}

}  // namespace

const char* const cfg_errs[] = {
#define CFG_ERROR_TEXT(name, text) text,
    CFG_ERROR_LIST(CFG_ERROR_TEXT)
#undef CFG_ERROR_TEXT
};
const int CFG_ERR_COUNT = E_COUNT;

const char* cfg_strerror(int error) {
  if (error < 0 || error >= E_COUNT) return "unknown error";
  return cfg_errs[error];
}

int cfg_validate(int type, const void* group) {
  if (!group) return 1;
  auto g = static_cast<const uint8_t*>(group);
  switch (type) {
    case CFG_WLAN_PROFILE:
      return apply<WlanProfile>(kWlanProfile, g);
    case CFG_NETWORK_PROFILE:
      return apply<NetworkProfile>(kNetworkProfile, g);
    case CFG_VRTQ:
      return apply<VRTQSettings>(kVrtq, g);
    case CFG_MISC:
      return apply<MiscSettings>(kMisc, g);
    case CFG_SYSLOG:
      return apply<SyslogSettings>(kSyslog, g);
    case CFG_UI:
      return apply<UISettings>(kUi, g);
    case CFG_URL:
      return apply<URLSettings>(kUrl, g);
    case CFG_SECURITY:
      return apply<SecuritySettings>(kSecurity, g);
    case CFG_USB:
      return apply<USBSettings>(kUsb, g);
    case CFG_GLOBAL_MODE:
      return apply<GlobalModeSettings>(kGlobalMode, g);
    case CFG_WAVELINK:
      return apply<WavelinkSettings>(kWavelink, g);
    case CFG_SERVICES:
      return validateServices(g);
    case CFG_BLUETOOTH:
      return apply<BluetoothSettings>(kBluetooth, g);
    default:
      return 1;
  }
}

int cfg_validate_prompt_user(const void* field64) {
  if (!field64 || !textOk(static_cast<const uint8_t*>(field64), CFG_PROMPT_TEXT_SIZE)) {
    cfg_errno = E_PROMPT_USER;
    return 0;
  }
  return 1;
}

int cfg_validate_prompt_password(const void* field64) {
  if (!field64 || !textOk(static_cast<const uint8_t*>(field64), CFG_PROMPT_TEXT_SIZE)) {
    cfg_errno = E_PROMPT_PASSWORD;
    return 0;
  }
  return 1;
}
