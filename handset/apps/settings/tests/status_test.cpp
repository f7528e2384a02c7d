// The status and device screens' readings: model variables, the statistics
// pages, the transmit power, the menu the key sequences ask about, and the
// volume application around a MIDlet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/fake_audio.h"
#include "hs/testing/fake_jvm.h"
#include "lib5347/audio.h"
#include "lib5347/gui.h"
#include "lib5347/shrec.h"
#include "libwlan/wlan_api.h"
#include "support/settings_harness.h"
#include "ui/keypad.h"
#include "ui/services.h"
#include "wlanadapter/ipc.h"
#include "wlandrv/port.h"
#include "wlandrv/sim_driver.h"

namespace {

using hs::testing::Posted;
using hs::testing::SettingsHarness;
using namespace l5347;

class Status : public SettingsHarness {
 protected:
  void open() {
    event("APP_INIT");
    clear();
  }
  // The manufacturing variables: mask, six-byte element, words 2, 4, 8, text.
  void putVars(uint32_t mask, const char* text) {
    hs::ByteWriter w(cfgmgr().store() + CFG_OFF_MFG_VAR, CFG_MFG_VAR_SIZE);
    w.u32leAt(0, mask);
    const uint8_t host[6] = {0x00, 0x1A, 0x7D, 0x0B, 0xC2, 0xFF};
    w.bytesAt(4, host, sizeof host);
    w.u32leAt(12, 0x0110);
    w.u32leAt(16, 0x1D6B);
    w.u32leAt(20, 0xA4A2);
    w.fixedStringAt(36, text, 20);
  }
};

TEST_F(Status, ModelInformationReadsTheManufacturingVariables) {
  const struct {
    uint32_t mask;
    const char *udaddr, *wreg, *uvid, *upid, *uhaddr;
  } cases[] = {
      {1 | 2 | 4 | 8 | 128, "02AB0C0D0E0F", "0110", "1D6B", "A4A2", "001A7D0BC2FF"},
      {0, "", "Unknown", "Unknown", "Unknown", "Unknown"},
      // An element the mask leaves out is unknown, not a zero.
      {1 | 4, "", "Unknown", "1D6B", "Unknown", "001A7D0BC2FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    putVars(c.mask, "02:AB:0C:0D:0E:0F");
    open();
    event("MODELINFO");
    const Posted p = lastCard();
    EXPECT_EQ(p.card(), "SETTINGS_MODELINFO");
    EXPECT_EQ(p.get("udaddr"), c.udaddr);
    EXPECT_EQ(p.get("wreg"), c.wreg);
    EXPECT_EQ(p.get("uvid"), c.uvid);
    EXPECT_EQ(p.get("upid"), c.upid);
    EXPECT_EQ(p.get("uhaddr"), c.uhaddr);
    EXPECT_TRUE(missingParams("settings", p).empty()) << p.text;
    event("APP_EXIT");
  }
}

TEST_F(Status, PagingKeysRedrawTheStatisticsPage) {
  hs::testing::FakeAudio audio;  // answers the stream statistics at once
  audio.setAnswer(92, std::vector<uint8_t>(320, 0));
  open();
  event("STATUS");
  event("CALLSTAT");
  EXPECT_EQ(lastCard().get("name0"), "Rcvr Codec: ");
  clear();
  // Each paging key shows the page it lands on; the last page stays the last.
  const struct {
    const char* key;
    int page;
    const char* first;
  } steps[] = {{"PAGE_DOWN", 1, "Max Jitter: "},
               {"PAGE_DOWN", 2, "MOS LQK version: "},
               {"PAGE_DOWN", 2, "MOS LQK version: "},
               {"PAGE_UP", 1, "Max Jitter: "}};
  for (const auto& s : steps) {
    EXPECT_EQ(event(s.key), 1) << s.key;
    EXPECT_EQ(st().listPage, s.page);
    EXPECT_EQ(lastCard().card(), "callstat");
    EXPECT_EQ(lastCard().get("name0"), s.first);
  }
  EXPECT_EQ(st().screen, 18);
  // A refresh, not a new screen: no menu position is recorded.
  for (const auto& p : posts()) EXPECT_EQ(p.text.find("MENU_POS"), std::string::npos) << p.text;
  // The network statistics page the same way.
  event("NETSTAT");
  event("PAGE_DOWN");
  EXPECT_EQ(lastCard().card(), "netstat");
  EXPECT_EQ(lastCard().get("name0"), "RcvBeacons: ");
  // Elsewhere the paging keys are not the settings application's.
  event("STATUS");
  EXPECT_EQ(event("PAGE_DOWN"), 0);
}

TEST_F(Status, WlanInformationShowsThePowerAfterTheAskedReads) {
  ASSERT_TRUE(set(cfgstore::inStore<StatusInfo>(cfgmgr().store()), status::selectedProfile, 0));
  // The power is the word's low byte.
  wlanSim_setTxPower(0x30E);
  open();
  st().txPowerReads = 40;
  const auto t0 = std::chrono::steady_clock::now();
  event("DEV_WLANINFO");
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(lastCard().get("txpwer"), "14 dBm");
  EXPECT_EQ(st().txPowerReads, 0);
  // At most ten reads, 50 ms apart, before the shown one.
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_GE(took, std::chrono::milliseconds(450));
}

TEST_F(Status, TheKeySequencesAskWhichMenuIsShown) {
  open();
  EXPECT_EQ(GUI_SettingsMenuScreen(), 0);
  event("PHONESET");
  EXPECT_EQ(GUI_SettingsMenuScreen(), 1);
  event("STATUS");
  EXPECT_EQ(GUI_SettingsMenuScreen(), 2);
  event("NETSTAT");
  EXPECT_EQ(GUI_SettingsMenuScreen(), 0);
}

// The status sequence typed on the status menu, through the key rules.
std::vector<std::string> gKeyRequests;
TEST_F(Status, TheStatusSequenceTurnsTheRoamingRowOnAndOff) {
  KeypadHooks hooks{};
  hooks.screen = [] { return GUI_SettingsMenuScreen(); };
  hooks.postRequest = [](const char* r) { gKeyRequests.emplace_back(r); };
  Keypad_SetHooks(&hooks);
  Keypad_ResetState();
  open();
  event("STATUS");
  EXPECT_EQ(lastCard().get("hr"), "1") << "hidden at first";
  for (const char* shown : {"", "1"}) {
    gKeyRequests.clear();
    int n = 0;
    const int* seq = Keypad_Sequence(3, &n);
    // A digit first, so that the two typings do not overlap.
    std::vector<int> keys{5};
    keys.insert(keys.end(), seq, seq + n);
    for (int k : keys) {
      const uint32_t bit = 1u << (Keypad_IndexOfCode(k) - 1);
      ProcKeyCode(bit, KEY_ACTION_DOWN);
      ProcKeyCode(bit, KEY_ACTION_UP);
    }
    ASSERT_EQ(gKeyRequests.size(), 1u);
    clear();
    send(gKeyRequests[0]);
    EXPECT_EQ(lastCard().card(), "SETTINGS_STATUS");
    EXPECT_EQ(lastCard().get("hr"), shown);
  }
  Keypad_SetHooks(nullptr);
  Keypad_ResetState();
}

// A message written now shows the time of day now, whatever the system clock
// (the interval clock the records keep) reads.
TEST_F(Status, StatusMessagesShowTheTimeOfDayTheyWereWritten) {
  GUI_AddStatusMessage(0, "Hello");
  open();
  const time_t now = time(nullptr);
  event("STATUSMSG");
  const std::string msg = lastCard().get("msg1");
  ASSERT_GT(msg.size(), 8u) << msg;
  EXPECT_NE(msg.find(" Hello"), std::string::npos);
  bool match = false;
  for (time_t t : {now, now - 1, now - 2}) {
    tm lt{};
    localtime_r(&t, &lt);
    char minSec[8];
    std::snprintf(minSec, sizeof minSec, "%02d:%02d", lt.tm_min, lt.tm_sec);
    match = match || msg.compare(3, 5, minSec) == 0;
  }
  EXPECT_TRUE(match) << msg;
}

// Two volume presses more than the card's three seconds apart: the second
// opening of the card goes on from the level the first press applied.
TEST_F(Status, VolumePressesApartGoOnFromTheLevelInUse) {
  rm_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0);
  ASSERT_EQ(init_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0), 1);
  hs::testing::FakeAudio audio;
  ASSERT_TRUE(
      set(cfgstore::inStore<GlobalModeSettings>(cfgmgr().store()), gmode::ringVolume, uint16_t{2}));
  open();
  AUD_setVolume(13, 2);
  for (int expected : {3, 4}) {
    event("APP_INIT", {}, "volume");
    event("KEY_VOL_UP", {}, "volume");
    EXPECT_EQ(lastCard().get("volume"), std::to_string(expected));
    event("APP_EXIT", {}, "volume");  // the card closed itself
  }
  rm_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0);
}

TEST_F(Status, TheVolumeCardMinimisesAMidletOnceAndMarksItsCall) {
  hs::testing::FakeJvm jvm;
  ASSERT_TRUE(jvm.listening());
  const struct {
    int displayMode;
    int minimisedBefore;
    size_t commands;
    int minimisedAfter;
  } cases[] = {{3, 0, 1, 1}, {0, 0, 0, 0}, {3, 1, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.displayMode * 10 + c.minimisedBefore);
    jvm.clear();
    GUI_SetJavaDisplayMode(c.displayMode);
    GUI_SetMidletMinimised(c.minimisedBefore);
    event("APP_INIT", {}, "volume");
    event("APP_RESUME", {}, "volume");  // a redraw minimises nothing again
    EXPECT_EQ(lastCard().card(), "volume");
    if (c.commands) {
      ASSERT_TRUE(jvm.waitForCommands(c.commands));
    }
    const auto sent = jvm.commands();
    EXPECT_EQ(sent.size(), c.commands);
    if (!sent.empty()) {
      EXPECT_EQ(sent[0].rfind("minimize", 0), 0u) << sent[0];
    }
    event("APP_EXIT", {}, "volume");
    EXPECT_EQ(GUI_MidletMinimised(), c.minimisedAfter);
  }
  GUI_SetJavaDisplayMode(0);
  GUI_SetMidletMinimised(0);
}

}  // namespace

namespace {

class Profiles : public Status {};

TEST_F(Profiles, ALongNameAndAHexKeyReadBackWhole) {
  auto& store = cfgmgr();
  ASSERT_TRUE(set(cfgstore::inStore<WlanProfile>(store.store(), 0), wlan::ssid, "corp"));
  ASSERT_TRUE(set(cfgstore::inStore<WlanProfile>(store.store(), 0), wlan::securityMode, 5));
  ASSERT_TRUE(set(cfgstore::inStore<WlanProfile>(store.store(), 0), wlan::keyStyle, 2));
  open();
  st().unlocked = true;
  event("NWKPROCONFIG");
  // A name of all 64 bytes is kept whole (and one byte more is cut).
  const std::string name(64, 'n');
  event("WLANEDIT", {{"var", "WLANNAME"}});
  event("WLANVALIDATE", {{"var", "WLANNAME"}, {"val", name + "x"}});
  char stored[PROFILE_NAME_SIZE + 1] = {0};
  WlanProfile w;
  getWlanProfileNew(&w, stored, 0);
  EXPECT_EQ(std::string(stored), name);
  event("SETTINGS");
  event("NWKPROCONFIG");
  EXPECT_EQ(lastCard().get("name").substr(0, 10), name.substr(0, 10)) << lastCard().text;
  event("WLANCFG");
  EXPECT_EQ(lastCard().get("pname"), name);
  const std::string psk = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  event("WLANEDIT", {{"var", "WEPPHRASE"}});
  event("WLANVALIDATE", {{"var", "WEPPHRASE"}, {"val", psk}});
  getWlanProfileNew(&w, stored, 0);
  EXPECT_EQ(get(w, wlan::passPhrase), psk);
}

}  // namespace

namespace {

// The neighbour list asks the driver through the WLAN adapter.
class Neighbours : public Status {
 protected:
  void SetUp() override {
    Status::SetUp();
    wlandrv::setActivePort(&sim);
    // The process's netlink id, before the driver sends (once per process).
    ipc_Initialize();
    for (int i = 0; i < 18; ++i) {
      SimAp ap;
      ap.ssid = i == 0 ? "corp" : "n" + std::to_string(i);
      ap.bssid = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(i)};
      ap.channel = 1 + i % 11;
      ap.rssi = -40 - i;
      sim.addAccessPoint(ap);
    }
    ASSERT_TRUE(set(cfgstore::inStore<WlanProfile>(cfgmgr().store(), 0), wlan::ssid, "corp"));
    ASSERT_TRUE(set(cfgstore::inStore<StatusInfo>(cfgmgr().store()), status::selectedProfile, 0));
  }
  void TearDown() override {
    wlandrv::setActivePort(nullptr);
    Status::TearDown();
  }
  wlandrv::SimDriver sim;
};

TEST_F(Neighbours, TheCurrentAccessPointAndUpTo14Neighbours) {
  open();
  // Not associated: only the header.
  event("SURVEY", {{"repeat", "0"}, {"type", "1"}});
  Posted p = lastCard();
  EXPECT_EQ(p.get("tout"), "1");
  EXPECT_FALSE(p.has("ssid"));
  EXPECT_EQ(p.get("h0"), "1");

  ASSERT_TRUE(sim.join({0x02, 0, 0, 0, 0, 0}));
  event("SURVEY", {{"repeat", "1"}});
  p = lastCard();
  EXPECT_EQ(p.get("ssid"), "corp") << p.text;
  EXPECT_EQ(p.get("detail"), "SURVEYDETAIL");
  EXPECT_EQ(p.get("ssid0").substr(0, 2), "01");
  EXPECT_NE(p.get("ssid0").find("corp"), std::string::npos);
  EXPECT_NE(p.get("ssid0").find("-40"), std::string::npos);
  EXPECT_NE(p.get("ssid1").find("n1"), std::string::npos);
  EXPECT_EQ(p.get("h14"), "0");
  EXPECT_EQ(p.get("h15"), "1");  // 17 neighbours, 14 shown
  EXPECT_TRUE(missingParams("settings", p).empty()) << p.text;

  const struct {
    const char* sel;
    const char *ap, *ssid, *chan, *bssid, *rssi;
  } rows[] = {{"0", "corp", "corp", "01", "02:00:00:00:00:00", "-40"},
              {"3", "n3", "n3", "04", "02:00:00:00:00:03", "-43"},
              {"14", "n14", "n14", "04", "02:00:00:00:00:0e", "-54"},
              // Past the 14 listed neighbours nothing is shown.
              {"15", "", "", "", "", ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.sel);
    event("SURVEYDETAIL", {{"sel", r.sel}});
    p = lastCard();
    EXPECT_EQ(p.card(), "NEIGHBORDETAIL");
    EXPECT_EQ(p.get("ap"), r.ap);
    EXPECT_EQ(p.get("ssid"), r.ssid);
    EXPECT_EQ(p.get("chan"), r.chan);
    EXPECT_EQ(p.get("bssid"), r.bssid);
    EXPECT_EQ(p.get("rssi"), r.rssi);
    EXPECT_TRUE(missingParams("settings", p).empty()) << p.text;
  }
}

}  // namespace

namespace {

TEST_F(Profiles, SoftKeysActOnTheHighlightedRow) {
  open();
  event("LISTSELECT", {{"src", "netpro"}});
  clear();
  // The Edit soft key names no row: the highlighted one is edited.
  event("SETCURSEL", {{"sel", "2"}});
  event("LIST_SELECT", {{"reason", "edit"}});
  ASSERT_FALSE(posts().empty());
  EXPECT_EQ(posts().back().get("event"), "NWKPROCONFIG");
  EXPECT_EQ(st().editIndex, 2);
  // A row outside the list changes nothing.
  clear();
  event("LIST_SELECT", {{"sel", "7"}, {"reason", "edit"}});
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(st().editIndex, 2);
  // On a value list the Save key takes the highlighted value.
  event("LISTSELECT", {{"src", "fontsize"}});
  event("SETCURSEL", {{"sel", "1"}});
  event("LIST_SELECT", {{"reason", "save"}});
  EXPECT_EQ(get(group<GlobalModeSettings>(), gmode::fontSize), 1);
}

}  // namespace

namespace {

TEST_F(Status, TheSurveyListsTheWorldsAccessPoints) {
  root.writeFile("/etc/simworld.conf",
                 "ap ssid=\"Office\" bssid=02:4f:46:00:00:01 channel=6 rssi=-48\n"
                 "ap ssid=\"Office\" bssid=02:4f:46:00:00:02 channel=11 rssi=-67\n"
                 "ap ssid=\"Lab\" bssid=02:4c:41:00:00:01 channel=1 rssi=-55\n");
  // The survey looks for the network of the first enabled profile.
  ASSERT_TRUE(set(cfgstore::inStore<WlanProfile>(cfgmgr().store(), 0), wlan::ssid, "Office"));
  wlanSim_reset();
  settingsStartupInit();
  open();
  event("STATUS");
  event("SURVEY", {{"repeat", "0"}});
  Posted p = lastCard();
  EXPECT_EQ(p.get("ssid"), "Office") << p.text;
  EXPECT_NE(p.get("ssid0").find("Office"), std::string::npos) << p.text;
  // A name that fits is not shortened.
  EXPECT_EQ(p.get("ssid0").find(" .."), std::string::npos) << p.text;
  EXPECT_EQ(p.get("h1"), "0");
  EXPECT_EQ(p.get("h2"), "1");
  // Leaving it: the survey card's last timer request draws nothing.
  event("BACK");
  EXPECT_EQ(lastCard().card(), "SETTINGS_STATUS");
  clear();
  for (const char* e : {"SURVEY", "SURVEYDETAIL", "ROAM"}) {
    event(e, {{"repeat", "1"}});
    EXPECT_TRUE(posts().empty()) << e;
    EXPECT_EQ(st().screen, 15) << e;
  }
}

}  // namespace
