// Internal URI commands: each verb's result, what it posts to the GUI task,
// what reaches the audio server, and the refused names and bounds.
#include "xmlservices/uri.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hs/device_paths.h"
#include "hs/devices.h"
#include "hs/testing/fake_audio.h"
#include "lib5347/audio.h"
#include "lib5347/audio_transport.h"
#include "lib5347/callstate.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui.h"
#include "lib5347/shrec.h"
#include "support/http_fixture.h"
#include "ui/basic.h"
#include "ui/dict.h"
#include "ui/runtime.h"
#include "ui/xml_device.h"

namespace hs::xml::testing {
namespace {

using hs::testing::FakeAudio;

int commandCode(const char* name) {
  for (const AudEventEntry* e = audEventTable; e->name[0] != '\0'; e++) {
    if (std::string(e->name) == name) return e->code;
  }
  return -1;
}

class Uri : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    root.makeDirs("/var/tmp");
    rm_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0);
    ASSERT_EQ(init_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0), 1);
    rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
    ASSERT_EQ(init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0), 1);
    ASSERT_EQ(GUI_initGGuiVarStruct(), 0);
    DxXml_ResetUriState();
    // The audio client keeps the queue it found first: one server for the
    // whole program, started below the first case's root.
    static FakeAudio* server = new FakeAudio();
    audio_ = server;
    audio_->clear();
    posted();
  }
  void TearDown() override {
    rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
    rm_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0);
    HttpTest::TearDown();
  }
  // The ring files the audio server was asked to play, in order.
  // The ring files the audio server was asked to play, once `plays` of them
  // arrived (or the time is up); with 0, what arrived within 100 ms.
  std::vector<std::string> played(size_t plays) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(plays != 0 ? 10000 : 100);
    std::vector<std::string> out;
    do {
      out.clear();
      for (const FakeAudio::Command& c : audio_->commands()) {
        if (c.code != commandCode("AUD_RING_PLAY")) continue;
        std::string d(c.data.begin(), c.data.end());
        size_t at = d.find("/var/tmp/");
        out.push_back(at == std::string::npos ? d : d.substr(at, d.find('\0', at) - at));
      }
      if (plays != 0 && out.size() >= plays) break;
      usleep(10000);
    } while (std::chrono::steady_clock::now() < until);
    return out;
  }
  FakeAudio* audio_ = nullptr;
};

TEST_F(Uri, EachVerbGivesItsResultAndRequest) {
  struct Case {
    const char* uri;
    int result;
    const char* posted;  // "" nothing
    const char* keys;    // keys pressed in software, "" none
  };
  const Case cases[] = {
      {"SoftKey:Exit", 1, "event=BACK", ""},
      {"softkey:search now", 1, "event=BACK", ""},
      {"SoftKey:Submit", 1, "event=KEY_ACCEPT", ""},
      {"SoftKey:\x1e\x1e", 1, "event=KEY_DELETE", ""},
      {"SoftKey:Dial", 1, "event=KEY_ACCEPT&reason=dial", ""},
      {"SoftKey:EditDial", 1, "event=KEY_ACCEPT&reason=edit", ""},
      {"SoftKey:Next", 1, "event=UPDATE", ""},
      {"SoftKey:Unknown", 1, "", ""},
      {"Dial:call me at 555 1234", 2, "dial=555 1234&event=DO_AUTODIAL&href=basic", ""},
      {"Dial:no number here", 1, "", ""},
      {"DialLine:1:4711", 2, "dial=4711&event=DO_AUTODIAL&href=basic", ""},
      {"EditDial:*99#", 1, "", ""},
      {"Key:KeyPad5", 1, "", "down 5 up 5"},
      {"Key:NavSelect", 1, "", "down 29 up 29"},
      {"Key:keypad5", 1, "", ""},
      // User data goes to the signalling process (SK_SENDUSERDATA).
      {"UserData:7:hello", 1, "", ""},
      {"UserDataSoftKey:Soft2:3:a:b:last", 1, "", "down 25 up 25"},
      {"UserCallData:1:2:3:4:payload", 1, "", ""},
      {"UserData7 lacks its colon", 1, "", ""},
      {"UserCallData:1:2", 1, "", ""},
      {"AppEnable", 1, "", ""},
      {"Init:AppStatus", 1, "", ""},
      {"Device:Unlock", 1, "", ""},
      {"Display:Off:2000", 1, "", ""},
      {"http://example.com/", 0, "", ""},
      {"Init:Unknown", 0, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DxXml_HandleUri(c.uri, nullptr), c.result) << c.uri;
    std::vector<std::string> p = posted();
    if (c.posted[0] == '\0') {
      EXPECT_TRUE(p.empty()) << c.uri << ": " << (p.empty() ? "" : p[0]);
    } else {
      ASSERT_EQ(p.size(), 1u) << c.uri;
      EXPECT_EQ(p[0], c.posted) << c.uri;
    }
    std::string keys;
    for (const std::string& k : keys_) keys += (keys.empty() ? "" : " ") + k;
    EXPECT_EQ(keys, c.keys) << c.uri;
  }
  // The display switched off for 2000 minutes stays off for the day's 1440.
  EXPECT_EQ(DxXml_DisplayOffSeconds(), 1440 * 60);
}

TEST_F(Uri, DialRequestsThatDoNotFitAreNotPosted) {
  std::string fits(37, '1'), longer(38, '1');
  EXPECT_EQ(DxXml_HandleUri(("Dial:" + fits).c_str(), nullptr), 2);
  EXPECT_EQ(posted().size(), 1u);
  EXPECT_EQ(DxXml_HandleUri(("Dial:" + longer).c_str(), nullptr), 2);
  EXPECT_TRUE(posted().empty()) << "a number past the request is not cut into a wrong one";
  // Text from the page cannot add parameters of its own.
  EXPECT_EQ(DxXml_HandleUri("Dial:5&amp;href=settings", nullptr), 2);
  std::vector<std::string> p = posted();
  ASSERT_EQ(p.size(), 1u);
  const std::string tail = "&event=DO_AUTODIAL&href=basic";
  ASSERT_GE(p[0].size(), tail.size());
  EXPECT_EQ(p[0].substr(p[0].size() - tail.size()), tail) << p[0];
}

TEST_F(Uri, PlayKeepsTheRingListAndRefusesPaths) {
  EXPECT_EQ(DxXml_HandleUri("Play:chime.raw", nullptr), 1);
  EXPECT_EQ(DxXml_HandleUri("Play:chime.raw", nullptr), 1);
  EXPECT_EQ(played(2), (std::vector<std::string>{"/var/tmp/chime.raw", "/var/tmp/chime.raw"}));
  EXPECT_EQ(DxXml_RingListCount(), 2);
  EXPECT_TRUE(DxXml_HasQvrRingList());
  HandleRingerEvent("/var/tmp/chime.raw", 0);
  EXPECT_EQ(DxXml_RingListCount(), 1);
  HandleRingerEvent("chime.raw", 0);
  EXPECT_FALSE(DxXml_HasQvrRingList()) << "the second report empties the list";
  HandleRingerEvent("other.raw", 0);  // not ours: nothing to remove

  audio_->clear();
  std::string longest(DXURI_RING_NAME_MAX, 'r');
  for (const std::string& bad :
       {std::string("../etc/passwd"), std::string("sub/ring.raw"), std::string(".hidden"),
        std::string("-option"), std::string(""), longest + "r"}) {
    EXPECT_EQ(DxXml_HandleUri(("Play:" + bad).c_str(), nullptr), 1) << bad;
  }
  EXPECT_TRUE(played(0).empty());
  EXPECT_EQ(DxXml_RingListCount(), 0);
  // The longest playable name is kept whole, so its report matches.
  EXPECT_EQ(DxXml_HandleUri(("Play:" + longest).c_str(), nullptr), 1);
  ASSERT_EQ(DxXml_RingListCount(), 1);
  EXPECT_EQ(DxXml_RingListName(0), longest);
  HandleRingerEvent(longest.c_str(), 0);
  EXPECT_EQ(DxXml_RingListCount(), 0);
}

TEST_F(Uri, TheEventManagersRingReportsReachTheRingList) {
  EXPECT_EQ(DxXml_HandleUri("Play:bell.raw", nullptr), 1);
  ASSERT_EQ(DxXml_RingListCount(), 1);
  // Class 2048: the status word, then the ring's name.
  auto report = [](const char* name, int32_t status) {
    std::vector<int32_t> block(2 + 1 + 16, 0);
    block[0] = 2048;
    block[1] = 1 + 16;
    block[2] = status;
    std::memcpy(&block[3], name, std::strlen(name));
    eventHandler(reinterpret_cast<FifoMsg*>(block.data()));
  };
  report("/var/tmp/other.raw", 0);
  EXPECT_EQ(DxXml_RingListCount(), 1) << "a ring not started here stays out of it";
  report("/var/tmp/bell.raw", 0);
  EXPECT_EQ(DxXml_RingListCount(), 0);
  EXPECT_FALSE(DxXml_HasQvrRingList());
}

TEST_F(Uri, VibrateDefaultsBoundsAndASecondOneWhileRunning) {
  EXPECT_EQ(DxXml_HandleUri("Vibrate:", nullptr), 1);
  EXPECT_EQ(DxXml_VibrateTicks(), 3 * (1000 + 500) / 110);
  EXPECT_EQ(DxXml_HandleUri("Vibrate:2000:600:2", nullptr), 0)
      << "while one runs the text is no internal URI";
  while (DxXml_VibrateTicks() > 0) DxXml_VibrateTick();
  EXPECT_EQ(DxXml_HandleUri("Vibrate:100:70000:999", nullptr), 1);
  EXPECT_EQ(DxXml_VibrateTicks(), 3 * (500 + 500) / 110);
  while (DxXml_VibrateTicks() > 0) DxXml_VibrateTick();
  // Charger and dock inputs both up: the handset sits in its dock.
  root.writeFile(HS_DEV_WM8350, "");
  hs::devices::setState(HS_DEV_WM8350, "status", "5");
  EXPECT_EQ(GUI_IsDocked(), 1);
  EXPECT_EQ(DxXml_HandleUri("Vibrate:", nullptr), 0) << "not in the dock";
}

TEST_F(Uri, DeviceUnlockOnlyWhileTheKeyPadIsLocked) {
  GUI_setKeypadLock(0);
  EXPECT_EQ(DxXml_HandleUri("Device:Unlock", nullptr), 1);
  EXPECT_TRUE(posted().empty()) << "an unlocked key pad is left alone";
  GUI_setKeypadLock(1);
  ASSERT_EQ(GUI_KeypadIsLocked(), 1);
  EXPECT_EQ(DxXml_HandleUri("Device:Unlock", nullptr), 1);
  EXPECT_EQ(posted(), (std::vector<std::string>{"event=KEYPAD_CONFIRM"}));
  EXPECT_EQ(DxXml_HandleUri("Device:Lock", nullptr), 1);
  EXPECT_TRUE(posted().empty());
  GUI_setKeypadLock(0);
}

TEST_F(Uri, DeviceNameExpansionStaysInsideItsBuffer) {
  std::string name = GUI_GetDeviceName();
  char text[64] = "http://h/?d=#DEVICENAME#&x=1";
  ASSERT_EQ(DxXml_ExpandDeviceName(text, sizeof text, 1), 1);
  EXPECT_EQ(std::string(text), "http://h/?d=" + name + "&amp;x=1");
  char small[24] = "#DEVICENAME#&&&";
  EXPECT_EQ(DxXml_ExpandDeviceName(small, sizeof small, 1), 0);
  EXPECT_EQ(std::string(small), "#DEVICENAME#&&&") << "left as it was";
}

TEST(UriKeys, TheKeyNameTable) {
  EXPECT_EQ(DxXml_KeyCode("KeyPadPound"), 11);
  EXPECT_EQ(DxXml_KeyCode("OnHook"), 40);
  EXPECT_EQ(DxXml_KeyCode("Speaker"), 31);
  EXPECT_EQ(DxXml_KeyCode("Soft4"), 27);
  EXPECT_EQ(DxXml_KeyCode("Soft"), -1) << "names are compared whole";
  EXPECT_EQ(DxXml_KeyCode(""), -1);
}

}  // namespace
}  // namespace hs::xml::testing
