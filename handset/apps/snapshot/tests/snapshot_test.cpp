// The settings snapshot against a fake cfgmgr running as its own process, and
// the value texts by tag from prepared snapshots.
#include "apps/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hs/devices.h"
#include "hs/testing/fake_init.h"
#include "hs/testing/fake_process.h"
#include "hs/testing/temp_root.h"
#include "lib5347/gui.h"
#include "lib5347/init.h"
#include "lib5347/shrec.h"
#include "libwlan/wlan_api.h"

using namespace hs::apps;
namespace nf = l5347::netfile;
namespace np = l5347::netprofile;

namespace {

uint32_t addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return a | b << 8 | c << 16 | uint32_t(d) << 24;
}

std::string text(int tag) {
  char out[CONFIG_VALUE_TEXT_SIZE];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(configValueText(tag, out, nullptr), 0) << tag;
  return out;
}

class ValueTexts : public hs::testing::RootTest {
 protected:
  static void SetUpTestSuite() {
    // The phrases (Yes, No, the day texts) come from the GUI record.
    if (init_shstruct(1, 271292, 1, 1, 0) != 1) {
      rm_shstruct(1, 271292, 1, 1, 0);
      init_shstruct(1, 271292, 1, 1, 0);
    }
    GUI_initGGuiVarStruct();
    GUI_LoadBuiltinPhrases();
  }
  void SetUp() override {
    settingsSnapshot() = SettingsSnapshot{};
    settingsWorkingCopies() = SettingsWorkingCopies{};
    settingsUiTexts() = UiTextTable{};
  }
  SettingsSnapshot& s = settingsSnapshot();
  SettingsWorkingCopies& w = settingsWorkingCopies();
  // Shows profile `shown` while `selected` is the selected one.
  void show(int shown, int selected) {
    w.shownProfile = shown;
    l5347::set(s.status, l5347::status::selectedProfile, selected);
  }
};

TEST_F(ValueTexts, AddressesComeFromTheNetworkFileOnlyForTheActiveProfile) {
  l5347::set(s.network, nf::address, addr(10, 0, 0, 9));
  l5347::set(s.network, nf::gateway, addr(10, 0, 0, 1));
  l5347::set(s.network, nf::dns2, addr(10, 0, 0, 53));
  l5347::set(s.profile, np::address, addr(192, 168, 1, 7));
  l5347::set(s.profile, np::gateway(0), addr(192, 168, 1, 1));
  l5347::set(s.status, l5347::status::loadServer, addr(10, 1, 1, 1));
  show(2, 1);
  EXPECT_EQ(text(1025), "192.168.1.7");  // DHCP's address belongs to the other profile
  EXPECT_EQ(text(1026), "192.168.1.1");
  EXPECT_EQ(text(1029), "");  // all zero: empty
  EXPECT_EQ(text(1030), "");
  show(1, 1);
  EXPECT_EQ(text(1025), "10.0.0.9");
  EXPECT_EQ(text(1026), "10.0.0.1");
  EXPECT_EQ(text(1029), "10.0.0.53");
  EXPECT_EQ(text(1030), "10.1.1.1");
}

TEST_F(ValueTexts, FirstTftpServerFallsBackThroughTheLearnedName) {
  struct Case {
    int shown;
    int ownTftp;
    uint32_t learned;
    const char* name;
    uint32_t fallback;
    const char* fallbackName;
    const char* want;
  } cases[] = {
      {2, 0, addr(1, 1, 1, 1), "", 0, "", "172.16.0.1"},           // not active: own entry
      {1, 1, addr(1, 1, 1, 1), "", 0, "", "172.16.0.1"},           // own TFTP servers
      {1, 0, addr(1, 1, 1, 1), "tftp.example", 0, "", "1.1.1.1"},  // learned address
      {1, 0, 0, "tftp.example", 0, "", "tftp.example"},            // learned name
      {1, 0, 0, "0", addr(2, 2, 2, 2), "fb.example", "2.2.2.2"},   // "0": the fallback address
      {1, 0, 0, "0", 0, "fb.example", "fb.example"},               // or its name
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.want);
    show(c.shown, 1);
    l5347::set(s.profile, np::ownTftp, c.ownTftp);
    l5347::set(s.profile, np::tftp(0), addr(172, 16, 0, 1));
    l5347::set(s.network, nf::dhcpTftp1, c.learned);
    l5347::set(s.network, nf::dhcpTftpName, c.name);
    l5347::set(s.network, nf::fallbackTftp, c.fallback);
    l5347::set(s.network, nf::fallbackTftpName, c.fallbackName);
    EXPECT_EQ(text(1033), c.want);
  }
}

TEST_F(ValueTexts, FixedFlagAndGroupTexts) {
  l5347::set(s.mfg, l5347::mfg::product, "HQ-5368T");
  l5347::set(s.mfg, l5347::mfg::text20, "A1");
  l5347::set(s.mfg, l5347::mfg::text24, "SN0042");
  l5347::set(s.mfg, l5347::mfg::word88, 0x2a);
  l5347::set(s.callControl, l5347::vrtq::serverName(3), "cs4.example");
  l5347::set(s.callControl, l5347::vrtq::dscpServices, 46);
  l5347::set(s.callControl, l5347::vrtq::gratuitousArp, 1);
  l5347::set(s.ui, l5347::ui::networkLocale, "Germany");
  l5347::set(s.profile, np::dns(1), addr(8, 8, 8, 8));
  l5347::set(w.wavelink, l5347::wavelink::infoText(3), std::string(90, 'w'));
  l5347::set(s.usb, l5347::usb::staticAddress, 1);
  const std::vector<std::pair<int, std::string>> want = {
      {15, "1"},
      {1036, "TBD"},
      {1038, "LD04-25-2002#0"},
      {1039, "SN0042"},
      {1040, "HQ-5368T"},
      {1041, "0x2a"},
      {1045, "cs4.example"},
      {1048, "0"},
      {1049, "1"},
      {1050, "0"},
      {1061, "0"},
      {1072, std::string(63, 'w')},
      {1089, "0"},
      {1093, "NO"},
      {1094, "00000"},
      {1126, "Germany"},
      {1128, "No"},
      {1131, "46"},
      {1132, "No"},
      {1133, "No"},
      {1135, "HQ-5368T A1 SN0042"},
  };
  for (const auto& [tag, value] : want) EXPECT_EQ(text(tag), value) << tag;
}

TEST_F(ValueTexts, EditedProfileKeysAreCutToTheirLength) {
  namespace wl = l5347::wlan;
  l5347::set(w.editProfile, wl::keyStyle, 0);  // hexadecimal
  l5347::set(w.editProfile, wl::wepKeySize(0), 40);
  l5347::set(w.editProfile, wl::wepKey(0), "0123456789ABCDEF");
  l5347::set(w.editProfile, wl::wepKeySize(1), 64);
  l5347::set(w.editProfile, wl::wepKey(1), "0123456789");
  l5347::set(w.editProfile, wl::ssid, std::string(32, 's'));
  l5347::set(w.editProfile, wl::password, "pw-secret");
  std::strcpy(w.editName, "Lobby");
  EXPECT_EQ(text(1054), "0123456789");
  EXPECT_EQ(text(1055), "");
  EXPECT_EQ(text(1053), std::string(32, 's'));
  EXPECT_EQ(text(1059), "pw-secret");
  EXPECT_EQ(text(1052), "Lobby");
  l5347::set(w.editProfile, wl::keyStyle, 1);  // text
  EXPECT_EQ(text(1054), "01234");
  clearSettingsEditProfile();
  EXPECT_EQ(text(1059), "");
  EXPECT_EQ(wepKeyChars(128, 0), 26);
  EXPECT_EQ(wepKeyChars(128, 1), 13);
}

TEST_F(ValueTexts, TextTableEntryByCounter) {
  UiTextTable& t = settingsUiTexts();
  for (int i = 0; i < SETTINGS_UI_TEXTS; ++i) std::snprintf(t.text[i], 64, "entry %d", i);
  t.counter = 3;
  EXPECT_EQ(text(1088), "entry 2");
  t.counter = 0;
  EXPECT_EQ(text(1088), "entry 7");
  t.counter = 99;
  EXPECT_EQ(text(1088), "");
}

TEST_F(ValueTexts, UnknownTagLeavesAnEmptyText) {
  char out[CONFIG_VALUE_TEXT_SIZE] = "stale";
  char extra[8] = "stale";
  EXPECT_EQ(configValueText(2000, out, extra), 1);
  EXPECT_STREQ(out, "");
  EXPECT_STREQ(extra, "");
  std::strcpy(extra, "stale");
  EXPECT_EQ(configValueText(1093, out, extra), 0);
  EXPECT_STREQ(extra, "");
}

TEST_F(ValueTexts, LongTextsStayInsideTheBuffer) {
  l5347::set(s.network, nf::infoText, std::string(200, 'i'));
  char out[CONFIG_VALUE_TEXT_SIZE + 8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(configValueText(1092, out, nullptr), 0);
  EXPECT_EQ(std::strlen(out), 63u);
  EXPECT_EQ(out[CONFIG_VALUE_TEXT_SIZE], '#');
}

TEST_F(ValueTexts, UpTimeWritesDaysThenTheClock) {
  EXPECT_EQ(upTimeText(90061), "1 day, 01:01:01");
  EXPECT_EQ(upTimeText(3 * 86400 + 59), "3 days, 00:00:59");
  EXPECT_EQ(upTimeText(3599), "00:59:59");
}

// The store is a fake cfgmgr program; its log shows each change it was told.
class SnapshotStore : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    hs::devices::createStandIns();
    root.makeDirs("/tmp");
    root.makeDirs("/var/log");
    log_ = root.path("/var/log/cfgmgr.events");
    cfgmgr_ = std::make_unique<hs::testing::FakeProcess>(
        "fake_cfgmgr", std::vector<std::string>{"--log", log_, "--no-relay"});
    ASSERT_TRUE(cfgmgr_->ready()) << "fake_cfgmgr did not start";
    wlanSim_reset();
  }
  void TearDown() override { cleanup(); }
  // Change events of a group the fake logged so far.
  int changes(int event) {
    std::istringstream in(root.readFile("/var/log/cfgmgr.events"));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      int type = 0, ev = -1;
      words >> type >> ev;
      if (ev == event) ++n;
    }
    return n;
  }
  // Waits (bounded) until the fake logged at least n changes of the group.
  int waitChanges(int event, int n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int seen = changes(event);
    while (seen < n && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      seen = changes(event);
    }
    return seen;
  }
  // A change of another group, waited for: what was sent before it is logged.
  void flushLog() {
    MiscSettings m{};
    ASSERT_EQ(getMiscSettings(&m), 1);
    l5347::set(m, l5347::misc::networkLed, l5347::get(m, l5347::misc::networkLed) ^ 1);
    const int before = changes(CFGEV_MISC);
    ASSERT_EQ(setMiscSettings(&m), 1);
    ASSERT_EQ(waitChanges(CFGEV_MISC, before + 1), before + 1);
  }
  std::string log_;
  std::unique_ptr<hs::testing::FakeProcess> cfgmgr_;
};

TEST_F(SnapshotStore, MissingCustomRingsAreReplacedWithOneWrite) {
  VRTQSettings v{};
  ASSERT_EQ(getVRTQSettings(&v), 1);
  l5347::set(v, l5347::vrtq::customRingWord, 0);
  ASSERT_EQ(setVRTQSettings(&v), 1);
  GlobalModeSettings g{};
  ASSERT_EQ(getGlobalModeSettings(&g), 1);
  l5347::set(g, l5347::gmode::customRing, uint8_t{1});
  l5347::set(g, l5347::gmode::ringFile(1), "customring.raw");
  l5347::set(g, l5347::gmode::ringFile(4), "customring.raw");
  l5347::set(g, l5347::gmode::ringFile(2), "bell.raw");
  ASSERT_EQ(setGlobalModeSettings(&g), 1);
  flushLog();
  const int before = changes(CFGEV_GLOBAL_MODE);

  takeSettingsSnapshot();
  ASSERT_EQ(getGlobalModeSettings(&g), 1);
  EXPECT_EQ(l5347::get(g, l5347::gmode::ringFile(1)), "ring.raw");
  EXPECT_EQ(l5347::get(g, l5347::gmode::ringFile(4)), "ring.raw");
  EXPECT_EQ(l5347::get(g, l5347::gmode::ringFile(2)), "bell.raw");
  EXPECT_EQ(l5347::get(g, l5347::gmode::customRing), 0);
  EXPECT_EQ(waitChanges(CFGEV_GLOBAL_MODE, before + 1), before + 1);

  // Nothing left to repair: no further write.
  takeSettingsSnapshot();
  flushLog();
  EXPECT_EQ(changes(CFGEV_GLOBAL_MODE), before + 1);
}

TEST_F(SnapshotStore, UrlsAreEmptyUntilSet) {
  takeSettingsSnapshot();
  EXPECT_STREQ(getAuthenticationUrl(), "");
  URLSettings u{};
  ASSERT_EQ(getURLSettings(&u), 1);
  l5347::set(u, l5347::url::authentication, "http://auth.example/check");
  l5347::set(u, l5347::url::directories, "http://dir.example/");
  ASSERT_EQ(setURLSettings(&u), 1);
  takeSettingsSnapshot();
  EXPECT_STREQ(getAuthenticationUrl(), "http://auth.example/check");
  EXPECT_STREQ(getDirectoryUrl(), "http://dir.example/");
}

TEST_F(SnapshotStore, BrightnessSetsTheBacklightAndDimLeavesTheLevel) {
  takeSettingsSnapshot();
  EXPECT_EQ(setLcdBrightness(10), 0);
  EXPECT_EQ(hs::devices::state("/dev/fb0", "r1824"), "180");
  EXPECT_EQ(getLcdBrightness(), 10);
  EXPECT_EQ(setLcdBrightness(-1), 0);
  EXPECT_EQ(hs::devices::state("/dev/fb0", "r1824"), "20");
  EXPECT_EQ(getLcdBrightness(), 10);
  // A backlight that refuses: ten tries, the failure returned.
  hs::devices::failRequest("/dev/fb0", 1824, EIO);
  EXPECT_NE(setLcdBrightness(3), 0);
}

TEST_F(SnapshotStore, VolumesAreKeptByIdOnly) {
  takeSettingsSnapshot();
  applyVolumeSetting(SETTINGS_VOLUME_RING, 5);
  applyVolumeSetting(SETTINGS_VOLUME_DOCK_SPEAKER, 7);
  const GlobalModeSettings before = settingsSnapshot().globalMode;
  applyVolumeSetting(14, 3);
  const GlobalModeSettings& g = settingsSnapshot().globalMode;
  EXPECT_EQ(l5347::get(g, l5347::gmode::ringVolume), 5);
  EXPECT_EQ(l5347::get(g, l5347::gmode::dockSpeakerVolume), 7);
  EXPECT_EQ(std::memcmp(before.bytes, g.bytes, sizeof g.bytes), 0);
  saveGlobalModeSettings();
  GlobalModeSettings stored{};
  ASSERT_EQ(getGlobalModeSettings(&stored), 1);
  EXPECT_EQ(l5347::get(stored, l5347::gmode::ringVolume), 5);
}

TEST_F(SnapshotStore, StartupPushesProfilesUnlessProfileZeroPrompts) {
  WlanProfile p{};
  ASSERT_EQ(getWlanProfileNew(&p, nullptr, 0), 1);
  l5347::set(p, l5347::wlan::enabled, uint8_t{1});
  l5347::set(p, l5347::wlan::securityMode, 7);
  ASSERT_EQ(setWlanProfileNew(&p, "Office", 0), 1);
  MiscSettings m{};
  ASSERT_EQ(getMiscSettings(&m), 1);
  l5347::set(m, l5347::misc::promptMode, 1);
  ASSERT_EQ(setMiscSettings(&m), 1);
  wlanSim_reset();
  settingsStartupInit();
  EXPECT_EQ(wlanSim_profileUpdates(), 0);

  l5347::set(m, l5347::misc::promptMode, 0);
  ASSERT_EQ(setMiscSettings(&m), 1);
  wlanSim_reset();
  settingsStartupInit();
  EXPECT_EQ(wlanSim_profileUpdates(), 4);
}

TEST_F(SnapshotStore, FactoryResetMarksAndRestartsWithoutFollowingALink) {
  hs::testing::FakeInit init;
  root.writeFile("/tmp/elsewhere", "keep");
  ASSERT_EQ(symlink(root.path("/tmp/elsewhere").c_str(), root.path("/tmp/do_facrst").c_str()), 0);
  doFactoryReset();
  EXPECT_EQ(root.readFile("/tmp/elsewhere"), "keep");
  ASSERT_TRUE(init.waitCommands(1));
  unlink(root.path("/tmp/do_facrst").c_str());
  doFactoryReset();
  struct stat st;
  ASSERT_EQ(lstat(root.path("/tmp/do_facrst").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(init.waitCommands(2));
}

}  // namespace
