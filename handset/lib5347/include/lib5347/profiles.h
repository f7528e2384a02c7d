// WLAN profiles, network profiles, the per-interface network files in
// "/etc/dhcpc" and the user list "/etc/userlist".
//
// Records are the store's (or file's) bytes; use the field descriptors below
// (C++) to read and change them. Store accessors return 1 for success and 0
// for failure; file functions return 0 and -1. A record that fails its rules
// is logged and stored all the same.
#pragma once

#include <stdint.h>

#include "lib5347/cfgstore.h"
#include "lib5347/export.h"

typedef struct WlanProfile {
  uint8_t bytes[CFG_WLAN_PROFILE_SIZE];
} WlanProfile;
typedef struct NetworkProfile {
  uint8_t bytes[CFG_NETWORK_PROFILE_SIZE];
} NetworkProfile;
#define NETWORK_SETTINGS_SIZE 364
typedef struct NetworkSettings {
  uint8_t bytes[NETWORK_SETTINGS_SIZE];
} NetworkSettings;

#define PROFILE_NAME_SIZE 64
#define NETWORK_CONFIG_DIR "/etc/dhcpc"
#define USER_LIST_PATH "/etc/userlist"
#define USER_LIST_LINES 16
// Bytes a getUserList buffer must hold.
#define USER_LIST_BUFFER_SIZE 1009

// Security modes of a WLAN profile.
enum WlanSecurityMode {
  WLAN_SEC_OPEN = 0,
  WLAN_SEC_WEP_OPEN = 1,
  WLAN_SEC_WEP_SHARED = 2,
  WLAN_SEC_LEAP = 3,
  WLAN_SEC_EAP_FAST = 4,
  WLAN_SEC_AKM = 5,
  WLAN_SEC_EAP_TLS = 6,
  WLAN_SEC_PEAP = 7
};

// Reads profile `index` (above 3: the selected one) and, when name is not
// null, its 64-byte name. Profile 0 carries the prompted credentials when the
// prompt mode is on; an EAP-TLS profile carries its certificate paths and the
// certificate-protect password.
L5347_API int getWlanProfileNew(WlanProfile* profile, char* name, int index);
// Stores the profile (and a changed name), announces it (event 2) and hands
// it to the WLAN library. 0 for an index above 3 or no store.
L5347_API int setWlanProfileNew(WlanProfile* profile, const char* name, int index);
// 0 when no profile is selected, else the read's result.
L5347_API int getSelectedWlanProfileNew(WlanProfile* profile, char* name);
L5347_API int getProfileName(char* name, int index);
L5347_API int setProfileName(const char* name, int index);
// Stores the prompted user name and password of profile 0 (each at most 63
// printable characters; an invalid one is logged and not stored). 1 when the
// password was stored, else whether the user name was.
L5347_API int setPromptCredential(const char* user, const char* password);

// Appends the recent user names (each with its prefix) to the buffer of at
// least USER_LIST_BUFFER_SIZE bytes, one after the other; returns how many.
L5347_API int getUserList(char* buffer, const char* prefix);
// Puts profile 0's user name first in the user list. 1, or 0 without a name.
L5347_API int setUserList(const char* prefix);

L5347_API int getNetworkProfile(NetworkProfile* profile, int index);
L5347_API int getSelectedNetworkProfile(NetworkProfile* profile);
L5347_API int setNetworkProfile(const NetworkProfile* profile, int index);
L5347_API int setSelectedNetworkProfile(const NetworkProfile* profile);

// "/etc/dhcpc/<interface>.cfg", exactly 364 bytes. The interface must be a
// plain interface name (no "/", not starting with "."). 0, or -1.
L5347_API int readNetworkConfig(NetworkSettings* settings, const char* interfaceName);
L5347_API int writeNetworkConfig(const NetworkSettings* settings, const char* interfaceName);
// The network file of "wlan0".
L5347_API int getNetworkSettings(NetworkSettings* settings);
// Writes the record as the WLAN network file when it changed (filling in the
// selected profile's TFTP servers when the profile asks for them, in the
// caller's record too) and announces it. Returns 1.
L5347_API int setNetworkSettings(NetworkSettings* settings);

#ifdef __cplusplus
#include "lib5347/cfgstore_fields.h"

// The fields of each record: the one definition of its layout.
namespace l5347 {

L5347_RECORD(WlanProfile, CFG_WLAN_PROFILE);
L5347_RECORD(NetworkProfile, CFG_NETWORK_PROFILE);
L5347_RECORD(NetworkSettings, kNetworkFileRecord);

namespace wlan {
using Rec = WlanProfile;
constexpr I32Field<Rec> id{0};
constexpr U8Field<Rec> enabled{4};
constexpr TextField<Rec> ssid{5, 33};
constexpr I32Field<Rec> bandMode{40};
constexpr I32Field<Rec> value52{52};
constexpr I32Field<Rec> voicePowerSave{56};
constexpr I32Field<Rec> flag60{60};
constexpr I32Field<Rec> minPhyRate{64};
constexpr F32Field<Rec> surplusBandwidth{68};
constexpr U8Field<Rec> flag80{80};
constexpr I32Field<Rec> securityMode{84};
// The user name and password (prompted ones take their place on a read with
// the prompt flag; they have the same size).
constexpr TextField<Rec> userName{88, CFG_PROMPT_TEXT_SIZE};
constexpr TextField<Rec> password{152, CFG_PROMPT_TEXT_SIZE};
constexpr TextField<Rec> passPhrase{216, 64};
constexpr I32Field<Rec> keyStyle{284};
constexpr I32Field<Rec> txKey{288};
// WEP key k: its size in bits, then its text (at most 26 hexadecimal digits).
// Key 3's text ends where the certificate path begins, so every key text has
// the 32 bytes that key 3 has.
constexpr I32Array<Rec> wepKeySize{300, 4, 44};
constexpr TextArray<Rec> wepKey{304, 4, 44, 32};
constexpr TextField<Rec> certificatePath{468, 64};
constexpr TextField<Rec> keyPath{725, 64};
constexpr I32Field<Rec> certificateSource{984};
}  // namespace wlan

namespace netprofile {
using Rec = NetworkProfile;
constexpr I32Field<Rec> staticAddress{0};
constexpr I32Field<Rec> ownTftp{4};
constexpr I32Field<Rec> modifiable{8};
constexpr AddrField<Rec> address{12};
constexpr AddrField<Rec> subnetMask{16};
constexpr AddrArray<Rec> gateway{20, 5, 4};
constexpr AddrArray<Rec> tftp{40, 2, 4};
constexpr AddrArray<Rec> dns{48, 8, 4};
constexpr TextField<Rec> domainName{80, 64};
}  // namespace netprofile

namespace netfile {
using Rec = NetworkSettings;
constexpr I32Field<Rec> flags{4};
// Set in flags: TFTP servers 1 and 2 come from the profile.
constexpr uint32_t kProfileTftp = 0x10000;
constexpr AddrField<Rec> address{8};
constexpr AddrField<Rec> subnetMask{12};
constexpr AddrField<Rec> gateway{16};
constexpr AddrField<Rec> dns1{20};
constexpr AddrField<Rec> dns2{24};
constexpr AddrField<Rec> dhcpTftp1{52};
constexpr AddrField<Rec> dhcpTftp2{56};
constexpr AddrField<Rec> fallbackTftp{60};
constexpr AddrField<Rec> profileTftp1{64};
constexpr AddrField<Rec> profileTftp2{68};
constexpr AddrField<Rec> infoAddress{76};
constexpr TextField<Rec> domainName{108, 64};
constexpr TextField<Rec> infoText{172, 64};
constexpr TextField<Rec> dhcpTftpName{236, 64};
constexpr TextField<Rec> fallbackTftpName{300, 64};
}  // namespace netfile

}  // namespace l5347
#endif
