// The basic application through the deck engine, the queue codes it serves,
// the device services and the key rules that reach the signalling process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/settings.h"
#include "apps/snapshot.h"
#include "hs/device_paths.h"
#include "hs/devices.h"
#include "hs/testing/fake_audio.h"
#include "hs/testing/fake_cfgmgr.h"
#include "hs/testing/fake_signalling.h"
#include "hs/testing/temp_root.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/cfgstore.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"
#include "lib5347/util.h"
#include "libwlan/wlan_api.h"
#include "ui/appmgr.h"
#include "ui/basic.h"
#include "ui/card_elements.h"
#include "ui/engine_state.h"
#include "ui/fontdrv.h"
#include "ui/guiqueue.h"
#include "ui/image.h"
#include "ui/inline.h"
#include "ui/keypad.h"
#include "ui/listview.h"
#include "ui/runtime.h"
#include "ui/services.h"
#include "ui/skin.h"
#include "ui/surface.h"
#include "ui/text.h"
#include "xmlservices/client_state.h"
#include "xmlservices/push.h"
#include "xmlservices/uri.h"

namespace {

using Params = std::map<std::string, std::string>;
std::vector<Params> gPosted;

void note(Dict* d) {
  Params p;
  DictIter* it = Dict_IterBegin(d);
  for (; !Dict_IterDone(it); Dict_IterNext(it))
    p[static_cast<const char*>(Dict_IterKey(it))] = static_cast<const char*>(Dict_IterValue(it));
  Dict_IterEnd(it);
  gPosted.push_back(p);
}

// Empties the GUI queue a few times over, noting every request: through the
// engine alone, or as the GUI task handles its messages (refreshes included).
void drainQueue(bool asTask) {
  for (int i = 0; i < 5; ++i) {
    const int q = GUI_Queue();
    while (queuePending(q) > 0) {
      int type = 0;
      void* word = nullptr;
      if (readQueueMsg(q, &type, &word) == 0) break;
      if (type == GUIMSG_PARAMS) note(static_cast<Dict*>(word));
      if (asTask)
        GUI_TaskHandle(type, word, nullptr);
      else
        GUI_HandleMessage(type, word);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

using Sig = hs::testing::FakeSignalling;

class BasicEventsTest : public hs::testing::RootTest {
 protected:
  static bool started_;
  static hs::testing::FakeCfgmgr* cfg_;
  void SetUp() override {
    root.makeDirs("/var/tmp");
    root.makeDirs("/audio");
    if (!started_) {
      static hs::testing::FakeCfgmgr cfg;
      ASSERT_TRUE(cfg.createStore());
      cfg_ = &cfg;
      root.writeFile("/dev/fb0", std::string(GUI_FRAME_BYTES, '\0'));
      ASSERT_EQ(0, GUI_OpenDisplay());
      GUI_InitSurfaces();
      Basic_Start();
      started_ = true;
    }
    sig_ = std::make_unique<Sig>(false);
    ASSERT_TRUE(sig_->ready());
    setCurrentCallState(CALLSTATE_IDLE);
    setBasicView(0);
    GUI_setKeypadLock(0);
    // The basic application in front, as after start-up.
    if (GUI_FindApp("basic") == nullptr) {
      GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=basic", nullptr, nullptr, nullptr);
      run();
    }
    GUI_SetCurrentApp(GUI_FindApp("basic"));
    post("event=APP_RESUME");
    settle();
    gPosted.clear();
  }
  void TearDown() override {
    sig_.reset();
    for (const char* name : {"settings", "skclog", "volume"})
      if (GuiApp* app = GUI_FindApp(name)) GUI_AppCleanup(app);
  }
  // Runs the engine's queue, noting every request on its way.
  void run() { drainQueue(false); }
  void post(const char* text) {
    GUI_PostRequest(GUI_FindApp("basic"), text, nullptr, nullptr, nullptr);
    run();
  }
  // Waits until the signalling process has read what set-up sent.
  void settle() {
    // Quiet for three looks in a row: under load the reader lags.
    size_t n = sig_->messages().size();
    for (int i = 0, quiet = 0; i < 75 && quiet < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      const size_t now = sig_->messages().size();
      quiet = now == n ? quiet + 1 : 0;
      n = now;
    }
    base_ = n;
  }
  // The signalling events (code, argument) since set-up, once there are
  // at least `want` of them.
  std::vector<std::pair<int, int>> events(size_t want) {
    sig_->waitFor(base_ + want, 2000);
    std::vector<std::pair<int, int>> out;
    const auto all = sig_->messages();
    for (size_t i = base_; i < all.size(); ++i) out.push_back({all[i].code(), all[i].argument()});
    return out;
  }
  size_t base_ = 0;
  const Params* find(const char* key, const char* value) {
    for (const auto& p : gPosted) {
      auto it = p.find(key);
      if (it != p.end() && it->second == value) return &p;
    }
    return nullptr;
  }
  std::unique_ptr<Sig> sig_;
};
bool BasicEventsTest::started_ = false;
hs::testing::FakeCfgmgr* BasicEventsTest::cfg_ = nullptr;

constexpr int kEditDial = 41, kDigit = 23, kTimeout = 22, kGuiRefresh = 85;

// First of the suite: the one-shot jack check counts from the GUI's start.
TEST_F(BasicEventsTest, HeadsetPluggedBeforeStartIsSeenAfterTenSeconds) {
  ASSERT_EQ(1, initGEvmgrVarStruct() >= 0 ? 1 : 0);
  ASSERT_EQ(0, setGPIOStat(3, 1) < 0 ? -1 : 0);
  AUD_setAudioPath(0);
  for (int i = 0; i < 9; ++i) GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_EQ(0, GUI_HeadsetPlugged());
  GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_EQ(1, GUI_HeadsetPlugged());
  EXPECT_EQ(1, AUD_getAudioPath());
  // Once only: a headset pulled later is the jack event's to report.
  setGPIOStat(3, 0);
  for (int i = 0; i < 12; ++i) GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_EQ(1, GUI_HeadsetPlugged());
  GUI_SetHeadsetFlag(0);
  AUD_setAudioPath(0);
}

TEST_F(BasicEventsTest, StartShowsTheInitCardAndDialsThroughTheSignallingProcess) {
  EXPECT_EQ(3, Basic_AppState());
  EXPECT_EQ(1, Basic_Active());
  // Idle: the number goes to the dialling screen of the signalling process.
  post("event=DO_DIAL&amp;dial=5551234");
  auto ev = events(1);
  ASSERT_GE(ev.size(), 1u);
  EXPECT_EQ(kEditDial, ev.back().first);
  EXPECT_EQ("5551234", sig_->messages().back().text(4));

  // Off hook: digit by digit.
  setCurrentCallState(1);
  post("event=DO_DIAL&amp;dial=12#");
  ev = events(4);
  ASSERT_GE(ev.size(), 4u);
  const std::vector<std::pair<int, int>> digits(ev.end() - 3, ev.end());
  EXPECT_EQ((std::vector<std::pair<int, int>>{{kDigit, '1'}, {kDigit, '2'}, {kDigit, '#'}}),
            digits);
  setCurrentCallState(CALLSTATE_IDLE);

  // Not registered: the right key only says so.
  post("event=BASIC_KEY_RIGHT");
  EXPECT_STREQ("That key is not active here", Basic_PromptText());
  // Contacts open the directory application.
  post("event=CONTACT");
  const Params* p = find("target", "skclog");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("1", p->at("contact"));
  // BASIC_CANCEL shows the init card again and refreshes the softkeys.
  gPosted.clear();
  post("event=BASIC_CANCEL");
  EXPECT_NE(nullptr, find("card", "init"));
  ev = events(ev.size() + 1);
  EXPECT_EQ(kGuiRefresh, ev.back().first);
}

TEST_F(BasicEventsTest, InitCardCarriesTheServicesUrlWithNameAndLocale) {
  const struct {
    const char* url;
    const char* expect;  // empty: the value stands alone
    bool named;
  } cases[] = {{"", "", false},
               {"services.example", "", false},
               {"http://host/menu", "host/menu?name=", true},
               {"http://host/menu?x=1", "host/menu?x=1;name=", true}};
  for (const auto& c : cases) {
    URLSettings u{};
    getURLSettings(&u);
    l5347::set(u, l5347::url::services, c.url);
    setURLSettings(&u);
    gPosted.clear();
    Basic_ShowInitCard(1);
    run();
    const Params* p = find("card", "init");
    ASSERT_NE(nullptr, p) << c.url;
    const std::string v = p->at("serviceurl");
    if (c.named) {
      EXPECT_EQ(0u, v.find(c.expect)) << v;
      EXPECT_NE(std::string::npos, v.find(GUI_GetDeviceName())) << v;
      EXPECT_NE(std::string::npos, v.find(";locale=")) << v;
    } else {
      EXPECT_EQ("", v) << c.url;
    }
    EXPECT_EQ(" ", p->at("dis"));
    EXPECT_EQ("1", p->at("hlogin"));
  }
}

TEST_F(BasicEventsTest, RefreshPostsTheStatusBarBackground) {
  updateicon();
  run();
  const Params* p = find("card", "back");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("basic", p->at("href"));
  EXPECT_EQ("home_pre_reg.png", p->at("backimg"));
  EXPECT_EQ("", p->at("phone"));
  EXPECT_EQ("2", p->at("font"));
  EXPECT_EQ("1", p->at("nframe"));
  for (const char* k : {"icsig", "icbat", "batfrm", "icap", "icmute", "icvib", "iclock", "icptt",
                        "icjava", "icstat", "ndelay", "tform"})
    EXPECT_TRUE(p->count(k)) << k;
  // Locked on the idle screen: the lock icon and the key-lock card.
  GUI_setKeypadLock(1);
  gPosted.clear();
  updateicon();
  run();
  p = find("card", "back");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("icon_key_lock.png", p->at("iclock"));
  EXPECT_NE(nullptr, find("card", "keyunlock"));
  // The unlock soft key and its confirmation open the keypad.
  post("event=UNLOCK_CONFIRM");
  EXPECT_EQ(2, Basic_UnlockState());
  post("event=KEYPAD_CONFIRM");
  EXPECT_EQ(0, GUI_getKeypadLockStatus());
}

TEST_F(BasicEventsTest, AudioPathCardOffersWhatIsThere) {
  // Handset path, no headset, no Bluetooth link: only the speaker is shown.
  showSelectApCard();
  run();
  const Params* p = find("card", "selectap");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("Speaker", p->at("ap0"));
  EXPECT_EQ("0", p->at("h0"));
  EXPECT_EQ("SELECT_AP", p->at("selap0"));
  EXPECT_EQ("Bluetooth", p->at("ap1"));
  EXPECT_EQ("1", p->at("h1"));
  EXPECT_EQ("Headset", p->at("ap2"));
  EXPECT_EQ("1", p->at("h2"));
  // The speaker disabled in the UI settings: greyed, without action.
  UISettings ui{};
  getUISettings(&ui);
  l5347::set(ui, l5347::ui::speakerDisabled, 1);
  setUISettings(&ui);
  gPosted.clear();
  showSelectApCard();
  run();
  p = find("card", "selectap");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("", p->at("selap0"));
  EXPECT_EQ("DARKGRAY", p->at("color0"));
  GUI_SelectAudioPath(0);
  EXPECT_STREQ("Speaker Disabled", Basic_PromptText());
  l5347::set(ui, l5347::ui::speakerDisabled, 0);
  setUISettings(&ui);
}

int startupPath() {
  GlobalModeSettings gm{};
  getGlobalModeSettings(&gm);
  return l5347::get(gm, l5347::gmode::startupAudioPath);
}

TEST_F(BasicEventsTest, SpeakerDefaultOutlivesTheHeadsetAndIsSavedOnTheIdleScreen) {
  hs::testing::FakeAudio audio;
  AUD_setAudioPath(0);
  const int stored = startupPath();
  // Handset path: entry 0 is the speaker.
  GUI_SelectAudioPath(0);
  EXPECT_EQ(2, AUD_getAudioPath());
  EXPECT_EQ(2, GUI_getDefaultAudioPath());
  // A headset plugged and pulled: back to the speaker, not the handset.
  AUD_setAudioPath(1);
  GUI_AudioPathLeaveHeadset();
  EXPECT_EQ(2, AUD_getAudioPath());
  // Another application in front holds the save back however long.
  post("event=APP_SUSPEND");
  for (int i = 0; i < 8; ++i) GUI_SaveAudioSetting(0);
  EXPECT_EQ(stored, startupPath());
  post("event=APP_RESUME");
  for (int i = 0; i < 4; ++i) GUI_SaveAudioSetting(0);
  EXPECT_EQ(stored, startupPath());
  GUI_SaveAudioSetting(0);
  EXPECT_EQ(2, startupPath());
  // Back to the handset for the other cases.
  AUD_setAudioPath(2);
  GUI_SelectAudioPath(0);
  GUI_SaveAudioSetting(1);
  EXPECT_EQ(0, startupPath());
  EXPECT_EQ(0, GUI_getDefaultAudioPath());
}

TEST_F(BasicEventsTest, OutsideTextStaysOneValue) {
  const std::string forged = "x&amp;event=APP_EXIT&target=settings";
  // Code 74: the profile name is data, never a pair.
  Basic_HandleQueueCode(74, forged.c_str(), nullptr);
  run();
  ASSERT_FALSE(gPosted.empty());
  bool seen = false;
  for (const auto& p : gPosted) {
    auto it = p.find("profile");
    if (it == p.end() || seen) continue;
    seen = true;
    EXPECT_EQ("APP_REQUEST", p.at("event"));
    EXPECT_EQ("settings", p.at("target"));
  }
  EXPECT_TRUE(seen);
  // Code 73 takes the stored pre-dial number over the text.
  gPosted.clear();
  post("event=SET_PREDIAL&amp;phone=777&amp;name=Ann");
  Basic_HandleQueueCode(73, "123", nullptr);
  run();
  const Params* p = find("target", "skclog");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("777", p->at("store"));
  // Code 72 without contacts says so.
  Basic_HandleQueueCode(72, "An", nullptr);
  EXPECT_STREQ("No Contacts", Basic_PromptText());
}

TEST_F(BasicEventsTest, CertificateResultsStatisticsAndDigitBuffers) {
  const struct {
    int code;
    const char* text;
    int enrol;
    int updating;
  } rows[] = {{60, "Success", -1, 0}, {60, "Update failed", -1, 0}, {60, "Working", -1, 1},
              {61, "Success", 4, -1}, {61, "was cancelled", 3, -1}, {61, "Pending", 3, -1}};
  for (const auto& r : rows) {
    settingsSetMfgCertUpdating(1);
    gPosted.clear();
    Basic_HandleQueueCode(r.code, r.text, nullptr);
    run();
    if (r.enrol >= 0) {
      EXPECT_EQ(r.enrol, settingsCertState(61)) << r.text;
    }
    if (r.updating >= 0) {
      EXPECT_EQ(r.updating, settingsCertState(60)) << r.text;
    }
    EXPECT_NE(nullptr, find("event", "SECCONFIG")) << r.text;
  }
  // Code 68: the 80 words land whole.
  std::vector<uint8_t> block(8 + 320 + 1);
  auto* m = reinterpret_cast<FifoMsg*>(block.data());
  m->type = 68;
  m->count = 80;
  for (int i = 0; i < 320; ++i) block[8 + i] = static_cast<uint8_t>(i);
  Basic_HandleQueueCode(68, "", m);
  EXPECT_EQ(0, std::memcmp(GUI_CallStatistics(), block.data() + 8, 320));
  // Digit buffers keep the newest 40 characters; code 81 frees one, and
  // rejects a slot outside the grid.
  char out[64];
  for (int i = 0; i < 45; ++i)
    GUI_DigitBufferAppend(1, 2, static_cast<char>('0' + i % 10), out, sizeof out);
  EXPECT_EQ(40u, std::strlen(out));
  EXPECT_EQ('5', out[0]);
  Basic_HandleQueueCode(81, "1560", nullptr);  // line 6: outside
  Basic_HandleQueueCode(81, "258", nullptr);   // line 1, call 2
  EXPECT_EQ(1, GUI_DigitBufferAppend(1, 2, '9', out, sizeof out));
  EXPECT_EQ(-1, GUI_DigitBufferAppend(6, 0, '9', out, sizeof out));
}

TEST_F(BasicEventsTest, LockDialSendsAllowedNumbersOnly) {
  GUI_setKeypadLock(1);
  Keypad_SetLockDialList("911,112");
  auto press = [](int code) {
    const uint32_t bit = 1u << (Keypad_IndexOfCode(code) - 1);
    ProcKeyCode(bit, KEY_ACTION_DOWN);
    ProcKeyCode(bit, KEY_ACTION_UP);
  };
  press(1);
  press(1);
  press(2);
  auto ev = events(3);
  ASSERT_GE(ev.size(), 3u);
  const std::vector<std::pair<int, int>> want = {{kDigit, '1'}, {kDigit, '1'}, {kDigit, '2'}};
  const std::vector<std::pair<int, int>> last(ev.end() - 3, ev.end());
  EXPECT_EQ(want, last);
  EXPECT_EQ(1, Keypad_LockDialRunning());
  // Another key than send within the countdown cancels it.
  press(5);
  ev = events(4);
  EXPECT_EQ(kTimeout, ev.back().first);
  EXPECT_EQ(0, Keypad_LockDialRunning());
  // Without a further key the number goes out when the 5 seconds ran out.
  press(9);
  press(1);
  press(1);
  ev = events(7);
  ASSERT_EQ(7u, ev.size());
  EXPECT_EQ(1, Keypad_LockDialRunning());
  for (int i = 0; i < 4; ++i) GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_EQ(1, Keypad_LockDialRunning());
  EXPECT_EQ(7u, events(7).size());
  GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_EQ(0, Keypad_LockDialRunning());
  ev = events(8);
  ASSERT_EQ(8u, ev.size());
  EXPECT_EQ(kTimeout, ev.back().first);
  for (int i = 0; i < 6; ++i) GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_EQ(8u, events(8).size());
  Keypad_SetLockDialList(nullptr);
  Keypad_ResetState();
}

// The backlight follows the display state: dimmed, off with the 100-ms tick
// stopped, and back to the configured level with the key backlight; the
// state is mirrored in GUI variable 6. A vibrate request holds it.
TEST_F(BasicEventsTest, DisplayStatesDriveTheBacklight) {
  hs::devices::createStandIns();
  namespace dev = hs::devices;
  auto backlight = [] { return dev::state(HS_DEV_FB, "r1824"); };
  auto mirror = [] {
    uint8_t v = 255;
    getGGuiVarVal(1, 6, &v);
    return static_cast<int>(v);
  };
  setLcdBrightness(5);
  const std::string bright = backlight();
  ASSERT_FALSE(bright.empty());
  GUI_StartTicker('&');
  GUI_SetLcdState(1);
  EXPECT_NE(bright, backlight());
  EXPECT_FALSE(backlight().empty());
  EXPECT_EQ(1, GUI_LcdState());
  EXPECT_EQ(1, mirror());
  // Dimmed, the vibrator running for a request: the display stays as it is.
  ASSERT_EQ(1, DxXml_HandleUri("Vibrate:", nullptr));
  ASSERT_GT(DxXml_VibrateTicks(), 12);
  for (int i = 0; i < 12; ++i) GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_EQ(1, GUI_LcdState());
  // Its countdown gone (the 100-ms tick left as it is).
  DxXml_ResetUriState();
  for (int i = 0; i < 9 && GUI_LcdState() < 10; ++i)
    GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_GE(GUI_LcdState(), 10);
  EXPECT_EQ(GUI_LcdState(), mirror());
  EXPECT_EQ(0, GUI_TickerRunning('&'));
  dev::clearState(HS_DEV_WM8350, "ch24");
  GUI_SetLcdState(0);
  EXPECT_EQ(0, GUI_LcdState());
  EXPECT_EQ(0, mirror());
  EXPECT_EQ(bright, backlight());
  EXPECT_FALSE(dev::state(HS_DEV_WM8350, "ch24").empty());
  EXPECT_EQ(1, GUI_TickerRunning('&'));
  GUI_StopTicker('&');
}

// The re-lock countdown locks the keypad at its end; any key stops it.
TEST_F(BasicEventsTest, RelockCountdownLocksUnlessAKeyCame) {
  Keypad_StartRelock(3);
  GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_LE(GUI_getKeypadLockStatus(), 0);
  GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_GT(GUI_getKeypadLockStatus(), 0);
  GUI_setKeypadLock(0);
  Keypad_StartRelock(2);
  GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  const uint32_t bit = 1u << (Keypad_IndexOfCode(KEY_UP) - 1);
  ProcKeyCode(bit, KEY_ACTION_DOWN);
  ProcKeyCode(bit, KEY_ACTION_UP);
  for (int i = 0; i < 3; ++i) GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_LE(GUI_getKeypadLockStatus(), 0);
}

TEST_F(BasicEventsTest, DeviceServiceTables) {
  const struct {
    const char* text;
    const char* host;
    int port, volume, speaker;
  } rtp[] = {{"//10.0.0.5:3000:50:1/x", "10.0.0.5", 3000, 50, 1},
             {"239.1.2.3::70", "239.1.2.3", 0, 70, 0},
             {"10.0.0.6", "10.0.0.6", 0, 0, 0},
             {"10.0.0.7:4000", "10.0.0.7", 4000, 0, 0}};
  for (const auto& c : rtp) {
    uint32_t addr = 0;
    int port = -1, speaker = -1;
    EXPECT_EQ(c.volume, GUI_ParseRtpAddress(c.text, &addr, &port, &speaker)) << c.text;
    EXPECT_EQ(inet_addr(c.host), addr) << c.text;
    EXPECT_EQ(c.port, port) << c.text;
    EXPECT_EQ(c.speaker, speaker) << c.text;
  }
  const struct {
    const char* a;
    int multicast;
  } mc[] = {{"224.0.0.1", 0}, {"225.0.0.0", 1}, {"239.255.255.255", 1}, {"240.0.0.1", 0}};
  for (const auto& c : mc) EXPECT_EQ(c.multicast, GUI_IsMulticast(inet_addr(c.a))) << c.a;
  const struct {
    int tos;
    const char* name;
  } dscp[] = {{0, "__Default;"}, {184, "EF"}, {40, "AF11"}, {224, "CS7"}, {44, "11"}};
  for (const auto& c : dscp) {
    char out[32];
    GUI_DscpText(c.tos, out, sizeof out);
    EXPECT_STREQ(c.name, out) << c.tos;
  }
  EXPECT_STREQ("From Ann", GUI_CallLogTitleText(2, "Ann", "100", 0));
  EXPECT_STREQ("To 100", GUI_CallLogTitleText(3, "", "100", 0));
  EXPECT_STREQ("", GUI_CallLogTitleText(4, "Ann", "100", 0));
  EXPECT_STREQ("100", GUI_CallLogDetailText(1, "Ann", "100", 0));
  EXPECT_STREQ("", GUI_CallLogDetailText(2, "", "100", 0));
  // Redirects: http:// only, and a loop ends after five hops.
  const struct {
    int status;
    const char* location;
    uint32_t hops;
    int follow;
  } redirects[] = {{302, "http://a/b", 0, 1},  {307, "http://a/b", 4, 1},
                   {301, "http://a/b", 5, 0},  {302, "https://a/b", 0, 0},
                   {302, "file:///etc", 0, 0}, {200, "http://a/b", 0, 0},
                   {303, nullptr, 0, 0}};
  for (const auto& r : redirects)
    EXPECT_EQ(r.follow, GUI_RedirectFollowed(r.status, r.location, r.hops)) << r.status << r.hops;
  const uint8_t be[2] = {0x12, 0x34};
  EXPECT_EQ(0x1234, GUI_ReadBE16(be));
  char lang[16];
  GUI_GetAcceptLanguage(lang, sizeof lang);
  EXPECT_STRNE("", lang);
}

TEST_F(BasicEventsTest, RingListsJoinAndStayBounded) {
  std::string rings = "<Rings>";
  for (int i = 0; i < 30; ++i)
    rings += "<Ring><DisplayName>Tone " + std::to_string(i) + "</DisplayName><FileName>t" +
             std::to_string(i) + ".raw</FileName></Ring>";
  // A file name that is not a plain name is skipped.
  rings += "<Ring><DisplayName>Bad</DisplayName><FileName>../etc/passwd</FileName></Ring></Rings>";
  root.writeFile("/var/tmp/Ringlist.xml", rings);
  std::string dist = "<Ring><DisplayName>" + std::string(60, 'N') +
                     "</DisplayName><FileName>d.raw</FileName></Ring>";
  std::string many;
  for (int i = 0; i < 25; ++i) many += dist;
  root.writeFile("/var/tmp/DistinctiveRingList.xml", many);
  GUI_LoadRingList();
  const uint8_t* list = GUI_RingList(0);
  ASSERT_NE(nullptr, list);
  auto count = [](const uint8_t* l) {
    return static_cast<int>(l[RING_LIST_COUNT_OFFSET] | l[RING_LIST_COUNT_OFFSET + 1] << 8);
  };
  EXPECT_EQ(50, count(list));
  EXPECT_EQ(25, count(GUI_RingList(1)));
  EXPECT_STREQ("Tone 0", reinterpret_cast<const char*>(list));
  EXPECT_STREQ("t0.raw", reinterpret_cast<const char*>(list + RING_LIST_MAX * RING_NAME_SIZE));
  // Names are cut to 39 characters.
  EXPECT_EQ(39u, std::strlen(reinterpret_cast<const char*>(list + 30 * RING_NAME_SIZE)));
}

TEST_F(BasicEventsTest, UserDataResponsesAreNumberedFiles) {
  ASSERT_EQ(0, GUI_SendUserDataResponse("first"));
  ASSERT_EQ(0, GUI_SendUserDataResponse("second"));
  EXPECT_EQ("first", root.readFile("/var/tmp/push_rsp.00"));
  EXPECT_EQ("second", root.readFile("/var/tmp/push_rsp.01"));
  // A link in place of the next file is not followed.
  ASSERT_EQ(
      0, symlink(root.path("/var/tmp/target").c_str(), root.path("/var/tmp/push_rsp.02").c_str()));
  EXPECT_EQ(-1, GUI_SendUserDataResponse("third"));
  EXPECT_EQ(-1, GUI_SendUserDataResponse(nullptr));
  // Two responses reached the signalling process, with their paths.
  std::vector<std::string> paths;
  for (int i = 0; i < 100 && paths.size() < 2; ++i) {
    paths.clear();
    for (const auto& m : sig_->messages())
      if (m.code() == 109) paths.push_back(m.text(4));
    if (paths.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ((std::vector<std::string>{"/var/tmp/push_rsp.00", "/var/tmp/push_rsp.01"}), paths);
}

// An event the basic application does not handle goes on with the dial
// string as its data; user-data events take 80 bytes of it, so the short dial
// string must arrive zero-filled, with nothing read past it (run under ASan).
TEST_F(BasicEventsTest, ForwardedUserDataEventCarriesTheDialStringZeroFilled) {
  Basic_SetDialString("123456789012345");
  Basic_SetDialString("12");
  for (const char* event : {"SK_SENDUSERDATA", "SK_USERDATA_RESP"}) {
    const size_t before = sig_->messages().size();
    post((std::string("event=") + event).c_str());
    ASSERT_TRUE(sig_->waitFor(before + 1)) << event;
    const auto m = sig_->messages().back();
    EXPECT_EQ(std::string(event) == "SK_SENDUSERDATA" ? 99 : 109, m.code());
    ASSERT_EQ(21u, m.words.size());
    std::string data;
    for (size_t i = 1; i < m.words.size(); ++i)
      for (int b = 0; b < 4; ++b) data += static_cast<char>((m.words[i] >> (8 * b)) & 0xFF);
    EXPECT_EQ(std::string("12") + std::string(78, '\0'), data) << event;
  }
  Basic_SetDialString("");
}

// A known event whose write fails is still taken: no later handler acts on it.
TEST_F(BasicEventsTest, AnEventThatCannotBeWrittenIsStillHandled) {
  sig_.reset();
  unlink(root.path("/var/tmp/skcpque").c_str());
  Dict* d = Dict_CreateStrings();
  Dict_SetString(d, "href", "basic");
  Dict_SetString(d, "event", "DXSK_Extra01");
  EXPECT_NE(0, Basic_HandleEvent(d));
  Dict_SetString(d, "event", "NO_SUCH_EVENT_AT_ALL");
  EXPECT_EQ(0, Basic_HandleEvent(d));
  Dict_Destroy(d);
  sig_ = std::make_unique<Sig>(false);
}

}  // namespace

namespace {

std::string readHostFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string out;
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST_F(BasicEventsTest, CodePageOfTheLocaleEncodesItsCharacters) {
  root.makeDirs("/usr/share/graphics");
  for (const char* f : {"shiftJIShash.tbl", "gb2312hash.tbl", "ksc5601hash.tbl", "big5hash.tbl"})
    root.writeFile(std::string("/usr/share/graphics/") + f,
                   readHostFile(hs::testing::binaryDir() + "/codepage_tables/" + f));
  const struct {
    const char* charset;
    int language;
    unsigned character;
    std::string native;
  } rows[] = {{"ISO-8859-2", 2, 0x0104, "\xA1"},       {"windows-1251", 3, 0x0416, "\xC6"},
              {"Windows-1253", 4, 0x03A9, "\xD9"},     {"Shift_JIS", 1, 0x3042, "\x82\xA0"},
              {"GB2312", 5, 0x4E2D, "\xD6\xD0"},       {"BIG5", 6, 0x4E2D, "\xA4\xA4"},
              {"ksc5601-1987", 7, 0xAC00, "\xB0\xA1"}, {"UTF-8", 0, 0x41, "A"}};
  for (const auto& r : rows) {
    EXPECT_EQ(r.language, GUI_SelectCodePage(r.charset)) << r.charset;
    char out[4] = {0};
    const int n = GUI_EncodeChar(r.character, out);
    EXPECT_EQ(r.native, std::string(out, static_cast<size_t>(n))) << r.charset;
  }
  // On a language change the locale's table comes with its dictionary only.
  UISettings ui{};
  getUISettings(&ui);
  l5347::set(ui, l5347::ui::userLocaleCharset, "ISO-8859-2");
  setUISettings(&ui);
  root.makeDirs("/etc");
  root.writeFile("/etc/5347-dictionary.bin", std::string(72, '\0'));
  for (bool dictionary : {true, false}) {
    if (!dictionary) std::remove(root.path("/etc/5347-dictionary.bin").c_str());
    GUI_TaskHandle(62, nullptr, nullptr);
    char out[4] = {0};
    const int n = GUI_EncodeChar(0x0104, out);
    EXPECT_EQ(dictionary, std::string(out, static_cast<size_t>(n)) == "\xA1") << dictionary;
    EXPECT_EQ(dictionary ? 2 : 0, GUI_getLanguage());
  }
  l5347::set(ui, l5347::ui::userLocaleCharset, "");
  setUISettings(&ui);
  GUI_TaskHandle(62, nullptr, nullptr);
  // A table file of the wrong size counts as missing.
  root.writeFile("/usr/share/graphics/big5hash.tbl", std::string(1000, '\x01'));
  EXPECT_EQ(-1, GUI_LoadCodePageFile("/usr/share/graphics/big5hash.tbl"));
  EXPECT_EQ(-1, GUI_LoadCodePageFile("/usr/share/graphics/none.tbl"));
}

}  // namespace

namespace {

TEST_F(BasicEventsTest, IdleUrlLoadsAfterTheQuietSpell) {
  sig_.reset();
  sig_ = std::make_unique<Sig>(true);
  const struct {
    const char* url;
    const char* target;  // null: nothing loads
  } rows[] = {{"http://srv/idle", "dxxml://srv/idle?locale="},
              {"http://srv/idle?a=1", "dxxml://srv/idle?a=1;locale="},
              {"ftp://srv/idle", nullptr},
              // Shown at once, without the quiet spell.
              {"http://srv/app.jad -minimize", "dxxml://srv/app.jad"}};
  for (const auto& r : rows) {
    // A quiet spell of one second (each report, and each key, restarts it).
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    URLSettings u{};
    getURLSettings(&u);
    l5347::set(u, l5347::url::idle, r.url);
    l5347::set(u, l5347::url::idleTimeout, 1);
    setURLSettings(&u);
    const uint8_t zero = 0;
    setGGuiVarVal(1, 1, &zero);
    run();
    gPosted.clear();
    GUI_OneSecondWork();
    const Params* p = nullptr;
    for (const auto& q : gPosted)
      if (q.count("simple")) p = &q;
    run();
    for (const auto& q : gPosted)
      if (q.count("simple") && q.at("event") == "APP_REQUEST") p = &q;
    uint8_t shown = 0;
    getGGuiVarVal(1, 1, &shown);
    if (!r.target) {
      EXPECT_EQ(nullptr, p) << r.url;
      EXPECT_EQ(0, shown);
      continue;
    }
    ASSERT_NE(nullptr, p) << r.url;
    EXPECT_EQ(0u, p->at("target").find(r.target)) << p->at("target");
    EXPECT_EQ(1, shown) << r.url;
    if (GuiApp* app = GUI_FindApp("dxxml")) GUI_AppCleanup(app);
    GUI_SetCurrentApp(GUI_FindApp("basic"));
  }
}

}  // namespace

namespace {

TEST_F(BasicEventsTest, DigitsInACallAreEchoedPerCall) {
  auto press = [](int code) {
    const uint32_t bit = 1u << (Keypad_IndexOfCode(code) - 1);
    ProcKeyCode(bit, KEY_ACTION_DOWN);
    ProcKeyCode(bit, KEY_ACTION_UP);
  };
  GUI_FreeDigitBuffers();
  SIG3GUI_setCurrLineIndex(2);
  SIG3GUI_setCurrCallIndex(3);
  // Idle: nothing is collected.
  press(7);
  setBasicView(1);
  setCurrentCallState(5);
  press(7);
  press(KEY_STAR);
  press(KEY_POUND);
  char out[64];
  GUI_DigitBufferAppend(2, 3, '0', out, sizeof out);
  EXPECT_STREQ("7*#0", out);
  setCurrentCallState(CALLSTATE_IDLE);
  setBasicView(0);
  Keypad_ResetState();
}

}  // namespace

namespace {

// Every code of the queue through the named FIFO, as an outside writer
// sends them; the hand-over (70) and the power codes stay out.
TEST_F(BasicEventsTest, EveryCodeThroughTheNamedQueue) {
  ASSERT_EQ(0, GUI_StartNamedQueue());
  const std::string longText(300, 'a');
  const char* texts[] = {"",
                         "17",
                         "card=idle",
                         "href=basic&amp;card=back",
                         "<card id=\"x\"/>",
                         "Success",
                         longText.c_str()};
  int sent = 0;
  for (int code = 34; code <= 110; ++code) {
    if (code == 70) continue;
    for (const char* t : texts) {
      SendMsgToGuiNamedQ(GUI_QUEUE_PATH, code, t);
      ++sent;
    }
  }
  // Forged word counts of the fixed-size codes.
  const int32_t few[3] = {1, 2, 3};
  fifoNameSend(GUI_QUEUE_PATH, 63, 3, few, 0);
  fifoNameSend(GUI_QUEUE_PATH, 68, 3, few, 0);
  // Handle until the queue stays empty for a while; an animation on the
  // status line keeps its 100-ms ticks coming, so at most 20 s.
  int handled = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int idle = 0; idle < 30 && std::chrono::steady_clock::now() < end;) {
    if (queuePending(GUI_Queue()) > 0) {
      handled += GUI_RunBatch(GUI_TaskHandle);
      // A code that wakes the display restarts the 100-ms tick, whose
      // messages would keep the queue from ever staying empty.
      GUI_StopTicker('%');
      GUI_StopTicker('&');
      idle = 0;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ++idle;
    }
  }
  GUI_StopNamedQueue();
  // The text-form codes were handled (the pointer-form ones and the forged
  // counts were dropped on the way in), and the task still works.
  EXPECT_GT(handled, sent / 2);
  gPosted.clear();
  Basic_HandleQueueCode(72, "A", nullptr);
  EXPECT_STREQ("No Contacts", Basic_PromptText());
}

}  // namespace

namespace {

TEST_F(BasicEventsTest, BatteryBitIsClearedWithTheManufacturingTool) {
  root.makeDirs("/bin");
  root.writeFile("/bin/vloxmkmfg", "#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
  ASSERT_EQ(0, chmod(root.path("/bin/vloxmkmfg").c_str(), 0755));
  uint8_t* flags = cfg_->store() + CFG_OFF_MFG_INFO + GUI_MFG_FLAGS_OFFSET;
  const uint32_t before = 8 | 1 | 64;
  std::memcpy(flags, &before, 4);
  GUI_ClearBatteryBit();
  EXPECT_EQ("-r --cfg 65 /dev/mtdblock/1\n", root.readFile("/bin/vloxmkmfg.args"));
  // Without the bit the tool is not run.
  std::remove(root.path("/bin/vloxmkmfg.args").c_str());
  const uint32_t clear = 65;
  std::memcpy(flags, &clear, 4);
  GUI_ClearBatteryBit();
  EXPECT_EQ("", root.readFile("/bin/vloxmkmfg.args"));
  // Diagnostics: a level above 3 in one of the groups, or logging elsewhere.
  SyslogSettings g{};
  ASSERT_EQ(1, getSyslogSettings(&g));
  for (int m = 0; m < 20; ++m) l5347::set(g, l5347::syslogcfg::moduleLevel(m), uint16_t{3});
  l5347::set(g, l5347::syslogcfg::kernelLevel, uint16_t{3});
  l5347::set(g, l5347::syslogcfg::destination, uint16_t{1});
  setSyslogSettings(&g);
  EXPECT_EQ(0, GUI_SyslogDiagnostics());
  l5347::set(g, l5347::syslogcfg::moduleLevel(14), uint16_t{7});  // byte 30
  setSyslogSettings(&g);
  EXPECT_EQ(1, GUI_SyslogDiagnostics());
  l5347::set(g, l5347::syslogcfg::moduleLevel(14), uint16_t{3});
  l5347::set(g, l5347::syslogcfg::destination, uint16_t{2});
  setSyslogSettings(&g);
  EXPECT_EQ(1, GUI_SyslogDiagnostics());
  // The log mask passes every level up to the trace level.
  EXPECT_EQ(0x1, GUI_LogMaskForLevel(0));
  EXPECT_EQ(LOG_UPTO(LOG_ERR), GUI_LogMaskForLevel(3));
  EXPECT_EQ(LOG_UPTO(LOG_DEBUG), GUI_LogMaskForLevel(7));
}

}  // namespace

namespace {

void deviceEvent(int id, std::vector<int32_t> words) {
  std::vector<uint8_t> block(8 + 4 * words.size() + 1);
  auto* m = reinterpret_cast<FifoMsg*>(block.data());
  m->type = id;
  m->count = static_cast<int32_t>(words.size());
  for (size_t i = 0; i < words.size(); ++i) m->words[i] = words[i];
  eventHandler(m);
}

TEST_F(BasicEventsTest, MinimumRingVolumeLiftsTheRingVolumes) {
  namespace g = l5347::gmode;
  // Silent, vibrate-only and the alert pattern as the settings hold them; the
  // pattern left after the change (vibrate-only becomes vibrate and ring).
  const struct {
    int minimum, ring, dock, silent, vibrate, pattern;
    int wantRing, wantDock, wantPattern;
  } rows[] = {{5, 3, 2, 1, 0, 2, 4, 4, 0}, {5, 6, 2, 0, 1, 0, 6, 6, 4},
              {0, 1, 1, 1, 1, 2, 1, 1, 2}, {2, 4, 0, 0, 0, 2, 4, 4, 2},
              {3, 1, 5, 1, 1, 4, 2, 5, 0}, {1, 2, 2, 0, 0, 0, 2, 2, 0}};
  for (const auto& r : rows) {
    VRTQSettings v{};
    getVRTQSettings(&v);
    l5347::set(v, l5347::vrtq::minimumRingVolume, r.minimum);
    setVRTQSettings(&v);
    GlobalModeSettings gm{};
    getGlobalModeSettings(&gm);
    l5347::set(gm, g::ringVolume, static_cast<uint16_t>(r.ring));
    l5347::set(gm, g::dockRingVolume, static_cast<uint16_t>(r.dock));
    l5347::set(gm, g::silentMode, static_cast<uint16_t>(r.silent));
    l5347::set(gm, g::vibrateOnly, r.vibrate);
    l5347::set(gm, g::alertPattern, static_cast<uint16_t>(r.pattern));
    setGlobalModeSettings(&gm);
    AUD_setValue(AUDVAL_RINGER, r.ring);
    deviceEvent(64, {4});
    getGlobalModeSettings(&gm);
    EXPECT_EQ(r.wantRing, l5347::get(gm, g::ringVolume)) << r.minimum << "/" << r.ring;
    EXPECT_EQ(r.wantDock, l5347::get(gm, g::dockRingVolume)) << r.minimum << "/" << r.ring;
    EXPECT_EQ(r.minimum ? 0 : r.silent, l5347::get(gm, g::silentMode)) << r.minimum;
    EXPECT_EQ(r.minimum ? 0 : r.vibrate, l5347::get(gm, g::vibrateOnly)) << r.minimum;
    EXPECT_EQ(r.wantPattern, l5347::get(gm, g::alertPattern)) << r.minimum << "/" << r.vibrate;
    // The lifted volume is applied, not only stored.
    EXPECT_EQ(r.wantRing, AUD_getValue(AUDVAL_RINGER)) << r.minimum << "/" << r.ring;
  }
  VRTQSettings v{};
  getVRTQSettings(&v);
  l5347::set(v, l5347::vrtq::minimumRingVolume, 0);
  setVRTQSettings(&v);
}

// An Australian locale rings on the speaker only.
TEST_F(BasicEventsTest, AustralianLocaleClearsTheHeadsetRing) {
  namespace g = l5347::gmode;
  UISettings saved{};
  getUISettings(&saved);
  for (const char* locale : {"English (Australia)", "English (United States)"}) {
    GlobalModeSettings gm{};
    getGlobalModeSettings(&gm);
    l5347::set(gm, g::ringOutput, uint8_t{2});
    setGlobalModeSettings(&gm);
    UISettings ui{};
    getUISettings(&ui);
    l5347::set(ui, l5347::ui::userLocale, locale);
    setUISettings(&ui);
    deviceEvent(64, {8});
    getGlobalModeSettings(&gm);
    EXPECT_EQ(std::strstr(locale, "Australia") ? 0 : 2, l5347::get(gm, g::ringOutput)) << locale;
  }
  setUISettings(&saved);
}

}  // namespace

namespace {

TEST_F(BasicEventsTest, StreamsStartStopAndKeepTheirEndpoints) {
  constexpr int kRtpRx = 68, kRtpTx = 69, kStopRx = 70, kStopTx = 71;
  // The audio server answers the opening of the channels.
  hs::testing::FakeAudio audio;
  for (int openChannel : {34, 37, 61, 63}) audio.setAnswer(openChannel, {1, 0});
  post("event=DO_RTPTX&amp;url=239.1.1.1:5000");
  EXPECT_EQ(STREAM_TX_MULTICAST, GUI_StreamFlags());
  // A second transmit stream is not started over the first.
  post("event=DO_RTPTX&amp;url=10.0.0.8:5002");
  post("event=DO_RTPRX&amp;url=10.0.0.9:6000:40:2");
  EXPECT_EQ(STREAM_TX_MULTICAST | STREAM_RX_UNICAST, GUI_StreamFlags());
  uint32_t tx = 0, rx = 0;
  int txPort = 0, rxPort = 0;
  GUI_StreamEndpoints(&tx, &txPort, &rx, &rxPort);
  EXPECT_EQ(inet_addr("239.1.1.1"), tx);
  EXPECT_EQ(5000, txPort);
  EXPECT_EQ(inet_addr("10.0.0.9"), rx);
  EXPECT_EQ(6000, rxPort);
  // Stopping with keep forgets nothing; the streams can start again.
  StopStreaming(1);
  EXPECT_EQ(0, GUI_StreamFlags());
  GUI_StreamEndpoints(&tx, &txPort, &rx, &rxPort);
  EXPECT_EQ(5000, txPort);
  EXPECT_EQ(6000, rxPort);
  // The hold of the services client keeps a stream.
  post("event=DO_RTPRX&amp;url=10.0.0.9:6000");
  GUI_SetStopHold(1);
  StopStreaming(0);
  EXPECT_EQ(STREAM_RX_UNICAST, GUI_StreamFlags());
  GUI_SetStopHold(0);
  post("event=STOP_RX");
  EXPECT_EQ(0, GUI_StreamFlags());
  const auto ev = events(6);
  std::vector<int> codes;
  for (const auto& e : ev)
    if (e.first >= kRtpRx && e.first <= kStopTx) codes.push_back(e.first);
  const std::vector<int> want = {kRtpTx, kRtpRx, kStopRx, kStopTx, kRtpRx, kStopRx};
  EXPECT_EQ(want, codes);
}

}  // namespace

namespace {

// The one-second tick reaches the engine's layers: a card timer set for one
// second posts its request on the next tick the GUI task handles.
TEST_F(BasicEventsTest, OneSecondTickRunsTheCardTimers) {
  GUI_SetCardTimer(1, 1, "event=TIMER_FIRED", GUI_FindApp("basic"));
  ASSERT_EQ(GUI_CardTimerSeconds(1), 1);
  GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  EXPECT_EQ(GUI_CardTimerSeconds(1), 0);
}

}  // namespace

namespace {

// The clock's forms: the signalling client's templates, except before
// registration on a clock that kept its time (validity file and a readable
// real-time clock): then the remembered forms, else the file's, else the
// defaults. While a call's media runs the templates last taken stay.
TEST_F(BasicEventsTest, ClockFormsFollowRegistrationValidityAndMedia) {
  hs::devices::createStandIns();
  // The call-media bit, written into the store as the status daemon does.
  auto setMedia = [](bool on) {
    auto status = l5347::cfgstore::inStore<StatusInfo>(cfg_->store());
    const int32_t a = l5347::get(status, l5347::status::activity);
    l5347::set(status, l5347::status::activity,
               on ? (a | STATUS_CALL_ACTIVE) : (a & ~STATUS_CALL_ACTIVE));
  };
  const struct {
    bool reset;  // forget what was remembered first
    int registered;
    bool validity, rtc, media;
    const char* file;  // /voice/timedateformat, null: none
    const char* time;  // the signalling client's templates
    const char* date;
    const char* expect;
  } rows[] = {
      {true, 1, true, true, false, nullptr, "H:i", "d.m.Y", "H:i d.m.Y"},
      // Unregistered after a restart with the clock kept: the remembered forms.
      {false, 0, true, true, false, "g:ia Y-m-d", "h", "d", "H:i d.m.Y"},
      {true, 0, true, true, false, "g:ia Y-m-d\n", "h", "d", "g:ia Y-m-d"},
      {true, 0, true, true, false, "g:ia", "h", "d", "h:ia m/d/y"},
      {true, 0, true, true, false, nullptr, "h", "d", "h:ia m/d/y"},
      // No validity file, or no clock: the templates.
      {true, 0, false, true, false, "g:ia Y-m-d", "h", "d", "h d"},
      {true, 0, true, false, false, "g:ia Y-m-d", "h", "d", "h d"},
      // Media active: the templates taken before stay.
      {true, 1, false, true, false, nullptr, "H:i", "Y/m/d", "H:i Y/m/d"},
      {false, 1, false, true, true, nullptr, "x", "y", "H:i Y/m/d"},
      {false, 1, false, true, false, nullptr, "x", "y", "x y"},
  };
  int n = 0;
  for (const auto& r : rows) {
    if (r.reset) Basic_ResetTimeFormat();
    if (r.validity)
      root.writeFile(VALIDITY_TIME_PATH, "122512002026");
    else
      unlink(root.path(VALIDITY_TIME_PATH).c_str());
    if (r.rtc)
      hs::devices::createStandIns();
    else
      unlink(root.path(HS_DEV_WM8350).c_str());
    if (r.file) {
      std::string text = r.file;
      if (text.size() > 2 && text.compare(text.size() - 2, 2, "\\n") == 0)
        text.replace(text.size() - 2, 2, "\n");
      root.writeFile(BASIC_TIME_FORMAT_FILE, text);
    } else {
      unlink(root.path(BASIC_TIME_FORMAT_FILE).c_str());
    }
    setMedia(r.media);
    ASSERT_EQ(r.media ? 1 : 0, GUI_CallMediaActive()) << "row " << n;
    SIG3GUI_setTimeTemplate(r.time);
    SIG3GUI_setDateTemplate(r.date);
    char out[80];
    Basic_TimeFormat(r.registered, out, sizeof out);
    EXPECT_STREQ(r.expect, out) << "row " << n;
    ++n;
  }
  setMedia(false);
  hs::devices::createStandIns();
  // The status bar's request carries the forms.
  Basic_ResetTimeFormat();
  gPosted.clear();
  updateicon();
  run();
  const Params* p = find("card", "back");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("x y", p->at("tform"));
}

}  // namespace

namespace {

// Handles the GUI queue, noting the messages and the status prompts.
struct Seen {
  int held = 0, delivered = 0, handover = 0;
  std::vector<std::string> prompts;
};
Seen gSeen;
int noteMessage(int type, void* payload, const FifoMsg* named) {
  const int word = static_cast<int>(reinterpret_cast<uintptr_t>(payload));
  if (type == GUIMSG_PTT_HELD && word == KEY_PTT) ++gSeen.held;
  if (type == 70) ++gSeen.handover;
  if ((type == 34 || type == 35 || type == 36) && word == KEY_PTT) ++gSeen.delivered;
  if (type == 63 && named && named->count >= 28)
    gSeen.prompts.push_back(reinterpret_cast<const char*>(named->words) + 12);
  return 0;
}

// The push-to-talk key while the keypad is locked: with a service that asks
// to be held (and mode 2, no talk up) it acts once held for the hold count
// of repeats; released early it shows the hint; otherwise it goes on as a
// key.
TEST_F(BasicEventsTest, PushToTalkHeldWhileLocked) {
  const l5347::U8Field<URLSettings> holdByte{BASIC_PTT_HOLD_REQUIRED_OFFSET};
  const l5347::I32Field<VRTQSettings> mode{BASIC_PTT_MODE_OFFSET};
  const l5347::I32Field<VRTQSettings> index{BASIC_PTT_HOLD_INDEX_OFFSET};
  const struct {
    int hold, mode, index, talking;
    const char* actions;  // D down, R repeat, U up
    int held, hint, delivered;
  } rows[] = {
      {1, 2, 2, 0, "DRRRRRRU", 1, 0, 0},  // 4 repeats; later repeats do nothing more
      {1, 2, 2, 0, "DRRU", 0, 1, 0},      // released after 2 of 4
      {1, 2, 1, 0, "DRU", 1, 0, 0},
      {1, 2, 0, 0, "DU", 1, 0, 0},   // a hold count of 0 acts at once
      {1, 2, 9, 0, "DU", 1, 0, 0},   // an index outside the table counts as 0
      {1, 1, 2, 0, "DRU", 0, 0, 3},  // another mode: the key goes on
      {0, 2, 2, 0, "DRU", 0, 0, 3},  // no hold asked
      {1, 2, 2, 1, "DRU", 0, 0, 2},  // a push-to-talk call is up: its repeats are dropped
  };
  ASSERT_EQ(0, GUI_StartNamedQueue());
  const uint32_t bit = 1u << (Keypad_IndexOfCode(KEY_PTT) - 1);
  const std::string hint = "Press and Hold to Activate";
  int n = 0;
  for (const auto& r : rows) {
    URLSettings u{};
    ASSERT_EQ(1, getURLSettings(&u));
    l5347::set(u, holdByte, static_cast<uint8_t>(r.hold));
    ASSERT_EQ(1, setURLSettings(&u));
    VRTQSettings v{};
    ASSERT_EQ(1, getVRTQSettings(&v));
    l5347::set(v, mode, r.mode);
    l5347::set(v, index, r.index);
    ASSERT_EQ(1, setVRTQSettings(&v));
    GUI_SetPttCallActive(r.talking);
    GUI_setKeypadLock(1);
    GUI_SetLcdState(0);
    gSeen = Seen{};
    for (const char* a = r.actions; *a; ++a)
      ProcKeyCode(bit, *a == 'D' ? KEY_ACTION_DOWN : *a == 'R' ? KEY_ACTION_REPEAT : KEY_ACTION_UP);
    for (int idle = 0; idle < 20;) {
      if (queuePending(GUI_Queue()) > 0) {
        GUI_RunBatch(noteMessage);
        idle = 0;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++idle;
      }
    }
    int hints = 0;
    for (const auto& t : gSeen.prompts) hints += t == hint;
    EXPECT_EQ(r.held, gSeen.held) << "row " << n;
    EXPECT_EQ(r.hint, hints) << "row " << n;
    EXPECT_EQ(r.delivered, gSeen.delivered) << "row " << n;
    if (r.held) {
      uint8_t idlePage = 1;
      getGGuiVarVal(1, 1, &idlePage);
      EXPECT_EQ(0, idlePage) << "row " << n;
      EXPECT_EQ(1, GUI_PttHoldMark()) << "row " << n;
    }
    GUI_SetPttHoldMark(0);
    ++n;
  }
  GUI_StopNamedQueue();
  GUI_SetPttCallActive(0);
  GUI_setKeypadLock(0);
  Keypad_ResetState();
}

}  // namespace

namespace {

// While another application owns the screen, the basic application's
// refreshes, prompts and one-second work leave the frame buffer alone; the
// prompt still reaches the status items, and it expires.
TEST_F(BasicEventsTest, BasicPaintsNothingWhileAnotherApplicationIsInFront) {
  post("event=APP_REQUEST&amp;target=skclog&amp;init=1");
  GuiApp* other = GUI_FindApp("skclog");
  ASSERT_NE(nullptr, other);
  GUI_SetCurrentApp(other);
  ASSERT_EQ(0, Basic_InFront());
  std::memset(GUI_FrameBuffer(), 0x5A, GUI_FRAME_BYTES);
  const std::string before(reinterpret_cast<const char*>(GUI_FrameBuffer()), GUI_FRAME_BYTES);
  updateicon();
  Basic_ShowPrompt("Ringer Off!", 1);
  EXPECT_STREQ("Ringer Off!", Basic_PromptText());
  GUI_OneSecondWork();
  GUI_OneSecondWork();
  Basic_HandleRequest("card=keyunlock");
  EXPECT_EQ(before, std::string(reinterpret_cast<const char*>(GUI_FrameBuffer()), GUI_FRAME_BYTES));
  EXPECT_STRNE("Ringer Off!", Basic_PromptText());
  // In front again, it paints.
  GUI_SetCurrentApp(GUI_FindApp("basic"));
  Basic_HandleRequest("card=idle");
  EXPECT_NE(before, std::string(reinterpret_cast<const char*>(GUI_FrameBuffer()), GUI_FRAME_BYTES));
}

// A card held back while the phone is busy goes to the XML services client
// on the first second the phone is idle.
TEST_F(BasicEventsTest, HeldBackCardRunsWhenIdle) {
  GUI_HoldExternalCard("<ZorvaIPPhoneText><Text>hello</Text></ZorvaIPPhoneText>");
  setCurrentCallState(5);
  GUI_OneSecondWork();
  EXPECT_EQ(1, GUI_ExternalCardPending());
  setCurrentCallState(CALLSTATE_IDLE);
  GUI_OneSecondWork();
  EXPECT_EQ(0, GUI_ExternalCardPending());
}

}  // namespace

namespace {

// A charger with power-off-when-charging set hands over to charging mode at
// once when the phone is idle with no call media, else when it is next idle.
TEST_F(BasicEventsTest, ChargerPowersDownOnceIdle) {
  auto setMedia = [](bool on) {
    auto status = l5347::cfgstore::inStore<StatusInfo>(cfg_->store());
    const int32_t a = l5347::get(status, l5347::status::activity);
    l5347::set(status, l5347::status::activity,
               on ? (a | STATUS_CALL_ACTIVE) : (a & ~STATUS_CALL_ACTIVE));
  };
  auto drain = [] {
    gSeen = Seen{};
    while (queuePending(GUI_Queue()) > 0) GUI_RunBatch(noteMessage);
    return gSeen.handover;
  };
  const struct {
    int setting, callState;
    bool media;
    int handover, pending;
  } rows[] = {{0, CALLSTATE_IDLE, false, 0, 0},
              {1, CALLSTATE_IDLE, false, 1, 0},
              {1, 5, false, 0, 1},
              {1, CALLSTATE_IDLE, true, 0, 1}};
  int n = 0;
  for (const auto& r : rows) {
    VRTQSettings v{};
    ASSERT_EQ(1, getVRTQSettings(&v));
    l5347::set(v, l5347::vrtq::powerOffWhenCharging, r.setting);
    ASSERT_EQ(1, setVRTQSettings(&v));
    setCurrentCallState(r.callState);
    setMedia(r.media);
    drain();
    GUI_PowerDownOnCharger();
    EXPECT_EQ(r.handover, drain()) << "row " << n;
    EXPECT_EQ(r.pending, GUI_PowerDownPending()) << "row " << n;
    ++n;
  }
  // The call ends: the next second powers down.
  setMedia(false);
  setCurrentCallState(CALLSTATE_IDLE);
  GUI_OneSecondWork();
  EXPECT_EQ(1, drain());
  EXPECT_EQ(0, GUI_PowerDownPending());
  VRTQSettings v{};
  getVRTQSettings(&v);
  l5347::set(v, l5347::vrtq::powerOffWhenCharging, 0);
  setVRTQSettings(&v);
}

// Opening the settings from the idle screen: its first screen reaches the
// list view at once (the menu is posted to the application it belongs to).
TEST_F(BasicEventsTest, SettingsOpensOnItsMainMenu) {
  settingsAppInit();
  post("event=APP_REQUEST&amp;target=settings");
  for (int i = 0; i < 5; ++i) run();
  GUI_UnregisterApp(settingsHandleEvent);
  ListView* v = GUI_ListView();
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->title.text(), "Settings");
  EXPECT_GT(v->itemCount, 3);
  EXPECT_EQ(v->cursor, 1);
  const Params* menu = find("card", "SETTINGS_MENU");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->at("href"), "settings");
}

}  // namespace

namespace {

// The GUI task refreshes its state record before each message: a message the
// task frees unhandled is enough. The record as the engine reads it.
const GuiTaskState& taskState() {
  GUI_TaskHandle(GUIMSG_UNHANDLED_56, nullptr, nullptr);
  return *GUI_TaskState();
}

bool callStateBecomes(int state) {
  for (int i = 0; i < 100 && getCurrentCallState() != state; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return getCurrentCallState() == state;
}

// What the signalling process, the basic application and the streams do
// shows in the record the engine and the services read.
TEST_F(BasicEventsTest, StateRecordFollowsCallsRegistrationIdleScreenAndStreams) {
  hs::testing::FakeAudio audio;
  audio.setAnswer(61, {1, 0});
  struct Row {
    const char* what;
    std::function<void()> act;
    int registered, registrationState, callState, callUp, idleShowing, streamFlags;
  };
  GuiApp* basic = GUI_FindApp("basic");
  const Row rows[] = {
      {"idle, not registered", [] {}, 0, 0, CALLSTATE_IDLE, 0, 1, 0},
      {"registered", [] { SIG3_setRegisterOk(1); }, 1, 1, CALLSTATE_IDLE, 0, 1, 0},
      {"number typed, then off hook: a call",
       [this] {
         post("event=DO_DIAL&amp;dial=5551234");
         events(1);
         post("event=KEY_OFFHOOK");
         ASSERT_TRUE(callStateBecomes(5));
       },
       1, 1, 5, 1, 1, 0},
      {"on hook ends it",
       [this] {
         post("event=KEY_ONHOOK");
         ASSERT_TRUE(callStateBecomes(CALLSTATE_IDLE));
       },
       1, 1, CALLSTATE_IDLE, 0, 1, 0},
      {"ringing", [] { setCurrentCallState(4); }, 1, 1, 4, 0, 1, 0},
      {"receive stream",
       [this] {
         setCurrentCallState(CALLSTATE_IDLE);
         post("event=DO_RTPRX&amp;url=10.0.0.9:6000");
       },
       1, 1, CALLSTATE_IDLE, 0, 1, STREAM_RX_UNICAST},
      {"another application in front",
       [this] {
         post("event=STOP_RX");
         GUI_SetCurrentApp(nullptr);
         GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=settings", nullptr, nullptr,
                         nullptr);
         run();
       },
       1, 1, CALLSTATE_IDLE, 0, 0, 0},
      {"back on the idle screen",
       [this, basic] {
         GUI_AppCleanup(GUI_FindApp("settings"));
         GUI_SetCurrentApp(basic);
         post("event=APP_RESUME");
       },
       1, 1, CALLSTATE_IDLE, 0, 1, 0},
      {"key lock screen",
       [] {
         GUI_setKeypadLock(1);
         updateicon();
       },
       1, 1, CALLSTATE_IDLE, 0, 0, 0},
      {"unregistered",
       [] {
         GUI_setKeypadLock(0);
         updateicon();
         SIG3_setRegisterOk(0);
       },
       0, 0, CALLSTATE_IDLE, 0, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.act();
    const GuiTaskState& st = taskState();
    EXPECT_EQ(r.registered, st.registered);
    EXPECT_EQ(r.registrationState, st.registrationState);
    EXPECT_EQ(r.callState, st.callState);
    EXPECT_EQ(r.callUp, st.callUp);
    EXPECT_EQ(r.idleShowing, st.idleShowing);
    EXPECT_EQ(r.streamFlags, st.streamFlags);
  }
  EXPECT_STREQ(GUI_GetDeviceName(), GUI_TaskState()->deviceName);
}

// The locale, the HTTP URLs and the phone-services rows are read again
// after the event manager reports their group changed, and only then.
TEST_F(BasicEventsTest, StateRecordTakesSettingsAfterTheirChange) {
  URLSettings u{};
  ASSERT_EQ(1, getURLSettings(&u));
  l5347::set(u, l5347::url::services, std::string("http://srv/services"));
  l5347::set(u, l5347::url::messages, std::string("http://srv/messages"));
  l5347::set(u, l5347::url::ppt, std::string("http://srv/ptt"));
  ASSERT_EQ(1, setURLSettings(&u));
  UISettings ui{};
  ASSERT_EQ(1, getUISettings(&ui));
  l5347::set(ui, l5347::ui::userLocale, std::string("German_Germany"));
  ASSERT_EQ(1, setUISettings(&ui));
  ServicesSettings s{};
  ASSERT_EQ(1, getServicesSettings(&s));
  l5347::set(s, l5347::services::provisioning, 2);
  l5347::set(s, l5347::services::count, 3);
  const struct {
    int menu;
    const char* name;
  } services[] = {{0, "Weather"}, {2, "Application:Zorva/Voicemail"}, {2, "Inbox"}};
  for (int i = 0; i < 3; ++i) {
    l5347::set(s, l5347::services::type(i), services[i].menu);
    l5347::set(s, l5347::services::name(i), std::string(services[i].name));
  }
  ASSERT_EQ(1, setServicesSettings(&s));
  taskState();
  EXPECT_STRNE("http://srv/services", GUI_TaskState()->servicesUrl) << "no change reported yet";
  for (int group : {CFGEV_URL, CFGEV_UI, CFGEV_SERVICES}) deviceEvent(64, {group});
  const GuiTaskState& st = taskState();
  EXPECT_STREQ("http://srv/services", st.servicesUrl);
  EXPECT_STREQ("http://srv/messages", st.messagesUrl);
  EXPECT_STREQ("http://srv/ptt", st.pttUrl);
  EXPECT_STREQ("German_Germany", st.userLocale);
  // The phone-services rows are the XML services client's copy.
  EXPECT_EQ(2, DxXml_ServicesMode());
  EXPECT_EQ(3, DxXml_ServicesRows());
  EXPECT_EQ(2, DxXml_ServicesActiveRows());
  EXPECT_STREQ("Application:Zorva/Voicemail", DxXml_ServicesFirstActive());
  // No rows: the mode counts as 1.
  l5347::set(s, l5347::services::count, 0);
  ASSERT_EQ(1, setServicesSettings(&s));
  deviceEvent(64, {CFGEV_SERVICES});
  taskState();
  EXPECT_EQ(1, DxXml_ServicesMode());
  EXPECT_EQ(0, DxXml_ServicesActiveRows());
}

// A double select during a call opens the settings application on its call
// statistics; once it is closed a double select opens them again.
TEST_F(BasicEventsTest, DoubleSelectInACallOpensTheCallStatistics) {
  // The settings application's handler, as the GUI's start registers it.
  static const bool registered = (settingsAppInit(), true);
  (void)registered;
  hs::testing::FakeAudio audio;
  audio.setAnswer(92, std::vector<uint8_t>(320, 0));
  setBasicView(1);
  setCurrentCallState(5);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    gPosted.clear();
    GUI_SetCurrentApp(GUI_FindApp("basic"));
    post("event=KEY_EXECUTE");
    post("event=KEY_EXECUTE");
    ASSERT_NE(nullptr, GUI_FindApp("settings"));
    const Params* p = find("card", "callstat");
    ASSERT_NE(nullptr, p) << "the settings menu showed instead";
    GUI_PostRequest(GUI_FindApp("settings"), "event=APP_RELEASE", nullptr, nullptr, nullptr);
    run();
    if (GuiApp* settings = GUI_FindApp("settings")) GUI_AppCleanup(settings);
  }
  // Presses 600 ms apart do not (the first one 600 ms after the last round's, too).
  gPosted.clear();
  GUI_SetCurrentApp(GUI_FindApp("basic"));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  post("event=KEY_EXECUTE");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  post("event=KEY_EXECUTE");
  EXPECT_EQ(nullptr, find("card", "callstat"));
  // Whatever opened leaves with the case, so the next one starts without it.
  if (GuiApp* settings = GUI_FindApp("settings")) {
    GUI_PostRequest(settings, "event=APP_RELEASE", nullptr, nullptr, nullptr);
    run();
    if (GuiApp* left = GUI_FindApp("settings")) GUI_AppCleanup(left);
  }
  setCurrentCallState(CALLSTATE_IDLE);
  setBasicView(0);
}

// The on-hook key ends the hold an Execute object put on the streams, also
// while the basic application is not in front.
TEST_F(BasicEventsTest, OnHookEndsTheStreamsHold) {
  hs::testing::FakeAudio audio;
  for (int command : {61, 35}) audio.setAnswer(command, {1, 0});
  for (bool active : {true, false}) {
    SCOPED_TRACE(active);
    GUI_SetCurrentApp(GUI_FindApp("basic"));
    post("event=APP_RESUME");
    post("event=DO_RTPRX&amp;url=10.0.0.9:6000");
    ASSERT_EQ(STREAM_RX_UNICAST, GUI_StreamFlags());
    GUI_SetStopHold(1);
    if (!active) post("event=APP_SUSPEND");
    post("event=KEY_ONHOOK");
    StopStreaming(0);
    EXPECT_EQ(0, GUI_StreamFlags());
  }
  GUI_SetCurrentApp(GUI_FindApp("basic"));
  post("event=APP_RESUME");
}

}  // namespace

namespace {

// The language font is loaded in the size the user chose, on a language
// change as at start.
TEST_F(BasicEventsTest, LanguageChangeKeepsTheLargeFont) {
  root.makeDirs("/etc");
  root.writeFile("/etc/5347-font.dat",
                 readHostFile(hs::testing::binaryDir() + "/share/graphics/default.font"));
  const int language = GUI_getLanguage();
  ASSERT_NE(hs::fontdrv::packedSize(0, language, true),
            hs::fontdrv::packedSize(0, language, false));
  for (int large : {1, 0}) {
    GlobalModeSettings gm{};
    getGlobalModeSettings(&gm);
    l5347::set(gm, l5347::gmode::fontSize, static_cast<uint16_t>(large));
    setGlobalModeSettings(&gm);
    EXPECT_EQ(large, Basic_LargeFont());
    GUI_TaskHandle(GUIMSG_LANGUAGE_CHANGED, nullptr, nullptr);
    EXPECT_EQ(hs::fontdrv::packedSize(0, language, large != 0), hs::fontdrv::instanceSize(0))
        << large;
  }
}

}  // namespace

namespace {

// Repeated authentication failures of the prompted profile switch WLAN off
// and open the login card; a single failure only tells the user.
TEST_F(BasicEventsTest, RepeatedAuthenticationFailuresOpenTheLoginCard) {
  MiscSettings misc{};
  getMiscSettings(&misc);
  l5347::set(misc, l5347::misc::promptMode, 1);
  setMiscSettings(&misc);
  WlanProfile p{};
  char name[64] = "Profile 1";
  getWlanProfileNew(&p, name, 0);
  l5347::set(p, l5347::wlan::securityMode, 3);
  setWlanProfileNew(&p, name, 0);
  wlanSim_reset();
  GUI_WlanAuthFailed(0, 5, 0, 0);
  run();
  EXPECT_EQ(nullptr, find("login", "1"));
  EXPECT_EQ(0, wlanSim_wlanDisabled());
  GUI_WlanAuthFailed(0, 5, 0, 1);
  run();
  EXPECT_NE(nullptr, find("login", "1"));
  EXPECT_EQ(1, wlanSim_wlanDisabled());
  l5347::set(misc, l5347::misc::promptMode, 0);
  setMiscSettings(&misc);
  if (GuiApp* app = GUI_FindApp("settings")) GUI_AppCleanup(app);
  GUI_SetCurrentApp(GUI_FindApp("basic"));
}

}  // namespace

namespace {

// While a call rings, the keys it does not take reach the screen: the
// speaker key held switches no audio path and is the engine's.
// Counts the key codes that reach the engine's message hooks.
std::atomic<int> gHookedDown{0};
int countDown(void*, int code, void*) {
  if (code == KEY_DOWN) ++gHookedDown;
  return 0;
}

// A named-queue code that the message list does not hold is freed unhandled:
// an outside process that sends a key code as the code (19, the down key)
// reaches neither the engine nor its screens' key callbacks.
TEST_F(BasicEventsTest, CodesOutsideTheListAreFreedUnhandled) {
  static void* hook = GUI_AddMessageHook(countDown, nullptr);
  (void)hook;
  gHookedDown = 0;
  FifoMsg named{};
  named.type = KEY_DOWN;
  ASSERT_EQ(1, GUI_AcceptNamedMsg(&named));
  GUI_TaskHandle(KEY_DOWN, nullptr, &named);
  EXPECT_EQ(gHookedDown, 0);
}

TEST_F(BasicEventsTest, RingingCallLeavesTheSpeakerKeyToTheScreen) {
  GlobalModeSettings gm{};
  getGlobalModeSettings(&gm);
  l5347::set(gm, l5347::gmode::anyKeyAnswer, 0);
  setGlobalModeSettings(&gm);
  AUD_setAudioPath(0);
  setCurrentCallState(4);
  EXPECT_EQ(0, GUI_TaskKeyPath(GUIMSG_KEY_PRESS, KEY_SPEAKER));
  EXPECT_EQ(0, GUI_TaskKeyPath(GUIMSG_KEY_REPEAT, KEY_SPEAKER));
  EXPECT_EQ(0, GUI_TaskKeyPath(GUIMSG_KEY_RELEASE, KEY_SPEAKER));
  EXPECT_EQ(0, AUD_getAudioPath());
  // The volume keys stay the ringer's.
  EXPECT_EQ(1, GUI_TaskKeyPath(GUIMSG_KEY_PRESS, KEY_VOL_UP));
  setCurrentCallState(CALLSTATE_IDLE);
  run();
}

}  // namespace

namespace {

// The ringer words as the settings keep them (working copy and store).
void putRinger(int vibrateOnly, int pattern, int silent) {
  namespace g = l5347::gmode;
  GlobalModeSettings& gm = hs::apps::settingsSnapshot().globalMode;
  getGlobalModeSettings(&gm);
  l5347::set(gm, g::vibrateOnly, vibrateOnly);
  l5347::set(gm, g::alertPattern, static_cast<uint16_t>(pattern));
  l5347::set(gm, g::silentMode, static_cast<uint16_t>(silent));
  saveGlobalModeSettings();
}

// Runs the GUI task's queue as the task does (refreshes included), noting
// every request.
void runTask() {
  drainQueue(true);
}

std::string lastRingerIcon() {
  for (auto it = gPosted.rbegin(); it != gPosted.rend(); ++it) {
    auto card = it->find("card");
    if (card != it->end() && card->second == "back") return it->at("icvib");
  }
  return "(no status line)";
}

void holdStar() {
  GUI_ResetLongPressTimers();
  GUI_TaskKeyPath(GUIMSG_KEY_PRESS, KEY_STAR);
  for (int i = 0; i < 3; ++i) GUI_TaskHandle(GUIMSG_TICK_SECOND, nullptr, nullptr);
  GUI_TaskKeyPath(GUIMSG_KEY_RELEASE, KEY_STAR);
}

// Star held for two seconds toggles vibrate mode where the UI settings let
// the user change settings; the status line's ringer icon follows the one
// vibrate-mode word the settings and the volume keys write.
TEST_F(BasicEventsTest, StarHeldTogglesVibrateModeAndTheRingerIconFollows) {
  namespace g = l5347::gmode;
  const struct {
    int vibrateOnly, pattern, silent;
    const char* iconBefore;
    int wantVibrateOnly, wantPattern, wantSilent;
    const char* prompt;
    const char* iconAfter;
  } rows[] = {
      {0, 0, 0, "", 1, 0, 0, "Vibrate On!", "icon_vibrate.png"},
      {1, 0, 0, "icon_vibrate.png", 0, 0, 0, "Vibrate Off!", ""},
      {0, 2, 0, "icon_vibring.png", 0, 0, 0, "Vibrate Off!", ""},
      {0, 4, 0, "icon_vibring.png", 0, 0, 0, "Vibrate Off!", ""},
      {0, 0, 1, "icon_no_ringer.png", 1, 0, 0, "Vibrate On!", "icon_vibrate.png"},
      {1, 4, 0, "icon_vibrate.png", 0, 0, 0, "Vibrate Off!", ""},
  };
  for (const auto& r : rows) {
    putRinger(r.vibrateOnly, r.pattern, r.silent);
    gPosted.clear();
    updateicon();
    runTask();
    EXPECT_EQ(r.iconBefore, lastRingerIcon()) << r.vibrateOnly << r.pattern << r.silent;
    gPosted.clear();
    holdStar();
    runTask();
    GlobalModeSettings gm{};
    getGlobalModeSettings(&gm);
    EXPECT_EQ(r.wantVibrateOnly, l5347::get(gm, g::vibrateOnly)) << r.iconBefore;
    EXPECT_EQ(r.wantPattern, l5347::get(gm, g::alertPattern)) << r.iconBefore;
    EXPECT_EQ(r.wantSilent, l5347::get(gm, g::silentMode)) << r.iconBefore;
    EXPECT_STREQ(r.prompt, Basic_PromptText()) << r.iconBefore;
    EXPECT_EQ(r.iconAfter, lastRingerIcon()) << r.iconBefore;
  }
  // Where the UI settings forbid changes the key does nothing.
  UISettings saved{};
  getUISettings(&saved);
  UISettings ui = saved;
  l5347::set(ui, l5347::ui::settingsAccess, 0);
  setUISettings(&ui);
  putRinger(0, 0, 0);
  holdStar();
  runTask();
  GlobalModeSettings gm{};
  getGlobalModeSettings(&gm);
  EXPECT_EQ(0, l5347::get(gm, g::vibrateOnly));
  setUISettings(&saved);
  putRinger(0, 0, 0);
  run();
}

// The audio path's icon on the status line; the Bluetooth path without the
// dock connected shows the headset.
TEST_F(BasicEventsTest, AudioPathIconOfEachPath) {
  const struct {
    int path;
    const char* icon;
  } rows[] = {{0, ""}, {1, "icon_headset.png"}, {2, "icon_speaker.png"}, {7, "icon_headset.png"}};
  for (const auto& r : rows) {
    AUD_setAudioPath(r.path);
    gPosted.clear();
    updateicon();
    runTask();
    const Params* p = find("card", "back");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(r.icon, p->at("icap")) << r.path;
  }
  AUD_setAudioPath(0);
  updateicon();
  run();
}

// The skin's pictures and the fonts under this test's root, as the display
// draws them.
void loadScreenAssets(hs::testing::TempRoot& root) {
  root.makeDirs("/usr/share/graphics");
  const std::string from = hs::testing::binaryDir() + "/share/graphics";
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    const std::string to = root.path("/usr/share/graphics/" + e.path().filename().string());
    // Copies: the font and picture readers do not follow links.
    std::filesystem::copy_file(e.path(), to, std::filesystem::copy_options::overwrite_existing);
  }
  T2K_Init();
  ASSERT_EQ(0, FNT_LoadFonts(FNT_DEFAULT_FONT, 0));
  IMG_ReleaseAll();
}

// Holding the speaker key with a headset in offers the audio-path card. The
// card keeps its own soft key (Back) while the idle screen's refreshes,
// prompts and seconds go on under it; back, the idle keys return.
TEST_F(BasicEventsTest, AudioPathCardKeepsItsSoftKeysWhileTheIdleScreenRefreshes) {
  loadScreenAssets(root);
  // The soft-key bar as the display shows it.
  auto bar = [] {
    const uint8_t* fb = GUI_FrameBuffer();
    const int top = GUI_SCREEN_H - 22;
    return fb ? std::string(reinterpret_cast<const char*>(fb) + top * GUI_ROW_BYTES,
                            22 * GUI_ROW_BYTES)
              : std::string();
  };
  GUI_SetHeadsetFlag(1);
  AUD_setAudioPath(1);
  updateicon();
  runTask();
  const std::string idleBar = bar();
  gPosted.clear();
  GUI_TaskKeyPath(GUIMSG_KEY_PRESS, KEY_SPEAKER);
  GUI_TaskKeyPath(GUIMSG_KEY_REPEAT, KEY_SPEAKER);
  GUI_TaskKeyPath(GUIMSG_KEY_RELEASE, KEY_SPEAKER);
  runTask();
  ASSERT_NE(nullptr, find("card", "selectap"));
  const std::string cardBar = bar();
  EXPECT_TRUE(idleBar != cardBar);
  sendQueueWord(GUI_Queue(), GUIMSG_REFRESH, 0);
  Basic_ShowPrompt("Headset connected!", 3);
  GUI_OneSecondWork();
  runTask();
  EXPECT_TRUE(cardBar == bar());
  // Back leaves the card: the idle screen's own keys again.
  GUI_PostRequest(GUI_FindApp("basic"), "event=CANCEL_AP", nullptr, nullptr, nullptr);
  runTask();
  EXPECT_TRUE(idleBar == bar());
  GUI_SetHeadsetFlag(0);
  AUD_setAudioPath(0);
  updateicon();
  runTask();
}

// A line label longer than the status line's row is cut to what the icons
// leave of 175 pixels.
TEST_F(BasicEventsTest, LineLabelIsCutToTheRoomTheIconsLeave) {
  loadScreenAssets(root);
  const std::string label = "Reception desk, second floor north wing";
  SIG3_setRegisterOk(1);
  setPrimaryLineNumber("1000", label.c_str());
  gPosted.clear();
  updateicon();
  runTask();
  const Params* p = find("card", "back");
  ASSERT_NE(nullptr, p);
  auto width = [&](const char* key, const char* frames) {
    const std::string name = p->at(key);
    if (name.empty()) return 0;
    PixelMap* m = BMP_GetImageMapByURL(name.c_str());
    const int n = frames ? std::atoi(p->at(frames).c_str()) : 1;
    return m ? m->width / (n > 0 ? n : 1) : 0;
  };
  int room = 175 - width("icbat", "batfrm") - width("icstat", "nframe");
  for (const char* k : {"icsig", "icap", "icmute", "icvib", "iclock", "icptt", "icjava"})
    room -= width(k, nullptr);
  const std::string phone = p->at("phone");
  EXPECT_FALSE(phone.empty());
  EXPECT_LT(phone.size(), label.size());
  EXPECT_EQ(0u, label.find(phone));
  const int saved = FNT_CurrentSize();
  FNT_SelectSize(2);
  EXPECT_LE(GUI_TextWidth(phone.c_str(), 0), room);
  EXPECT_GT(GUI_TextWidth(label.substr(0, phone.size() + 1).c_str(), 0), room);
  FNT_SelectSize(saved);
  SIG3_setRegisterOk(0);
  setPrimaryLineNumber("1000", "Line 1");
  updateicon();
  run();
}

// The volume keys below ring volume 0 change the working copy and send a
// refresh before the group is written: the status line shows the change at
// once, with the icon of each ringer state.
TEST_F(BasicEventsTest, RefreshShowsTheRingerWordsOfTheWorkingCopy) {
  namespace g = l5347::gmode;
  loadScreenAssets(root);
  putRinger(0, 0, 0);
  GlobalModeSettings& gm = hs::apps::settingsSnapshot().globalMode;
  // The status line of the idle screen as the display shows it.
  auto statusLine = [] {
    const uint8_t* fb = GUI_FrameBuffer();
    return fb ? std::string(reinterpret_cast<const char*>(fb), 23 * GUI_ROW_BYTES) : std::string();
  };
  const struct {
    int vibrateOnly, pattern, silent;
    const char* icon;
  } steps[] = {{0, 0, 0, ""},
               {1, 0, 0, "icon_vibrate.png"},
               {0, 2, 0, "icon_vibring.png"},
               {0, 0, 1, "icon_no_ringer.png"}};
  std::vector<std::string> shown;
  for (const auto& k : steps) {
    l5347::set(gm, g::vibrateOnly, k.vibrateOnly);
    l5347::set(gm, g::alertPattern, static_cast<uint16_t>(k.pattern));
    l5347::set(gm, g::silentMode, static_cast<uint16_t>(k.silent));
    gPosted.clear();
    sendQueueWord(GUI_Queue(), 65, 0);
    runTask();
    EXPECT_EQ(k.icon, lastRingerIcon()) << k.vibrateOnly << k.pattern << k.silent;
    shown.push_back(statusLine());
  }
  // Each ringer state shows a status line of its own; back to the first, the
  // first again.
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_TRUE(shown[i] != shown[j]) << steps[i].icon << " / " << steps[j].icon;
  putRinger(0, 0, 0);
  sendQueueWord(GUI_Queue(), 65, 0);
  runTask();
  EXPECT_TRUE(shown[0] == statusLine());
}

}  // namespace

namespace {

// The tick threads hold their rows of the thread registry.
TEST_F(BasicEventsTest, TickThreadsAreRegistered) {
  for (int i = 0; i < 100 && (GUI_RegistryId("Timer1") == 0 || GUI_RegistryId("Timer2") == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(0, GUI_RegistryId("Timer1"));
  EXPECT_NE(0, GUI_RegistryId("Timer2"));
  EXPECT_NE(GUI_RegistryId("Timer1"), GUI_RegistryId("Timer2"));
}

}  // namespace

namespace {

void keyAction(int code, int action) {
  ProcKeyCode(1u << (Keypad_IndexOfCode(code) - 1), action);
}

// A held edit key posts its request on every repeat; after its release the
// repeats of another key post nothing.
TEST_F(BasicEventsTest, EditKeyRepeatEndsWithTheNextKey) {
  GUI_PostRequest(GUI_FindApp("basic"),
                  "<card id=\"e\"><keybindings><item id=\"d\" onpick=\"event=KEY_DELETE\">Del"
                  "</item></keybindings></card>",
                  nullptr, nullptr, nullptr);
  run();
  GUI_SetLcdState(0);
  GUI_TaskHandle(65, nullptr, nullptr);
  auto deletes = [&] {
    run();
    int n = 0;
    for (const auto& p : gPosted)
      if (p.count("event") && p.at("event") == "KEY_DELETE") ++n;
    return n;
  };
  // Each key message is handled before the next key action, as the GUI task
  // keeps up with a held key.
  auto hold = [&](int code) {
    for (int action : {KEY_ACTION_DOWN, KEY_ACTION_REPEAT, KEY_ACTION_REPEAT, KEY_ACTION_UP}) {
      keyAction(code, action);
      run();
    }
  };
  hold(KEY_SOFT1);
  EXPECT_EQ(3, deletes());
  hold(5);
  EXPECT_EQ(3, deletes());
  Keypad_ResetState();
  post("event=APP_RESUME");
}

}  // namespace

namespace {

// A power event's battery check is logged with the handset's date and time.
TEST_F(BasicEventsTest, BatteryCheckLineCarriesDateAndTime) {
  const char* before = std::getenv("TZ");
  const std::string savedTz = before != nullptr ? before : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  struct tm when {};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 4;
  when.tm_hour = 5;
  when.tm_min = 6;
  when.tm_sec = 7;
  GUI_SetTimeForTests(timegm(&when));
  openlog("basic_events_test", LOG_PERROR, LOG_USER);
  const int mask = setlogmask(LOG_UPTO(LOG_DEBUG));
  testing::internal::CaptureStderr();
  deviceEvent(1, {0, 1});  // AC disconnected, an initial report
  const std::string log = testing::internal::GetCapturedStderr();
  setlogmask(mask);
  closelog();
  GUI_SetTimeForTests(0);
  if (before != nullptr)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_NE(log.find("] BatteryChecking at 3/4/26 5:6:7 \n"), std::string::npos) << log;
  run();
}

}  // namespace

namespace {

// The key presses the engine sees, while a test watches.
bool gWatchKeys = false;
std::vector<int> gEngineKeys;
int keyWatch(void*, int code, void* word) {
  if (gWatchKeys && code == GUIMSG_KEY_PRESS)
    gEngineKeys.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(word)));
  return 0;
}

class VibrationFilterTest : public BasicEventsTest {
 protected:
  void SetUp() override {
    BasicEventsTest::SetUp();
    hs::devices::createStandIns();
    GUI_AddMessageHook(keyWatch, nullptr);
    gEngineKeys.clear();
    gWatchKeys = true;
  }
  void TearDown() override {
    gWatchKeys = false;
    DxXml_ResetUriState();
    GUI_StopTicker('&');
    setCurrentCallState(CALLSTATE_IDLE);
    runTask();
    BasicEventsTest::TearDown();
  }
  static std::string vibrator() { return hs::devices::state(HS_DEV_WM8350, "ch21"); }
  // The GUI task's read loop over what the key pad and tick threads posted.
  static void runTask() {
    while (queuePending(GUI_Queue()) > 0) GUI_RunBatch(GUI_TaskHandle);
  }
  static void press(int key) {
    sendQueueWord(GUI_Queue(), GUIMSG_KEY_PRESS, static_cast<uint32_t>(key));
    sendQueueWord(GUI_Queue(), GUIMSG_KEY_RELEASE, static_cast<uint32_t>(key));
    runTask();
  }
  static void tick() {
    sendQueueWord(GUI_Queue(), GUIMSG_TICK_100MS, 0);
    runTask();
  }
};

// On-hook and the volume keys stop a vibrate request's vibrator; outside a
// ringing call the press is spent on that, a ringing call still gets it.
TEST_F(VibrationFilterTest, SilencingKeysStopTheVibrator) {
  const struct {
    int key, callState;
    bool stops, reachesScreen;
  } cases[] = {
      {KEY_ONHOOK, CALLSTATE_IDLE, true, false},   {KEY_VOL_UP, CALLSTATE_IDLE, true, false},
      {KEY_VOL_DOWN, CALLSTATE_IDLE, true, false}, {KEY_ONHOOK, 4, true, true},
      {KEY_UP, CALLSTATE_IDLE, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << ", call state " << c.callState);
    ASSERT_EQ(1, DxXml_HandleUri("Vibrate:", nullptr));
    ASSERT_EQ("1 1000 500", vibrator());
    setCurrentCallState(c.callState);
    gEngineKeys.clear();
    press(c.key);
    EXPECT_EQ(c.stops ? "0 0 0" : "1 1000 500", vibrator());
    EXPECT_EQ(c.stops, DxXml_VibrateTicks() == 0);
    EXPECT_EQ(c.reachesScreen ? std::vector<int>{c.key} : std::vector<int>{}, gEngineKeys);
    setCurrentCallState(CALLSTATE_IDLE);
    DxXml_ResetUriState();
  }
  // With no vibration running the keys are the screen's.
  gEngineKeys.clear();
  press(KEY_ONHOOK);
  EXPECT_EQ(std::vector<int>{KEY_ONHOOK}, gEngineKeys);
}

// Each 100-ms tick counts the vibration once; its end stops the vibrator and
// leaves the tick running only for the screen's animation.
TEST_F(VibrationFilterTest, TheCountdownsEndStopsTheVibratorAndLeavesTheTickToItsUsers) {
  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "an animated icon on screen" : "nothing else ticking");
    if (animated) {
      GUI_ShowCard(
          "<card id=\"a\"><window><icon id=\"icon_speaker.png\" nframe=\"4\" delay=\"2\"/>"
          "x</window></card>",
          nullptr);
      run();
    }
    ASSERT_EQ(1, DxXml_HandleUri("Vibrate:", nullptr));
    const int start = DxXml_VibrateTicks();
    ASSERT_GT(start, 20);
    // The tick thread may add a tick of its own meanwhile.
    for (int i = 0; i < 10; ++i) sendQueueWord(GUI_Queue(), GUIMSG_TICK_100MS, 0);
    runTask();
    EXPECT_LE(DxXml_VibrateTicks(), start - 10);
    EXPECT_GE(DxXml_VibrateTicks(), start - 11 - (animated ? 2 : 0));
    while (DxXml_VibrateTicks() > 1) tick();
    EXPECT_EQ("1 1000 500", vibrator());
    tick();
    EXPECT_EQ(0, DxXml_VibrateTicks());
    EXPECT_EQ("0 0 0", vibrator());
    EXPECT_EQ(animated ? 1 : 0, GUI_TickerRunning('&'));
  }
  GUI_ShowCard("<card id=\"b\"><window>plain</window></card>", nullptr);
  run();
  EXPECT_EQ(0, GUI_TickerRunning('&'));
}

}  // namespace
