#include "ui/basic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hs/testing/temp_root.h"
#include "lib5347/audio.h"
#include "lib5347/gui.h"
#include "libwlan/wlan_api.h"
#include "ui/appmgr.h"
#include "ui/card_elements.h"
#include "ui/guiqueue.h"
#include "ui/keypad.h"
#include "ui/runtime.h"
#include "ui/surface.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/http.h"

namespace {

struct Seen {
  int code;
  std::string text;
};
std::vector<Seen> gSeen;
int record(int code, void*, const FifoMsg* named) {
  // Battery readings the events ask for.
  if (code == 67) return 0;
  std::string text;
  // A status prompt's text starts at byte 12 of its payload.
  if (named && code == 63) text = reinterpret_cast<const char*>(named->words) + 12;
  gSeen.push_back({code, text});
  return 0;
}

class BasicTest : public hs::testing::RootTest {
 protected:
  static void SetUpTestSuite() { started_ = false; }
  void SetUp() override {
    root.makeDirs("/var/tmp");
    if (!started_) {
      root.writeFile("/dev/fb0", std::string(GUI_FRAME_BYTES, '\0'));
      ASSERT_EQ(0, GUI_OpenDisplay());
      GUI_InitSurfaces();
      Basic_Start();
      started_ = true;
    }
    GUI_StartNamedQueue();
    gSeen.clear();
  }
  void TearDown() override { GUI_StopNamedQueue(); }
  std::vector<Seen> drain(size_t want) {
    for (int i = 0; i < 1000 && gSeen.size() < want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      while (queuePending(GUI_Queue()) > 0) GUI_RunBatch(record);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    while (queuePending(GUI_Queue()) > 0) GUI_RunBatch(record);
    return gSeen;
  }
  void event(int id, std::vector<int32_t> words) {
    std::vector<uint8_t> block(8 + 4 * words.size() + 1);
    auto* m = reinterpret_cast<FifoMsg*>(block.data());
    m->type = id;
    m->count = static_cast<int32_t>(words.size());
    for (size_t i = 0; i < words.size(); ++i) m->words[i] = words[i];
    eventHandler(m);
  }
  static bool started_;
};
bool BasicTest::started_ = false;

TEST_F(BasicTest, PhrasesTheseScreensUseResolve) {
  const struct {
    int id;
    const char* text;
  } phrases[] = {{481, "Initialized"},
                 {5687, "Press Unlock"},
                 {5847, "AC connected!"},
                 {5848, "AC disconnected!"},
                 {5849, "Battery charger started!"},
                 {5850, "Battery charger stopped!"},
                 {5896, "Charge complete!"},
                 {5845, "USB connected!"},
                 {5846, "USB disconnected!"},
                 {5841, "Headset connected!"},
                 {5842, "Headset disconnected!"}};
  for (auto p : phrases) {
    char out[160] = {0};
    GUI_lookupPhraseByIndex(p.id, out);
    EXPECT_STREQ(p.text, out) << p.id;
  }
}

TEST_F(BasicTest, DeviceEventsPromptUnlessInitialAndAlwaysRefresh) {
  event(1, {1, 0});  // AC connected, not an initial report
  auto seen = drain(2);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(65, seen[0].code);
  EXPECT_EQ(63, seen[1].code);
  EXPECT_EQ("AC connected!", seen[1].text);
  EXPECT_TRUE(GUI_ExternalPower());
  gSeen.clear();
  event(8, {3, 1});  // USB gone, initial report: state only
  seen = drain(1);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(65, seen[0].code);
  EXPECT_FALSE(GUI_ExternalPower());
  gSeen.clear();
  event(32, {0, 1, 1});  // headset in, initial: no prompt
  EXPECT_TRUE(GUI_HeadsetPlugged());
  event(32, {1, 0, 0});  // not a jack report
  EXPECT_TRUE(GUI_HeadsetPlugged());
  event(32, {0, 0, 0});
  EXPECT_FALSE(GUI_HeadsetPlugged());
  // Each jack report refreshes, and the prompt step refreshes once more.
  seen = drain(5);
  ASSERT_EQ(5u, seen.size());
  EXPECT_EQ(63, seen[4].code);
  EXPECT_EQ("Headset disconnected!", seen[4].text);
  gSeen.clear();
  event(64, {40});   // Bluetooth settings: message 90 and a refresh
  event(1, {7});     // a wrong state prompts nothing
  event(2048, {1});  // a ring report without a name
  seen = drain(2);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(90, seen[0].code);
  EXPECT_EQ(65, seen[1].code);
}

TEST_F(BasicTest, CardFilesAreReadToTheirBoundAndRemoved) {
  root.writeFile("/var/tmp/xmlfile.12", std::string(10000, 'a'));
  char out[8192];
  EXPECT_EQ(8191, GUI_ReadCardFile("/var/tmp/xmlfile.12", out));
  EXPECT_EQ(8191u, strlen(out));
  EXPECT_FALSE(root.exists("/var/tmp/xmlfile.12"));
  root.writeFile("/var/tmp/other", "x");
  ASSERT_EQ(0,
            symlink(root.path("/var/tmp/other").c_str(), root.path("/var/tmp/xmlfile.3").c_str()));
  for (const char* bad : {"/var/tmp/xmlfile.3", "/var/tmp/xmlfile.", "/var/tmp/xmlfile.1a",
                          "/var/tmp/xmlfile.1/../../other", "/etc/xmlfile.1", "/var/tmp/other"})
    EXPECT_EQ(-1, GUI_ReadCardFile(bad, out)) << bad;
  EXPECT_TRUE(root.exists("/var/tmp/other"));
}

TEST_F(BasicTest, EachActivationTakesTheAutoTestFlagAndEmptiesTheDnsCache) {
  root.makeDirs("/etc");
  root.makeDirs("/root");
  DNS_CacheStore("pbx.example", 0x0100007f);
  ASSERT_EQ(DNS_CacheLookup("pbx.example"), 0x0100007fu);
  // Requests of the card timers from before the hand-over are dropped too.
  GUI_SetCardTimer(1, 5, "event=LATER", nullptr);
  GUI_SetCardTimer(2, 5, "event=REFRESH", nullptr);
  root.writeFile("/root/auto.txt", "");
  GUI_TaskActivationReset();
  EXPECT_EQ(GUI_CardTimerRetry(), 0);
  GUI_StopCardTimers();
  EXPECT_EQ(GUI_AutoTestFlag(), 1);
  EXPECT_EQ(DNS_CacheLookup("pbx.example"), 0u);
  EXPECT_TRUE(root.exists("/var/tmp/guistat"));
  unlink(root.path("/root/auto.txt").c_str());
  GUI_TaskActivationReset();
  EXPECT_EQ(GUI_AutoTestFlag(), 0);
  root.writeFile("/etc/auto.txt", "");
  GUI_TaskActivationReset();
  EXPECT_EQ(GUI_AutoTestFlag(), 1);
}

TEST_F(BasicTest, TheOneSecondWorkCountsSecondsInTheNetworkStatistics) {
  const uint8_t* stats = GUI_AllocNetStats();
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats, GUI_AllocNetStats());  // once per process
  const uint32_t before = GUI_NetStatsSeconds();
  for (int i = 0; i < 3; ++i) GUI_OneSecondWork();
  EXPECT_EQ(before + 3, GUI_NetStatsSeconds());
  uint32_t first;
  std::memcpy(&first, stats, sizeof first);
  EXPECT_EQ(first, GUI_NetStatsSeconds());
  for (int i = 4; i < GUI_NETSTATS_BYTES; ++i) EXPECT_EQ(0, stats[i]) << i;
  // What the work posted is not left to the next case.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  while (queuePending(GUI_Queue()) > 0) GUI_RunBatch(record);
}

TEST(SignalIcon, NamesByBarsAndColourClass) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{255, "icon_nosignal.png"},       {0, "icon_signal_0.png"},
               {4, "icon_signal_4.png"},         {0x13, "icon_signal_3_yellow.png"},
               {0x23, "icon_signal_3_grey.png"}, {5, "icon_nosignal.png"},
               {-1, "icon_nosignal.png"}};
  for (auto c : cases) {
    char out[40];
    GUI_SignalIconName(c.signal, out, sizeof out);
    EXPECT_STREQ(c.name, out) << c.signal;
  }
}

TEST(BatteryIcon, ByChargerStatusAndLevel) {
  const struct {
    int charger, status, level;
    const char* name;
    int frames;
  } cases[] = {{1, 7, 3, "charging_1.png", 4},
               {1, 7, 1, "charging_0.png", 5},
               {1, 7, 5, "charging_3.png", 2},
               {1, 2, 4, "icon_acplug_fullbat.png", 1},
               {1, 9, 2, "icon_battery1.png", 1},
               {1, 3, 2, "icon_acplug_nobat.png", 1},
               {0, 7, 0, "icon_battery0.png", 1},
               {0, 0, 5, "icon_battery4.png", 1},
               {0, 0, 6, "", 1}};
  for (auto c : cases) {
    char out[40];
    int frames = 0;
    GUI_BatteryIconName(c.charger, c.status, c.level, out, sizeof out, &frames);
    EXPECT_STREQ(c.name, out) << c.charger << c.status << c.level;
    EXPECT_EQ(c.frames, frames) << c.charger << c.status << c.level;
  }
}

TEST_F(BasicTest, WlanEventsPublishOnceAndPrompt) {
  ASSERT_EQ(0, GUI_StartWlanEvents());
  wlanSim_raiseSignal(3, 2);
  wlanSim_raiseSignal(3, 2);
  wlanSim_raiseState(WLAN_STATE_LOCATING);
  wlanSim_raiseState(WLAN_STATE_REMEMBERED);
  ASSERT_EQ(0, wlanSim_drain(2000));
  EXPECT_EQ(0x23, GUI_SignalByte());
  EXPECT_TRUE(GUI_OutOfService());
  auto seen = drain(2);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(65, seen[0].code);
  EXPECT_EQ("Locating Network Services", seen[1].text);
  gSeen.clear();
  wlanSim_raiseState(WLAN_STATE_CONNECTED);
  wlanSim_raiseAuthFailed(0, 5, 0, 0);
  ASSERT_EQ(0, wlanSim_drain(2000));
  EXPECT_FALSE(GUI_OutOfService());
  // Prompts come through the named queue, message 75 from inside: the two
  // may interleave.
  seen = drain(3);
  ASSERT_EQ(3u, seen.size());
  std::vector<std::string> prompts;
  int connected = 0;
  for (const Seen& x : seen) {
    if (x.code == 63) prompts.push_back(x.text);
    connected += x.code == 75;
  }
  EXPECT_EQ(1, connected);
  EXPECT_EQ((std::vector<std::string>{"", "Authentication failed"}), prompts);
  wlanSim_reset();
}

TEST_F(BasicTest, SpeakerKeyTapHintsAndHoldToggles) {
  AUD_setAudioPath(0);
  GUI_TaskKeyPath(35, KEY_SPEAKER);
  GUI_TaskKeyPath(34, KEY_SPEAKER);
  EXPECT_STREQ("Press and Hold to Activate", Basic_PromptText());
  EXPECT_EQ(0, AUD_getAudioPath());
  // Held: the first repeat switches; later repeats and the release do not.
  GUI_TaskKeyPath(35, KEY_SPEAKER);
  GUI_TaskKeyPath(36, KEY_SPEAKER);
  GUI_TaskKeyPath(36, KEY_SPEAKER);
  GUI_TaskKeyPath(34, KEY_SPEAKER);
  EXPECT_EQ(2, AUD_getAudioPath());
  EXPECT_TRUE(GUI_IsSpeakerOn());
  EXPECT_STREQ("Speaker Enabled", Basic_PromptText());
  GUI_TaskKeyPath(35, KEY_SPEAKER);
  GUI_TaskKeyPath(34, KEY_SPEAKER);
  EXPECT_STREQ("Press and Hold to Deactivate", Basic_PromptText());
  GUI_TaskKeyPath(35, KEY_SPEAKER);
  GUI_TaskKeyPath(36, KEY_SPEAKER);
  GUI_TaskKeyPath(34, KEY_SPEAKER);
  EXPECT_EQ(0, AUD_getAudioPath());
  EXPECT_STREQ("Speaker Disabled", Basic_PromptText());
}

}  // namespace
