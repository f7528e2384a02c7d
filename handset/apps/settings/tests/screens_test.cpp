// The screens' edge cases, screen by screen: what each posts, refuses and
// writes to the store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "apps/barcode.h"
#include "hs/bytes.h"
#include "hs/testing/fake_evmgr.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/shrec.h"
#include "libbtapi/bt_api.h"
#include "libwlan/wlan_api.h"
#include "support/settings_harness.h"
#include "ui/deckstore.h"

namespace {

using hs::testing::Posted;
using hs::testing::SettingsHarness;
namespace s = hs::settings;
using namespace l5347;

class Screens : public SettingsHarness {
 protected:
  void SetUp() override {
    SettingsHarness::SetUp();
    btSim_reset();
    ASSERT_EQ(bt_client_init("HQ-5368T"), 0);
    int32_t result = 0;
    ASSERT_EQ(bt_start("HQ-5368T", 0x400200, 2, &result), 0);
    ASSERT_EQ(btSim_drain(2000), 0);
  }
  void TearDown() override {
    bt_stop();
    btSim_drain(2000);
    bt_client_terminate();
    SettingsHarness::TearDown();
  }
  template <class Rec, FieldKind K>
  void put(Field<Rec, K> f, typename FieldValue<K>::arg v, int index = 0) {
    ASSERT_TRUE(set(cfgstore::inStore<Rec>(cfgmgr().store(), index), f, v));
  }
  void open() {
    event("APP_INIT");
    st().unlocked = true;
    clear();
  }
  bool anyPostHas(const std::string& text) const {
    for (const auto& p : posts())
      if (p.text.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST(AddressChecks, DottedQuadsAndMasks) {
  const struct {
    const char* text;
    bool ok;
  } quads[] = {{"10.0.0.5", true},    {"0.0.0.0", true},    {"255.255.255.255", true},
               {"1.2.3", false},      {"1.2.3.4.5", false}, {"1.2.3.256", false},
               {"0", false},          {"1x.2.3.4", false},  {"1..2.3", false},
               {"1234.1.1.1", false}, {"", false},          {"1.2.3.4.", false}};
  for (const auto& q : quads) EXPECT_EQ(s::isDottedQuad(q.text), q.ok) << q.text;
  const struct {
    const char* text;
    bool ok;
  } masks[] = {{"255.255.255.0", true},    {"255.255.0.255", false},  {"0.0.0.0", false},
               {"255.255.255.255", false}, {"255.255.255.254", true}, {"128.0.0.0", true}};
  for (const auto& m : masks)
    EXPECT_EQ(s::isContiguousMask(s::dottedToHost(m.text)), m.ok) << m.text;
}

TEST_F(Screens, ListsHighlightAndShrink) {
  put(gmode::screenSaverTimeout, uint16_t{45});
  open();
  event("LISTSELECT", {{"src", "timeout"}});
  EXPECT_EQ(lastCard().get("hilite"), "2");  // 30 seconds: the largest not above 45
  put(gmode::screenSaverTimeout, uint16_t{0});
  getGlobalModeSettings(&s::snap().gmode);
  event("LISTSELECT", {{"src", "timeout"}});
  EXPECT_EQ(lastCard().get("hilite"), "4");  // 0 reads as two minutes
  // A minimum ring volume leaves three alert patterns.
  set(s::snap().vrtq, vrtq::minimumRingVolume, 3);
  event("LISTSELECT", {{"src", "alertpt"}});
  Posted p = lastCard();
  EXPECT_EQ(p.get("n1"), "Vibrate, Then Ring");
  EXPECT_EQ(p.get("h2"), "0");
  EXPECT_EQ(p.get("h3"), "1");
  // Choosing row 1 stores its value 2 as the alert pattern.
  event("LIST_SELECT", {{"sel", "1"}, {"reason", "save"}});
  EXPECT_EQ(get(group<GlobalModeSettings>(), gmode::alertPattern), 2);
  // A row index outside the table changes nothing.
  event("LIST_SELECT", {{"sel", "7"}, {"reason", "save"}});
  event("LIST_SELECT", {{"sel", "-1"}, {"reason", "save"}});
  EXPECT_EQ(get(group<GlobalModeSettings>(), gmode::alertPattern), 2);
}

// Phone Settings, Sound Settings, Alert Pattern: a row picked and saved is
// what the sound menu shows next, and what the store holds, from every
// starting pattern.
TEST_F(Screens, AnAlertPatternPickedAndSavedIsShownOnTheSoundMenu) {
  const struct {
    int row;
    const char* label;
    int pattern, vibrateOnly, silent;
  } rows[] = {{0, "Ring Only", 0, 0, 0},
              {1, "Vibrate Only", -1, 1, 0},
              {2, "Silent", -1, 0, 1},
              {3, "Vibrate, Then Ring", 2, 0, 0},
              {4, "Vibrate and Ring", 4, 0, 0}};
  for (const auto& from : rows) {
    for (const auto& to : rows) {
      SCOPED_TRACE(std::string(from.label) + " -> " + to.label);
      open();
      event("PHONESET");
      event("SOUND_SET");
      event("LISTSELECT", {{"src", "alertpt"}});
      event("LIST_SELECT", {{"sel", std::to_string(from.row)}});
      event("BACK", {{"reason", "save"}});
      ASSERT_EQ(lastCard().get("alert"), from.label);
      event("LISTSELECT", {{"src", "alertpt"}});
      EXPECT_EQ(lastCard().get("hilite"), std::to_string(from.row + 1));
      event("SETCURSEL", {{"sel", std::to_string(to.row)}});
      event("LIST_SELECT", {{"sel", std::to_string(to.row)}});
      EXPECT_EQ(lastCard().get("i" + std::to_string(to.row)), "icon_radiosel.png");
      event("BACK", {{"reason", "save"}});
      EXPECT_EQ(lastCard().card(), "SOUNDSET_MENU");
      EXPECT_EQ(lastCard().get("alert"), to.label);
      const GlobalModeSettings g = group<GlobalModeSettings>();
      if (to.pattern >= 0) {
        EXPECT_EQ(get(g, gmode::alertPattern), to.pattern);
      }
      EXPECT_EQ(get(g, gmode::vibrateOnly), to.vibrateOnly);
      EXPECT_EQ(get(g, gmode::silentMode), to.silent);
      // Opened again later, the settings show it too.
      event("APP_EXIT");
      open();
      event("SOUND_SET");
      EXPECT_EQ(lastCard().get("alert"), to.label);
      event("APP_EXIT");
    }
  }
}

TEST_F(Screens, NetworkProfileListTogglesAndRefusesAnEmptySsid) {
  put(wlan::ssid, "corp", 0);
  put(wlan::enabled, uint8_t{1}, 0);
  open();
  event("LISTSELECT", {{"src", "netpro"}});
  EXPECT_EQ(lastCard().get("i0"), "checked.png");
  event("LIST_SELECT", {{"sel", "1"}});  // profile 1 has no SSID
  EXPECT_EQ(statuses().back(), "Can Not Enable: Empty SSID!");
  EXPECT_EQ(get(st().profiles[1], wlan::enabled), 0);
  event("LIST_SELECT", {{"sel", "0"}});  // switching off is allowed
  EXPECT_EQ(get(st().profiles[0], wlan::enabled), 0);
  EXPECT_EQ(lastCard().get("i0"), "unchecked.png");
  // Save writes the toggled flags.
  event("BACK", {{"reason", "save"}});
  WlanProfile w;
  char name[64];
  ASSERT_EQ(getWlanProfileNew(&w, name, 0), 1);
  EXPECT_EQ(get(w, wlan::enabled), 0);
}

TEST_F(Screens, KeyStyleAndWepKeyLength) {
  put(wlan::securityMode, 5, 0);
  put(wlan::keyStyle, 1, 0);
  open();
  event("NWKPROCONFIG");
  event("LISTSELECT", {{"src", "keystyle"}});
  event("LIST_SELECT", {{"sel", "0"}, {"reason", "save"}});  // HEX with AKM
  EXPECT_EQ(get(s::snap().editProfile, wlan::keyStyle), 3);  // bit 1 set, bit 0 kept
  put(wlan::securityMode, 1, 0);
  event("SETTINGS");
  event("NWKPROCONFIG");
  event("LISTSELECT", {{"src", "wepkeylen"}, {"no", "2"}});
  EXPECT_EQ(lastCard().get("listname"), "WEP Key 3");
  clear();
  event("LIST_SELECT", {{"sel", "1"}, {"reason", "save"}});
  ASSERT_FALSE(posts().empty());
  EXPECT_EQ(posts().back().get("event"), "WLANEDIT");
  EXPECT_EQ(posts().back().get("var"), "KEYSTR3");
  WlanProfile w;
  char name[64];
  getWlanProfileNew(&w, name, 0);
  EXPECT_EQ(get(w, wlan::wepKeySize(2)), 128);
  // Refused while locked, the list still takes its key and list state.
  st().unlocked = false;
  clear();
  event("LISTSELECT", {{"src", "wepkeylen"}, {"no", "1"}});
  EXPECT_EQ(statuses().back(), "Settings Locked!");
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(st().wepKeyIndex, 1);
  EXPECT_EQ(st().listState, 25);
}

TEST_F(Screens, NetworkScreenEdgeCases) {
  open();
  event("NWKPROCONFIG");
  event("NETCFG");
  Posted p = lastCard();
  ASSERT_EQ(p.card(), "SETTINGS_NETCFG");
  // DHCP on by default: a release toggle is fine, the address rows are not editable.
  EXPECT_EQ(p.get("ipkeys"), "noeditkeys");
  event("NCEDIT", {{"var", "IPAddr"}});
  EXPECT_EQ(statuses().back(), "That key is not active here");
  // With DHCP off, releasing the address is refused and stays "no".
  event("NCEDIT", {{"var", "DHCP"}});
  clear();
  event("NCEDIT", {{"var", "DHCP_REL"}});
  EXPECT_EQ(posts().back().card(), "NC_INVALID");
  EXPECT_EQ(posts().back().get("msg"), "DHCP Disabled");
  EXPECT_EQ(s::findRow(st().netRows, "DHCP_REL")->value, "0");
  // Static addressing.
  event("NCVALIDATE", {{"var", "IPAddr"}, {"val", "10.0.0.5"}});
  event("NCVALIDATE", {{"var", "Subnet"}, {"val", "255.255.255.0"}});
  event("NCVALIDATE", {{"var", "Router"}, {"val", "10.0.0.1"}});
  clear();
  event("CFGSAVE", {{"src", "net"}});
  EXPECT_EQ(lastCard().card(), "NWKPROFILE_MENU");
  NetworkProfile np;
  ASSERT_EQ(getNetworkProfile(&np, 0), 1);
  EXPECT_EQ(get(np, netprofile::staticAddress), 1);
  EXPECT_EQ(get(np, netprofile::address), s::htonlish(s::dottedToHost("10.0.0.5")));
  EXPECT_EQ(get(np, netprofile::gateway(0)), s::htonlish(s::dottedToHost("10.0.0.1")));
  // A router off the subnet is refused and nothing is stored.
  event("NETCFG");
  event("NCVALIDATE", {{"var", "Router"}, {"val", "10.0.1.1"}});
  clear();
  event("CFGSAVE", {{"src", "net"}});
  EXPECT_EQ(posts().back().get("msg"), "Router Not On Subnet");
  ASSERT_EQ(getNetworkProfile(&np, 0), 1);
  EXPECT_EQ(get(np, netprofile::gateway(0)), s::htonlish(s::dottedToHost("10.0.0.1")));
  // Invalid inputs keep the stored value.
  event("NETCFG");
  clear();
  event("NCVALIDATE", {{"var", "Subnet"}, {"val", "255.255.0.255"}});
  EXPECT_EQ(posts().back().get("msg"), "Invalid Input Value");
  event("NCVALIDATE", {{"var", "Router"}, {"val", "0.0.0.0"}});
  EXPECT_EQ(posts().back().get("msg"), "Invalid Input Value");
  event("NCVALIDATE", {{"var", "TFTPSrvr1"}, {"val", "0.0.0.0"}});
  EXPECT_EQ(posts().back().get("msg"), "Invalid Input Value");
  EXPECT_EQ(s::findRow(st().netRows, "Subnet")->value, "255.255.255.0");
}

// A row offers Edit exactly when editing it is taken: the TFTP servers under
// static addressing, the DNS and Domain rows with DHCP and alternate DNS.
TEST_F(Screens, NetworkRowsOfferEditExactlyWhenTheyTakeIt) {
  open();
  event("NWKPROCONFIG");
  event("NETCFG");
  const struct {
    const char *dhcp, *altTftp, *altDns, *altDomain;
    const char* row;
    const char* keys;  // its key-set parameter
    bool editable;
  } cases[] = {
      {"0", "0", "0", "0", "TFTPSrvr1", "tftp1keys", true},
      {"0", "0", "0", "0", "TFTPSrvr2", "tftp2keys", true},
      {"1", "0", "0", "0", "TFTPSrvr1", "tftp1keys", false},
      {"1", "1", "0", "0", "TFTPSrvr2", "tftp2keys", true},
      {"1", "0", "1", "0", "DNS1", "dns1keys", true},
      {"1", "0", "1", "0", "DNS2", "dns2keys", true},
      {"1", "0", "0", "0", "DNS1", "dns1keys", false},
      {"1", "0", "0", "1", "Domain", "domainkeys", true},
      {"1", "0", "1", "0", "Domain", "domainkeys", false},
      {"0", "0", "0", "0", "Domain", "domainkeys", true},
      {"1", "1", "1", "1", "IPAddr", "ipkeys", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " dhcp=" + c.dhcp + " tftp=" + c.altTftp +
                 " dns=" + c.altDns + " domain=" + c.altDomain);
    s::findRow(st().netRows, "DHCP")->value = c.dhcp;
    s::findRow(st().netRows, "ALTTFTP")->value = c.altTftp;
    s::findRow(st().netRows, "ALTDNS")->value = c.altDns;
    if (s::FieldRow* d = s::findRow(st().netRows, "ALTDOMAIN")) d->value = c.altDomain;
    event("NETCFG");
    EXPECT_EQ(lastCard().get(c.keys), c.editable ? "editkeys" : "noeditkeys");
    clear();
    event("NCEDIT", {{"var", c.row}});
    const bool opened = !posts().empty() && posts().back().card() == "NETCFG_INPUT";
    EXPECT_EQ(opened, c.editable);
    if (!c.editable) {
      EXPECT_EQ(statuses().back(), "That key is not active here");
    }
    st().screen = s::kNetCfg;
  }
}

TEST_F(Screens, DhcpWithoutAlternateDnsStoresNoDnsServers) {
  put(netprofile::dns(0), s::htonlish(s::dottedToHost("9.9.9.9")), 0);
  open();
  event("NWKPROCONFIG");
  event("NETCFG");
  // A DNS server of the profile shows as alternate DNS: switch that off.
  if (s::findRow(st().netRows, "ALTDNS")->value == "1") event("NCEDIT", {{"var", "ALTDNS"}});
  ASSERT_EQ(s::findRow(st().netRows, "DHCP")->value, "1");
  clear();
  event("CFGSAVE", {{"src", "net"}});
  NetworkProfile np;
  ASSERT_EQ(getNetworkProfile(&np, 0), 1);
  EXPECT_EQ(get(np, netprofile::dns(0)), 0u);
  EXPECT_EQ(s::findRow(st().netRows, "DNS1")->value, "0.0.0.0");
}

TEST_F(Screens, WavelinkNamesAreLettersAndDigits) {
  open();
  event("WVLNKCFG", {{"ini", "1"}});
  clear();
  event("WVLNKVALIDATE", {{"var", "pron1"}, {"val", "bad-name"}});
  EXPECT_EQ(posts().back().get("msg"), "Alphanumeric characters only!");
  EXPECT_EQ(get(group<WavelinkSettings>(), wavelink::infoText(0)), "");
  event("WVLNKVALIDATE", {{"var", "pron1"}, {"val", "Site42"}});
  event("WVLNKVALIDATE", {{"var", "prov1"}, {"val", "any value-1"}});
  EXPECT_EQ(get(group<WavelinkSettings>(), wavelink::infoText(0)), "Site42");
  EXPECT_EQ(get(group<WavelinkSettings>(), wavelink::infoText(1)), "any value-1");
}

TEST_F(Screens, WlanFieldChecks) {
  put(wlan::securityMode, 1, 0);
  put(wlan::keyStyle, 0, 0);  // hexadecimal
  put(wlan::wepKeySize(0), 128, 0);
  put(wlan::ssid, "corp", 0);
  put(wlan::enabled, uint8_t{0}, 0);
  open();
  event("NWKPROCONFIG");
  event("WLANCFG");
  EXPECT_EQ(lastCard().get("wepkey0"), std::string(26, '*'));
  event("WLANEDIT", {{"var", "KEYSTR1"}});
  clear();
  event("WLANVALIDATE", {{"var", "KEYSTR1"}, {"val", "0123456789abcdef0123456789a"}});
  EXPECT_EQ(posts().back().get("msg"), "Invalid key string length");
  event("WLANVALIDATE", {{"var", "KEYSTR1"}, {"val", "0123456789abcdef012345678g"}});
  EXPECT_EQ(posts().back().get("msg"), "Invalid key string: must be HEX digits");
  event("WLANVALIDATE", {{"var", "KEYSTR1"}, {"val", "0123456789abcdef0123456789"}});
  WlanProfile w;
  char name[64];
  getWlanProfileNew(&w, name, 0);
  EXPECT_EQ(get(w, wlan::wepKey(0)), "0123456789ABCDEF0123456789");
  // Pre-shared key: 7 characters refused, none accepted.
  event("WLANVALIDATE", {{"var", "WEPPHRASE"}, {"val", "1234567"}});
  EXPECT_EQ(statuses().back(), "Minimum length required");
  event("WLANVALIDATE", {{"var", "WEPPHRASE"}, {"val", "12345678"}});
  getWlanProfileNew(&w, name, 0);
  EXPECT_EQ(get(w, wlan::passPhrase), "12345678");
  event("WLANVALIDATE", {{"var", "WEPPHRASE"}, {"val", ""}});
  getWlanProfileNew(&w, name, 0);
  EXPECT_EQ(get(w, wlan::passPhrase), "");
  // An empty SSID: stored for a disabled profile, refused for an enabled one.
  event("WLANVALIDATE", {{"var", "WLANSSID"}, {"val", ""}});
  getWlanProfileNew(&w, name, 0);
  EXPECT_EQ(get(w, wlan::ssid), "");
  put(wlan::ssid, "corp", 0);
  put(wlan::enabled, uint8_t{1}, 0);
  event("SETTINGS");
  event("WLANCFG");
  event("WLANVALIDATE", {{"var", "WLANSSID"}, {"val", ""}});
  EXPECT_EQ(statuses().back(), "Empty SSID Not Allowed Here!");
  getWlanProfileNew(&w, name, 0);
  EXPECT_EQ(get(w, wlan::ssid), "corp");
  // A profile name is cut at 64 bytes on a character boundary.
  const std::string longName = std::string(63, 'a') + "\xC3\xA9" + std::string(10, 'b');
  event("WLANVALIDATE", {{"var", "WLANNAME"}, {"val", longName}});
  EXPECT_EQ(std::string(s::snap().editProfileName), std::string(63, 'a'));
  const std::string fits = std::string(62, 'a') + "\xC3\xA9";
  event("WLANVALIDATE", {{"var", "WLANNAME"}, {"val", fits + "b"}});
  EXPECT_EQ(std::string(s::snap().editProfileName), fits);
}

TEST_F(Screens, SecretsNeverTravelInRequestsOrLogs) {
  const std::string password = "Pa55-word-xyzzy", psk = "psk-secret-plugh", key = "A1B2C";
  put(wlan::securityMode, 7, 0);
  open();
  event("NWKPROCONFIG");
  event("WLANCFG");
  for (const char* var : {"WEPPASS", "WEPPHRASE", "KEYSTR1"}) {
    clear();
    event("WLANEDIT", {{"var", var}, {"title", "T"}});
    Posted p = posts().back();
    EXPECT_EQ(p.card(), "NETCFG_INPUT2") << var;
    EXPECT_EQ(p.get("suggest"), "") << var;
    EXPECT_EQ(p.get("curval"), "") << var;
  }
  clear();
  event("WLANVALIDATE", {{"var", "WEPPASS"}, {"val", password}});
  event("WLANVALIDATE", {{"var", "WEPPHRASE"}, {"val", psk}});
  put(wlan::securityMode, 1, 0);
  put(wlan::keyStyle, 1, 0);
  event("SETTINGS");
  event("WLANCFG");
  event("WLANVALIDATE", {{"var", "KEYSTR1"}, {"val", key}});
  event("WLANEDIT", {{"var", "WEPPASS"}});
  event("WLANCFG");
  event("DEV_WLANINFO");
  event("APP_EXIT");
  for (const auto& t : posts()) {
    EXPECT_EQ(t.text.find(password), std::string::npos) << t.text;
    EXPECT_EQ(t.text.find(psk), std::string::npos) << t.text;
    EXPECT_EQ(t.text.find(key), std::string::npos) << t.text;
  }
  for (const auto& l : logs()) {
    EXPECT_EQ(l.find(password), std::string::npos) << l;
    EXPECT_EQ(l.find(psk), std::string::npos) << l;
  }
  WlanProfile w;
  char name[64];
  getWlanProfileNew(&w, name, 0);
  EXPECT_EQ(get(w, wlan::password), password);  // the store keeps them
  // The copies are zeroed when the application closes.
  EXPECT_EQ(get(st().profiles[0], wlan::password), "");
  EXPECT_EQ(get(s::snap().editProfile, wlan::passPhrase), "");
}

TEST_F(Screens, OutsideNamesArriveAsOneValue) {
  for (const std::string name :
       {"a&amp;event=FACTRESET", "x<card id=\"y\">", "__Reboot;", "p&q=r"}) {
    SCOPED_TRACE(name);
    char stored[64] = {0};
    std::snprintf(stored, sizeof stored, "%s", name.c_str());
    WlanProfile w{};
    set(w, wlan::ssid, name);
    ASSERT_EQ(setWlanProfileNew(&w, stored, 0), 1);
    open();
    event("NWKPROCONFIG");
    Posted p = lastCard();
    EXPECT_EQ(p.pairs.size(), 4u) << p.text;
    EXPECT_FALSE(p.has("event"));
    EXPECT_EQ(p.text.find("<card"), std::string::npos);
    EXPECT_EQ(p.text.find("__Reboot;"), std::string::npos);
    event("WLANCFG");
    p = lastCard();
    EXPECT_FALSE(p.has("event"));
    EXPECT_FALSE(p.has("q"));
    EXPECT_NE(p.get("ssid"), "");
  }
}

// The debug screen's remote log text carries the server's port after its
// address, and its last flag is the 16-bit word that ends the file path.
TEST_F(Screens, DebugScreenShowsTheRemotePortAndThePathTail) {
  put(syslogcfg::destination, uint16_t{2});
  put(syslogcfg::remotePort, uint16_t{514});
  put(syslogcfg::fileCount, uint16_t{3});
  put(syslogcfg::kernelLevel, uint16_t{4});
  put(syslogcfg::moduleLevel(15), uint16_t{5});  // the highest of modules 2, 3 and 15
  put(syslogcfg::moduleLevel(13), uint16_t{6});  // the highest of 13 and 5
  const struct {
    uint16_t tail;
    const char* shown;
  } cases[] = {{0, "Enabled"}, {0x0100, "Disabled"}, {1, "Disabled"}};
  for (const auto& c : cases) {
    put(syslogcfg::filePathTail, c.tail);
    open();
    event("DEBUGS");
    const Posted p = lastCard();
    EXPECT_EQ(p.card(), "DEBUGS");
    EXPECT_EQ(p.get("levels").substr(0, 6), "4, 5, ");
    EXPECT_EQ(p.get("levels").substr(p.get("levels").size() - 3), ", 6");
    EXPECT_NE(p.get("log").find(":514[3]"), std::string::npos) << p.get("log");
    EXPECT_EQ(p.get("plvl"), c.shown) << c.tail;
  }
}

TEST_F(Screens, PhoneAndDisplay) {
  const struct {
    int from;
    const char* key;
    int to;
  } steps[] = {{13, "BRI_UP", 15}, {2, "BRI_DOWN", 0}, {15, "BRI_UP", 15}, {6, "BRI_DOWN", 3}};
  for (const auto& c : steps) {
    put(gmode::brightness, static_cast<uint16_t>(c.from));
    open();
    event("DISPLAY_SET");
    event("BRIGHTNESS");
    event(c.key);
    EXPECT_EQ(lastCard().get("bright"), std::to_string(c.to)) << c.from << c.key;
    event("BACK");  // not saved: back to the level at entry
    EXPECT_EQ(getLcdBrightness(), c.from);
  }
  put(gmode::keypadLockTimeout, uint16_t{20});
  put(gmode::screenSaverTimeout, uint16_t{300});
  open();
  event("KEYPAD_SET");
  EXPECT_EQ(lastCard().get("autolockopt"), "30 Seconds");
  event("AUTO_LOCK");
  EXPECT_EQ(lastCard().get("hilite"), "3") << "20 s selects the 30-second row";
  EXPECT_EQ(lastCard().get("i2"), "icon_radiosel.png");
  event("AUTOLOCK_SELECT", {{"src", "60"}});
  EXPECT_EQ(lastCard().get("hilite"), "4");
  event("BACK", {{"reason", "save"}});
  EXPECT_EQ(get(group<GlobalModeSettings>(), gmode::keypadLockTimeout), 60);
  event("DISPLAY_SET");
  EXPECT_EQ(lastCard().get("timeout"), "Disabled");
  // The Save key as the deck hides it: only without the custom picture.
  const char* found = DeckStore_Find("settings", "backimage");
  ASSERT_NE(found, nullptr);
  const std::string deckCard = found;
  const size_t save = deckCard.find("id=\"save\" hide=\"&");
  ASSERT_NE(save, std::string::npos);
  const size_t from = save + std::strlen("id=\"save\" hide=\"&");
  const std::string saveFlag = deckCard.substr(from, deckCard.find(';', from) - from);
  for (bool picture : {false, true}) {
    SCOPED_TRACE(picture);
    if (picture) {
      root.writeFile("/usr/share/graphics/customback.png", "x");
      root.writeFile("/usr/share/graphics/custombackicon.png", "x");
      // Personalisation is the call-control custom-ring word.
      put(vrtq::customRingWord, int32_t{1});
      getVRTQSettings(&s::snap().vrtq);
    }
    event("HOMEPAGE");
    event("SEL_BACKIMG");
    EXPECT_EQ(lastCard().get("hc"), picture ? "0" : "1") << "the Custom row";
    EXPECT_EQ(lastCard().get(saveFlag), picture ? "0" : "1") << "the Save key";
  }
}

TEST_F(Screens, RingVolumeSliderAndMinimum) {
  put(vrtq::minimumRingVolume, 3);
  put(gmode::ringVolume, uint16_t{3});
  open();
  event("VOLUMES");
  event("RINGVOL", {{"src", "ring"}});
  event("VOL_DOWN");
  EXPECT_EQ(lastCard().get("level"), "Level 3");
  clear();
  event("VOL_DOWN");
  EXPECT_EQ(statuses().back(), "Disabled");
  EXPECT_TRUE(posts().empty());
  event("BACK", {{"reason", "save"}});
  EXPECT_EQ(get(group<GlobalModeSettings>(), gmode::ringVolume), 2);
  // Docking ring 0 reads "Silent"; handset 0 reads level 1.
  put(gmode::dockRingVolume, uint16_t{0});
  put(gmode::handsetVolume, uint16_t{0});
  put(vrtq::minimumRingVolume, 0);
  open();
  event("RINGVOL", {{"src", "docring"}});
  EXPECT_EQ(lastCard().get("level"), "Silent");
  event("BACK");
  event("RINGVOL", {{"src", "handset"}});
  EXPECT_EQ(lastCard().get("level"), "Level 1");
  event("RINGVOL", {{"src", "nonsuch"}});
  EXPECT_EQ(st().screen, s::kRingVol);
}

TEST_F(Screens, VolumeKeysStepThroughVibrateAndSilent) {
  put(gmode::ringVolume, uint16_t{0});
  getGlobalModeSettings(&s::snap().gmode);
  event("APP_INIT", {}, "volume");
  EXPECT_EQ(lastCard().card(), "volume");
  EXPECT_TRUE(missingParams("volume", lastCard()).empty()) << lastCard().text;
  const struct {
    const char* key;
    const char* level;
  } steps[] = {{"KEY_VOL_DOWN", "Vibrate Only"},
               {"KEY_VOL_DOWN", "Silent"},
               {"KEY_VOL_UP", "Vibrate Only"},
               {"KEY_VOL_UP", "Level 1"},
               {"KEY_VOL_UP", "Level 2"}};
  for (const auto& k : steps) {
    event(k.key, {}, "volume");
    EXPECT_EQ(lastCard().get("level"), k.level) << k.key;
  }
  clear();
  event("KEY_5", {}, "volume");
  EXPECT_EQ(posts().back().get("event"), "APP_RELEASE");
  event("APP_EXIT", {}, "volume");
  EXPECT_EQ(posts().back().text, "event=DIGIT5");
  for (const Posted& p : posts()) {
    if (p.card().empty()) continue;
    EXPECT_TRUE(cardExists("volume", p.card())) << p.text;
    EXPECT_TRUE(missingParams("volume", p).empty()) << p.text;
  }
  EXPECT_EQ(event("OTHER", {}, "settings"), 0);
  EXPECT_EQ(event("NOTHING", {}, "volume"), 0);
}

TEST_F(Screens, SecurityRefusals) {
  open();
  event("LSC_SUBMIT", {{"authstr", "123"}});
  EXPECT_EQ(statuses().back(), "Minimum length required");
  event("LSC_SUBMIT", {{"authstr", "-1234"}});
  EXPECT_EQ(statuses().back(), "Invalid Input Value");
  EXPECT_EQ(st().lscState, 0);
  // A result report while another screen is shown draws nothing.
  event("PHONESET");
  clear();
  event("SECCONFIG", {{"repeat", "1"}});
  EXPECT_TRUE(posts().empty());
}

// The enrolment results as the GUI task hands them over (queue codes 60 and
// 61), then the security screen the report redraws.
TEST_F(Screens, CertificateResultsReachTheSecurityScreen) {
  open();
  event("SECCONFIG");
  ASSERT_EQ(st().screen, s::kSecConfig);
  st().lscState = 1;  // an LSC update running: only Stop
  st().micRunning = true;
  const struct {
    int code;
    const char* text;
    const char* event;
    const char* row;
    const char* shown;
    const char* keys;
  } cases[] = {
      {61, "Success", "repeat", "lscpro", "Success", "lscexitkeys"},
      {60, "MIC update failed", "", "micpro", "MIC update failed", "micupdkeys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    settingsCertResult(c.code, c.text);
    clear();
    if (c.event[0] != '\0')
      event("SECCONFIG", {{c.event, "1"}});
    else
      event("SECCONFIG");
    const Posted p = lastCard();
    ASSERT_EQ(p.card(), "SECCONFIG_MENU");
    EXPECT_EQ(p.get(c.row), c.shown);
    EXPECT_EQ(p.get(c.code == 61 ? "lsckeys" : "mickeys"), c.keys);
    EXPECT_STREQ(settingsCertStatusText(c.code), c.shown);
  }
  EXPECT_EQ(st().lscState, 4);
  EXPECT_FALSE(st().micRunning);
}

TEST_F(Screens, CtlHashLines) {
  SecuritySummary sum{};
  sum.ctlPresent = 1;
  sum.ctlHashLength = 20;
  for (int i = 0; i < 20; ++i) sum.ctlHash[i] = static_cast<uint8_t>(i);
  std::string t = s::ctlHashText(sum);
  ASSERT_EQ(std::count(t.begin(), t.end(), '\v'), 2);
  EXPECT_EQ(t.substr(0, t.find('\v')), "00 01 02 03 04 05 06 ");
  EXPECT_EQ(t.substr(t.rfind('\v') + 1), "0e 0f 10 11 12 13 ");
  sum.ctlPresent = 0;
  EXPECT_EQ(s::ctlHashText(sum), "Not Found");
}

BtEvent inquiryResult(uint32_t id, const char* name, uint32_t cod, int code = 3) {
  BtEvent e{};
  e.code = code;
  hs::ByteWriter w(e.device, sizeof e.device);
  w.u32leAt(BT_DEV_ID_OFFSET, id);
  w.u8At(BT_DEV_ADDR_OFFSET, static_cast<uint8_t>(id));
  w.fixedStringAt(BT_DEV_NAME_OFFSET, name, BT_DEV_NAME_SIZE);
  w.u32leAt(BT_DEV_CLASS_OFFSET, cod);
  return e;
}

TEST_F(Screens, BluetoothInquiryFiltersAndBoundsTheList) {
  open();
  event("BT_SCAN", {{"start", "1"}});
  const uint32_t headset = 4u << 8 | 1u << 2, handsfree = 4u << 8 | 2u << 2,
                 phone = 2u << 8 | 1u << 2;
  BtEvent e = inquiryResult(100, "Phone", phone);
  btEventCallback(&e);
  for (uint32_t i = 0; i < 21; ++i) {
    e = inquiryResult(1 + i, ("HS" + std::to_string(i)).c_str(), i % 2 ? headset : handsfree);
    btEventCallback(&e);
  }
  clear();
  event("BT_SCAN");
  Posted p = lastCard();
  EXPECT_EQ(p.get("pro"), "Devices found: 20");
  EXPECT_EQ(p.get("n0"), "HS0");
  EXPECT_EQ(p.get("n19"), "HS19");
  bool tooMany = false, notSupported = false;
  for (const auto& l : logs()) {
    tooMany = tooMany || l == "BT: too many devices\n";
    notSupported = notSupported || l == "BT: not supported\n";
  }
  (void)tooMany;
  (void)notSupported;
}

TEST_F(Screens, PairingWalksTheDefaultPinsThenAsks) {
  const uint8_t mask[4] = {0xff, 0xff, 0xef, 0xff};
  ASSERT_EQ(bt_register_event_callback(btEventCallback, mask), 0);
  open();
  const uint8_t addr[6] = {0, 1, 2, 3, 4, 5};
  // The device takes only the cancel PIN, which ends the pairing.
  const uint32_t id = btSim_addDevice(addr, "Headset", 0x200404, "58106947", 0);
  char dev[16];
  std::snprintf(dev, sizeof dev, "0x%08x", id);
  event("PAIR", {{"dev", dev}, {"name", "Headset"}});
  ASSERT_EQ(st().screen, s::kPairing);
  // The device refuses both default PINs and then waits for the user's.
  bool asked = false;
  for (int i = 0; i < 200 && !asked; ++i) {
    ASSERT_EQ(btSim_drain(2000), 0);
    for (const auto& p : posts()) asked = asked || p.card() == "PASSKEY";
    if (!asked) usleep(5000);
  }
  ASSERT_TRUE(asked);
  int defaults = 0;
  for (const auto& l : logs()) defaults += l.rfind("BT: send def. PIN", 0) == 0;
  EXPECT_EQ(defaults, 2);
  // Cancelling answers with the dummy PIN.
  event("CANCEL_KEY");
  btSim_drain(2000);
  EXPECT_STREQ(btSim_lastPin(), "58106947");
  for (const auto& l : logs()) {
    EXPECT_EQ(l.find("8093"), std::string::npos) << l;
    EXPECT_EQ(l.find("58106947"), std::string::npos) << l;
  }
  bt_register_event_callback(nullptr, mask);
}

TEST_F(Screens, PinsComeFromTheirSettingsFile) {
  root.writeFile("/etc/5347-btpins.cfg", "pin1=1111\npin2=2222\ncancelpin=0000\n");
  open();
  const uint8_t addr[6] = {0, 1, 2, 3, 4, 6};
  const uint32_t id = btSim_addDevice(addr, "H", 0x200404, "0000", 0);
  event("PAIR", {{"dev", std::to_string(id)}, {"name", "H"}});
  ASSERT_EQ(btSim_drain(2000), 0);
  BtEvent pin{};
  pin.code = 8;
  pin.deviceWord = id;
  btEventCallback(&pin);
  EXPECT_STREQ(btSim_lastPin(), "1111");
}

TEST_F(Screens, TenPairedDevicesRefuseAnother) {
  for (uint32_t i = 0; i < 10; ++i) {
    uint8_t addr[6] = {1, 2, 3, 4, 5, static_cast<uint8_t>(i)};
    btSim_setPaired(btSim_addDevice(addr, ("D" + std::to_string(i)).c_str(), 0x200404, nullptr, 0),
                    1);
  }
  open();
  event("BT_DEVLIST");
  EXPECT_EQ(lastCard().get("h9"), "0");
  const int before = btSim_pairedCount();
  event("PAIR", {{"dev", "0x77"}, {"name", "New"}});
  EXPECT_EQ(statuses().back(), "Exceed Maximum Devices");
  EXPECT_EQ(btSim_pairedCount(), before);
  EXPECT_NE(st().screen, s::kPairing);
}

}  // namespace

namespace {

TEST_F(Screens, TheUnpairResultNamesTheDeviceOrSaysItFailed) {
  open();
  event("UNPAIR", {{"dev", "0x1234"}, {"name", "Car Kit"}, {"action", "unpair"}});
  BtEvent done{};
  done.code = 10;
  done.deviceWord = 0x1234;
  btEventCallback(&done);
  ASSERT_FALSE(statuses().empty());
  EXPECT_EQ(statuses().back(), "Car Kit Unpaired");
  BtEvent failed = done;
  failed.status = 1;
  btEventCallback(&failed);
  EXPECT_EQ(statuses().back(), "Failed");
}

TEST_F(Screens, ALinkKeepsItsVolumeAndAnEarlyButtonIsIgnored) {
  const uint8_t addr[6] = {9, 8, 7, 6, 5, 4};
  const uint32_t id = btSim_addDevice(addr, "Car Kit", 0x200408, nullptr, 0);
  ASSERT_EQ(btSim_setPaired(id, 1), 0);
  // A volume file of the wrong size counts as missing and is written anew.
  root.writeFile("/voice/btdevices", "short");
  btLoadDeviceList();
  EXPECT_EQ(root.readFile("/voice/btdevices").size(), 120u);
  open();
  int32_t result = 0;
  ASSERT_EQ(bt_start_service(BT_SERVICE_HANDSFREE_AG, "Handsfree AG", "x", 1), 0);
  ASSERT_EQ(bt_create_service_link(id, BT_SERVICE_HEADSET, &result), 0);
  ASSERT_EQ(btSim_drain(2000), 0);
  uint8_t rec[BT_LINK_RECORD_SIZE] = {};
  ASSERT_EQ(bt_get_first_service_link_info(rec), 0);
  BtEvent up{};
  up.code = 11;
  up.deviceWord = id;
  up.link = hs::ByteReader(rec, sizeof rec).u32leAt(BT_LINK_ID_OFFSET);
  btEventCallback(&up);
  EXPECT_EQ(statuses().back(), "Car Kit connected!");
  EXPECT_EQ(btSim_lastSpeakerVolume(), 8);  // the default volume 4, doubled
  const std::string file = root.readFile("/voice/btdevices");
  ASSERT_EQ(file.size(), 120u);
  EXPECT_EQ(file.substr(0, 6), std::string(reinterpret_cast<const char*>(addr), 6));
  EXPECT_EQ(file[8], 4);
  BtEvent button{};
  button.code = 17;
  button.deviceWord = id;
  btEventCallback(&button);
  EXPECT_EQ(logs().back(), "BT: ignore button\n");
  // The device's volume report is kept as the level of 0 to 7.
  BtEvent vol{};
  vol.code = 15;
  vol.deviceWord = id;
  vol.volume = 13;
  btEventCallback(&vol);
  EXPECT_EQ(s::btSpeakerVolume(), 6);
  btSaveDeviceList(1);
  EXPECT_EQ(root.readFile("/voice/btdevices")[8], 6);
}

// Back during an inquiry only cancels it: no second stop, no scan screen
// drawn again; the screen's own Back follows.
TEST_F(Screens, BackDuringAnInquiryCancelsIt) {
  open();
  event("BT_SET");
  event("BT_DEVLIST");
  event("BT_SCAN", {{"start", "1"}});
  ASSERT_EQ(st().screen, s::kScan);
  clear();
  event("BACK", {{"stopscan", "1"}});
  const auto l = logs();
  EXPECT_NE(std::find(l.begin(), l.end(), "BT: cancel scan 0\n"), l.end());
  for (const auto& line : l) EXPECT_EQ(line.rfind("BT: stop scan", 0), std::string::npos) << line;
  for (const auto& p : posts()) EXPECT_NE(p.card(), "SCAN_MENU");
  EXPECT_EQ(lastCard().card(), "DEVLIST_MENU");
  event("BT_SCAN");
  EXPECT_EQ(lastCard().get("ic"), "") << "the inquiry flag is cleared";
}

// The manager's start and stop as the library reports them: the hands-free
// gateway registered (headsets link only to it), the last headset connected
// again, the Bluetooth path left on a stop, and failures shown in the mode.
TEST_F(Screens, ManagerStartRegistersTheHandsFreeGatewayAndReconnects) {
  const uint8_t mask[4] = {0xff, 0xff, 0xef, 0xff};
  const uint8_t addr[6] = {9, 8, 7, 6, 5, 3};
  const uint32_t id = btSim_addDevice(addr, "Car Kit", 0x200408, nullptr, 0);
  ASSERT_EQ(btSim_setPaired(id, 1), 0);
  bt_stop();
  ASSERT_EQ(btSim_drain(2000), 0);
  ASSERT_EQ(bt_register_event_callback(btEventCallback, mask), 0);
  // The audio values the path lives in.
  rm_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0);
  ASSERT_EQ(init_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0), 1);
  open();
  const auto restart = [&] {
    int32_t result = 0;
    ASSERT_EQ(bt_start("HQ-5368T", 0x400200, 2, &result), 0);
    ASSERT_EQ(btSim_drain(2000), 0);
  };
  const auto linkedDevice = [] {
    uint8_t rec[BT_LINK_RECORD_SIZE] = {};
    if (bt_get_first_service_link_info(rec) != 0) return 0u;
    return hs::ByteReader(rec, sizeof rec).u32leAt(BT_LINK_DEVICE_OFFSET);
  };
  restart();
  uint32_t service = 0;
  char text[64];
  int option = -1;
  ASSERT_EQ(btSim_service(&service, text, sizeof text, &option), 1);
  EXPECT_EQ(service, static_cast<uint32_t>(BT_SERVICE_HANDSFREE_AG));
  EXPECT_STREQ(text, "Zorva HQ-5368T Handsfree Audio Gateway");
  EXPECT_EQ(option, 1) << "in-band ring";
  EXPECT_EQ(linkedDevice(), 0u) << "no headset connected before";
  // The user connects the headset: the Bluetooth path.
  char dev[16];
  std::snprintf(dev, sizeof dev, "0x%08x", id);
  event("UNPAIR", {{"dev", dev}, {"name", "Car Kit"}, {"conn", "1"}, {"action", "none"}});
  ASSERT_EQ(btSim_drain(2000), 0);
  ASSERT_EQ(linkedDevice(), id);
  EXPECT_EQ(AUD_getAudioPath(), 7);
  // A stopped manager leaves the Bluetooth path.
  bt_stop();
  ASSERT_EQ(btSim_drain(2000), 0);
  EXPECT_NE(AUD_getAudioPath(), 7);
  // Started again (in Australia: no in-band ring), the last headset is back.
  put(ui::userLocale, std::string_view("English_Australia"));
  getUISettings(&s::snap().ui);
  restart();
  ASSERT_EQ(btSim_service(&service, text, sizeof text, &option), 1);
  EXPECT_EQ(option, 0);
  EXPECT_EQ(linkedDevice(), id) << "the last headset connected again";
  bool reconnected = false;
  for (const auto& l : logs()) reconnected = reconnected || l.rfind("BT: connect last: ", 0) == 0;
  EXPECT_TRUE(reconnected);
  EXPECT_EQ(AUD_getAudioPath(), 7);
  // A manager that fails to start leaves Bluetooth off; one that fails to stop, on.
  put(bluetooth::mode, int32_t{1});
  btSim_raise(1, 1, 0, 0, 0);
  ASSERT_EQ(btSim_drain(2000), 0);
  EXPECT_EQ(get(group<BluetoothSettings>(), bluetooth::mode), 0);
  btSim_raise(2, 1, 0, 0, 0);
  ASSERT_EQ(btSim_drain(2000), 0);
  EXPECT_EQ(get(group<BluetoothSettings>(), bluetooth::mode), 1);
  bt_register_event_callback(nullptr, mask);
  rm_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0);
}

// A device that keeps asking for a PIN: the passkey card names it, and a
// pairing that fails again ends on the pairing-failed card.
TEST_F(Screens, PasskeyNamesTheDeviceAndAFailedRepairEnds) {
  open();
  const uint8_t addr[6] = {0, 1, 2, 3, 4, 7};
  const uint32_t id = btSim_addDevice(addr, "Headset", 0x200404, "4444", 0);
  char dev[16];
  std::snprintf(dev, sizeof dev, "0x%08x", id);
  event("PAIR", {{"dev", dev}, {"name", "My Headset"}});
  ASSERT_EQ(st().screen, s::kPairing);
  ASSERT_EQ(btSim_drain(2000), 0);
  BtEvent pin{};
  pin.code = 8;
  pin.deviceWord = id;
  for (int i = 0; i < 3; ++i) btEventCallback(&pin);
  Posted passkey;
  for (const auto& p : posts())
    if (p.card() == "PASSKEY") passkey = p;
  EXPECT_EQ(passkey.get("name"), "My Headset");
  // Pairing again is refused (the device counts as paired by now).
  ASSERT_EQ(btSim_setPaired(id, 1), 0);
  clear();
  BtEvent failed{};
  failed.code = 9;
  failed.status = 1;
  failed.deviceWord = id;
  btEventCallback(&failed);
  std::string fail;
  for (const auto& p : posts())
    if (p.get("event") == "PAIR_FAIL") fail = p.text;
  ASSERT_FALSE(fail.empty());
  event("PAIR_FAIL", {{"dev", dev}});
  EXPECT_EQ(lastCard().card(), "PAIRFAIL");
  EXPECT_EQ(lastCard().get("name"), "My Headset");
}

}  // namespace

namespace {

TEST_F(Screens, SurveyRowsDetailsAndCalls) {
  std::vector<WlanSurveyEntry> aps(20);
  for (int i = 0; i < 20; ++i) {
    std::snprintf(aps[i].apName, sizeof aps[i].apName, "ap%02d", i);
    aps[i].channel = 1 + i % 11;
    aps[i].rssi = -40 - i;
  }
  aps[0].security = 1u << 4 | 1u << 15;
  aps[0].basicRates = 0x0C0F;
  wlanSim_setSurvey("corp", aps.data(), 20);
  open();
  event("STATUS");
  event("SURVEY", {{"repeat", "0"}});
  Posted p = lastCard();
  EXPECT_EQ(p.get("h15"), "0");
  EXPECT_FALSE(p.has("ssid16"));
  EXPECT_NE(p.get("ssid0").find("ap00"), std::string::npos);
  event("SURVEYDETAIL", {{"sel", "0"}});
  p = lastCard();
  bool cipher = false, rates = false;
  for (const auto& [k, v] : p.pairs) {
    cipher = cipher || v == "Unicast Cipher: None, WPA2_CCMP";
    rates = rates || v == "Basic Rates: 1 2 5 6 48 54 ";
  }
  EXPECT_TRUE(cipher) << p.text;
  EXPECT_TRUE(rates) << p.text;
  // A detail row outside the list changes nothing.
  event("SURVEYDETAIL", {{"sel", "99"}});
  EXPECT_EQ(lastCard().get("sel"), "0");
  event("BACK");  // to the list
  event("BACK");
  EXPECT_FALSE(st().surveyRunning);
  // The neighbour list needs no survey.
  clear();
  event("SURVEY", {{"repeat", "0"}, {"type", "1"}});
  EXPECT_EQ(lastCard().card(), "SURVEY");
  EXPECT_FALSE(st().surveyRunning);
}

}  // namespace

namespace {

TEST_F(Screens, BusyDeviceListsAreBoundedAndLinkStatesReachTheEventManager) {
  hs::testing::FakeEvmgr evmgr;
  const uint8_t addr[6] = {7, 7, 7, 7, 7, 7};
  btSim_setPaired(btSim_addDevice(addr, "Busy", 0x200404, nullptr, 0), 1);
  open();
  btSim_setBusy(1000);
  event("BT_DEVLIST");
  int again = 0;
  for (const auto& l : logs()) again += l == "BT find paired: again\n";
  EXPECT_EQ(again, 20);
  EXPECT_EQ(lastCard().get("h0"), "1");  // given up: nothing listed
  btSim_setBusy(0);
  event("BT_DEVLIST");
  EXPECT_EQ(lastCard().get("n0"), "Busy");
  ASSERT_TRUE(evmgr.waitPosted(2));
  const auto ev = evmgr.posted().back();
  EXPECT_EQ(ev.type, 32);
  ASSERT_GE(ev.words.size(), 3u);
  EXPECT_EQ(ev.words[0], 1);
  EXPECT_EQ(ev.words[1], 0);  // no link connected
}

}  // namespace

namespace {

TEST_F(Screens, AuthenticationFailuresAndTheLoginPrompt) {
  put(misc::promptMode, 1);
  put(wlan::securityMode, 3, 0);
  put(wlan::securityMode, 4, 1);
  wlanSim_reset();
  open();
  wlanAuthFailed(0);
  ASSERT_FALSE(posts().empty());
  EXPECT_EQ(posts().back().get("login"), "1");
  EXPECT_EQ(wlanSim_wlanDisabled(), 1);
  wlanAuthFailed(1);
  EXPECT_EQ(logs().back(), "Profile Profile 2 auth fail\n");
  const size_t before = posts().size();
  wlanAuthFailed(4);  // no such profile
  EXPECT_EQ(posts().size(), before);
  // The login card, then the user's credentials for profile 0.
  clear();
  event("SETTINGS", {{"login", "1"}});
  EXPECT_EQ(lastCard().card(), "login");
  event("SUBMIT_PROMPT_PIN", {{"user", "alice"}, {"pass", "s3cr3t-pw"}});
  EXPECT_EQ(posts().back().get("event"), "APP_RELEASE");
  EXPECT_EQ(wlanSim_wlanDisabled(), 0);
  WlanProfile w;
  char name[64];
  getWlanProfileNew(&w, name, 0);
  EXPECT_EQ(get(w, wlan::userName), "alice");
  // Dismissed with no other profile enabled: WLAN stays off until a profile
  // is saved.
  wlanAuthFailed(0);
  event("DISMISS_PROMPT_PIN");
  EXPECT_EQ(wlanSim_wlanDisabled(), 1);
  EXPECT_TRUE(st().wlanReenable);
  s::saveWlanProfile(st(), 1, false);
  EXPECT_EQ(wlanSim_wlanDisabled(), 0);
  // The other profiles' failure card and its answer.
  clear();
  event("SETTINGS", {{"profile", "1"}});
  EXPECT_EQ(lastCard().card(), "authfail");
  EXPECT_EQ(lastCard().get("title"), "Profile 2");
  EXPECT_TRUE(st().authFailMark);
  event("ENTERPIN", {{"name", "Profile 2"}});
  EXPECT_EQ(lastCard().card(), "enterpin");
  EXPECT_FALSE(st().authFailMark);
}

// Opened for the login prompt alone (as the GUI task opens it at start and
// after repeated authentication failures), the submitted credentials change
// only profile 0's user name and password: its network, security mode, enabled
// flag and name stay, in the store and in what the driver is handed.
TEST_F(Screens, TheLoginPromptKeepsTheRestOfProfileZero) {
  put(misc::promptMode, 1);
  put(wlan::ssid, "Office", 0);
  put(wlan::enabled, uint8_t{1}, 0);
  put(wlan::securityMode, 7, 0);
  ASSERT_EQ(setProfileName("Office wing", 0), 1);
  wlanSim_reset();
  event("APP_INIT", {{"login", "1"}});
  ASSERT_EQ(lastCard().card(), "login");
  event("SUBMIT_PROMPT_PIN", {{"user", "alice"}, {"pass", "s3cr3t-pw"}});
  WlanProfile w;
  char name[64] = {0};
  ASSERT_EQ(getWlanProfileNew(&w, name, 0), 1);
  EXPECT_STREQ(name, "Office wing");
  EXPECT_EQ(get(w, wlan::ssid), "Office");
  EXPECT_EQ(get(w, wlan::enabled), 1);
  EXPECT_EQ(get(w, wlan::securityMode), 7);
  EXPECT_EQ(get(w, wlan::userName), "alice");
  ASSERT_EQ(wlanSim_lastProfile(0, w.bytes), 1);
  EXPECT_EQ(get(w, wlan::ssid), "Office");
  EXPECT_EQ(get(w, wlan::enabled), 1);
  EXPECT_EQ(get(w, wlan::securityMode), 7);
  EXPECT_EQ(get(w, wlan::password), "s3cr3t-pw");
  EXPECT_EQ(wlanSim_wlanDisabled(), 0);
}

TEST_F(Screens, ResumeRedrawsTheScreenThatOpenedAnInput) {
  open();
  event("NWKPROCONFIG");
  event("NETCFG");
  event("NCEDIT", {{"var", "DHCP"}});
  event("NCEDIT", {{"var", "IPAddr"}, {"title", "IP"}});
  EXPECT_EQ(st().screen, s::kNetInput);
  event("APP_SUSPEND");
  EXPECT_TRUE(st().suspended);
  clear();
  event("APP_RESUME");
  EXPECT_EQ(lastCard().card(), "SETTINGS_NETCFG");
  // The volume slider and the ring tone's lines come back as they were left.
  event("VOLUMES");
  event("RINGVOL", {{"src", "ring"}});
  event("VOL_UP");
  const std::string level = lastCard().get("level");
  event("APP_SUSPEND");
  clear();
  event("APP_RESUME");
  EXPECT_EQ(lastCard().card(), "SETTINGS_RINGVOL");
  EXPECT_EQ(lastCard().get("level"), level) << "the unsaved step kept";
  st().screen = s::kRingApply;
  clear();
  event("APP_RESUME");
  EXPECT_EQ(lastCard().card(), "SETTINGS_RINGTONE_APPLY");
  // The pairing screen is not redrawn.
  st().screen = s::kPairing;
  clear();
  event("APP_RESUME");
  EXPECT_TRUE(posts().empty());
  // A pending release wins.
  st().releasePending = true;
  event("APP_RESUME");
  EXPECT_EQ(posts().back().get("event"), "APP_RELEASE");
}

}  // namespace

namespace {

TEST_F(Screens, ClosingWhileAPinIsAwaitedAnswersWithTheCancelPin) {
  const uint8_t mask[4] = {0xff, 0xff, 0xef, 0xff};
  ASSERT_EQ(bt_register_event_callback(btEventCallback, mask), 0);
  open();
  const uint8_t addr[6] = {0, 1, 2, 3, 4, 9};
  const uint32_t id = btSim_addDevice(addr, "Headset", 0x200404, "58106947", 0);
  event("PAIR", {{"dev", std::to_string(id)}, {"name", "Headset"}});
  bool asked = false;
  for (int i = 0; i < 200 && !asked; ++i) {
    ASSERT_EQ(btSim_drain(2000), 0);
    for (const auto& p : posts()) asked = asked || p.card() == "PASSKEY";
    if (!asked) usleep(5000);
  }
  ASSERT_TRUE(asked);
  event("APP_EXIT");
  btSim_drain(2000);
  EXPECT_STREQ(btSim_lastPin(), "58106947");
  bt_register_event_callback(nullptr, mask);
}

}  // namespace

namespace {

// The scanner test reaches the barcode client: a trigger shows its result
// (here the client's "no pipes" answer, as no scanner server runs).
TEST_F(Screens, ScannerTestTriggersAScanAndShowsItsResult) {
  open();
  event("DIAG");
  event("SCAN_DIAG", {{"start", "1"}});
  EXPECT_EQ(lastCard().card(), "SCAN_DIAG");
  clear();
  event("TRIGGER");
  ASSERT_FALSE(posts().empty());
  EXPECT_EQ(posts().back().card(), "SCAN_DIAG");
  EXPECT_EQ(posts().back().get("barcode"), std::to_string(BC_ERR_PIPES));
  // A scan event from the server: the scan result card shows its code.
  hs::barcode::setPosters([](const char*) {}, [](int, int, const char*) {});
  const char event96[] =
      "\x01\x02\x03"
      "4006381333931";
  bcCallback(96, reinterpret_cast<const uint8_t*>(event96), sizeof event96 - 1);
  hs::barcode::setPosters(nullptr, nullptr);
  clear();
  event("SETTINGS", {{"scan", "1"}});
  EXPECT_EQ(lastCard().card(), "scanresult");
  EXPECT_EQ(lastCard().get("barc"), "4006381333931");
}

}  // namespace
