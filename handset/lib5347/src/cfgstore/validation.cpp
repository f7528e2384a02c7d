// Field rules of the settings groups, as tables applied in order.
#include <syslog.h>

#include <cstdint>
#include <cstring>

#include "hs/bytes.h"
#include "lib5347/cfgstore.h"
#include "lib5347/cfgstore_validate.h"

int cfg_errno = 0;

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

enum class Kind : uint8_t {
  Text,  // a: most characters
  Url,   // a: most characters
  Bool32,
  Bool16,
  Bool8,
  Range32,  // a..b
  Range16,  // a..b, 16-bit
  Range8,   // a..b, byte
  Min32,    // a or more
  Addr,
  Float,  // 0 .. 6.4, single precision
  SyslogPath
};

struct Rule {
  Kind kind;
  uint16_t offset;
  int32_t a;
  int32_t b;
  Err err;
  // Repetitions at offset + k * stride.
  uint8_t count = 1;
  uint16_t stride = 0;
};

struct RuleSet {
  const Rule* rules;
  size_t count;
  size_t size;
};

// Printable ASCII up to a NUL within the first max + 1 bytes (never past the
// group's end).
bool textOk(const uint8_t* group, size_t size, size_t offset, size_t maxChars) {
  if (offset >= size) return false;
  size_t limit = maxChars + 1;
  if (limit > size - offset) limit = size - offset;
  for (size_t i = 0; i < limit; ++i) {
    uint8_t c = group[offset + i];
    if (c == 0) return true;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return false;
}

bool addressOk(uint32_t v) {
  return v == 0 || (v >= 0x01000000u && v < 0xE0000000u);
}

bool check(const Rule& r, const uint8_t* g, size_t size, size_t off) {
  hs::ByteReader rd(g, size);
  switch (r.kind) {
    case Kind::Text:
      return textOk(g, size, off, static_cast<size_t>(r.a));
    case Kind::Url: {
      if (!textOk(g, size, off, static_cast<size_t>(r.a))) return false;
      if (g[off] == 0) return true;
      return size - off >= 7 && std::memcmp(g + off, "http://", 7) == 0;
    }
    case Kind::Bool32: {
      if (!rd.has(off, 4)) return false;
      uint32_t v = rd.u32leAt(off);
      return v <= 1;
    }
    case Kind::Bool16:
      return rd.has(off, 2) && rd.u16leAt(off) <= 1;
    case Kind::Bool8:
      return rd.has(off, 1) && rd.u8At(off) <= 1;
    case Kind::Range32: {
      if (!rd.has(off, 4)) return false;
      int32_t v = rd.i32leAt(off);
      return v >= r.a && v <= r.b;
    }
    case Kind::Range16: {
      if (!rd.has(off, 2)) return false;
      int32_t v = static_cast<int16_t>(rd.u16leAt(off));
      return v >= r.a && v <= r.b;
    }
    case Kind::Range8: {
      if (!rd.has(off, 1)) return false;
      int32_t v = rd.u8At(off);
      return v >= r.a && v <= r.b;
    }
    case Kind::Min32:
      return rd.has(off, 4) && rd.i32leAt(off) >= r.a;
    case Kind::Addr:
      return rd.has(off, 4) && addressOk(rd.u32leAt(off));
    case Kind::Float: {
      if (!rd.has(off, 4)) return false;
      uint32_t bits = rd.u32leAt(off);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f >= 0.0f && f <= 6.4f;  // NaN fails both
    }
    case Kind::SyslogPath: {
      static const char a[] = "/var/log/messages";
      static const char b[] = "/etc/preserve/messages";
      size_t left = size - off;
      return (left >= sizeof a - 1 && std::memcmp(g + off, a, sizeof a - 1) == 0) ||
             (left >= sizeof b - 1 && std::memcmp(g + off, b, sizeof b - 1) == 0);
    }
  }
  return false;
}

// Applies the rules in order; records the first failure.
bool apply(const RuleSet& set, const uint8_t* g) {
  for (size_t i = 0; i < set.count; ++i) {
    const Rule& r = set.rules[i];
    for (unsigned k = 0; k < r.count; ++k) {
      size_t off = r.offset + static_cast<size_t>(k) * r.stride;
      if (off >= set.size || !check(r, g, set.size, off)) {
        cfg_errno = r.err;
        return false;
      }
    }
  }
  return true;
}

using K = Kind;

const Rule kMisc[] = {
    {K::Text, 0, 14, 0, E_MISC_GREETING},        {K::Text, 15, 9, 0, E_MISC_WELCOME},
    {K::Text, 36, 63, 0, E_MISC_ADMIN_PASSWORD}, {K::Range32, 108, 0, 1, E_MISC_SETTINGS_LOCK},
    {K::Bool32, 32, 0, 0, E_MISC_LNQ},           {K::Bool32, 100, 0, 0, E_MISC_NETWORK_LED},
    {K::Bool32, 104, 0, 0, E_MISC_FLAG},         {K::Range32, 28, 0, 3, E_MISC_LANGUAGE},
};

const Rule kNetworkProfile[] = {
    {K::Bool32, 0, 0, 0, E_NP_STATIC},       {K::Bool32, 4, 0, 0, E_NP_TFTP},
    {K::Bool32, 8, 0, 0, E_NP_MODIFIABLE},   {K::Addr, 12, 0, 0, E_NP_IP},
    {K::Addr, 20, 0, 0, E_NP_GATEWAY, 5, 4}, {K::Addr, 40, 0, 0, E_NP_TFTP_IP, 2, 4},
    {K::Addr, 48, 0, 0, E_NP_DNS, 8, 4},     {K::Text, 80, 63, 0, E_NP_DOMAIN},
};

const Rule kUsb[] = {
    {K::Bool32, 0, 0, 0, E_USB_STATIC},
    {K::Addr, 4, 0, 0, E_USB_IP},
    {K::Addr, 12, 0, 0, E_USB_GATEWAY, 5, 4},
    {K::Addr, 32, 0, 0, E_USB_DNS, 8, 4},
};

const Rule kGlobalMode[] = {
    {K::Range16, 0, 0, 6, E_GM_SPEAKER},         {K::Range16, 2, 0, 6, E_GM_HANDSET},
    {K::Range16, 4, 0, 6, E_GM_HEADSET},         {K::Range16, 8, 0, 10, E_GM_DOCK_SPEAKER},
    {K::Range16, 10, 0, 10, E_GM_DOCK_RING},     {K::Range16, 14, 0, 15, E_GM_BRIGHTNESS},
    {K::Range16, 16, 0, 120, E_GM_SCREEN_SAVER}, {K::Range16, 18, 0, 120, E_GM_KEYPAD_LOCK},
    {K::Bool32, 20, 0, 0, E_GM_ANY_KEY},         {K::Text, 24, 31, 0, E_GM_RING_TYPE, 7, 32},
    {K::Range16, 248, 0, 6, E_GM_RING_VOLUME},   {K::Range16, 268, 0, 6, E_GM_KEYPAD_TONE},
    {K::Range16, 252, 0, 4, E_GM_VIBRATE},       {K::Bool16, 254, 0, 0, E_GM_SILENT},
    {K::Bool16, 256, 0, 0, E_GM_LED_OFF},        {K::Bool32, 260, 0, 0, E_GM_FLAG},
    {K::Range8, 266, 0, 2, E_GM_MODE},
};

const Rule kSyslog[] = {
    {K::Range16, 130, 10, 200, E_SL_FILE_SIZE}, {K::Range16, 132, 1, 9, E_SL_NUM_FILES},
    {K::Range16, 134, 0, 4, E_SL_DESTINATION},  {K::Addr, 140, 0, 0, E_SL_REMOTE},
    {K::Range16, 146, 0, 7, E_SL_KERNEL},       {K::Range16, 148, 0, 7, E_SL_KERNEL_CONSOLE},
    {K::Range16, 2, 0, 7, E_SL_MODULE, 20, 2},  {K::SyslogPath, 150, 0, 0, E_SL_PATH},
};

const Rule kVrtq[] = {
    {K::Text, 0, 127, 0, E_VQ_NAME, 5, 128},
    {K::Addr, 640, 0, 0, E_VQ_IP, 5, 4},
    {K::Text, 700, 127, 0, E_VQ_FLBK_NAME},
    {K::Addr, 828, 0, 0, E_VQ_FLBK_IP},
    {K::Range32, 836, 0, 2, E_VQ_FLBK_OPTION},
    {K::Text, 844, 63, 0, E_VQ_MLPP},
    {K::Text, 908, 63, 0, E_VQ_PREEMPTION},
    {K::Range32, 976, 0, 255, E_VQ_DSCP_DEVICE},
    {K::Range32, 980, 0, 255, E_VQ_DSCP_CONFIG},
    {K::Range32, 984, 0, 255, E_VQ_DSCP_SERVICES},
    {K::Text, 988, 63, 0, E_VQ_LOAD},
    {K::Bool32, 1052, 0, 0, E_VQ_GARP},
    {K::Bool32, 1144, 0, 0, E_VQ_G722_ADV},
    {K::Bool32, 1240, 0, 0, E_VQ_AUTO_LINE},
    {K::Range32, 1148, 2, 3, E_VQ_VALUE_1148},
    {K::Range32, 1056, 0, 2, E_VQ_WEB},
    {K::Range32, 1140, 0, 3, E_VQ_PHONEBOOK_WEB},
    {K::Range32, 1132, 0, 1, E_VQ_SEND_KEY},
    {K::Bool32, 1060, 0, 0, E_VQ_ADMIN_TAG},
    {K::Range32, 1064, 0, 2, E_VQ_REVERT},
    {K::Text, 1068, 63, 0, E_VQ_THUMB},
    {K::Range32, 1220, 0, 5, E_VQ_APP_TIMER},
    {K::Range32, 1224, 0, 2, E_VQ_APP_PRIORITY},
    {K::Range32, 1228, 0, 4, E_VQ_OUT_OF_RANGE},
    {K::Range32, 1232, 0, 1, E_VQ_POWEROFF},
    {K::Range32, 1236, 0, 2, E_VQ_G722_SUPPORT},
    {K::Range32, 1244, 0, 1, E_VQ_FLAG_1244},
    {K::Range32, 1248, 0, 1, E_VQ_SYMBOLOGY},
    {K::Text, 1252, 2047, 0, E_VQ_SCANNER},
    {K::Range32, 3300, 0, 8, E_VQ_MIN_RING},
};

const Rule kUi[] = {
    {K::Bool32, 0, 0, 0, E_UI_BACKLIGHT},
    {K::Range32, 8, 0, 2, E_UI_ACCESS},
    {K::Bool32, 12, 0, 0, E_UI_SPEAKER},
    {K::Bool32, 16, 0, 0, E_UI_SPEAKER_HEADSET},
    {K::Text, 20, 32, 0, E_UI_LOCALE},
    {K::Text, 53, 5, 0, E_UI_LANG},
    {K::Text, 59, 32, 0, E_UI_LOCALE_VERSION},
    {K::Text, 92, 32, 0, E_UI_CHARSET},
    {K::Text, 125, 32, 0, E_UI_NET_LOCALE},
    {K::Text, 158, 32, 0, E_UI_NET_LOCALE_VERSION},
    {K::Bool32, 192, 0, 0, E_UI_DICT},
    {K::Bool32, 196, 0, 0, E_UI_NEW_DICT},
    {K::Range32, 200, 0, 2, E_UI_LOCK_PROFILE, 4, 4},
    {K::Text, 216, 16, 0, E_UI_SPECIAL},
};

const Rule kUrl[] = {
    {K::Url, 0, 256, 0, E_URL_SER},
    {K::Url, 257, 256, 0, E_URL_DIR},
    {K::Url, 514, 256, 0, E_URL_AUTH},
    {K::Url, 771, 256, 0, E_URL_MSG},
    {K::Url, 1028, 256, 0, E_URL_PROXY},
    {K::Url, 1285, 256, 0, E_URL_INFO},
    {K::Url, 1542, 256, 0, E_URL_IDLE},
    {K::Url, 1804, 256, 0, E_URL_PPT},
    {K::Min32, 1800, 0, 0, E_URL_IDLE_TIMEOUT},
};

const Rule kSecurity[] = {
    {K::Range32, 0, 1, 3, E_SEC_MODE},       {K::Bool32, 4, 0, 0, E_SEC_FLBK},
    {K::Range32, 8, 0, 3, E_SEC_ENRP_AUTH},  {K::Text, 16, 128, 0, E_SEC_ENRP_NODE},
    {K::Bool32, 148, 0, 0, E_SEC_ENCRYPTED}, {K::Range32, 152, 0, 2, E_SEC_FIPS},
};

const Rule kWlanProfile[] = {
    {K::Bool8, 4, 0, 0, E_WP_ENABLED},
    {K::Range32, 40, 0, 5, E_WP_AG_MODE},
    {K::Text, 5, 32, 0, E_WP_SSID},
    {K::Range32, 56, 0, 4, E_WP_PSP},
    {K::Range32, 64, 1000000, 54000000, E_WP_PHY_RATE},
    {K::Float, 68, 0, 0, E_WP_SURPLUS},
    {K::Range32, 84, 0, 8, E_WP_SECURITY},
    {K::Text, 88, 63, 0, E_WP_USER},
    {K::Text, 152, 63, 0, E_WP_PASSWORD},
    {K::Text, 216, 63, 0, E_WP_PASSPHRASE},
    {K::Range32, 284, 0, 1, E_WP_KEY_STYLE},
    {K::Range32, 288, 0, 3, E_WP_TX_KEY},
    {K::Text, 468, 63, 0, E_WP_CERT},
    {K::Text, 725, 63, 0, E_WP_KEY_FILE},
    {K::Range32, 984, 0, 3, E_WP_CERT_SOURCE},
    {K::Range32, 52, 0, 2, E_WP_VALUE_52},
    {K::Bool32, 60, 0, 0, E_WP_FLAG_60},
    {K::Bool8, 80, 0, 0, E_WP_FLAG_80},
};

const Rule kWavelink[] = {
    {K::Text, 140, 255, 0, E_WL_ENABLER}, {K::Text, 4, 64, 0, E_WL_SERVER},
    {K::Bool32, 68, 0, 0, E_WL_USE_ALT},  {K::Text, 72, 64, 0, E_WL_ALT_SERVER},
    {K::Bool32, 0, 0, 0, E_WL_ENABLE},    {K::Text, 395, 100, 0, E_WL_INFO_TEXT, 8, 100},
};

const Rule kBluetooth[] = {{K::Range32, 0, 0, 2, E_BT_ENABLE}};

const Rule kServicesHead[] = {
    {K::Range32, 0, 0, 10, E_PS_PROVISIONING},
    {K::Range32, 4, 0, 10, E_PS_PKI},
    {K::Range32, 8, 0, 32, E_PS_COUNT},
};

constexpr size_t kServiceEntry = 1308;
const Rule kService[] = {
    {K::Range32, 4, 0, 32, E_PS_CATEGORY},   {K::Range32, 0, 0, 32, E_PS_TYPE},
    {K::Text, 8, 255, 0, E_PS_DISPLAY_NAME}, {K::Text, 263, 255, 0, E_PS_NAME},
    {K::Text, 518, 255, 0, E_PS_URL},        {K::Text, 773, 255, 0, E_PS_VENDOR},
    {K::Text, 1028, 255, 0, E_PS_VERSION},   {K::Text, 1053, 255, 0, E_PS_ID},
};

template <size_t N>
RuleSet set(const Rule (&r)[N], size_t size) {
  return RuleSet{r, N, size};
}

bool validateServices(const uint8_t* g) {
  if (!apply(set(kServicesHead, CFG_SERVICES_SIZE), g)) return false;
  int32_t count = hs::ByteReader(g, CFG_SERVICES_SIZE).i32leAt(8);
  for (int32_t i = 0; i < count; ++i) {
    // Each entry is checked within its own 1308 bytes.
    const uint8_t* entry = g + 12 + kServiceEntry * static_cast<size_t>(i);
    if (!apply(set(kService, kServiceEntry), entry)) {
      syslog(LOG_ERR, "Error validating service[%d]", i + 1);
      return false;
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
      return apply(set(kWlanProfile, CFG_WLAN_PROFILE_SIZE), g);
    case CFG_NETWORK_PROFILE:
      return apply(set(kNetworkProfile, CFG_NETWORK_PROFILE_SIZE), g);
    case CFG_VRTQ:
      return apply(set(kVrtq, CFG_VRTQ_SIZE), g);
    case CFG_MISC:
      return apply(set(kMisc, CFG_MISC_SIZE), g);
    case CFG_SYSLOG:
      return apply(set(kSyslog, CFG_SYSLOG_SIZE), g);
    case CFG_UI:
      return apply(set(kUi, CFG_UI_SIZE), g);
    case CFG_URL:
      return apply(set(kUrl, CFG_URL_SIZE), g);
    case CFG_SECURITY:
      return apply(set(kSecurity, CFG_SECURITY_SIZE), g);
    case CFG_USB:
      return apply(set(kUsb, CFG_USB_SIZE), g);
    case CFG_GLOBAL_MODE:
      return apply(set(kGlobalMode, CFG_GLOBAL_MODE_SIZE), g);
    case CFG_WAVELINK:
      return apply(set(kWavelink, CFG_WAVELINK_SIZE), g);
    case CFG_SERVICES:
      return validateServices(g);
    case CFG_BLUETOOTH:
      return apply(set(kBluetooth, CFG_BLUETOOTH_SIZE), g);
    default:
      return 1;
  }
}

int cfg_validate_prompt_user(const void* field64) {
  if (!field64 || !textOk(static_cast<const uint8_t*>(field64), CFG_PROMPT_TEXT_SIZE, 0, 63)) {
    cfg_errno = E_PROMPT_USER;
    return 0;
  }
  return 1;
}

int cfg_validate_prompt_password(const void* field64) {
  if (!field64 || !textOk(static_cast<const uint8_t*>(field64), CFG_PROMPT_TEXT_SIZE, 0, 63)) {
    cfg_errno = E_PROMPT_PASSWORD;
    return 0;
  }
  return 1;
}
