#include "simworld/simworld.h"

#include <gtest/gtest.h>

#include "hs/testing/temp_root.h"

namespace {

using hs::testing::RootTest;

TEST(SimWorldParse, ReadsAccessPointsAndDevicesWithQuotesCommentsAndDefaults) {
  SimWorld w;
  simworld_parse(
      "# the office\n"
      "\n"
      "ap ssid=\"Office \\\"A\\\" \\\\ 2\" bssid=00:11:22:33:44:55 channel=6 rssi=-48 "
      "security=wpa2-eap radius=hostapd user=guest password=\"pass word\" "
      "colour=blue   # trailing\n"
      "  ap ssid=Lab bssid=0A:0b:0C:0d:0E:0f security=wpa-psk psk=\"pass # word\"\n"
      "ap ssid=Mixed bssid=02:00:00:00:00:01 security=wpa2-psk cipher=tkip\n"
      "ap ssid=Cafe bssid=02:00:00:00:00:02\n"
      "bt addr=00:1A:7D:DA:71:13 name=\"Headset 1\" class=0x200404 pin=0000 latename=1\n"
      "bt addr=00:1A:7D:DA:71:14\r\n",
      w);
  EXPECT_EQ(w.skippedLines, 0u);
  ASSERT_EQ(w.aps.size(), 4u);
  EXPECT_EQ(w.aps[0].ssid, "Office \"A\" \\ 2");
  EXPECT_EQ(simworld_format_mac(w.aps[0].bssid), "00:11:22:33:44:55");
  EXPECT_EQ(w.aps[0].channel, 6);
  EXPECT_EQ(w.aps[0].rssi, -48);
  EXPECT_EQ(w.aps[0].security, SimSecurity::wpa2Eap);
  EXPECT_EQ(w.aps[0].cipher, SimCipher::ccmp);
  EXPECT_EQ(w.aps[0].radius, SimRadius::hostapd);
  EXPECT_EQ(w.aps[0].user, "guest");
  EXPECT_EQ(w.aps[0].password, "pass word");
  EXPECT_EQ(w.aps[1].user, "");
  EXPECT_EQ(simworld_format_mac(w.aps[1].bssid), "0a:0b:0c:0d:0e:0f");
  EXPECT_EQ(w.aps[1].cipher, SimCipher::tkip);
  EXPECT_EQ(w.aps[1].psk, "pass # word");
  EXPECT_EQ(w.aps[2].cipher, SimCipher::tkip) << "a given cipher wins over the default";
  EXPECT_EQ(w.aps[3].security, SimSecurity::open);
  EXPECT_EQ(w.aps[3].cipher, SimCipher::none);
  EXPECT_EQ(w.aps[3].radius, SimRadius::none);
  ASSERT_EQ(w.btDevices.size(), 2u);
  EXPECT_EQ(w.btDevices[0].name, "Headset 1");
  EXPECT_EQ(w.btDevices[0].deviceClass, 0x200404u);
  EXPECT_TRUE(w.btDevices[0].hasPin);
  EXPECT_EQ(w.btDevices[0].pin, "0000");
  EXPECT_TRUE(w.btDevices[0].lateName);
  EXPECT_EQ(w.btDevices[1].addr[5], 0x14);
  EXPECT_FALSE(w.btDevices[1].hasPin);
  EXPECT_FALSE(w.btDevices[1].lateName);
}

TEST(SimWorldParse, MalformedLinesAreSkippedAndTheRestKept) {
  const char* bad[] = {
      "ap bssid=00:11:22:33:44:55",                                          // no ssid
      "ap ssid=X",                                                           // no bssid
      "ap ssid=X bssid=00:11:22:33:44",                                      // short mac
      "ap ssid=X bssid=00-11-22-33-44-55",                                   // wrong separator
      "ap ssid=X bssid=00:11:22:33:44:5g",                                   // not hex
      "ap ssid=\"unterminated bssid=00:11:22:33:44:55",                      // open quote
      "ap ssid=\"X\"y bssid=00:11:22:33:44:55",                              // text after quote
      "ap ssid=\"a\\n\" bssid=00:11:22:33:44:55",                            // unknown escape
      "ap ssid=X bssid=00:11:22:33:44:55 security=wpa3",                     // unknown security
      "ap ssid=X bssid=00:11:22:33:44:55 channel=0",                         // channel range
      "ap ssid=X bssid=00:11:22:33:44:55 rssi=12",                           // rssi range
      "ap ssid=X bssid=00:11:22:33:44:55 cipher=wep104",                     // unknown cipher
      "ap ssid=X bssid=00:11:22:33:44:55 radius=diameter",                   // unknown server
      "ap ssid=X bssid=00:11:22:33:44:55 user=",                             // empty user
      "ap ssid=X bssid=00:11:22:33:44:55 channel=99999999999999999",         // overflow
      "ap ssid=0123456789012345678901234567890123 bssid=00:11:22:33:44:55",  // 33 bytes
      "bt name=x",                                                           // no addr
      "bt addr=00:1A:7D:DA:71:13 class=0x1000000",                           // class range
      "bt addr=00:1A:7D:DA:71:13 pin=",                                      // empty pin
      "router ssid=X",                                                       // unknown kind
      "kind=ap ssid=X",                                                      // no kind word
      "ap =x ssid=X bssid=00:11:22:33:44:55",                                // empty key
  };
  for (const char* line : bad) {
    SimWorld w;
    simworld_parse(std::string(line) + "\nap ssid=Good bssid=02:00:00:00:00:09\n", w);
    EXPECT_EQ(w.skippedLines, 1u) << line;
    ASSERT_EQ(w.aps.size(), 1u) << line;
    EXPECT_EQ(w.aps[0].ssid, "Good") << line;
    EXPECT_TRUE(w.btDevices.empty()) << line;
  }
  // An account must fit a profile's 64-byte fields with their terminator.
  SimWorld w;
  simworld_parse("ap ssid=X bssid=00:11:22:33:44:55 password=" + std::string(63, 'p') +
                     "\nap ssid=Y bssid=00:11:22:33:44:56 password=" + std::string(64, 'p') + "\n",
                 w);
  EXPECT_EQ(w.skippedLines, 1u);
  ASSERT_EQ(w.aps.size(), 1u);
  EXPECT_EQ(w.aps[0].password.size(), 63u);
}

using SimWorldLoad = RootTest;

TEST_F(SimWorldLoad, ReadsTheFileBelowTheRootAndFailsWithoutOne) {
  SimWorld w;
  w.aps.push_back(SimAp{});
  EXPECT_FALSE(simworld_load(kSimWorldPath, w));
  EXPECT_TRUE(w.aps.empty());
  root.writeFile(kSimWorldPath, "ap ssid=Home bssid=02:00:00:00:00:01 security=wpa2-psk\n");
  ASSERT_TRUE(simworld_load(kSimWorldPath, w));
  ASSERT_EQ(w.aps.size(), 1u);
  EXPECT_EQ(w.aps[0].ssid, "Home");
}

}  // namespace
