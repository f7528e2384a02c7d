// The sandbox's world file: the access points and Bluetooth devices around the
// handset, shared by the simulated WLAN driver and the radio library stand-ins.
//
// Text lines; '#' starts a comment; each line is a kind word ("ap", "bt") and
// key=value words; a value may be double-quoted (\" and \\ escapes) to hold
// blanks. Unknown keys are ignored; a malformed line is skipped with a log line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where the world file lives (a device path, resolved below $HANDSET_ROOT).
inline constexpr const char* kSimWorldPath = "/etc/simworld.conf";

enum class SimSecurity { open, wep, wpaPsk, wpa2Psk, wpaEap, wpa2Eap };
enum class SimCipher { none, wep, tkip, ccmp };
enum class SimRadius { none, hostapd, freeradius };

struct SimAp {
  std::string ssid;
  std::array<uint8_t, 6> bssid{};
  int channel = 1;
  int rssi = -60;
  SimSecurity security = SimSecurity::open;
  // The pairwise cipher: given, or CCMP for WPA2, TKIP for WPA, WEP for WEP.
  SimCipher cipher = SimCipher::none;
  std::string psk;  // the access point's pass phrase (a sandbox setting)
  SimRadius radius = SimRadius::none;
  // The account an 802.1X access point's authentication server accepts (a
  // sandbox setting); without a user name nothing judges the credentials.
  std::string user;
  std::string password;
};

struct SimBtDevice {
  std::array<uint8_t, 6> addr{};
  std::string name;
  uint32_t deviceClass = 0;
  bool hasPin = false;
  std::string pin;
  bool lateName = false;  // the name is only known after a later inquiry
};

struct SimWorld {
  std::vector<SimAp> aps;
  std::vector<SimBtDevice> btDevices;
  unsigned skippedLines = 0;
};

// Reads the file at path (an absolute path is resolved through the path
// helper). False when it cannot be read; out then holds an empty world.
bool simworld_load(const std::string& path, SimWorld& out);

// Parses the text of a world file into out (replacing what it held).
void simworld_parse(std::string_view text, SimWorld& out);

// Helpers for the readers: the words used in the file.
bool simworld_parse_mac(std::string_view text, std::array<uint8_t, 6>& out);
std::string simworld_format_mac(const std::array<uint8_t, 6>& mac);
const char* simworld_security_name(SimSecurity s);
