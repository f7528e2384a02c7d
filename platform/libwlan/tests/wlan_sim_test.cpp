#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hs/testing/temp_root.h"
#include "libwlan/wlan_api.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_seen;
std::thread::id g_thread;

void note(const std::string& s) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_seen.push_back(s);
  g_thread = std::this_thread::get_id();
}

class WlanSim : public ::testing::Test {
 protected:
  void SetUp() override {
    wlanSim_reset();
    g_seen.clear();
  }
  void TearDown() override { wlanSim_reset(); }
};

}  // namespace

TEST_F(WlanSim, CallbacksArriveInOrderOnTheLibraryThreadOnceStarted) {
  WlanEventSubscription sub{};
  sub.profileSelected = [](int i, const uint8_t* r) {
    note("sel " + std::to_string(i) + " " + std::to_string(r[4]));
  };
  sub.signal = [](int l, int c) { note("sig " + std::to_string(l) + " " + std::to_string(c)); };
  sub.state = [](int s) { note("state " + std::to_string(s)); };
  sub.authFailed = [](int, int reason, int, int rep) {
    note("auth " + std::to_string(reason) + " " + std::to_string(rep));
  };
  sub.roam = [](const uint8_t* r) {
    note(std::string("roam ") + reinterpret_cast<const char*>(r + WLAN_ROAM_APNAME_OFFSET) + " " +
         std::to_string(r[WLAN_ROAM_DTIM_OFFSET]));
  };
  ASSERT_EQ(wlanAPI_SubscribeEvents(&sub, 0), 0);
  uint8_t rec[16] = {};
  rec[4] = 9;
  wlanSim_raiseProfileSelected(2, rec);
  wlanSim_raiseSignal(3, 1);
  EXPECT_EQ(wlanSim_drain(50), -1) << "nothing is delivered before the thread starts";
  wlanSim_raiseState(WLAN_STATE_CONNECTED);
  wlanSim_raiseAuthFailed(0, 5, 1, 1);
  wlanSim_raiseRoam("ap-7", 3);
  ASSERT_EQ(wlanAPI_StartEventThread(), 0);
  ASSERT_EQ(wlanSim_drain(5000), 0);
  std::lock_guard<std::mutex> lock(g_mutex);
  EXPECT_EQ(g_seen,
            (std::vector<std::string>{"sel 2 9", "sig 3 1", "state 4", "auth 5 1", "roam ap-7 3"}));
  EXPECT_NE(g_thread, std::this_thread::get_id());
}

TEST_F(WlanSim, KeepsWhatItIsToldAndAnswersFromItsState) {
  uint8_t profile[WLAN_PROFILE_RECORD_SIZE] = {};
  profile[0] = 3;
  profile[100] = 0x42;
  EXPECT_EQ(wlanAPI_update_profile(profile), 0);
  uint8_t back[WLAN_PROFILE_RECORD_SIZE];
  ASSERT_EQ(wlanSim_lastProfile(3, back), 1);
  EXPECT_EQ(back[100], 0x42);
  EXPECT_EQ(wlanSim_lastProfile(1, back), 0);

  uint8_t mac[6] = {1, 2, 3, 4, 5, 6}, got[6] = {};
  wlanSim_setMacAddr(mac);
  EXPECT_EQ(wlanAPI_get_macAddr(got), 0);
  EXPECT_EQ(std::memcmp(got, mac, 6), 0);
  wlanSim_setFailure(0, 1);
  EXPECT_EQ(wlanAPI_get_macAddr(got), -1);

  timespec bad{1, 1000000000L};
  EXPECT_EQ(wlanAPI_make_wlan_active_nsec(&bad), -1);
  timespec good{5, 7};
  EXPECT_EQ(wlanAPI_make_wlan_active_nsec(&good), 0);
  timespec last{};
  ASSERT_EQ(wlanSim_lastDeadline(&last), 1);
  EXPECT_EQ(last.tv_nsec, 7);

  WlanSurveyEntry e[2] = {};
  std::strcpy(e[0].apName, "a");
  std::strcpy(e[1].apName, "b");
  wlanSim_setSurvey("net", e, 2);
  EXPECT_EQ(wlanAPI_SS_GetBSSID(0), nullptr) << "no survey running";
  ASSERT_EQ(wlanAPI_SS_Start(), 0);
  wlanAPI_SS_BeginUpdate();
  EXPECT_STREQ(wlanAPI_SS_GetSSID(), "net");
  ASSERT_NE(wlanAPI_SS_GetBSSID(1), nullptr);
  EXPECT_STREQ(wlanAPI_SS_GetBSSID(1)->apName, "b");
  EXPECT_EQ(wlanAPI_SS_GetBSSID(2), nullptr);
  wlanAPI_SS_EndUpdate();

  wlanAPI_add_rx_classifier(1, 2, 3, 4, 6, 4, 11);
  wlanAPI_add_tx_classifier(2, 4, 4, 11);
  EXPECT_EQ(wlanSim_classifierCount(), 1);
  wlanAPI_remove_rx_classifier(11);
  wlanAPI_remove_tx_classifier(11);
  EXPECT_EQ(wlanSim_classifierCount(), 0);
}

namespace {

class WlanSurveyWorld : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    wlanSim_reset();
    root.writeFile(
        "/etc/simworld.conf",
        "ap ssid=\"Office\" bssid=02:4f:46:00:00:01 channel=6 rssi=-67 security=wpa2-eap\n"
        "ap ssid=\"Lab\" bssid=02:4c:41:00:00:01 channel=1 rssi=-40 security=wpa2-psk\n"
        "ap ssid=\"Office\" bssid=02:4f:46:00:00:02 channel=11 rssi=-48 security=wpa2-eap\n");
  }
  void TearDown() override { wlanSim_reset(); }
  static void profile(uint32_t id, bool enabled, const char* ssid) {
    uint8_t p[WLAN_PROFILE_RECORD_SIZE] = {};
    std::memcpy(p, &id, 4);
    p[WLAN_PROFILE_ENABLED_OFFSET] = enabled ? 1 : 0;
    std::strncpy(reinterpret_cast<char*>(p + WLAN_PROFILE_SSID_OFFSET), ssid,
                 WLAN_PROFILE_SSID_SIZE - 1);
    ASSERT_EQ(wlanAPI_update_profile(p), 0);
  }
};

TEST_F(WlanSurveyWorld, SurveyShowsTheEnabledProfilesAccessPointsStrongestFirst) {
  profile(0, false, "Lab");
  profile(1, true, "Office");
  ASSERT_EQ(wlanAPI_SS_Start(), 0);
  EXPECT_STREQ(wlanAPI_SS_GetSSID(), "Office");
  wlanAPI_SS_BeginUpdate();
  const WlanSurveyEntry* a = wlanAPI_SS_GetBSSID(0);
  const WlanSurveyEntry* b = wlanAPI_SS_GetBSSID(1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->rssi, -48);
  EXPECT_EQ(a->channel, 11);
  EXPECT_EQ(a->bssid[5], 2);
  EXPECT_EQ(b->rssi, -67);
  EXPECT_EQ(wlanAPI_SS_GetBSSID(2), nullptr);
  wlanAPI_SS_EndUpdate();
  wlanAPI_SS_Stop();
  EXPECT_STREQ(wlanAPI_SS_GetSSID(), "");
}

TEST_F(WlanSurveyWorld, WithoutProfilesTheStrongestNetworkIsSurveyed) {
  ASSERT_EQ(wlanAPI_SS_Start(), 0);
  EXPECT_STREQ(wlanAPI_SS_GetSSID(), "Lab");
  wlanAPI_SS_BeginUpdate();
  EXPECT_NE(wlanAPI_SS_GetBSSID(0), nullptr);
  EXPECT_EQ(wlanAPI_SS_GetBSSID(1), nullptr);
  wlanAPI_SS_EndUpdate();
}

// Switching WLAN on judges the joined profile's credentials against the
// account the world's 802.1X access point accepts.
class WlanJoinWorld : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    wlanSim_reset();
    g_seen.clear();
    wlanSim_setAuthInterval(0);
    root.writeFile("/etc/simworld.conf",
                   "ap ssid=\"Office\" bssid=02:4f:46:00:00:01 rssi=-67 security=wpa2-eap\n"
                   "ap ssid=\"Office\" bssid=02:4f:46:00:00:02 rssi=-48 security=wpa2-eap "
                   "user=\"guest\" password=\"office-pass\"\n"
                   "ap ssid=\"Corp\" bssid=02:43:00:00:00:01 rssi=-40 security=wpa2-eap\n"
                   "ap ssid=\"Lab\" bssid=02:4c:41:00:00:01 rssi=-40 security=wpa2-psk "
                   "user=\"guest\" password=\"office-pass\"\n");
    WlanEventSubscription sub{};
    sub.state = [](int s) { note("state " + std::to_string(s)); };
    sub.authFailed = [](int, int reason, int context, int rep) {
      note("auth " + std::to_string(reason) + " " + std::to_string(context) + " " +
           std::to_string(rep));
      // As the handset does after repeated failures.
      if (g_offOnFailure) wlanAPI_global_wlan_disable(1);
    };
    ASSERT_EQ(wlanAPI_SubscribeEvents(&sub, 0), 0);
    ASSERT_EQ(wlanAPI_StartEventThread(), 0);
  }
  void TearDown() override {
    g_offOnFailure = false;
    wlanSim_reset();
  }
  static void profile(uint32_t id, bool enabled, const char* ssid, int32_t mode, const char* user,
                      const char* password) {
    uint8_t p[WLAN_PROFILE_RECORD_SIZE] = {};
    std::memcpy(p, &id, 4);
    p[WLAN_PROFILE_ENABLED_OFFSET] = enabled ? 1 : 0;
    std::strncpy(reinterpret_cast<char*>(p + WLAN_PROFILE_SSID_OFFSET), ssid,
                 WLAN_PROFILE_SSID_SIZE - 1);
    std::memcpy(p + WLAN_PROFILE_SECURITY_OFFSET, &mode, 4);
    std::strncpy(reinterpret_cast<char*>(p + WLAN_PROFILE_USER_OFFSET), user,
                 WLAN_PROFILE_CREDENTIAL_SIZE - 1);
    std::strncpy(reinterpret_cast<char*>(p + WLAN_PROFILE_PASSWORD_OFFSET), password,
                 WLAN_PROFILE_CREDENTIAL_SIZE - 1);
    ASSERT_EQ(wlanAPI_update_profile(p), 0);
  }
  static std::vector<std::string> seen() {
    EXPECT_EQ(wlanSim_drain(5000), 0);
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_seen;
  }
  static inline bool g_offOnFailure = false;
};

TEST_F(WlanJoinWorld, TheAccessPointsAccountDecidesWhatSwitchingOnReports) {
  const std::vector<std::string> kFailed = {"auth 5 0 0", "auth 5 0 0", "auth 5 0 1"};
  struct Row {
    const char* what;
    const char* ssid;
    int32_t mode;
    const char* user;
    const char* password;
    std::vector<std::string> want;
  } rows[] = {
      {"the right account, PEAP", "Office", 7, "guest", "office-pass", {"state 4"}},
      {"the right account, LEAP", "Office", 3, "guest", "office-pass", {"state 4"}},
      {"a wrong password", "Office", 7, "guest", "office-pas", kFailed},
      {"an empty password", "Office", 4, "guest", "", kFailed},
      {"a wrong user name", "Office", 5, "guests", "office-pass", kFailed},
      {"a mode without a password (EAP-TLS)", "Office", 6, "guest", "x", {}},
      {"an access point without an account", "Corp", 7, "guest", "x", {}},
      {"a pre-shared-key access point", "Lab", 7, "guest", "x", {}},
      {"a network the world lacks", "Home", 7, "guest", "x", {}},
  };
  for (const Row& row : rows) {
    wlanAPI_global_wlan_disable(1);
    profile(0, true, row.ssid, row.mode, row.user, row.password);
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_seen.clear();
    }
    wlanAPI_global_wlan_disable(0);
    EXPECT_EQ(seen(), row.want) << row.what;
  }
}

TEST_F(WlanJoinWorld, TheLowestEnabledProfileJoinsAndSwitchingOffEndsItsAttempts) {
  profile(0, false, "Office", 7, "guest", "office-pass");
  profile(2, true, "Office", 7, "guest", "wrong");
  profile(3, true, "Office", 7, "guest", "office-pass");
  g_offOnFailure = true;
  wlanAPI_global_wlan_disable(0);
  EXPECT_EQ(seen(), (std::vector<std::string>{"auth 5 2 0"}))
      << "the attempts after WLAN was switched off are not reported";
  EXPECT_EQ(wlanSim_wlanDisabled(), 1);
}

}  // namespace
