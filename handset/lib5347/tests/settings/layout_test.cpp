// Every field descriptor of the store's records and of the network file
// against the formats' tables, written out here by hand: record, offset,
// size, kind and, for repeated fields, count and stride. Then the fields of
// each record must lie inside it without overlapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"

using namespace l5347;

namespace {

using K = FieldKind;
constexpr K U8 = K::U8, U16 = K::U16, I32 = K::I32, F32 = K::F32, Addr = K::Addr, Text = K::Text;

struct Row {
  const char* name;
  FieldDesc actual;
  size_t actualCount, actualStride;
  int group;
  size_t offset, size;
  K kind;
  size_t count = 1, stride = 0;
};

template <class Rec, K Kind>
Row row(const char* name, Field<Rec, Kind> f, int group, size_t offset, size_t size, K kind) {
  return Row{name, f.desc(), 1, 0, group, offset, size, kind};
}
template <class Rec, K Kind>
Row row(const char* name, FieldArray<Rec, Kind> f, int group, size_t offset, size_t size, K kind,
        size_t count, size_t stride) {
  return Row{name, f.desc(), f.count, f.stride, group, offset, size, kind, count, stride};
}

const std::vector<Row>& table() {
  constexpr int M = CFG_MISC, USB = CFG_USB, GM = CFG_GLOBAL_MODE, SL = CFG_SYSLOG, VQ = CFG_VRTQ,
                UI = CFG_UI, URL = CFG_URL, SEC = CFG_SECURITY, WL = CFG_WAVELINK,
                PS = CFG_SERVICES, BT = CFG_BLUETOOTH, WP = CFG_WLAN_PROFILE,
                NP = CFG_NETWORK_PROFILE, NF = kNetworkFileRecord, ST = CFG_STATUS,
                MI = kMfgInfoRecord, MV = kMfgVarRecord;
  constexpr size_t E = 12, ES = 1308;  // service entries: first one, and their size
  static const std::vector<Row> rows = {
      row("misc greeting", misc::greeting, M, 0, 15, Text),
      row("misc welcome", misc::welcome, M, 15, 10, Text),
      row("misc language", misc::language, M, 28, 4, I32),
      row("misc lnq", misc::lnqDiscovery, M, 32, 4, I32),
      row("misc admin password", misc::adminPassword, M, 36, 64, Text),
      row("misc network led", misc::networkLed, M, 100, 4, I32),
      row("misc flag", misc::flag104, M, 104, 4, I32),
      row("misc settings lock", misc::settingsLock, M, 108, 4, I32),
      row("misc prompt mode", misc::promptMode, M, 116, 4, I32),

      row("usb static", usb::staticAddress, USB, 0, 4, I32),
      row("usb address", usb::address, USB, 4, 4, Addr),
      row("usb mask", usb::subnetMask, USB, 8, 4, Addr),
      row("usb gateways", usb::gateway, USB, 12, 4, Addr, 5, 4),
      row("usb dns", usb::dns, USB, 32, 4, Addr, 8, 4),

      row("gmode speaker", gmode::speakerVolume, GM, 0, 2, U16),
      row("gmode handset", gmode::handsetVolume, GM, 2, 2, U16),
      row("gmode headset", gmode::headsetVolume, GM, 4, 2, U16),
      // Where the audio client reads its Bluetooth headset volume from.
      row("gmode bt headset", gmode::btHeadsetVolume, GM, 6, 2, U16),
      row("gmode dock speaker", gmode::dockSpeakerVolume, GM, 8, 2, U16),
      row("gmode dock ring", gmode::dockRingVolume, GM, 10, 2, U16),
      row("gmode brightness", gmode::brightness, GM, 14, 2, U16),
      row("gmode screen saver", gmode::screenSaverTimeout, GM, 16, 2, U16),
      row("gmode keypad lock", gmode::keypadLockTimeout, GM, 18, 2, U16),
      row("gmode any key", gmode::anyKeyAnswer, GM, 20, 4, I32),
      row("gmode ring files", gmode::ringFile, GM, 24, 32, Text, 7, 32),
      row("gmode ring volume", gmode::ringVolume, GM, 248, 2, U16),
      row("gmode alert pattern", gmode::alertPattern, GM, 252, 2, U16),
      row("gmode silent", gmode::silentMode, GM, 254, 2, U16),
      row("gmode led off", gmode::ledIndicatorOff, GM, 256, 2, U16),
      row("gmode vibrate only", gmode::vibrateOnly, GM, 260, 4, I32),
      row("gmode custom ring", gmode::customRing, GM, 265, 1, U8),
      row("gmode mode", gmode::mode, GM, 266, 1, U8),
      row("gmode startup path", gmode::startupAudioPath, GM, 267, 1, U8),
      row("gmode keypad tone", gmode::keypadToneVolume, GM, 268, 2, U16),

      row("syslog module levels", syslogcfg::moduleLevel, SL, 2, 2, U16, 20, 2),
      row("syslog file size", syslogcfg::fileSize, SL, 130, 2, U16),
      row("syslog file count", syslogcfg::fileCount, SL, 132, 2, U16),
      row("syslog destination", syslogcfg::destination, SL, 134, 2, U16),
      row("syslog remote", syslogcfg::remoteServer, SL, 140, 4, Addr),
      row("syslog remote port", syslogcfg::remotePort, SL, 144, 2, U16),
      row("syslog kernel", syslogcfg::kernelLevel, SL, 146, 2, U16),
      row("syslog console", syslogcfg::kernelConsoleLevel, SL, 148, 2, U16),
      row("syslog path", syslogcfg::filePath, SL, 150, 66, Text),

      row("vrtq server names", vrtq::serverName, VQ, 0, 128, Text, 5, 128),
      row("vrtq server addresses", vrtq::serverAddress, VQ, 640, 4, Addr, 5, 4),
      row("vrtq flbk name", vrtq::flbkName, VQ, 700, 128, Text),
      row("vrtq flbk address", vrtq::flbkAddress, VQ, 828, 4, Addr),
      row("vrtq flbk option", vrtq::flbkOption, VQ, 836, 4, I32),
      row("vrtq mlpp", vrtq::mlppStatus, VQ, 844, 64, Text),
      row("vrtq preemption", vrtq::preemption, VQ, 908, 64, Text),
      row("vrtq dscp devices", vrtq::dscpDevices, VQ, 976, 4, I32),
      row("vrtq dscp config", vrtq::dscpConfig, VQ, 980, 4, I32),
      row("vrtq dscp services", vrtq::dscpServices, VQ, 984, 4, I32),
      row("vrtq load", vrtq::loadInformation, VQ, 988, 64, Text),
      row("vrtq garp", vrtq::gratuitousArp, VQ, 1052, 4, I32),
      row("vrtq web", vrtq::webAccess, VQ, 1056, 4, I32),
      row("vrtq admin tag", vrtq::adminPasswordTag, VQ, 1060, 4, I32),
      row("vrtq revert", vrtq::revertPriority, VQ, 1064, 4, I32),
      row("vrtq thumb", vrtq::thumbButton1, VQ, 1068, 64, Text),
      row("vrtq send key", vrtq::sendKeyAction, VQ, 1132, 4, I32),
      row("vrtq custom ring", vrtq::customRingWord, VQ, 1136, 4, I32),
      row("vrtq phonebook web", vrtq::phonebookWebAccess, VQ, 1140, 4, I32),
      row("vrtq advertise g722", vrtq::advertiseG722, VQ, 1144, 4, I32),
      row("vrtq 1148", vrtq::value1148, VQ, 1148, 4, I32),
      row("vrtq app timer", vrtq::appButtonTimer, VQ, 1220, 4, I32),
      row("vrtq app priority", vrtq::appPriority, VQ, 1224, 4, I32),
      row("vrtq out of range", vrtq::outOfRangeAlert, VQ, 1228, 4, I32),
      row("vrtq power off", vrtq::powerOffWhenCharging, VQ, 1232, 4, I32),
      row("vrtq g722", vrtq::g722Support, VQ, 1236, 4, I32),
      row("vrtq line", vrtq::autoLineSelection, VQ, 1240, 4, I32),
      row("vrtq flag", vrtq::flag1244, VQ, 1244, 4, I32),
      row("vrtq symbology", vrtq::symbologyGroup, VQ, 1248, 4, I32),
      row("vrtq scanner", vrtq::scannerCommands, VQ, 1252, 2048, Text),
      row("vrtq min ring", vrtq::minimumRingVolume, VQ, 3300, 4, I32),

      row("ui backlight", ui::backlight, UI, 0, 4, I32),
      row("ui access", ui::settingsAccess, UI, 8, 4, I32),
      row("ui speaker", ui::speakerDisabled, UI, 12, 4, I32),
      row("ui speaker headset", ui::speakerHeadsetDisabled, UI, 16, 4, I32),
      row("ui locale", ui::userLocale, UI, 20, 33, Text),
      row("ui language", ui::languageCode, UI, 53, 6, Text),
      row("ui locale version", ui::userLocaleVersion, UI, 59, 33, Text),
      row("ui charset", ui::userLocaleCharset, UI, 92, 33, Text),
      row("ui network locale", ui::networkLocale, UI, 125, 33, Text),
      row("ui network version", ui::networkLocaleVersion, UI, 158, 33, Text),
      row("ui dictionary", ui::dictionaryEncoding, UI, 192, 4, I32),
      row("ui new dictionary", ui::newDictionaryEncoding, UI, 196, 4, I32),
      row("ui profile locks", ui::profileLock, UI, 200, 4, I32, 4, 4),
      row("ui special numbers", ui::specialNumbers, UI, 216, 17, Text),

      row("url services", url::services, URL, 0, 257, Text),
      row("url directories", url::directories, URL, 257, 257, Text),
      row("url authentication", url::authentication, URL, 514, 257, Text),
      row("url messages", url::messages, URL, 771, 257, Text),
      row("url proxy", url::proxy, URL, 1028, 257, Text),
      row("url information", url::information, URL, 1285, 257, Text),
      row("url idle", url::idle, URL, 1542, 257, Text),
      row("url idle timeout", url::idleTimeout, URL, 1800, 4, I32),
      row("url ppt", url::ppt, URL, 1804, 257, Text),

      row("security mode", security::deviceMode, SEC, 0, 4, I32),
      row("security flbk", security::flbkSecure, SEC, 4, 4, I32),
      row("security enrp auth", security::enrpAuthMode, SEC, 8, 4, I32),
      row("security enrp port", security::enrpPort, SEC, 12, 4, I32),
      row("security enrp node", security::enrpNodeName, SEC, 16, 129, Text),
      row("security encrypted", security::configEncrypted, SEC, 148, 4, I32),
      row("security fips", security::fipsMode, SEC, 152, 4, I32),

      row("wavelink enabled", wavelink::enabled, WL, 0, 4, I32),
      row("wavelink server", wavelink::server, WL, 4, 64, Text),
      row("wavelink use alternate", wavelink::useAlternate, WL, 68, 4, I32),
      row("wavelink alternate", wavelink::alternateServer, WL, 72, 64, Text),
      row("wavelink enabler", wavelink::enablerVersion, WL, 140, 255, Text),
      row("wavelink texts", wavelink::infoText, WL, 395, 100, Text, 8, 100),

      row("services provisioning", services::provisioning, PS, 0, 4, I32),
      row("services second", services::secondMode, PS, 4, 4, I32),
      row("services count", services::count, PS, 8, 4, I32),
      row("service type", services::type, PS, E + 0, 4, I32, 32, ES),
      row("service category", services::category, PS, E + 4, 4, I32, 32, ES),
      row("service display name", services::displayName, PS, E + 8, 255, Text, 32, ES),
      row("service name", services::name, PS, E + 263, 255, Text, 32, ES),
      row("service url", services::serviceUrl, PS, E + 518, 255, Text, 32, ES),
      row("service vendor", services::vendor, PS, E + 773, 255, Text, 32, ES),
      row("service version", services::version, PS, E + 1028, 25, Text, 32, ES),
      row("service suite", services::suiteId, PS, E + 1053, 255, Text, 32, ES),

      row("bluetooth mode", bluetooth::mode, BT, 0, 4, I32),
      row("bluetooth second", bluetooth::secondWord, BT, 4, 4, I32),

      row("mfg product", mfg::product, MI, 0, 20, Text),
      row("mfg text 20", mfg::text20, MI, 20, 4, Text),
      row("mfg text 24", mfg::text24, MI, 24, 64, Text),
      row("mfg word 88", mfg::word88, MI, 88, 4, I32),

      row("mfgvar mask", mfgvar::mask, MV, 0, 4, I32),
      row("mfgvar element 1", mfgvar::element1, MV, 4, 1, U8, 6, 1),
      row("mfgvar element 2", mfgvar::element2, MV, 12, 4, I32),
      row("mfgvar element 4", mfgvar::element4, MV, 16, 4, I32),
      row("mfgvar element 8", mfgvar::element8, MV, 20, 4, I32),
      row("mfgvar element 16", mfgvar::element16, MV, 24, 4, I32),
      row("mfgvar element 32", mfgvar::element32, MV, 28, 4, I32),
      row("mfgvar element 64", mfgvar::element64, MV, 32, 4, I32),
      row("mfgvar element 128", mfgvar::element128, MV, 36, 20, Text),

      row("wlan id", wlan::id, WP, 0, 4, I32),
      row("wlan enabled", wlan::enabled, WP, 4, 1, U8),
      row("wlan ssid", wlan::ssid, WP, 5, 33, Text),
      row("wlan band", wlan::bandMode, WP, 40, 4, I32),
      row("wlan 52", wlan::value52, WP, 52, 4, I32),
      row("wlan psp", wlan::voicePowerSave, WP, 56, 4, I32),
      row("wlan 60", wlan::flag60, WP, 60, 4, I32),
      row("wlan phy rate", wlan::minPhyRate, WP, 64, 4, I32),
      row("wlan surplus", wlan::surplusBandwidth, WP, 68, 4, F32),
      row("wlan 80", wlan::flag80, WP, 80, 1, U8),
      row("wlan security", wlan::securityMode, WP, 84, 4, I32),
      row("wlan user", wlan::userName, WP, 88, 64, Text),
      row("wlan password", wlan::password, WP, 152, 64, Text),
      row("wlan pass phrase", wlan::passPhrase, WP, 216, 64, Text),
      row("wlan key style", wlan::keyStyle, WP, 284, 4, I32),
      row("wlan tx key", wlan::txKey, WP, 288, 4, I32),
      row("wlan wep sizes", wlan::wepKeySize, WP, 300, 4, I32, 4, 44),
      row("wlan wep keys", wlan::wepKey, WP, 304, 32, Text, 4, 44),
      row("wlan certificate", wlan::certificatePath, WP, 468, 64, Text),
      row("wlan key file", wlan::keyPath, WP, 725, 64, Text),
      row("wlan source", wlan::certificateSource, WP, 984, 4, I32),

      row("np static", netprofile::staticAddress, NP, 0, 4, I32),
      row("np own tftp", netprofile::ownTftp, NP, 4, 4, I32),
      row("np modifiable", netprofile::modifiable, NP, 8, 4, I32),
      row("np address", netprofile::address, NP, 12, 4, Addr),
      row("np mask", netprofile::subnetMask, NP, 16, 4, Addr),
      row("np gateways", netprofile::gateway, NP, 20, 4, Addr, 5, 4),
      row("np tftp", netprofile::tftp, NP, 40, 4, Addr, 2, 4),
      row("np dns", netprofile::dns, NP, 48, 4, Addr, 8, 4),
      row("np domain", netprofile::domainName, NP, 80, 64, Text),

      row("nf flags", netfile::flags, NF, 4, 4, I32),
      row("nf address", netfile::address, NF, 8, 4, Addr),
      row("nf mask", netfile::subnetMask, NF, 12, 4, Addr),
      row("nf gateway", netfile::gateway, NF, 16, 4, Addr),
      row("nf dns 1", netfile::dns1, NF, 20, 4, Addr),
      row("nf dns 2", netfile::dns2, NF, 24, 4, Addr),
      row("nf dhcp tftp 1", netfile::dhcpTftp1, NF, 52, 4, Addr),
      row("nf dhcp tftp 2", netfile::dhcpTftp2, NF, 56, 4, Addr),
      row("nf fallback tftp", netfile::fallbackTftp, NF, 60, 4, Addr),
      row("nf profile tftp 1", netfile::profileTftp1, NF, 64, 4, Addr),
      row("nf profile tftp 2", netfile::profileTftp2, NF, 68, 4, Addr),
      row("nf info address", netfile::infoAddress, NF, 76, 4, Addr),
      row("nf domain", netfile::domainName, NF, 108, 64, Text),
      row("nf info text", netfile::infoText, NF, 172, 64, Text),
      row("nf dhcp tftp name", netfile::dhcpTftpName, NF, 236, 64, Text),
      row("nf fallback name", netfile::fallbackTftpName, NF, 300, 64, Text),

      row("status tftp", status::tftpStatus, ST, 0, 4, I32, 11, 4),
      row("status selected profile", status::selectedProfile, ST, 44, 4, I32),
      row("status activity", status::activity, ST, 48, 4, I32),
      row("status rtp streams", status::rtpStreams, ST, 52, 4, I32),
      row("status dsp channels", status::dspChannels, ST, 56, 4, I32),
      row("status ui active", status::uiActive, ST, 60, 4, I32),
      row("status tos", status::tosValue, ST, 64, 4, I32),
      row("status dsp active", status::dspActive, ST, 68, 4, I32),
      row("status dpm disable", status::dpmDisable, ST, 72, 4, I32),
      row("status load server", status::loadServer, ST, 76, 4, Addr),
      row("status profile words", status::profileWord, ST, 88, 4, I32, 4, 4),
      row("status dtim", status::dtimPeriod, ST, 104, 4, I32),
      row("status ap name", status::apName, ST, 108, 64, Text),
      row("status preserve syslog", status::preserveSyslog, ST, 172, 4, I32),
      row("status signal", status::signalStrength, ST, 176, 4, I32),
      row("status decrypt", status::cfgDecrypt, ST, 180, 4, I32),
      row("status led first", status::ledFirst, ST, 192, 4, I32, 8, 4),
      row("status led second", status::ledSecond, ST, 224, 4, I32, 8, 4),
      row("status try roaming", status::tryRoaming, ST, 256, 4, I32),
  };
  return rows;
}

size_t recordSize(int group) {
  static const std::map<int, size_t> sizes = {
      {CFG_MISC, sizeof(MiscSettings)},
      {CFG_USB, sizeof(USBSettings)},
      {CFG_GLOBAL_MODE, sizeof(GlobalModeSettings)},
      {CFG_SYSLOG, sizeof(SyslogSettings)},
      {CFG_VRTQ, sizeof(VRTQSettings)},
      {CFG_UI, sizeof(UISettings)},
      {CFG_URL, sizeof(URLSettings)},
      {CFG_SECURITY, sizeof(SecuritySettings)},
      {CFG_WAVELINK, sizeof(WavelinkSettings)},
      {CFG_SERVICES, sizeof(ServicesSettings)},
      {CFG_BLUETOOTH, sizeof(BluetoothSettings)},
      {CFG_WLAN_PROFILE, sizeof(WlanProfile)},
      {CFG_NETWORK_PROFILE, sizeof(NetworkProfile)},
      {kNetworkFileRecord, sizeof(NetworkSettings)},
      {kMfgInfoRecord, sizeof(MfgInfo)},
      {kMfgVarRecord, sizeof(MfgVars)},
      {CFG_STATUS, sizeof(StatusInfo)},
  };
  return sizes.at(group);
}

}  // namespace

TEST(FieldTable, EveryDescriptorIsTheFormatsField) {
  for (const Row& r : table()) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.actual.group, r.group);
    EXPECT_EQ(r.actual.offset, r.offset);
    EXPECT_EQ(r.actual.size, r.size);
    EXPECT_EQ(r.actual.kind, r.kind);
    EXPECT_EQ(r.actualCount, r.count);
    EXPECT_EQ(r.actualStride, r.stride);
  }
}

// A field that ran into its neighbour (a version text sized like the name
// before it) or past its record shows here.
TEST(FieldTable, FieldsLieInsideTheirRecordWithoutOverlap) {
  struct Span {
    size_t begin, end;
    std::string name;
  };
  std::map<int, std::vector<Span>> byRecord;
  for (const Row& r : table())
    for (size_t k = 0; k < r.actualCount; ++k) {
      size_t begin = r.actual.offset + k * r.actualStride;
      byRecord[r.actual.group].push_back({begin, begin + r.actual.size, r.name});
    }
  for (auto& [group, spans] : byRecord) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_LE(spans[i].end, recordSize(group)) << spans[i].name;
      if (i > 0) {
        EXPECT_LE(spans[i - 1].end, spans[i].begin) << spans[i - 1].name << " / " << spans[i].name;
      }
    }
  }
}

TEST(FieldTable, ElementsOutsideAnArrayReadNothingAndTakeNothing) {
  USBSettings u{};
  ASSERT_TRUE(set(u, usb::gateway(4), 0x01020304u));
  EXPECT_EQ(get(u, usb::gateway(4)), 0x01020304u);
  EXPECT_FALSE(set(u, usb::gateway(5), 0x0A0B0C0Du)) << "not the first DNS server";
  EXPECT_FALSE(set(u, usb::gateway(-1), 0x0A0B0C0Du));
  EXPECT_EQ(get(u, usb::dns(0)), 0u);
  EXPECT_EQ(get(u, usb::gateway(5)), 0u);
  auto s = std::make_unique<ServicesSettings>();
  EXPECT_EQ(get(*s, services::name(32)), "");
  EXPECT_FALSE(set(*s, services::name(32), "past the last entry"));
}

TEST(FieldTable, AFillingTextTakesItsWholeFieldAndNoMore) {
  WlanProfile p{};
  std::memset(p.bytes, 0x55, sizeof p.bytes);
  const std::string hex64(64, 'a');
  const struct {
    std::string in, out;
  } cases[] = {{hex64, hex64}, {hex64 + "ff", hex64}, {"short", "short"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    ASSERT_TRUE(setFilling(p, wlan::passPhrase, c.in));
    EXPECT_EQ(get(p, wlan::passPhrase), c.out);
    // A shorter text leaves no tail of a longer one; the next field is untouched.
    EXPECT_EQ(p.bytes[216 + 63], c.out.size() == 64 ? 'a' : 0);
    EXPECT_EQ(p.bytes[280], 0x55);
  }
  // The plain setter still keeps a NUL inside the field.
  ASSERT_TRUE(set(p, wlan::passPhrase, hex64));
  EXPECT_EQ(get(p, wlan::passPhrase).size(), 63u);
}
