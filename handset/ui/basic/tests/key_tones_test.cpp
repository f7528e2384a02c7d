// Key tones through the key rules, with the settings screens that keep some
// keys silent. A process of its own: the handset services library keeps the
// audio server's queue it met first, so the fake server must come first.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/settings.h"
#include "hs/testing/fake_audio.h"
#include "hs/testing/fake_cfgmgr.h"
#include "hs/testing/temp_root.h"
#include "lib5347/gui_msg.h"
#include "lib5347/settings.h"
#include "ui/appmgr.h"
#include "ui/basic.h"
#include "ui/guiqueue.h"
#include "ui/keypad.h"
#include "ui/runtime.h"
#include "ui/surface.h"

namespace {

class KeyTones : public hs::testing::RootTest {
 protected:
  void run() {
    for (int i = 0; i < 5; ++i) {
      const int q = GUI_Queue();
      while (queuePending(q) > 0) {
        int type = 0;
        void* word = nullptr;
        if (readQueueMsg(q, &type, &word) == 0) break;
        GUI_HandleMessage(type, word);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Key messages the key rules queued, dropped unhandled.
  void dropQueuedKeys() {
    const int q = GUI_Queue();
    while (queuePending(q) > 0) {
      int type = 0;
      void* word = nullptr;
      if (readQueueMsg(q, &type, &word) == 0) break;
      if (type == GUIMSG_PARAMS) Dict_Destroy(static_cast<Dict*>(word));
    }
  }
};

// The ring-tone list sounds only for the keys that move or leave; the ring
// sliders keep the navigation and volume keys silent and sound every other.
TEST_F(KeyTones, RingToneAndRingVolumeScreensKeepSomeKeysSilent) {
  namespace g = l5347::gmode;
  root.makeDirs("/var/tmp");
  root.makeDirs("/audio");
  hs::testing::FakeAudio audio;
  hs::testing::FakeCfgmgr cfg;
  ASSERT_TRUE(cfg.createStore());
  root.writeFile("/dev/fb0", std::string(GUI_FRAME_BYTES, '\0'));
  ASSERT_EQ(0, GUI_OpenDisplay());
  GUI_InitSurfaces();
  Basic_Start();
  GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=basic", nullptr, nullptr, nullptr);
  run();
  GlobalModeSettings gm{};
  ASSERT_EQ(1, getGlobalModeSettings(&gm));
  l5347::set(gm, g::silentMode, static_cast<uint16_t>(0));
  l5347::set(gm, g::alertPattern, static_cast<uint16_t>(0));
  l5347::set(gm, g::vibrateOnly, static_cast<uint16_t>(0));
  l5347::set(gm, g::keypadToneVolume, static_cast<uint16_t>(3));
  setGlobalModeSettings(&gm);
  GUI_SetLcdState(0);
  const std::vector<int> keys = {5,           KEY_SOFT1,  KEY_SOFT2,    KEY_UP,     KEY_DOWN,
                                 KEY_LEFT,    KEY_VOL_UP, KEY_VOL_DOWN, KEY_ONHOOK, KEY_OFFHOOK,
                                 KEY_EXECUTE, KEY_STAR,   KEY_MUTE};
  auto sounded = [&](size_t expected) {
    audio.clear();
    for (int k : keys) {
      const uint32_t bit = 1u << (Keypad_IndexOfCode(k) - 1);
      ProcKeyCode(bit, KEY_ACTION_DOWN);
      ProcKeyCode(bit, KEY_ACTION_UP);
      Keypad_ResetState();
    }
    dropQueuedKeys();
    audio.waitFor(expected);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<int> out;
    for (const auto& c : audio.commands())
      if (c.code == 23) out.push_back(c.word(1));
    return out;
  };
  settingsAppInit();
  GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=settings", nullptr, nullptr, nullptr);
  for (int i = 0; i < 5; ++i) run();
  GuiApp* settings = GUI_FindApp("settings");
  ASSERT_NE(settings, nullptr);
  auto toSettings = [&](const char* request) {
    GUI_PostRequest(settings, request, nullptr, nullptr, nullptr);
    for (int i = 0; i < 3; ++i) run();
  };
  // Mute never sounds, except on a ring slider.
  EXPECT_EQ(std::vector<int>(keys.begin(), keys.end() - 1), sounded(keys.size() - 1));
  toSettings("event=SEL_RINGTONE");
  ASSERT_EQ(1, settingsKeyToneScreen());
  EXPECT_EQ((std::vector<int>{KEY_SOFT2, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_ONHOOK, KEY_OFFHOOK,
                              KEY_EXECUTE}),
            sounded(7));
  toSettings("event=RINGVOL&amp;src=ring");
  ASSERT_EQ(2, settingsKeyToneScreen());
  EXPECT_EQ((std::vector<int>{5, KEY_SOFT1, KEY_SOFT2, KEY_LEFT, KEY_ONHOOK, KEY_OFFHOOK,
                              KEY_EXECUTE, KEY_STAR, KEY_MUTE}),
            sounded(9));
  GUI_AppExit(settings);
  for (int i = 0; i < 3; ++i) run();
  EXPECT_EQ(0, settingsKeyToneScreen());
}

}  // namespace
