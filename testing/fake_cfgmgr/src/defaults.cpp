// Factory defaults of every settings group, as cfgmgr would load them. Each
// value lies inside its field's rule.
#include <cstring>

#include "hs/bytes.h"
#include "hs/testing/fake_cfgmgr.h"
#include "lib5347/cfgstore.h"

namespace hs::testing {
namespace {

uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

void wlanProfile(ByteWriter w, int i) {
  w.u32leAt(0, static_cast<uint32_t>(i));
  w.u8At(4, i == 0 ? 1 : 0);
  w.fixedStringAt(5, i == 0 ? "handset" : "", 33);
  w.u32leAt(40, 0);
  w.u32leAt(64, 1000000);
  w.u32leAt(68, floatBits(1.3f));
  w.u32leAt(84, 0);
  for (int k = 0; k < 4; ++k) w.u32leAt(300 + 44 * k, 40);
  w.u32leAt(984, 3);
}

void networkProfile(ByteWriter w) {
  w.u32leAt(8, 1);
}

void vrtq(ByteWriter w) {
  w.u32leAt(976, 46);
  w.u32leAt(980, 0);
  w.u32leAt(984, 0);
  w.u32leAt(1148, 2);
}

void misc(ByteWriter w) {
  w.u32leAt(100, 1);
}

void syslogGroup(ByteWriter w) {
  for (int m = 0; m < 20; ++m) w.u16leAt(2 + 2 * m, 3);
  w.u16leAt(130, 100);
  w.u16leAt(132, 2);
  w.u16leAt(134, 0);
  w.u16leAt(146, 3);
  w.u16leAt(148, 3);
  w.fixedStringAt(150, "/var/log/messages", 66);
}

void ui(ByteWriter w) {
  w.u32leAt(0, 1);
  w.fixedStringAt(20, "English_United_States", 33);
  w.fixedStringAt(53, "en", 6);
  w.fixedStringAt(59, "1.0", 33);
  w.fixedStringAt(92, "iso-8859-1", 33);
  w.fixedStringAt(125, "United_States", 33);
  w.fixedStringAt(158, "1.0", 33);
}

void security(ByteWriter w) {
  w.u32leAt(0, 1);
}

void status(ByteWriter w) {
  w.u32leAt(44, 0xFFFFFFFFu);
}

void globalMode(ByteWriter w) {
  w.u16leAt(0, 3);
  w.u16leAt(2, 3);
  w.u16leAt(4, 3);
  w.u16leAt(8, 5);
  w.u16leAt(10, 5);
  w.u16leAt(14, 8);
  for (int i = 0; i < 7; ++i) w.fixedStringAt(24 + 32 * i, "ring.raw", 32);
  w.u16leAt(248, 3);
  w.u16leAt(268, 2);
}

void manufacturing(uint8_t* store) {
  ByteWriter info(store + CFG_OFF_MFG_INFO, CFG_MFG_INFO_SIZE);
  info.fixedStringAt(0, "HQ-5347T", 16);
  info.fixedStringAt(16, "SN0000000001", 16);
  ByteWriter var(store + CFG_OFF_MFG_VAR, CFG_MFG_VAR_SIZE);
  var.u32leAt(0, 1 | 2 | 128);
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  var.bytesAt(4, mac, sizeof mac);
  var.u32leAt(12, 0x0110);
  var.fixedStringAt(36, "HANDSET", 20);
}

ByteWriter groupWriter(uint8_t* store, int type, int index) {
  l5347::cfgstore::Block b = l5347::cfgstore::blockOf(type, index);
  std::memset(store + b.offset, 0, b.size);
  return ByteWriter(store + b.offset, b.size);
}

}  // namespace

void FakeCfgmgr::fillGroupDefaults(uint8_t* store, int type) {
  switch (type) {
    case CFG_WLAN_PROFILE:
      for (int i = 0; i < CFG_PROFILE_COUNT; ++i) wlanProfile(groupWriter(store, type, i), i);
      std::memset(store + CFG_OFF_PROMPT_USER, 0, 2 * CFG_PROMPT_TEXT_SIZE);
      return;
    case CFG_PROFILE_NAME:
      for (int i = 0; i < CFG_PROFILE_COUNT; ++i)
        groupWriter(store, type, i).fixedStringAt(0, "Profile " + std::to_string(i + 1), 64);
      return;
    case CFG_NETWORK_PROFILE:
      for (int i = 0; i < CFG_PROFILE_COUNT; ++i) networkProfile(groupWriter(store, type, i));
      return;
    case CFG_VRTQ:
      return vrtq(groupWriter(store, type, 0));
    case CFG_MISC:
      return misc(groupWriter(store, type, 0));
    case CFG_SYSLOG:
      return syslogGroup(groupWriter(store, type, 0));
    case CFG_UI:
      return ui(groupWriter(store, type, 0));
    case CFG_SECURITY:
      return security(groupWriter(store, type, 0));
    case CFG_STATUS:
      return status(groupWriter(store, type, 0));
    case CFG_GLOBAL_MODE:
      return globalMode(groupWriter(store, type, 0));
    case CFG_URL:
    case CFG_USB:
    case CFG_WAVELINK:
    case CFG_SERVICES:
    case CFG_BLUETOOTH:
      groupWriter(store, type, 0);
      return;
    default:
      return;
  }
}

void FakeCfgmgr::fillDefaults(uint8_t* store) {
  std::memset(store, 0, CFG_STORE_SIZE);
  for (int type = 0; type <= 16; ++type) fillGroupDefaults(store, type);
  manufacturing(store);
}

}  // namespace hs::testing
