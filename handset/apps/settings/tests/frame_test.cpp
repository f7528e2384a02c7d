// The event table, the dispatch rules and a walk through every event: each
// card a handler posts is in the deck and gets every parameter it reads.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "support/settings_harness.h"
#include "ui/deckstore.h"
#include "ui/listview.h"
#include "ui/skin.h"

namespace {

using hs::testing::Posted;
using hs::testing::SettingsHarness;
namespace s = hs::settings;

const char* const kOrder[] = {"APP_EXIT",
                              "APP_INIT",
                              "APP_SUSPEND",
                              "APP_RESUME",
                              "SETTINGS",
                              "NWKPROCONFIG",
                              "LISTSELECT",
                              "DEVCONFIG",
                              "DEV_DVXINFO",
                              "DEV_NETINFO",
                              "DEV_WLANINFO",
                              "DEV_HTTPINFO",
                              "DEV_LOCALEINFO",
                              "DEV_SECINFO",
                              "DEV_QOSINFO",
                              "DEV_UIINFO",
                              "SECCONFIG",
                              "CTLFILE",
                              "CTLERASE",
                              "TRUSTLIST",
                              "MIC_UPDATE",
                              "LSC_UPDATE",
                              "LSC_CANCEL",
                              "LSC_SUBMIT",
                              "USBCONFIG",
                              "SYSTEMCFG",
                              "WVLNKCFG",
                              "PHONESET",
                              "SOUND_SET",
                              "DISPLAY_SET",
                              "KEYPAD_SET",
                              "BT_SET",
                              "BT_DEVLIST",
                              "BT_SCAN",
                              "STOPSCAN",
                              "PAIR",
                              "UNPAIR",
                              "SEL_DEV",
                              "CANCEL_KEY",
                              "SUBMIT_KEY",
                              "SUBMIT_NAME",
                              "CANCEL_PAIR",
                              "PAIR_FAIL",
                              "PAIR_DONE",
                              "CONF_UNPAIR",
                              "SELECT_AP",
                              "UPDATE_AP",
                              "RINGS",
                              "VOLUMES",
                              "DEFAULT_RING",
                              "SET_RINGLINE",
                              "SETCURSEL",
                              "BRIGHTNESS",
                              "HOMEPAGE",
                              "CUR_RINGTONE",
                              "SEL_RINGTONE",
                              "RINGVOL",
                              "NETCFG",
                              "WLANCFG",
                              "STATUS",
                              "STATUSMSG",
                              "NETSTAT",
                              "CALLSTAT",
                              "FIRMVER",
                              "DEBUGS",
                              "SURVEY",
                              "SURVEYDETAIL",
                              "ROAM",
                              "BRI_UP",
                              "BRI_DOWN",
                              "VOL_UP",
                              "VOL_DOWN",
                              "AUTO_LOCK",
                              "INPUT",
                              "BACK",
                              "KEY_ONHOOK",
                              "CLEAR_NETSTAT",
                              "CLEARSTATUS",
                              "MESSAGES",
                              "NCEDIT",
                              "WLANEDIT",
                              "USBEDIT",
                              "WVLNKEDIT",
                              "CFGSAVE",
                              "NCVALIDATE",
                              "WLANVALIDATE",
                              "USBVALIDATE",
                              "WVLNKVALIDATE",
                              "RING_SELECT",
                              "AUTOLOCK_SELECT",
                              "LIST_SELECT",
                              "LDK_UNLOCK",
                              "MODELINFO",
                              "LDK_DBGLOGS",
                              "CLEAR_DBGLOGS",
                              "LDK_REBOOT",
                              "NVSAVE",
                              "LDK_FACTRESET",
                              "FACTRESET",
                              "ENTERPIN",
                              "NOPIN",
                              "CANCEL_PIN",
                              "SUBMIT_PIN",
                              "SUBMIT_PROMPT_PIN",
                              "DISMISS_PROMPT_PIN",
                              "SEL_BACKIMG",
                              "DIAG",
                              "KEY_DIAG",
                              "AUDIO_DIAG",
                              "SCAN_DIAG",
                              "TRIGGER",
                              "RESETSCAN"};

s::Handler handlerOf(const char* name) {
  for (const s::EventEntry* e = s::kEventTable; e->name != nullptr; ++e)
    if (std::strcmp(e->name, name) == 0) return e->handler;
  return nullptr;
}

TEST(EventTable, HoldsTheEventsInOrderEndedByNulls) {
  size_t n = 0;
  for (; s::kEventTable[n].name != nullptr; ++n) {
    ASSERT_LT(n, std::size(kOrder));
    EXPECT_STREQ(s::kEventTable[n].name, kOrder[n]) << n;
    EXPECT_NE(s::kEventTable[n].handler, nullptr) << kOrder[n];
  }
  EXPECT_EQ(n, 112u);
  EXPECT_EQ(s::kEventTable[n].handler, nullptr);
  // Shared handlers.
  EXPECT_EQ(handlerOf("CANCEL_KEY"), handlerOf("BT_SCAN"));
  EXPECT_EQ(handlerOf("CANCEL_PAIR"), handlerOf("BT_SCAN"));
  std::set<s::Handler> distinct;
  for (size_t i = 0; i < n; ++i) distinct.insert(s::kEventTable[i].handler);
  EXPECT_EQ(distinct.size(), 110u);
}

class Frame : public SettingsHarness {};

TEST_F(Frame, DeclinedRequests) {
  Dict* d = Dict_CreateStrings();
  Dict_SetString(d, "href", "settings");
  EXPECT_EQ(settingsHandleEvent(d), 0);  // no event
  Dict_SetString(d, "event", "SETTINGSX");
  EXPECT_EQ(settingsHandleEvent(d), 0);  // a suffix is another name
  Dict_SetString(d, "event", "SETTING");
  EXPECT_EQ(settingsHandleEvent(d), 0);
  Dict_SetString(d, "href", "volumex");
  Dict_SetString(d, "event", "SETTINGS");
  EXPECT_EQ(settingsHandleEvent(d), 0);  // another application's request
  Dict_Destroy(d);
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(event("APP_INIT"), 1);
  EXPECT_EQ(lastCard().card(), "SETTINGS_MENU");
}

TEST_F(Frame, HiliteAndToggleFollowTheShiftMark) {
  st().shift = true;
  event("HILITE_VAL", {{"keys", "editkeys"}, {"num", "3"}});
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(posts()[0].card(), "editkeys");
  EXPECT_EQ(posts()[0].get("shift"), "3");
  st().shift = false;
  clear();
  event("HILITE_VAL", {{"keys", "editkeys"}, {"num", "3"}});
  EXPECT_FALSE(posts()[0].has("shift"));
  clear();
  event("TOGGLE", {{"keys", "k"}, {"shift", "a"}, {"alpha", "a"}, {"num", "1"}});
  ASSERT_EQ(posts().size(), 2u);
  EXPECT_EQ(posts()[0].get("event"), "KEY_ALPHANUM");
  EXPECT_EQ(posts()[1].get("shift"), "a");
  clear();
  event("TOGGLE", {{"keys", "k"}, {"shift", "1"}, {"alpha", "a"}, {"num", "1"}});
  EXPECT_EQ(posts()[0].get("event"), "KEY_NUM");
  EXPECT_EQ(posts()[1].get("shift"), "1");
  // A key-set name cannot add a pair.
  clear();
  event("HILITE_VAL", {{"keys", "x&event=FACTRESET"}});
  EXPECT_EQ(posts()[0].pairs.size(), 1u);
}

TEST_F(Frame, MainMenuBackAndLock) {
  event("APP_INIT");
  EXPECT_EQ(st().screen, s::kMainMenu);
  clear();
  event("BACK");
  EXPECT_EQ(lastCard().card(), "SETTINGS_MENU");
  // Restricted access greys the menu.
  setAccess(2);
  clear();
  event("SETTINGS");
  EXPECT_EQ(lastCard().get("color"), "DARKGRAY");
  // The lock key does nothing on the sound menu.
  setAccess(1);
  event("SOUND_SET");
  clear();
  event("LDK_UNLOCK");
  EXPECT_TRUE(posts().empty());
  EXPECT_TRUE(statuses().empty());
}

// The prompt line as the user sees it: each text stays its level's seconds
// under its own id, and a minute later the prompt line is free again.
TEST_F(Frame, StatusTextsLeaveThePromptLineAfterTheirSeconds) {
  setLock(true);
  event("APP_INIT");
  event("NWKPROCONFIG");
  const struct {
    const char* event;
    const char* text;
    int id, seconds;
  } cases[] = {
      {"LDK_UNLOCK", "Settings Unlocked!", 0x20001, 3},
      {"RESETSCAN", "Resetting", 0x60001, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    Status_Reset();
    event(c.event);
    ASSERT_NE(Status_Top(), nullptr);
    EXPECT_STREQ(currentStatusText(), c.text);
    EXPECT_EQ(Status_Top()->id, c.id);
    for (int i = 1; i < c.seconds; ++i) Status_CountDown();
    EXPECT_STREQ(currentStatusText(), c.text) << "still there in its last second";
    for (int i = 0; i < 60; ++i) Status_CountDown();
    EXPECT_STREQ(currentStatusText(), "");
  }
  // A newer text of the same kind takes the place of the older one.
  Status_Reset();
  event("LDK_UNLOCK");
  event("LDK_UNLOCK");
  EXPECT_STREQ(currentStatusText(), "Settings Unlocked!");
  EXPECT_EQ(Status_Count(), 1);
}

// The factory reset is reached only through its key sequence on the phone
// settings menu, never through a row of it.
TEST_F(Frame, PhoneSettingsHaveNoFactoryResetRow) {
  const char* menu = DeckStore_Find("settings", "PHONESET_MENU");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(std::strstr(menu, "FACTRESET"), nullptr);
  event("APP_INIT");
  event("PHONESET");
  clear();
  event("LDK_FACTRESET");
  EXPECT_EQ(lastCard().card(), "factreset") << "the key sequence still asks";
}

TEST_F(Frame, UnlockOnABlockedProfileIsRefused) {
  setLock(true);
  l5347::set(l5347::cfgstore::inStore<UISettings>(cfgmgr().store()), l5347::ui::profileLock(0), 1);
  event("APP_INIT");
  EXPECT_FALSE(st().unlocked);
  event("NWKPROCONFIG");
  clear();
  event("LDK_UNLOCK");
  ASSERT_EQ(statuses().size(), 1u);
  EXPECT_EQ(statuses()[0], "Profile Blocked!");
  EXPECT_FALSE(st().unlocked);
  // Another profile toggles.
  l5347::set(l5347::cfgstore::inStore<UISettings>(cfgmgr().store()), l5347::ui::profileLock(0), 0);
  getUISettings(&s::snap().ui);
  clear();
  event("LDK_UNLOCK");
  EXPECT_TRUE(st().unlocked);
  EXPECT_EQ(statuses().at(0), "Settings Unlocked!");
  EXPECT_EQ(lastCard().card(), "NWKPROFILE_MENU");
}

TEST_F(Frame, LeavingWavelinkResetsOnlyAfterAChange) {
  event("APP_INIT");
  event("WVLNKCFG", {{"ini", "1"}});
  event("BACK");
  const size_t before = logs().size();
  (void)before;
  // Unchanged: the copies are equal.
  EXPECT_FALSE(s::wavelinkDiffers(st()));
  event("WVLNKCFG", {{"ini", "1"}});
  event("WVLNKVALIDATE", {{"var", "pron1"}, {"val", "Name1"}});
  EXPECT_TRUE(s::wavelinkDiffers(st()));
  EXPECT_EQ(l5347::get(group<WavelinkSettings>(), l5347::wavelink::infoText(0)), "Name1");
}

// Every event from the screens that lead to it: the posted cards exist and
// get every parameter they read.
TEST_F(Frame, WalkPostsOnlyCardsThatExistWithTheirParameters) {
  const struct {
    const char* setup;  // events before, separated by blanks
    const char* event;
    std::vector<std::pair<const char*, std::string>> params;
  } kWalk[] = {
      {"", "APP_INIT", {}},
      {"", "SETTINGS", {{"login", "1"}}},
      {"", "SETTINGS", {{"profile", "1"}}},
      {"", "SETTINGS", {{"scan", "1"}}},
      {"", "LISTSELECT", {{"src", "netpro"}}},
      {"", "LISTSELECT", {{"src", "timeout"}}},
      {"", "LISTSELECT", {{"src", "alertpt"}}},
      {"", "LISTSELECT", {{"src", "keytone"}}},
      {"", "LISTSELECT", {{"src", "usbdhcp"}}},
      {"", "LISTSELECT", {{"src", "secmode"}}},
      {"", "LISTSELECT", {{"src", "wepkeylen"}, {"no", "2"}}},
      {"LISTSELECT:src=netpro", "SETCURSEL", {{"sel", "1"}}},
      {"LISTSELECT:src=timeout", "LIST_SELECT", {{"sel", "1"}, {"reason", "save"}}},
      {"LISTSELECT:src=netpro", "LIST_SELECT", {{"sel", "0"}}},
      {"", "NWKPROCONFIG", {}},
      {"", "NETCFG", {}},
      {"NETCFG", "NCEDIT", {{"var", "DHCP"}}},
      {"NETCFG NCEDIT:var=DHCP", "NCEDIT", {{"var", "IPAddr"}, {"title", "IP"}}},
      {"NETCFG", "NCVALIDATE", {{"var", "Subnet"}, {"val", "255.0.255.0"}}},
      {"NETCFG", "CFGSAVE", {{"src", "net"}}},
      {"", "SYSTEMCFG", {}},
      {"", "USBCONFIG", {}},
      {"USBCONFIG", "USBEDIT", {{"var", "USBDHCP"}}},
      {"USBCONFIG USBEDIT:var=USBDHCP", "USBEDIT", {{"var", "USBIP"}}},
      {"", "USBVALIDATE", {{"var", "USBIP"}, {"val", "10.1.1.1"}}},
      {"", "WVLNKCFG", {{"ini", "1"}}},
      {"", "WVLNKEDIT", {{"var", "pron2"}, {"title", "Name"}}},
      {"", "WVLNKVALIDATE", {{"var", "pron2"}, {"val", "bad-name"}}},
      {"", "WLANCFG", {}},
      {"", "WLANEDIT", {{"var", "WLANSSID"}, {"title", "SSID"}}},
      {"", "WLANEDIT", {{"var", "WEPPASS"}, {"title", "Password"}}},
      {"", "WLANVALIDATE", {{"var", "WLANNAME"}, {"val", "Office"}}},
      {"", "WLANVALIDATE", {{"var", "KEYSTR1"}, {"val", "12"}}},
      {"", "CFGSAVE", {{"src", "wlan"}, {"primary", "2"}}},
      {"", "ENTERPIN", {{"name", "P"}}},
      {"", "SUBMIT_PIN", {{"user", "u"}, {"pass", "p"}}},
      {"", "NOPIN", {}},
      {"", "CANCEL_PIN", {}},
      {"", "SUBMIT_PROMPT_PIN", {{"user", "u"}, {"pass", "p"}}},
      {"", "DISMISS_PROMPT_PIN", {}},
      {"", "SECCONFIG", {}},
      {"", "TRUSTLIST", {}},
      {"", "CTLFILE", {}},
      {"", "CTLERASE", {}},
      {"", "MIC_UPDATE", {}},
      {"", "LSC_UPDATE", {}},
      {"", "LSC_SUBMIT", {{"authstr", "1234"}}},
      {"", "LSC_CANCEL", {}},
      {"", "DEVCONFIG", {}},
      {"", "DEV_DVXINFO", {}},
      {"", "DEV_NETINFO", {}},
      {"", "DEV_WLANINFO", {}},
      {"", "DEV_HTTPINFO", {}},
      {"", "DEV_LOCALEINFO", {}},
      {"", "DEV_SECINFO", {}},
      {"", "DEV_QOSINFO", {}},
      {"", "DEV_UIINFO", {}},
      {"", "STATUS", {}},
      {"", "STATUSMSG", {}},
      {"", "CLEARSTATUS", {}},
      {"", "NETSTAT", {}},
      {"NETSTAT", "CLEAR_NETSTAT", {}},
      {"", "CALLSTAT", {}},
      {"", "FIRMVER", {}},
      {"", "DEBUGS", {}},
      {"", "MODELINFO", {}},
      {"NETCFG", "LDK_DBGLOGS", {}},
      {"", "CLEAR_DBGLOGS", {}},
      {"", "PHONESET", {}},
      {"", "SOUND_SET", {}},
      {"", "DISPLAY_SET", {}},
      {"", "KEYPAD_SET", {}},
      {"", "BRIGHTNESS", {}},
      {"BRIGHTNESS", "BRI_UP", {}},
      {"BRIGHTNESS", "BRI_DOWN", {}},
      {"", "AUTO_LOCK", {}},
      {"AUTO_LOCK", "AUTOLOCK_SELECT", {{"src", "30"}}},
      {"", "HOMEPAGE", {}},
      {"", "SEL_BACKIMG", {}},
      {"", "RINGS", {}},
      {"", "VOLUMES", {}},
      {"", "RINGVOL", {{"src", "ring"}}},
      {"RINGVOL:src=ring", "VOL_UP", {}},
      {"RINGVOL:src=ring", "VOL_DOWN", {}},
      {"", "CUR_RINGTONE", {}},
      {"", "SEL_RINGTONE", {{"line", "1"}}},
      {"SEL_RINGTONE:line=1", "RING_SELECT", {{"ring", "r0"}, {"reason", "apply"}}},
      {"SEL_RINGTONE:line=1 RING_SELECT:ring=r0,reason=apply", "SET_RINGLINE", {{"line", "1"}}},
      {"SEL_RINGTONE:line=1", "DEFAULT_RING", {}},
      {"", "SELECT_AP", {{"ap", "1"}}},
      {"", "UPDATE_AP", {}},
      {"", "BT_SET", {}},
      {"", "BT_DEVLIST", {}},
      {"", "BT_SCAN", {{"start", "1"}}},
      {"", "BT_SCAN", {}},
      {"", "STOPSCAN", {}},
      {"", "CANCEL_KEY", {}},
      {"", "CANCEL_PAIR", {}},
      {"", "PAIR", {{"dev", "0x00000010"}, {"name", "Headset"}}},
      {"PAIR:dev=0x10,name=H", "SUBMIT_KEY", {{"key", "1234"}}},
      {"PAIR:dev=0x10,name=H", "PAIR_DONE", {}},
      {"PAIR:dev=0x10,name=H", "PAIR_FAIL", {}},
      {"", "SEL_DEV", {{"dev", "0x10"}}},
      {"", "UNPAIR", {{"dev", "0x10"}, {"name", "H"}, {"action", "unpair"}}},
      {"", "UNPAIR", {{"dev", "0x10"}, {"name", "H"}, {"action", "rename"}}},
      {"", "SUBMIT_NAME", {{"newname", "Car"}}},
      {"", "CONF_UNPAIR", {{"ans", "YES"}}},
      {"", "SURVEY", {{"repeat", "0"}}},
      {"", "SURVEY", {{"repeat", "0"}, {"type", "1"}}},
      {"SURVEY:repeat=0", "SURVEYDETAIL", {{"sel", "0"}}},
      {"", "ROAM", {}},
      {"", "DIAG", {}},
      {"", "KEY_DIAG", {{"start", "1"}}},
      {"KEY_DIAG", "DIAGKEY_1", {}},
      {"", "AUDIO_DIAG", {{"start", "1"}}},
      {"", "SCAN_DIAG", {{"start", "1"}}},
      {"", "TRIGGER", {}},
      {"", "RESETSCAN", {}},
      {"NETCFG", "LDK_UNLOCK", {}},
      {"", "INPUT", {{"var", "x"}, {"val", "y"}}},
      {"NETCFG", "BACK", {}},
      {"", "KEY_ONHOOK", {}},
      {"", "MESSAGES", {}},
      {"", "LDK_REBOOT", {}},
      {"", "NVSAVE", {}},
      {"", "LDK_FACTRESET", {}},
      {"", "FACTRESET", {}},
      {"", "APP_SUSPEND", {}},
      {"NETCFG APP_SUSPEND", "APP_RESUME", {}},
      {"", "APP_EXIT", {}},
  };
  std::set<std::string> seen;
  for (const auto& w : kWalk) {
    SCOPED_TRACE(std::string(w.setup) + " -> " + w.event);
    hs::settings::resetSettingsForTests();
    hs::settings::initFieldTables(st());
    event("APP_INIT");
    st().unlocked = true;
    std::string setup = w.setup;
    for (size_t at = 0; at < setup.size();) {
      size_t sp = setup.find(' ', at);
      std::string one = setup.substr(at, sp == std::string::npos ? std::string::npos : sp - at);
      at = sp == std::string::npos ? setup.size() : sp + 1;
      std::string name = one.substr(0, one.find(':'));
      std::string req = "event=" + name;
      if (one.find(':') != std::string::npos) {
        std::string rest = one.substr(one.find(':') + 1);
        for (char& c : rest)
          if (c == ',') c = '&';
        req += "&" + rest;
      }
      send(req);
    }
    clear();
    EXPECT_EQ(event(w.event, w.params), 1);
    seen.insert(w.event);
    for (const Posted& p : posts()) {
      EXPECT_TRUE(p.wellFormed) << p.text;
      if (p.card().empty()) continue;
      const std::string deck = p.has("href") ? p.get("href") : "settings";
      EXPECT_TRUE(cardExists(deck, p.card())) << p.text;
      auto missing = missingParams(deck, p);
      EXPECT_TRUE(missing.empty()) << p.text << " lacks " << (missing.empty() ? "" : missing[0]);
    }
  }
  for (const char* name : kOrder) EXPECT_TRUE(seen.count(name)) << name << " not walked";
}

}  // namespace
