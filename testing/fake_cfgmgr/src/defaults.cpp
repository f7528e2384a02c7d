// Factory defaults of every settings group, as cfgmgr would load them. Each
// value lies inside its field's rule.
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "hs/testing/fake_cfgmgr.h"
#include "lib5347/cfgstore.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"

namespace hs::testing {
namespace {

using l5347::RecordSpan;
using l5347::set;

// The record arrives cleared. Entry 0 alone is enabled and has a network name, so a fresh store
// has exactly one active profile.
void wlanProfile(RecordSpan<WlanProfile> p, int i) {
  namespace f = l5347::wlan;
  set(p, f::id, i);
  set(p, f::enabled, i == 0 ? 1 : 0);
  set(p, f::ssid, i == 0 ? "handset" : "");
  set(p, f::bandMode, 0);
  set(p, f::minPhyRate, 1000000);
  set(p, f::surplusBandwidth, 1.3f);
  set(p, f::securityMode, WLAN_SEC_OPEN);
  // All four key slots get a size even though the default mode is open, so no slot is left at the
  // cleared value 0.
  for (int k = 0; k < 4; ++k) set(p, f::wepKeySize(k), 40);
  set(p, f::certificateSource, 3);
}

void networkProfile(RecordSpan<NetworkProfile> p) {
  set(p, l5347::netprofile::modifiable, 1);
}

void vrtq(RecordSpan<VRTQSettings> g) {
  namespace f = l5347::vrtq;
  set(g, f::dscpDevices, 46);
  set(g, f::dscpConfig, 0);
  set(g, f::dscpServices, 0);
  set(g, f::value1148, 2);
}

void misc(RecordSpan<MiscSettings> g) {
  set(g, l5347::misc::networkLed, 1);
}

void syslogGroup(RecordSpan<SyslogSettings> g) {
  namespace f = l5347::syslogcfg;
  // Covers module levels 0 to 19; the two kernel levels are separate fields and are set below.
  for (int m = 0; m < 20; ++m) set(g, f::moduleLevel(m), 3);
  set(g, f::fileSize, 100);
  set(g, f::fileCount, 2);
  set(g, f::destination, 0);
  set(g, f::kernelLevel, 3);
  set(g, f::kernelConsoleLevel, 3);
  set(g, f::filePath, "/var/log/messages");
}

void ui(RecordSpan<UISettings> g) {
  namespace f = l5347::ui;
  set(g, f::backlight, 1);
  set(g, f::settingsAccess, 1);  // full access: a new user may change the settings
  set(g, f::userLocale, "English_United_States");
  set(g, f::languageCode, "en");
  set(g, f::userLocaleVersion, "1.0");
  set(g, f::userLocaleCharset, "iso-8859-1");
  set(g, f::networkLocale, "United_States");
  set(g, f::networkLocaleVersion, "1.0");
}

void security(RecordSpan<SecuritySettings> g) {
  set(g, l5347::security::deviceMode, 1);
}

// Cleared memory would read as 0, which is the index of the first profile; -1 lies outside the
// profile indexes.
void status(RecordSpan<StatusInfo> g) {
  set(g, l5347::status::selectedProfile, -1);
}

void globalMode(RecordSpan<GlobalModeSettings> g) {
  namespace f = l5347::gmode;
  set(g, f::speakerVolume, 3);
  set(g, f::handsetVolume, 3);
  set(g, f::headsetVolume, 3);
  set(g, f::dockSpeakerVolume, 5);
  set(g, f::dockRingVolume, 5);
  set(g, f::brightness, 8);
  for (int i = 0; i < 7; ++i) set(g, f::ringFile(i), "ring.raw");
  set(g, f::ringVolume, 3);
  set(g, f::keypadToneVolume, 2);
}

// Called from fillDefaults() alone, so refilling single groups leaves these blocks as they are. It
// does not clear them first: the gaps between the fields are zero because fillDefaults() wiped the
// whole image.
void manufacturing(uint8_t* store) {
  // The writer works in place on the store. The two texts take bytes 0 to 15 and 16 to 31 of the
  // block.
  ByteWriter info(store + CFG_OFF_MFG_INFO, CFG_MFG_INFO_SIZE);
  info.fixedStringAt(0, "HQ-5347T", 16);
  info.fixedStringAt(16, "SN0000000001", 16);
  ByteWriter var(store + CFG_OFF_MFG_VAR, CFG_MFG_VAR_SIZE);
  // The three bits add up to 131, stored little-endian as 83 00 00 00.
  var.u32leAt(0, 1 | 2 | 128);
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // The address fills bytes 4 to 9; bytes 10 and 11 stay zero before the word at 12.
  var.bytesAt(4, mac, sizeof mac);
  var.u32leAt(12, 0x0110);
  var.fixedStringAt(36, "HANDSET", 20);
}

// Group `type` entry `index` of the store, cleared.
uint8_t* cleared(uint8_t* store, int type, int index = 0) {
  // The whole block is wiped, not just the fields a default function sets, so nothing from earlier
  // settings survives a refill.
  l5347::cfgstore::Block b = l5347::cfgstore::blockOf(type, index);
  std::memset(store + b.offset, 0, b.size);
  return store + b.offset;
}

// Record Rec (entry `index` of its group) of the store, cleared.
template <class Rec>
RecordSpan<Rec> clearedRecord(uint8_t* store, int index = 0) {
  // The group number comes from the record type itself, so a caller cannot pair a record with the
  // wrong group.
  cleared(store, l5347::RecordTraits<Rec>::group, index);
  return l5347::cfgstore::inStore<Rec>(store, index);
}

}  // namespace

// Takes no semaphore itself; a caller working on a store that clients already use has to hold
// them, as resetGroups() does.
void FakeCfgmgr::fillGroupDefaults(uint8_t* store, int type) {
  switch (type) {
    case CFG_WLAN_PROFILE:
      for (int i = 0; i < CFG_PROFILE_COUNT; ++i)
        wlanProfile(clearedRecord<WlanProfile>(store, i), i);
      // The two prompt texts are emptied along with the profiles, so a reset of this type covers
      // them too.
      std::memset(store + CFG_OFF_PROMPT_USER, 0, 2 * CFG_PROMPT_TEXT_SIZE);
      return;
    // Names count from 1 while entries count from 0: entry 0 becomes "Profile 1".
    case CFG_PROFILE_NAME:
      // A group entry is the name alone.
      for (int i = 0; i < CFG_PROFILE_COUNT; ++i)
        ByteWriter(cleared(store, type, i), PROFILE_NAME_SIZE)
            .fixedStringAt(0, "Profile " + std::to_string(i + 1), PROFILE_NAME_SIZE);
      return;
    case CFG_NETWORK_PROFILE:
      for (int i = 0; i < CFG_PROFILE_COUNT; ++i)
        networkProfile(clearedRecord<NetworkProfile>(store, i));
      return;
    case CFG_VRTQ:
      return vrtq(clearedRecord<VRTQSettings>(store));
    case CFG_MISC:
      return misc(clearedRecord<MiscSettings>(store));
    case CFG_SYSLOG:
      return syslogGroup(clearedRecord<SyslogSettings>(store));
    case CFG_UI:
      return ui(clearedRecord<UISettings>(store));
    case CFG_SECURITY:
      return security(clearedRecord<SecuritySettings>(store));
    case CFG_STATUS:
      return status(clearedRecord<StatusInfo>(store));
    case CFG_GLOBAL_MODE:
      return globalMode(clearedRecord<GlobalModeSettings>(store));
    // The defaults of these groups are all zero, so clearing the block is the whole job.
    case CFG_URL:
    case CFG_USB:
    case CFG_WAVELINK:
    case CFG_SERVICES:
    case CFG_BLUETOOTH:
      cleared(store, type);
      return;
    // An unknown type changes nothing, which lets fillDefaults() walk a plain range of numbers.
    default:
      return;
  }
}

// The order matters: the wipe has to come first, because it would erase the groups and the
// manufacturing blocks. Types 0 to 16 then fill their own blocks.
void FakeCfgmgr::fillDefaults(uint8_t* store) {
  std::memset(store, 0, CFG_STORE_SIZE);
  for (int type = 0; type <= 16; ++type) fillGroupDefaults(store, type);
  manufacturing(store);
}

}  // namespace hs::testing
