// Settings groups: fixed-size records of the configuration store, always read
// and written whole. Every program keeps its own copy, changes it and writes
// it back; a setter compares with the store, checks the rules, stores and
// announces the change to cfgmgr.
//
// Every accessor returns 1 for success and 0 for failure (store missing, lock
// not taken). A group that breaks a rule is logged and stored anyway: 1 from
// a setter means only that the store was written. Writing a group unchanged
// stores nothing and announces nothing.
#pragma once

#include <stdint.h>

#include "lib5347/cfgstore.h"
#include "lib5347/export.h"

#define SETTINGS_RECORD(name, size) \
  typedef struct name {             \
    uint8_t bytes[size];            \
  } name

SETTINGS_RECORD(MiscSettings, CFG_MISC_SIZE);
SETTINGS_RECORD(USBSettings, CFG_USB_SIZE);
SETTINGS_RECORD(GlobalModeSettings, CFG_GLOBAL_MODE_SIZE);
SETTINGS_RECORD(SyslogSettings, CFG_SYSLOG_SIZE);
SETTINGS_RECORD(VRTQSettings, CFG_VRTQ_SIZE);
SETTINGS_RECORD(UISettings, CFG_UI_SIZE);
SETTINGS_RECORD(URLSettings, CFG_URL_SIZE);
SETTINGS_RECORD(SecuritySettings, CFG_SECURITY_SIZE);
SETTINGS_RECORD(WavelinkSettings, CFG_WAVELINK_SIZE);
// 41868 bytes: keep it off small stacks.
SETTINGS_RECORD(ServicesSettings, CFG_SERVICES_SIZE);
SETTINGS_RECORD(BluetoothSettings, CFG_BLUETOOTH_SIZE);

#define SERVICES_MAX 32
#define SERVICE_ENTRY_SIZE 1308
#define SERVICE_ENTRY_OFFSET(i) (12 + SERVICE_ENTRY_SIZE * (i))

L5347_API int getVRTQSettings(VRTQSettings* group);
L5347_API int setVRTQSettings(const VRTQSettings* group);
L5347_API int getMiscSettings(MiscSettings* group);
L5347_API int setMiscSettings(const MiscSettings* group);
L5347_API int getSyslogSettings(SyslogSettings* group);
// Also writes "/etc/syslogflash.cfg".
L5347_API int setSyslogSettings(const SyslogSettings* group);
L5347_API int getUISettings(UISettings* group);
L5347_API int setUISettings(const UISettings* group);
L5347_API int getURLSettings(URLSettings* group);
L5347_API int setURLSettings(const URLSettings* group);
L5347_API int getSecuritySettings(SecuritySettings* group);
L5347_API int setSecuritySettings(const SecuritySettings* group);
// With the static-address flag 0 the address and mask come from the USB
// network file; 0 when that file is missing (the group is copied anyway).
L5347_API int getUSBSettings(USBSettings* group);
L5347_API int setUSBSettings(const USBSettings* group);
// Repairs out-of-range volumes in the caller's copy (not in the store).
L5347_API int getGlobalModeSettings(GlobalModeSettings* group);
L5347_API int setGlobalModeSettings(const GlobalModeSettings* group);
L5347_API int getWavelinkSettings(WavelinkSettings* group);
L5347_API int setWavelinkSettings(const WavelinkSettings* group);
L5347_API int getServicesSettings(ServicesSettings* group);
L5347_API int setServicesSettings(const ServicesSettings* group);
L5347_API int getBluetoothSettings(BluetoothSettings* group);
L5347_API int setBluetoothSettings(const BluetoothSettings* group);
// The low byte of the security group's FIPS mode (0 when it cannot be read).
L5347_API int getFipsMode(void);

#ifdef __cplusplus
#include "lib5347/cfgstore_fields.h"

namespace l5347 {

namespace misc {
constexpr TextField greeting{0, 15};
constexpr TextField welcome{15, 10};
constexpr I32Field language{28};
constexpr I32Field lnqDiscovery{32};
// The administrator password: a credential, never logged.
constexpr TextField adminPassword{36, 64};
constexpr I32Field networkLed{100};
constexpr I32Field flag104{104};
constexpr I32Field settingsLock{108};
constexpr I32Field promptMode{116};
}  // namespace misc

namespace usb {
constexpr I32Field staticAddress{0};
constexpr AddrField address{4};
constexpr AddrField subnetMask{8};
constexpr AddrField gateway(int i) {
  return AddrField{12 + 4 * static_cast<size_t>(i)};
}
constexpr AddrField dns(int i) {
  return AddrField{32 + 4 * static_cast<size_t>(i)};
}
}  // namespace usb

namespace gmode {
constexpr U16Field speakerVolume{0};
constexpr U16Field handsetVolume{2};
constexpr U16Field headsetVolume{4};
constexpr U16Field btHeadsetVolume{6};
constexpr U16Field dockSpeakerVolume{8};
constexpr U16Field dockRingVolume{10};
constexpr U16Field brightness{14};
constexpr U16Field screenSaverTimeout{16};
constexpr U16Field keypadLockTimeout{18};
constexpr I32Field anyKeyAnswer{20};
constexpr TextField ringFile(int i) {
  return TextField{24 + 32 * static_cast<size_t>(i), 32};
}
constexpr U16Field ringVolume{248};
constexpr U16Field vibrateMode{252};
constexpr U16Field silentMode{254};
constexpr U16Field ledIndicatorOff{256};
constexpr I32Field flag260{260};
constexpr U8Field customRing{265};
constexpr U8Field mode{266};
constexpr U8Field startupAudioPath{267};
constexpr U16Field keypadToneVolume{268};
}  // namespace gmode

namespace syslogcfg {
constexpr U16Field moduleLevel(int m) {
  return U16Field{2 + 2 * static_cast<size_t>(m)};
}
constexpr U16Field fileSize{130};
constexpr U16Field fileCount{132};
constexpr U16Field destination{134};
constexpr AddrField remoteServer{140};
constexpr U16Field kernelLevel{146};
constexpr U16Field kernelConsoleLevel{148};
constexpr TextField filePath{150, 66};
}  // namespace syslogcfg

namespace vrtq {
constexpr TextField serverName(int i) {
  return TextField{128 * static_cast<size_t>(i), 128};
}
constexpr AddrField serverAddress(int i) {
  return AddrField{640 + 4 * static_cast<size_t>(i)};
}
constexpr TextField flbkName{700, 128};
constexpr AddrField flbkAddress{828};
constexpr I32Field flbkOption{836};
constexpr TextField mlppStatus{844, 64};
constexpr TextField preemption{908, 64};
constexpr I32Field dscpDevices{976};
constexpr I32Field dscpConfig{980};
constexpr I32Field dscpServices{984};
constexpr TextField loadInformation{988, 64};
constexpr I32Field gratuitousArp{1052};
constexpr I32Field webAccess{1056};
constexpr I32Field adminPasswordTag{1060};
constexpr I32Field revertPriority{1064};
constexpr TextField thumbButton1{1068, 64};
constexpr I32Field sendKeyAction{1132};
constexpr I32Field customRingWord{1136};
constexpr I32Field phonebookWebAccess{1140};
constexpr I32Field advertiseG722{1144};
constexpr I32Field value1148{1148};
constexpr I32Field appButtonTimer{1220};
constexpr I32Field appPriority{1224};
constexpr I32Field outOfRangeAlert{1228};
constexpr I32Field powerOffWhenCharging{1232};
constexpr I32Field g722Support{1236};
constexpr I32Field autoLineSelection{1240};
constexpr I32Field flag1244{1244};
constexpr I32Field symbologyGroup{1248};
constexpr TextField scannerCommands{1252, 2048};
constexpr I32Field minimumRingVolume{3300};
}  // namespace vrtq

namespace ui {
constexpr I32Field backlight{0};
constexpr I32Field settingsAccess{8};
constexpr I32Field speakerDisabled{12};
constexpr I32Field speakerHeadsetDisabled{16};
constexpr TextField userLocale{20, 33};
constexpr TextField languageCode{53, 6};
constexpr TextField userLocaleVersion{59, 33};
constexpr TextField userLocaleCharset{92, 33};
constexpr TextField networkLocale{125, 33};
constexpr TextField networkLocaleVersion{158, 33};
constexpr I32Field dictionaryEncoding{192};
constexpr I32Field newDictionaryEncoding{196};
constexpr I32Field profileLock(int i) {
  return I32Field{200 + 4 * static_cast<size_t>(i)};
}
constexpr TextField specialNumbers{216, 17};
}  // namespace ui

namespace url {
constexpr TextField services{0, 257};
constexpr TextField directories{257, 257};
constexpr TextField authentication{514, 257};
constexpr TextField messages{771, 257};
constexpr TextField proxy{1028, 257};
constexpr TextField information{1285, 257};
constexpr TextField idle{1542, 257};
constexpr I32Field idleTimeout{1800};
constexpr TextField ppt{1804, 257};
}  // namespace url

namespace security {
constexpr I32Field deviceMode{0};
constexpr I32Field flbkSecure{4};
constexpr I32Field enrpAuthMode{8};
constexpr I32Field enrpPort{12};
constexpr TextField enrpNodeName{16, 129};
constexpr I32Field configEncrypted{148};
constexpr I32Field fipsMode{152};
}  // namespace security

namespace wavelink {
constexpr I32Field enabled{0};
constexpr TextField server{4, 64};
constexpr I32Field useAlternate{68};
constexpr TextField alternateServer{72, 64};
constexpr TextField enablerVersion{140, 255};
constexpr TextField infoText(int k) {
  return TextField{395 + 100 * static_cast<size_t>(k), 100};
}
}  // namespace wavelink

namespace services {
constexpr I32Field provisioning{0};
constexpr I32Field secondMode{4};
constexpr I32Field count{8};
// Fields of service entry i.
constexpr size_t entry(int i) {
  return SERVICE_ENTRY_OFFSET(static_cast<size_t>(i));
}
constexpr I32Field type(int i) {
  return I32Field{entry(i) + 0};
}
constexpr I32Field category(int i) {
  return I32Field{entry(i) + 4};
}
constexpr TextField displayName(int i) {
  return TextField{entry(i) + 8, 255};
}
constexpr TextField name(int i) {
  return TextField{entry(i) + 263, 255};
}
constexpr TextField serviceUrl(int i) {
  return TextField{entry(i) + 518, 255};
}
constexpr TextField vendor(int i) {
  return TextField{entry(i) + 773, 255};
}
constexpr TextField version(int i) {
  return TextField{entry(i) + 1028, 25};
}
constexpr TextField suiteId(int i) {
  return TextField{entry(i) + 1053, 255};
}
constexpr int32_t kMidletCategory = 1;
}  // namespace services

namespace bluetooth {
constexpr I32Field mode{0};
constexpr I32Field secondWord{4};
}  // namespace bluetooth

}  // namespace l5347
#endif
