#include "lib5347/settings.h"

#include <memory>
#include <vector>

#include "cfgstore/store_fixture.h"
#include "lib5347/profiles.h"

using namespace l5347;
using Settings = StoreTest;

// Each named pair reaches its own group and announces its own event.
TEST_F(Settings, NamedAccessorsReachTheirGroups) {
  auto g = std::make_unique<ServicesSettings>();
  struct Case {
    int type;
    int event;
    int (*get)(void*);
    int (*set)(const void*);
  };
#define ACCESSORS(T)                                  \
  [](void* p) { return get##T(static_cast<T*>(p)); }, \
      [](const void* p) { return set##T(static_cast<const T*>(p)); }
  const Case cases[] = {
      {CFG_VRTQ, 4, ACCESSORS(VRTQSettings)},
      {CFG_MISC, 5, ACCESSORS(MiscSettings)},
      {CFG_SYSLOG, 7, ACCESSORS(SyslogSettings)},
      {CFG_UI, 8, ACCESSORS(UISettings)},
      {CFG_URL, 9, ACCESSORS(URLSettings)},
      {CFG_SECURITY, 10, ACCESSORS(SecuritySettings)},
      {CFG_USB, 13, ACCESSORS(USBSettings)},
      {CFG_GLOBAL_MODE, 25, ACCESSORS(GlobalModeSettings)},
      {CFG_WAVELINK, 37, ACCESSORS(WavelinkSettings)},
      {CFG_SERVICES, 39, ACCESSORS(ServicesSettings)},
      {CFG_BLUETOOTH, 40, ACCESSORS(BluetoothSettings)},
  };
#undef ACCESSORS
  putU32(CFG_USB, 0, 0, 1);  // static: no network file needed
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(c.get(g->bytes), 1);
    size_t size = cfgstore::blockOf(c.type).size;
    EXPECT_EQ(std::vector<uint8_t>(g->bytes, g->bytes + size), stored(c.type));
    g->bytes[0] ^= 1;
    ASSERT_EQ(c.set(g->bytes), 1);
    EXPECT_EQ(nextMessage()[1], c.event);
    EXPECT_EQ(stored(c.type)[0], g->bytes[0]);
  }
}

TEST_F(Settings, GlobalModeVolumesAreRepairedInTheCopyOnly) {
  auto b = cfgstore::blockOf(CFG_GLOBAL_MODE).offset + fake.store();
  hs::storeU16le(b + 248, 9);  // ring
  hs::storeU16le(b + 0, 7);    // speaker
  hs::storeU16le(b + 268, 8);  // key-pad tone
  hs::storeU16le(b + 10, 11);  // dock ring
  hs::storeU16le(b + 8, 10);   // dock speaker at its limit
  GlobalModeSettings g;
  ASSERT_EQ(getGlobalModeSettings(&g), 1);
  EXPECT_EQ(get(g, gmode::ringVolume), 3);
  EXPECT_EQ(get(g, gmode::speakerVolume), 3);
  EXPECT_EQ(get(g, gmode::keypadToneVolume), 2);
  EXPECT_EQ(get(g, gmode::dockRingVolume), 5);
  EXPECT_EQ(get(g, gmode::dockSpeakerVolume), 10);
  EXPECT_EQ(hs::loadU16le(b + 248), 9) << "the store keeps its value";
}

TEST_F(Settings, UsbAddressComesFromTheNetworkFileUnlessStatic) {
  USBSettings u;
  EXPECT_EQ(getUSBSettings(&u), 0) << "no USB network file";
  EXPECT_EQ(std::vector<uint8_t>(u.bytes, u.bytes + sizeof u.bytes), stored(CFG_USB));
  root.makeDirs(NETWORK_CONFIG_DIR);
  NetworkSettings file{};
  set(file, netfile::address, 0x0200000Au);
  set(file, netfile::subnetMask, 0x00FFFFFFu);
  ASSERT_EQ(writeNetworkConfig(&file, "usb0"), 0);
  ASSERT_EQ(getUSBSettings(&u), 1);
  EXPECT_EQ(get(u, usb::address), 0x0200000Au);
  EXPECT_EQ(get(u, usb::subnetMask), 0x00FFFFFFu);
  putU32(CFG_USB, 0, 0, 1);
  putU32(CFG_USB, 0, 4, 0x0300000A);
  ASSERT_EQ(getUSBSettings(&u), 1);
  EXPECT_EQ(get(u, usb::address), 0x0300000Au);
}

TEST_F(Settings, FipsModeIsTheLowByte) {
  putU32(CFG_SECURITY, 0, 152, 0x102);
  EXPECT_EQ(getFipsMode(), 2);
}
