#include "lib5347/profiles.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "cfgstore/store_fixture.h"
#include "lib5347/fips.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"
#include "libwlan/wlan_api.h"

using namespace l5347;

namespace {

class Profiles : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    wlanSim_reset();
  }
  void setPromptMode(uint32_t on) { put(misc::promptMode, static_cast<int32_t>(on)); }
  std::string promptUser() const {
    return reinterpret_cast<const char*>(fake.store() + CFG_OFF_PROMPT_USER);
  }
  std::string promptPassword() const {
    return reinterpret_cast<const char*>(fake.store() + CFG_OFF_PROMPT_PASSWORD);
  }
  WlanProfile storedProfile(int i) const {
    WlanProfile p;
    auto b = stored(CFG_WLAN_PROFILE, i);
    std::memcpy(p.bytes, b.data(), sizeof p.bytes);
    return p;
  }
  std::string certPassword() const {
    char* pw = nullptr;
    EXPECT_EQ(GetCertProtectPassword(&pw), 0);
    std::string s = pw ? pw : "";
    free(pw);
    return s;
  }
};

}  // namespace

// Each security mode, with prompting off and on, as written and as read back.
TEST_F(Profiles, EverySecurityModeRoundTrips) {
  for (uint32_t prompt : {0u, 1u}) {
    for (int mode = 0; mode <= 7; ++mode) {
      SCOPED_TRACE("prompt " + std::to_string(prompt) + " mode " + std::to_string(mode));
      setPromptMode(prompt);
      WlanProfile p;
      ASSERT_EQ(getWlanProfileNew(&p, nullptr, 0), 1);
      set(p, wlan::securityMode, mode);
      set(p, wlan::certificateSource, 3);
      set(p, wlan::userName, "alice" + std::to_string(mode));
      set(p, wlan::password, "pw" + std::to_string(mode));
      int updates = wlanSim_profileUpdates();
      ASSERT_EQ(setWlanProfileNew(&p, nullptr, 0), 1);
      EXPECT_EQ(nextMessage(), (std::vector<int32_t>{1, 2, 1, 0}));
      EXPECT_EQ(wlanSim_profileUpdates(), updates + 1);

      bool prompted = prompt && (mode == 3 || mode == 4 || mode == 5 || mode == 7);
      WlanProfile s = storedProfile(0);
      EXPECT_EQ(get(s, wlan::userName), prompted ? "" : "alice" + std::to_string(mode));
      EXPECT_EQ(get(p, wlan::userName), "alice" + std::to_string(mode)) << "caller's copy";
      if (prompted) {
        EXPECT_EQ(promptUser(), "alice" + std::to_string(mode));
        EXPECT_EQ(promptPassword(), "pw" + std::to_string(mode));
      }
      WlanProfile back;
      ASSERT_EQ(getWlanProfileNew(&back, nullptr, 0), 1);
      EXPECT_EQ(get(back, wlan::userName), "alice" + std::to_string(mode));
      uint8_t driver[WLAN_PROFILE_RECORD_SIZE];
      ASSERT_EQ(wlanSim_lastProfile(0, driver), 1);
      EXPECT_EQ(std::memcmp(driver, p.bytes, sizeof driver), 0) << "the library gets the copy";
    }
  }
}

TEST_F(Profiles, ProfileOneNeverTakesThePromptedCredentials) {
  setPromptMode(1);
  std::memcpy(fake.store() + CFG_OFF_PROMPT_USER, "typed", 6);
  for (int mode : {3, 4, 5, 7}) {
    put(wlan::securityMode, mode, 1);
    WlanProfile p;
    ASSERT_EQ(getWlanProfileNew(&p, nullptr, 1), 1);
    EXPECT_EQ(get(p, wlan::userName), "");
  }
}

TEST_F(Profiles, CertificateSourceChoosesThePaths) {
  struct Case {
    int source;
    const char* cert;
    const char* key;
  };
  const Case cases[] = {
      {0, "/flash0/sec/usr/certs/phone.cer", "/flash0/sec/usr/keys/phoneKey.pfx"},
      {1, "/flash0/sec/mic/certs/phone.cer", "/flash0/sec/mic/keys/phoneKey.pfx"},
      {2, "/flash0/sec/lsc0/phone.crt", "/flash0/sec/lsc0/keys/phoneKey.pfx"},
      {3, "/own/cert.cer", "/own/key.pfx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    WlanProfile p;
    ASSERT_EQ(getWlanProfileNew(&p, nullptr, 2), 1);
    set(p, wlan::id, 2);
    set(p, wlan::securityMode, WLAN_SEC_EAP_TLS);
    set(p, wlan::certificateSource, c.source);
    set(p, wlan::certificatePath, "/own/cert.cer");
    set(p, wlan::keyPath, "/own/key.pfx");
    set(p, wlan::password, "");
    ASSERT_EQ(setWlanProfileNew(&p, nullptr, 2), 1);
    EXPECT_EQ(nextMessage(), (std::vector<int32_t>{1, 2, 1, 2}));
    WlanProfile s = storedProfile(2);
    EXPECT_EQ(get(s, wlan::certificatePath), c.cert);
    EXPECT_EQ(get(s, wlan::keyPath), c.key);
    EXPECT_EQ(get(s, wlan::password), c.source == 3 ? "" : certPassword());
    // Reading fills the source's paths even over other stored ones.
    put(wlan::certificatePath, "/elsewhere", 2);
    WlanProfile r;
    ASSERT_EQ(getWlanProfileNew(&r, nullptr, 2), 1);
    EXPECT_EQ(get(r, wlan::certificatePath), c.source == 3 ? "/elsewhere" : c.cert);
  }
}

TEST_F(Profiles, NameChangeAloneAnnouncesButIsNotHandedOver) {
  WlanProfile p;
  char name[64] = {};
  ASSERT_EQ(getWlanProfileNew(&p, name, 1), 1);
  EXPECT_STREQ(name, "Profile 2");
  ASSERT_EQ(setWlanProfileNew(&p, "Office", 1), 1);
  EXPECT_EQ(nextMessage(), (std::vector<int32_t>{1, 2, 1, 1}));
  EXPECT_EQ(wlanSim_profileUpdates(), 0);
  ASSERT_EQ(setWlanProfileNew(&p, "Office", 1), 1);
  expectNoEvent();
  EXPECT_EQ(setWlanProfileNew(&p, nullptr, 4), 0);
  EXPECT_EQ(setProfileName("x", 4), 0);
}

TEST_F(Profiles, SelectedProfileFollowsTheStatusRecord) {
  WlanProfile p;
  EXPECT_EQ(getSelectedWlanProfileNew(&p, nullptr), 0);
  put(status::selectedProfile, 2);
  char name[64] = {};
  ASSERT_EQ(getSelectedWlanProfileNew(&p, name), 1);
  EXPECT_EQ(get(p, wlan::id), 2);
  EXPECT_STREQ(name, "Profile 3");
}

TEST_F(Profiles, InvalidPromptCredentialIsNotStored) {
  std::string tooLong(64, 'u');
  EXPECT_EQ(setPromptCredential(tooLong.c_str(), "pw"), 1) << "the password was stored";
  EXPECT_EQ(promptUser(), "");
  EXPECT_EQ(promptPassword(), "pw");
  EXPECT_EQ(setPromptCredential("bob", "pw"), 1);
  EXPECT_EQ(setPromptCredential("bob", "pw"), 0) << "nothing new";
}

TEST_F(Profiles, NetworkProfileEventDependsOnTheSelection) {
  put(status::selectedProfile, 1);
  NetworkProfile n;
  ASSERT_EQ(getNetworkProfile(&n, 2), 1);
  set(n, netprofile::address, 0x0A01A8C0u);
  ASSERT_EQ(setNetworkProfile(&n, 2), 1);
  EXPECT_EQ(nextMessage()[1], 0);
  ASSERT_EQ(setNetworkProfile(&n, 2), 1);
  expectNoEvent();
  ASSERT_EQ(setSelectedNetworkProfile(&n), 1);
  EXPECT_EQ(nextMessage()[1], 3);
  NetworkProfile sel;
  ASSERT_EQ(getSelectedNetworkProfile(&sel), 1);
  EXPECT_EQ(std::memcmp(sel.bytes, n.bytes, sizeof n.bytes), 0);
  EXPECT_EQ(setNetworkProfile(&n, 4), 0);
  put(status::selectedProfile, -1);
  EXPECT_EQ(setSelectedNetworkProfile(&n), 0);
}

TEST_F(Profiles, NetworkFileIsExactly364Bytes) {
  root.makeDirs(NETWORK_CONFIG_DIR);
  NetworkSettings s{};
  set(s, netfile::address, 0x0A01A8C0u);
  set(s, netfile::domainName, "example.org");
  set(s, netfile::fallbackTftpName, "tftp.example.org");
  ASSERT_EQ(writeNetworkConfig(&s, "usb0"), 0);
  EXPECT_EQ(root.readFile("/etc/dhcpc/usb0.cfg").size(), 364u);
  NetworkSettings back;
  ASSERT_EQ(readNetworkConfig(&back, "usb0"), 0);
  EXPECT_EQ(std::memcmp(back.bytes, s.bytes, 364), 0);
  EXPECT_EQ(get(back, netfile::fallbackTftpName), "tftp.example.org");
  EXPECT_EQ(hs::loadU32le(back.bytes + 8), 0x0A01A8C0u);

  root.writeFile("/etc/dhcpc/wlan0.cfg", std::string(100, 'x'));
  std::memset(back.bytes, 0x55, sizeof back.bytes);
  EXPECT_EQ(getNetworkSettings(&back), -1);
  EXPECT_EQ(back.bytes[0], 0);
  EXPECT_EQ(readNetworkConfig(&back, "nothere"), -1);
  for (const char* bad : {"../usb0", "a/b", ".hidden", "", "averyveryverylongname"})
    EXPECT_EQ(writeNetworkConfig(&s, bad), -1) << bad;
  EXPECT_FALSE(root.exists("/etc/usb0.cfg"));
}

TEST_F(Profiles, NetworkSettingsTakeTheProfilesTftpServersAndAnnounce) {
  root.makeDirs(NETWORK_CONFIG_DIR);
  put(status::selectedProfile, 0);
  put(netprofile::ownTftp, 1);
  put(netprofile::tftp(0), 0x0101A8C0u);
  put(netprofile::tftp(1), 0x0201A8C0u);
  NetworkSettings s{};
  set(s, netfile::address, 0x0A01A8C0u);
  EXPECT_EQ(setNetworkSettings(&s), 1);
  EXPECT_EQ(nextMessage(), (std::vector<int32_t>{2, 11, 0, 0}));
  NetworkSettings file;
  ASSERT_EQ(getNetworkSettings(&file), 0);
  EXPECT_EQ(get(file, netfile::profileTftp1), 0x0101A8C0u);
  EXPECT_EQ(get(file, netfile::profileTftp2), 0x0201A8C0u);
  EXPECT_EQ(static_cast<uint32_t>(get(file, netfile::flags)) & 0x10000u, 0x10000u);
  EXPECT_EQ(std::memcmp(file.bytes, s.bytes, 364), 0) << "the caller's record too";
  EXPECT_EQ(setNetworkSettings(&s), 1);
  expectNoEvent();
}

TEST_F(Profiles, UserListKeepsSixteenMostRecentFirst) {
  auto useName = [&](const std::string& user) {
    put(wlan::securityMode, WLAN_SEC_OPEN);
    put(wlan::userName, user);
    return setUserList("U:");
  };
  EXPECT_EQ(useName(""), 0);
  EXPECT_FALSE(root.exists(USER_LIST_PATH));
  for (int i = 0; i < 16; ++i) ASSERT_EQ(useName("user" + std::to_string(i)), 1);
  std::string full = root.readFile(USER_LIST_PATH);
  EXPECT_EQ(full.substr(0, 9), "U:user15\n");

  struct stat before, after;
  ASSERT_EQ(stat(root.path(USER_LIST_PATH).c_str(), &before), 0);
  ASSERT_EQ(useName("user15"), 1);
  ASSERT_EQ(stat(root.path(USER_LIST_PATH).c_str(), &after), 0);
  EXPECT_EQ(root.readFile(USER_LIST_PATH), full);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec) << "left alone";

  ASSERT_EQ(useName("user3"), 1);  // moves up, nothing lost
  std::string moved = root.readFile(USER_LIST_PATH);
  EXPECT_EQ(moved.substr(0, 17), "U:user3\nU:user15\n");
  EXPECT_EQ(moved.size(), full.size());

  ASSERT_EQ(useName("newcomer"), 1);  // the 17th pushes the oldest out
  std::string pushed = root.readFile(USER_LIST_PATH);
  EXPECT_EQ(pushed.substr(0, 11), "U:newcomer\n");
  EXPECT_EQ(pushed.find("U:user0\n"), std::string::npos);

  std::vector<char> buf(USER_LIST_BUFFER_SIZE, 'z');
  EXPECT_EQ(getUserList(buf.data(), "U:"), 16);
  EXPECT_EQ(std::string(buf.data()).substr(0, 17), "U:newcomerU:user3");
}

TEST_F(Profiles, UserListWithoutFileFallsBackToProfileZero) {
  std::memcpy(fake.store() + CFG_OFF_PROMPT_USER, "typed", 6);
  std::vector<char> buf(USER_LIST_BUFFER_SIZE);
  EXPECT_EQ(getUserList(buf.data(), "P-"), 0);
  EXPECT_EQ(promptUser(), "") << "the prompted pair is cleared";
  put(wlan::userName, "carol");
  EXPECT_EQ(getUserList(buf.data(), "P-"), 1);
  EXPECT_STREQ(buf.data(), "P-carol");
}

// The profile, network-profile and network-file fields at the offsets of the
// store's and the network side's formats.
TEST(ProfilesLayout, FieldsSitAtTheFormatsOffsets) {
  struct Pin {
    const char* name;
    size_t offset, expected;
  };
  const Pin pins[] = {
      {"wlan id", wlan::id.offset, 0},
      {"wlan enabled", wlan::enabled.offset, 4},
      {"wlan ssid", wlan::ssid.offset, 5},
      {"wlan band", wlan::bandMode.offset, 40},
      {"wlan 52", wlan::value52.offset, 52},
      {"wlan psp", wlan::voicePowerSave.offset, 56},
      {"wlan 60", wlan::flag60.offset, 60},
      {"wlan phy rate", wlan::minPhyRate.offset, 64},
      {"wlan surplus", wlan::surplusBandwidth.offset, 68},
      {"wlan 80", wlan::flag80.offset, 80},
      {"wlan security", wlan::securityMode.offset, 84},
      {"wlan user", wlan::userName.offset, 88},
      {"wlan password", wlan::password.offset, 152},
      {"wlan pass phrase", wlan::passPhrase.offset, 216},
      {"wlan key style", wlan::keyStyle.offset, 284},
      {"wlan tx key", wlan::txKey.offset, 288},
      {"wlan wep size 3", wlan::wepKeySize(3).offset, 432},
      {"wlan wep key 3", wlan::wepKey(3).offset, 436},
      {"wlan certificate", wlan::certificatePath.offset, 468},
      {"wlan key file", wlan::keyPath.offset, 725},
      {"wlan source", wlan::certificateSource.offset, 984},
      {"np static", netprofile::staticAddress.offset, 0},
      {"np own tftp", netprofile::ownTftp.offset, 4},
      {"np modifiable", netprofile::modifiable.offset, 8},
      {"np address", netprofile::address.offset, 12},
      {"np mask", netprofile::subnetMask.offset, 16},
      {"np gateway 4", netprofile::gateway(4).offset, 36},
      {"np tftp 1", netprofile::tftp(1).offset, 44},
      {"np dns 7", netprofile::dns(7).offset, 76},
      {"np domain", netprofile::domainName.offset, 80},
      {"nf flags", netfile::flags.offset, 4},
      {"nf address", netfile::address.offset, 8},
      {"nf mask", netfile::subnetMask.offset, 12},
      {"nf gateway", netfile::gateway.offset, 16},
      {"nf dns 1", netfile::dns1.offset, 20},
      {"nf dns 2", netfile::dns2.offset, 24},
      {"nf dhcp tftp 1", netfile::dhcpTftp1.offset, 52},
      {"nf dhcp tftp 2", netfile::dhcpTftp2.offset, 56},
      {"nf fallback tftp", netfile::fallbackTftp.offset, 60},
      {"nf profile tftp 1", netfile::profileTftp1.offset, 64},
      {"nf profile tftp 2", netfile::profileTftp2.offset, 68},
      {"nf info address", netfile::infoAddress.offset, 76},
      {"nf domain", netfile::domainName.offset, 108},
      {"nf info text", netfile::infoText.offset, 172},
      {"nf dhcp tftp name", netfile::dhcpTftpName.offset, 236},
      {"nf fallback name", netfile::fallbackTftpName.offset, 300},
  };
  for (const Pin& p : pins) EXPECT_EQ(p.offset, p.expected) << p.name;
  EXPECT_EQ(wlan::ssid.size, 33u);
  EXPECT_EQ(wlan::userName.size, 64u);
  EXPECT_EQ(wlan::certificatePath.size, 64u);
  EXPECT_EQ(wlan::keyPath.size, 64u);
  EXPECT_EQ(netprofile::domainName.size, 64u);
  EXPECT_EQ(netfile::fallbackTftpName.size, 64u);
  EXPECT_EQ(netfile::kProfileTftp, 0x10000u);
  EXPECT_EQ(sizeof(WlanProfile), 1184u);
  EXPECT_EQ(sizeof(NetworkProfile), 144u);
  EXPECT_EQ(sizeof(NetworkSettings), 364u);
}
