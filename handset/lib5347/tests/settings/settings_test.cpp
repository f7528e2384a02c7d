#include "lib5347/settings.h"

#include <memory>
#include <vector>

#include "cfgstore/store_fixture.h"
#include "lib5347/profiles.h"
#include "lib5347/status.h"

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
  put(usb::staticAddress, 1);  // static: no network file needed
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
  put(gmode::ringVolume, 9);
  put(gmode::speakerVolume, 7);
  put(gmode::keypadToneVolume, 8);
  put(gmode::dockRingVolume, 11);
  put(gmode::dockSpeakerVolume, 10);  // at its limit
  GlobalModeSettings g;
  ASSERT_EQ(getGlobalModeSettings(&g), 1);
  EXPECT_EQ(get(g, gmode::ringVolume), 3);
  EXPECT_EQ(get(g, gmode::speakerVolume), 3);
  EXPECT_EQ(get(g, gmode::keypadToneVolume), 2);
  EXPECT_EQ(get(g, gmode::dockRingVolume), 5);
  EXPECT_EQ(get(g, gmode::dockSpeakerVolume), 10);
  EXPECT_EQ(get(cfgstore::inStore<GlobalModeSettings>(fake.store()), gmode::ringVolume), 9)
      << "the store keeps its value";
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
  put(usb::staticAddress, 1);
  put(usb::address, 0x0300000Au);
  ASSERT_EQ(getUSBSettings(&u), 1);
  EXPECT_EQ(get(u, usb::address), 0x0300000Au);
}

TEST_F(Settings, FipsModeIsTheLowByte) {
  put(security::fipsMode, 0x102);
  EXPECT_EQ(getFipsMode(), 2);
}

// The default store a fake cfgmgr serves carries the factory values in their
// fields (the tests of every module start from it).
TEST_F(Settings, DefaultStoreHoldsTheFactoryValues) {
  uint8_t* store = fake.store();
  auto wlan0 = cfgstore::inStore<WlanProfile>(store, 0);
  auto wlan3 = cfgstore::inStore<WlanProfile>(store, 3);
  EXPECT_EQ(get(wlan0, wlan::id), 0);
  EXPECT_EQ(get(wlan3, wlan::id), 3);
  EXPECT_EQ(get(wlan0, wlan::enabled), 1);
  EXPECT_EQ(get(wlan3, wlan::enabled), 0);
  EXPECT_EQ(get(wlan0, wlan::ssid), "handset");
  EXPECT_EQ(get(wlan3, wlan::ssid), "");
  EXPECT_EQ(get(wlan3, wlan::minPhyRate), 1000000);
  EXPECT_FLOAT_EQ(get(wlan3, wlan::surplusBandwidth), 1.3f);
  EXPECT_EQ(get(wlan3, wlan::wepKeySize(3)), 40);
  EXPECT_EQ(get(wlan3, wlan::certificateSource), 3);
  EXPECT_EQ(get(cfgstore::inStore<NetworkProfile>(store, 2), netprofile::modifiable), 1);
  auto vq = cfgstore::inStore<VRTQSettings>(store);
  EXPECT_EQ(get(vq, vrtq::dscpDevices), 46);
  EXPECT_EQ(get(vq, vrtq::value1148), 2);
  EXPECT_EQ(get(cfgstore::inStore<MiscSettings>(store), misc::networkLed), 1);
  auto sl = cfgstore::inStore<SyslogSettings>(store);
  EXPECT_EQ(get(sl, syslogcfg::moduleLevel(19)), 3);
  EXPECT_EQ(get(sl, syslogcfg::fileSize), 100);
  EXPECT_EQ(get(sl, syslogcfg::fileCount), 2);
  EXPECT_EQ(get(sl, syslogcfg::filePath), "/var/log/messages");
  auto u = cfgstore::inStore<UISettings>(store);
  EXPECT_EQ(get(u, ui::userLocale), "English_United_States");
  EXPECT_EQ(get(u, ui::userLocaleCharset), "iso-8859-1");
  EXPECT_EQ(get(u, ui::networkLocale), "United_States");
  EXPECT_EQ(get(cfgstore::inStore<SecuritySettings>(store), security::deviceMode), 1);
  EXPECT_EQ(get(cfgstore::inStore<StatusInfo>(store), status::selectedProfile), -1);
  auto gm = cfgstore::inStore<GlobalModeSettings>(store);
  EXPECT_EQ(get(gm, gmode::dockRingVolume), 5);
  EXPECT_EQ(get(gm, gmode::brightness), 8);
  EXPECT_EQ(get(gm, gmode::ringFile(6)), "ring.raw");
  EXPECT_EQ(get(gm, gmode::keypadToneVolume), 2);
  char name[PROFILE_NAME_SIZE];
  ASSERT_EQ(getProfileName(name, 3), 1);
  EXPECT_STREQ(name, "Profile 4");
}

// Every field of the groups at the byte offset (and size) of the store's
// format, independent of the constants' own arithmetic.
TEST(SettingsLayout, FieldsSitAtTheFormatsOffsets) {
  struct Pin {
    const char* name;
    size_t offset, expected;
  };
  const Pin pins[] = {
      {"misc greeting", misc::greeting.offset, 0},
      {"misc welcome", misc::welcome.offset, 15},
      {"misc language", misc::language.offset, 28},
      {"misc lnq", misc::lnqDiscovery.offset, 32},
      {"misc admin password", misc::adminPassword.offset, 36},
      {"misc network led", misc::networkLed.offset, 100},
      {"misc flag", misc::flag104.offset, 104},
      {"misc settings lock", misc::settingsLock.offset, 108},
      {"misc prompt mode", misc::promptMode.offset, 116},
      {"usb static", usb::staticAddress.offset, 0},
      {"usb address", usb::address.offset, 4},
      {"usb mask", usb::subnetMask.offset, 8},
      {"usb gateway 4", usb::gateway(4).offset, 28},
      {"usb dns 7", usb::dns(7).offset, 60},
      {"gmode speaker", gmode::speakerVolume.offset, 0},
      {"gmode handset", gmode::handsetVolume.offset, 2},
      {"gmode headset", gmode::headsetVolume.offset, 4},
      {"gmode dock speaker", gmode::dockSpeakerVolume.offset, 8},
      {"gmode dock ring", gmode::dockRingVolume.offset, 10},
      {"gmode brightness", gmode::brightness.offset, 14},
      {"gmode screen saver", gmode::screenSaverTimeout.offset, 16},
      {"gmode keypad lock", gmode::keypadLockTimeout.offset, 18},
      {"gmode any key", gmode::anyKeyAnswer.offset, 20},
      {"gmode ring file 6", gmode::ringFile(6).offset, 216},
      {"gmode ring volume", gmode::ringVolume.offset, 248},
      {"gmode alert pattern", gmode::alertPattern.offset, 252},
      {"gmode silent", gmode::silentMode.offset, 254},
      {"gmode led off", gmode::ledIndicatorOff.offset, 256},
      {"gmode vibrate only", gmode::vibrateOnly.offset, 260},
      {"gmode custom ring", gmode::customRing.offset, 265},
      {"gmode mode", gmode::mode.offset, 266},
      {"gmode startup path", gmode::startupAudioPath.offset, 267},
      {"gmode keypad tone", gmode::keypadToneVolume.offset, 268},
      {"syslog module 19", syslogcfg::moduleLevel(19).offset, 40},
      {"syslog file size", syslogcfg::fileSize.offset, 130},
      {"syslog file count", syslogcfg::fileCount.offset, 132},
      {"syslog destination", syslogcfg::destination.offset, 134},
      {"syslog remote", syslogcfg::remoteServer.offset, 140},
      {"syslog remote port", syslogcfg::remotePort.offset, 144},
      {"syslog kernel", syslogcfg::kernelLevel.offset, 146},
      {"syslog console", syslogcfg::kernelConsoleLevel.offset, 148},
      {"syslog path", syslogcfg::filePath.offset, 150},
      {"syslog path tail", syslogcfg::filePathTail.offset, 214},
      {"vrtq server 4", vrtq::serverName(4).offset, 512},
      {"vrtq address 4", vrtq::serverAddress(4).offset, 656},
      {"vrtq flbk name", vrtq::flbkName.offset, 700},
      {"vrtq flbk address", vrtq::flbkAddress.offset, 828},
      {"vrtq flbk option", vrtq::flbkOption.offset, 836},
      {"vrtq mlpp", vrtq::mlppStatus.offset, 844},
      {"vrtq preemption", vrtq::preemption.offset, 908},
      {"vrtq dscp devices", vrtq::dscpDevices.offset, 976},
      {"vrtq dscp config", vrtq::dscpConfig.offset, 980},
      {"vrtq dscp services", vrtq::dscpServices.offset, 984},
      {"vrtq load", vrtq::loadInformation.offset, 988},
      {"vrtq garp", vrtq::gratuitousArp.offset, 1052},
      {"vrtq web", vrtq::webAccess.offset, 1056},
      {"vrtq admin tag", vrtq::adminPasswordTag.offset, 1060},
      {"vrtq revert", vrtq::revertPriority.offset, 1064},
      {"vrtq thumb", vrtq::thumbButton1.offset, 1068},
      {"vrtq send key", vrtq::sendKeyAction.offset, 1132},
      {"vrtq custom ring", vrtq::customRingWord.offset, 1136},
      {"vrtq phonebook web", vrtq::phonebookWebAccess.offset, 1140},
      {"vrtq advertise g722", vrtq::advertiseG722.offset, 1144},
      {"vrtq 1148", vrtq::value1148.offset, 1148},
      {"vrtq app timer", vrtq::appButtonTimer.offset, 1220},
      {"vrtq app priority", vrtq::appPriority.offset, 1224},
      {"vrtq out of range", vrtq::outOfRangeAlert.offset, 1228},
      {"vrtq power off", vrtq::powerOffWhenCharging.offset, 1232},
      {"vrtq g722", vrtq::g722Support.offset, 1236},
      {"vrtq line", vrtq::autoLineSelection.offset, 1240},
      {"vrtq flag", vrtq::flag1244.offset, 1244},
      {"vrtq symbology", vrtq::symbologyGroup.offset, 1248},
      {"vrtq scanner", vrtq::scannerCommands.offset, 1252},
      {"vrtq min ring", vrtq::minimumRingVolume.offset, 3300},
      {"ui backlight", ui::backlight.offset, 0},
      {"ui access", ui::settingsAccess.offset, 8},
      {"ui speaker", ui::speakerDisabled.offset, 12},
      {"ui speaker headset", ui::speakerHeadsetDisabled.offset, 16},
      {"ui locale", ui::userLocale.offset, 20},
      {"ui language", ui::languageCode.offset, 53},
      {"ui locale version", ui::userLocaleVersion.offset, 59},
      {"ui charset", ui::userLocaleCharset.offset, 92},
      {"ui network locale", ui::networkLocale.offset, 125},
      {"ui network version", ui::networkLocaleVersion.offset, 158},
      {"ui dictionary", ui::dictionaryEncoding.offset, 192},
      {"ui new dictionary", ui::newDictionaryEncoding.offset, 196},
      {"ui profile lock 3", ui::profileLock(3).offset, 212},
      {"ui special numbers", ui::specialNumbers.offset, 216},
      {"url services", url::services.offset, 0},
      {"url directories", url::directories.offset, 257},
      {"url authentication", url::authentication.offset, 514},
      {"url messages", url::messages.offset, 771},
      {"url proxy", url::proxy.offset, 1028},
      {"url information", url::information.offset, 1285},
      {"url idle", url::idle.offset, 1542},
      {"url idle timeout", url::idleTimeout.offset, 1800},
      {"url ppt", url::ppt.offset, 1804},
      {"security mode", security::deviceMode.offset, 0},
      {"security flbk", security::flbkSecure.offset, 4},
      {"security enrp auth", security::enrpAuthMode.offset, 8},
      {"security enrp port", security::enrpPort.offset, 12},
      {"security enrp node", security::enrpNodeName.offset, 16},
      {"security encrypted", security::configEncrypted.offset, 148},
      {"security fips", security::fipsMode.offset, 152},
      {"wavelink enabled", wavelink::enabled.offset, 0},
      {"wavelink server", wavelink::server.offset, 4},
      {"wavelink use alternate", wavelink::useAlternate.offset, 68},
      {"wavelink alternate", wavelink::alternateServer.offset, 72},
      {"wavelink enabler", wavelink::enablerVersion.offset, 140},
      {"wavelink text 7", wavelink::infoText(7).offset, 1095},
      {"services provisioning", services::provisioning.offset, 0},
      {"services second", services::secondMode.offset, 4},
      {"services count", services::count.offset, 8},
      {"service 31 type", services::type(31).offset, 12 + 1308 * 31},
      {"service 1 category", services::category(1).offset, 12 + 1308 + 4},
      {"service 1 display", services::displayName(1).offset, 12 + 1308 + 8},
      {"service 1 name", services::name(1).offset, 12 + 1308 + 263},
      {"service 1 url", services::serviceUrl(1).offset, 12 + 1308 + 518},
      {"service 1 vendor", services::vendor(1).offset, 12 + 1308 + 773},
      {"service 1 version", services::version(1).offset, 12 + 1308 + 1028},
      {"service 1 suite", services::suiteId(1).offset, 12 + 1308 + 1053},
      {"bluetooth mode", bluetooth::mode.offset, 0},
      {"bluetooth second", bluetooth::secondWord.offset, 4},
  };
  for (const Pin& p : pins) EXPECT_EQ(p.offset, p.expected) << p.name;

  struct Size {
    const char* name;
    size_t size, expected;
  };
  const Size sizes[] = {
      {"greeting", misc::greeting.size, 15},
      {"welcome", misc::welcome.size, 10},
      {"admin password", misc::adminPassword.size, 64},
      {"ring file", gmode::ringFile(0).size, 32},
      {"syslog path", syslogcfg::filePath.size, 66},
      {"server name", vrtq::serverName(0).size, 128},
      {"scanner commands", vrtq::scannerCommands.size, 2048},
      {"language code", ui::languageCode.size, 6},
      {"special numbers", ui::specialNumbers.size, 17},
      {"ppt url", url::ppt.size, 257},
      {"enrp node", security::enrpNodeName.size, 129},
      {"enabler version", wavelink::enablerVersion.size, 255},
      {"wavelink text", wavelink::infoText(0).size, 100},
      {"service version", services::version(0).size, 25},
      {"service suite", services::suiteId(0).size, 255},
  };
  for (const Size& s : sizes) EXPECT_EQ(s.size, s.expected) << s.name;

  EXPECT_EQ(sizeof(MiscSettings), 120u);
  EXPECT_EQ(sizeof(USBSettings), 64u);
  EXPECT_EQ(sizeof(GlobalModeSettings), 276u);
  EXPECT_EQ(sizeof(SyslogSettings), 216u);
  EXPECT_EQ(sizeof(VRTQSettings), 3368u);
  EXPECT_EQ(sizeof(UISettings), 284u);
  EXPECT_EQ(sizeof(URLSettings), 2064u);
  EXPECT_EQ(sizeof(SecuritySettings), 156u);
  EXPECT_EQ(sizeof(WavelinkSettings), 1196u);
  EXPECT_EQ(sizeof(ServicesSettings), 41868u);
  EXPECT_EQ(sizeof(BluetoothSettings), 8u);
}
