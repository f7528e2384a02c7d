#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/fake_cfgmgr.h"
#include "lib5347/cfgstore.h"
#include "lib5347/cfgstore_validate.h"

namespace {

enum class W { U8, U16, U32, F32, Text };

struct Case {
  int type;
  size_t offset;
  W width;
  double number;     // for the numeric widths
  std::string text;  // for W::Text (written with its NUL)
  bool passes;
  const char* message;  // of the failing rule
};

std::vector<uint8_t> defaults(int type) {
  static std::vector<uint8_t> image = [] {
    std::vector<uint8_t> s(CFG_STORE_SIZE);
    hs::testing::FakeCfgmgr::fillDefaults(s.data());
    return s;
  }();
  auto b = l5347::cfgstore::blockOf(type, 0);
  return std::vector<uint8_t>(image.begin() + b.offset, image.begin() + b.offset + b.size);
}

void put(std::vector<uint8_t>& g, const Case& c) {
  hs::ByteWriter w(g.data(), g.size());
  switch (c.width) {
    case W::U8:
      w.u8At(c.offset, static_cast<uint8_t>(c.number));
      break;
    case W::U16:
      w.u16leAt(c.offset, static_cast<uint16_t>(static_cast<int32_t>(c.number)));
      break;
    case W::U32:
      w.u32leAt(c.offset, static_cast<uint32_t>(static_cast<int64_t>(c.number)));
      break;
    case W::F32: {
      float f = static_cast<float>(c.number);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      w.u32leAt(c.offset, u);
      break;
    }
    case W::Text:
      // With its NUL where that still lies inside the group.
      w.bytesAt(c.offset, c.text.c_str(), std::min(c.text.size() + 1, g.size() - c.offset));
      break;
  }
  ASSERT_TRUE(w.ok());
}

double ip(int a, int b, int c, int d) {  // network order bytes, read little-endian
  return static_cast<uint32_t>(a | (b << 8) | (c << 16) | (d << 24));
}

const std::string s14(14, 'g'), s15(15, 'g'), s63(63, 'p'), s64(64, 'p');
const std::string s256 = "http://" + std::string(249, 'u'), s257 = s256 + "u";

const Case kCases[] = {
    // misc: texts at their limits, control characters, order of the rules
    {CFG_MISC, 0, W::Text, 0, s14, true, ""},
    {CFG_MISC, 0, W::Text, 0, s15, false, "config misc greeting msg"},
    {CFG_MISC, 0, W::Text, 0, "a\tb", false, "config misc greeting msg"},
    {CFG_MISC, 0, W::Text, 0, "", true, ""},
    {CFG_MISC, 36, W::Text, 0, s63, true, ""},
    {CFG_MISC, 36, W::Text, 0, s64, false, "config misc admin password"},
    {CFG_MISC, 108, W::U32, 2, "", false, "config misc settings lock"},
    {CFG_MISC, 32, W::U32, 2, "", false, "config misc lnq enabled"},
    {CFG_MISC, 100, W::U32, -1, "", false, "config misc network led enabled"},
    {CFG_MISC, 28, W::U32, 3, "", true, ""},
    {CFG_MISC, 28, W::U32, 4, "", false, "config misc language choice"},
    // addresses: 0.0.0.0, or a last octet from 1 to 223
    {CFG_NETWORK_PROFILE, 12, W::U32, ip(0, 0, 0, 0), "", true, ""},
    {CFG_NETWORK_PROFILE, 12, W::U32, ip(0, 1, 2, 3), "", true, ""},
    {CFG_NETWORK_PROFILE, 12, W::U32, ip(10, 1, 2, 3), "", true, ""},
    {CFG_NETWORK_PROFILE, 12, W::U32, ip(10, 1, 2, 0), "", false, "config network profile ip"},
    {CFG_NETWORK_PROFILE, 12, W::U32, ip(192, 168, 1, 255), "", false, "config network profile ip"},
    {CFG_NETWORK_PROFILE, 36, W::U32, ip(1, 1, 1, 224), "", false,
     "config network profile gateway ip"},
    {CFG_NETWORK_PROFILE, 44, W::U32, ip(1, 1, 1, 0), "", false, "config network profile tftp ip"},
    {CFG_NETWORK_PROFILE, 76, W::U32, ip(1, 1, 1, 0), "", false, "config network profile dns ip"},
    {CFG_NETWORK_PROFILE, 80, W::Text, 0, s64, false, "config network profile domain name"},
    {CFG_USB, 28, W::U32, ip(1, 1, 1, 0), "", false, "config usb gateway ip"},
    {CFG_USB, 60, W::U32, ip(1, 1, 1, 0), "", false, "config usb dns ip"},
    // global mode: 16-bit fields, ring names, the byte mode
    {CFG_GLOBAL_MODE, 0, W::U16, 7, "", false, "config gmode speaker volume"},
    {CFG_GLOBAL_MODE, 10, W::U16, 10, "", true, ""},
    {CFG_GLOBAL_MODE, 18, W::U16, 121, "", false, "config gmode auto keypadpad lock timeout"},
    {CFG_GLOBAL_MODE, 24 + 32 * 6, W::Text, 0, std::string(32, 'r'), false,
     "config gmode ring type"},
    {CFG_GLOBAL_MODE, 268, W::U16, 7, "", false, "config gmode keypad tone"},
    {CFG_GLOBAL_MODE, 256, W::U16, 2, "", false, "config gmode LED indicator off"},
    {CFG_GLOBAL_MODE, 266, W::U8, 3, "", false, "config gmode mode"},
    // syslog: module levels, the path prefix
    {CFG_SYSLOG, 130, W::U16, 9, "", false, "config syslog file size"},
    {CFG_SYSLOG, 132, W::U16, 0, "", false, "config syslog num files"},
    {CFG_SYSLOG, 140, W::U32, ip(10, 0, 0, 0), "", false, "config syslog remote addr"},
    {CFG_SYSLOG, 40, W::U16, 8, "", false, "config syslog network svc level"},
    {CFG_SYSLOG, 150, W::Text, 0, "/var/log/messages.1", true, ""},
    {CFG_SYSLOG, 150, W::Text, 0, "/etc/preserve/messages", true, ""},
    {CFG_SYSLOG, 150, W::Text, 0, "/var/log/message", false, "config syslog file path"},
    // call control
    {CFG_VRTQ, 512, W::Text, 0, std::string(128, 'n'), false, "config vrtq dia lvex name"},
    {CFG_VRTQ, 656, W::U32, ip(1, 2, 3, 0), "", false, "config vrtq dialvex ip"},
    {CFG_VRTQ, 980, W::U32, 256, "", false, "config vrtq dscp for vrtq phone config"},
    {CFG_VRTQ, 1148, W::U32, 1, "", false, "config vrtq codec mode"},
    {CFG_VRTQ, 1132, W::U32, 2, "", false, "config vrtw send key action"},
    {CFG_VRTQ, 1232, W::U32, 2, "", false, "Config vrtq poweroff when charging"},
    {CFG_VRTQ, 1252, W::Text, 0, std::string(2047, 'a'), true, ""},
    {CFG_VRTQ, 3300, W::U32, 9, "", false, "config vrtq min ring volume"},
    // user interface
    {CFG_UI, 53, W::Text, 0, "en_US", true, ""},
    {CFG_UI, 53, W::Text, 0, "en_USA", false, "config ui lang code"},
    {CFG_UI, 212, W::U32, 3, "", false, "config ui lock wlan profile"},
    {CFG_UI, 216, W::Text, 0, std::string(17, '9'), false, "config ui special numbers"},
    // URLs: empty or http://, 256 characters at most
    {CFG_URL, 0, W::Text, 0, s256, true, ""},
    {CFG_URL, 0, W::Text, 0, s257, false, "config url ser url"},
    {CFG_URL, 257, W::Text, 0, "https://x", false, "config url dir url"},
    {CFG_URL, 1804, W::Text, 0, "ftp://x", false, "config url ppt url"},
    {CFG_URL, 1800, W::U32, -1, "", false, "config url idle timeout"},
    // security
    {CFG_SECURITY, 0, W::U32, 0, "", false, "config sec device security mode"},
    {CFG_SECURITY, 16, W::Text, 0, std::string(129, 'n'), false,
     "config sec enrp process node name"},
    {CFG_SECURITY, 152, W::U32, 3, "", false, "config sec fips mode"},
    // WLAN profile: byte flag, rates, the float allowance
    {CFG_WLAN_PROFILE, 4, W::U8, 2, "", false, "config wlan profile enabled"},
    {CFG_WLAN_PROFILE, 5, W::Text, 0, std::string(33, 's'), false, "config wlan profile ssid ssid"},
    {CFG_WLAN_PROFILE, 64, W::U32, 999999, "", false, "config wlan profile min phy rate"},
    {CFG_WLAN_PROFILE, 64, W::U32, 54000000, "", true, ""},
    {CFG_WLAN_PROFILE, 68, W::F32, 6.4, "", true, ""},
    {CFG_WLAN_PROFILE, 68, W::F32, 0, "", true, ""},
    {CFG_WLAN_PROFILE, 68, W::F32, 6.5, "", false, "config wlan profile surplus bandwidth"},
    {CFG_WLAN_PROFILE, 68, W::F32, -0.1, "", false, "config wlan profile surplus bandwidth"},
    {CFG_WLAN_PROFILE, 84, W::U32, 9, "", false, "config wlan profile wlan security mode"},
    {CFG_WLAN_PROFILE, 152, W::Text, 0, s64, false, "config wlan profile password"},
    {CFG_WLAN_PROFILE, 288, W::U32, 4, "", false, "config wlan profile tx key"},
    {CFG_WLAN_PROFILE, 984, W::U32, 4, "", false, "config wlan profile cert source"},
    {CFG_WLAN_PROFILE, 80, W::U8, 2, "", false, "config wlan profile byte flag"},
    // Wavelink, Bluetooth
    {CFG_WAVELINK, 4, W::Text, 0, std::string(64, 'w'), true, ""},
    {CFG_WAVELINK, 68, W::U32, 2, "", false, "config wavelink use alternate avalanche server err"},
    {CFG_WAVELINK, 1095, W::Text, 0, std::string(100, 'i'), true, ""},
    {CFG_WAVELINK, 995, W::Text, 0, "a\x01", false, "config wavelink information text"},
    {CFG_BLUETOOTH, 0, W::U32, 3, "", false, "config bluetooth enable"},
    // phone services: the count is checked before any service
    {CFG_SERVICES, 8, W::U32, 33, "", false, "config phone services no of services"},
    {CFG_SERVICES, 0, W::U32, 11, "", false, "config phone services provisioning"},
};

}  // namespace

TEST(Validation, FieldRulesGiveVerdictAndMessage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " offset " + std::to_string(c.offset));
    std::vector<uint8_t> g = defaults(c.type);
    ASSERT_EQ(cfg_validate(c.type, g.data()), 1)
        << "defaults must pass: " << cfg_strerror(cfg_errno);
    put(g, c);
    cfg_errno = 0;
    EXPECT_EQ(cfg_validate(c.type, g.data()), c.passes ? 1 : 0);
    if (c.passes)
      EXPECT_EQ(cfg_errno, 0) << "a passing check leaves the error alone";
    else
      EXPECT_STREQ(cfg_strerror(cfg_errno), c.message);
  }
}

TEST(Validation, ServicesAreCheckedOnlyUpToTheirCount) {
  std::vector<uint8_t> g = defaults(CFG_SERVICES);
  hs::ByteWriter w(g.data(), g.size());
  w.u32leAt(8, 2);
  w.u32leAt(12 + 1308 * 2 + 4, 99);  // third service, not counted
  EXPECT_EQ(cfg_validate(CFG_SERVICES, g.data()), 1);
  w.u32leAt(12 + 1308 * 1 + 4, 33);  // second service's category
  EXPECT_EQ(cfg_validate(CFG_SERVICES, g.data()), 0);
  EXPECT_STREQ(cfg_strerror(cfg_errno), "config phone services category");
  w.u32leAt(12 + 1308 * 1 + 4, 1);
  w.bytesAt(12 + 1308 + 1053, std::string(256, 'i').c_str(), 257);
  EXPECT_EQ(cfg_validate(CFG_SERVICES, g.data()), 0);
  EXPECT_STREQ(cfg_strerror(cfg_errno), "config phone services id");
}

// The version has 25 bytes: a text that runs on into the suite identifier is
// refused, not read as a version of up to 255 characters.
TEST(Validation, ServiceVersionIsBoundByItsField) {
  struct Case {
    size_t length;
    const char* suite;
    bool passes;
  };
  const Case cases[] = {{24, "12345", true}, {25, "", true}, {26, "", false}, {40, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> g = defaults(CFG_SERVICES);
    hs::ByteWriter w(g.data(), g.size());
    w.u32leAt(8, 1);
    w.fixedStringAt(12 + 1053, c.suite, 255);
    std::string version(c.length, 'v');
    w.bytesAt(12 + 1028, version.c_str(), version.size() + 1);
    cfg_errno = 0;
    EXPECT_EQ(cfg_validate(CFG_SERVICES, g.data()), c.passes ? 1 : 0);
    EXPECT_STREQ(cfg_strerror(cfg_errno), c.passes ? "no error" : "config phone services version");
  }
}

TEST(Validation, FirstFailingRuleWins) {
  std::vector<uint8_t> g = defaults(CFG_MISC);
  hs::ByteWriter w(g.data(), g.size());
  w.u32leAt(28, 9);                 // rule 8
  w.fixedStringAt(15, "\x7f", 10);  // rule 2
  EXPECT_EQ(cfg_validate(CFG_MISC, g.data()), 0);
  EXPECT_STREQ(cfg_strerror(cfg_errno), "config misc welcome msg");
}

TEST(Validation, PromptCredentialsAndMessageTable) {
  char field[64] = {};
  std::memset(field, 'u', 63);
  EXPECT_EQ(cfg_validate_prompt_user(field), 1);
  field[10] = '\n';
  EXPECT_EQ(cfg_validate_prompt_password(field), 0);
  EXPECT_STREQ(cfg_strerror(cfg_errno), "config wlan prompt password");
  std::memset(field, 'u', 64);  // no NUL inside the field
  EXPECT_EQ(cfg_validate_prompt_user(field), 0);
  EXPECT_STREQ(cfg_strerror(cfg_errno), "config wlan prompt username");
  EXPECT_STREQ(cfg_errs[0], "no error");
  EXPECT_STREQ(cfg_strerror(CFG_ERR_COUNT), "unknown error");
  EXPECT_EQ(cfg_validate(CFG_STATUS, field), 1) << "no rules";
}
