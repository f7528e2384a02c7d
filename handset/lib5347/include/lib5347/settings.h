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
// The manufacturing information (getMfgInfo), read-only.
SETTINGS_RECORD(MfgInfo, CFG_MFG_INFO_SIZE);
// The manufacturing variables (getMfgVar), read-only.
SETTINGS_RECORD(MfgVars, CFG_MFG_VAR_SIZE);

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

// The fields of each group: the one definition of its layout. Each namespace
// names its record as Rec.
namespace l5347 {

L5347_RECORD(MiscSettings, CFG_MISC);
L5347_RECORD(USBSettings, CFG_USB);
L5347_RECORD(GlobalModeSettings, CFG_GLOBAL_MODE);
L5347_RECORD(SyslogSettings, CFG_SYSLOG);
L5347_RECORD(VRTQSettings, CFG_VRTQ);
L5347_RECORD(UISettings, CFG_UI);
L5347_RECORD(URLSettings, CFG_URL);
L5347_RECORD(SecuritySettings, CFG_SECURITY);
L5347_RECORD(WavelinkSettings, CFG_WAVELINK);
L5347_RECORD(ServicesSettings, CFG_SERVICES);
L5347_RECORD(BluetoothSettings, CFG_BLUETOOTH);
L5347_RECORD(MfgInfo, kMfgInfoRecord);
L5347_RECORD(MfgVars, kMfgVarRecord);

namespace misc {
using Rec = MiscSettings;
constexpr TextField<Rec> greeting{0, 15};
constexpr TextField<Rec> welcome{15, 10};
constexpr I32Field<Rec> language{28};
constexpr I32Field<Rec> lnqDiscovery{32};
// The administrator password: a credential, never logged.
constexpr TextField<Rec> adminPassword{36, 64};
constexpr I32Field<Rec> networkLed{100};
constexpr I32Field<Rec> flag104{104};
constexpr I32Field<Rec> settingsLock{108};
constexpr I32Field<Rec> promptMode{116};
// The left soft key of the home screen: 0 messages, 1 phone book.
constexpr U8Field<Rec> leftSoftKey{112};
}  // namespace misc

namespace usb {
using Rec = USBSettings;
constexpr I32Field<Rec> staticAddress{0};
constexpr AddrField<Rec> address{4};
constexpr AddrField<Rec> subnetMask{8};
constexpr AddrArray<Rec> gateway{12, 5, 4};
constexpr AddrArray<Rec> dns{32, 8, 4};
}  // namespace usb

namespace gmode {
using Rec = GlobalModeSettings;
constexpr U16Field<Rec> speakerVolume{0};
constexpr U16Field<Rec> handsetVolume{2};
constexpr U16Field<Rec> headsetVolume{4};
// Not in the settings screens; the audio client starts its Bluetooth headset
// volume from it.
constexpr U16Field<Rec> btHeadsetVolume{6};
constexpr U16Field<Rec> dockSpeakerVolume{8};
constexpr U16Field<Rec> dockRingVolume{10};
// 1: the increased font size.
constexpr U16Field<Rec> fontSize{12};
constexpr U16Field<Rec> brightness{14};
constexpr U16Field<Rec> screenSaverTimeout{16};
constexpr U16Field<Rec> keypadLockTimeout{18};
constexpr I32Field<Rec> anyKeyAnswer{20};
constexpr TextArray<Rec> ringFile{24, 7, 32, 32};
constexpr U16Field<Rec> ringVolume{248};
// The alert pattern: 0 ring only, 2 vibrate then ring, 4 vibrate and ring
// (validated as "vibrate mode", 0 to 4).
constexpr U16Field<Rec> alertPattern{252};
constexpr U16Field<Rec> silentMode{254};
constexpr U16Field<Rec> ledIndicatorOff{256};
// Vibrate mode: on, the handset only vibrates. One word for the star key's
// toggle, the volume keys below ring volume 0, the settings' "Vibrate Only",
// the status-line icon and the key tones.
constexpr I32Field<Rec> vibrateOnly{260};
// 0 default background picture, 1 the custom one.
constexpr U8Field<Rec> backgroundImage{264};
constexpr U8Field<Rec> customRing{265};
constexpr U8Field<Rec> mode{266};
// The ring output (0 speaker, 1 headset, 2 both) is the mode.
constexpr U8Field<Rec> ringOutput = mode;
constexpr U8Field<Rec> startupAudioPath{267};
constexpr U16Field<Rec> keypadToneVolume{268};
}  // namespace gmode

namespace syslogcfg {
using Rec = SyslogSettings;
// The trace level of program module m (0 to 19).
constexpr U16Array<Rec> moduleLevel{2, 20, 2};
// The module whose level xferagent and tftp follow.
constexpr U16Field<Rec> transferTraceLevel = moduleLevel(1);
constexpr U16Field<Rec> fileSize{130};
constexpr U16Field<Rec> fileCount{132};
constexpr U16Field<Rec> destination{134};
constexpr AddrField<Rec> remoteServer{140};
// Shown by the debug screen as the remote server's port; nothing validates it.
constexpr U16Field<Rec> remotePort{144};
constexpr U16Field<Rec> kernelLevel{146};
constexpr U16Field<Rec> kernelConsoleLevel{148};
constexpr TextField<Rec> filePath{150, 66};
// The path's last two bytes, which the debug screen reads as a flag: 0, as
// for every path the validation admits, shows "Enabled".
constexpr U16Field<Rec> filePathTail{214};
}  // namespace syslogcfg

namespace vrtq {
using Rec = VRTQSettings;
constexpr TextArray<Rec> serverName{0, 5, 128, 128};
constexpr AddrArray<Rec> serverAddress{640, 5, 4};
constexpr TextField<Rec> flbkName{700, 128};
constexpr AddrField<Rec> flbkAddress{828};
constexpr I32Field<Rec> flbkOption{836};
constexpr TextField<Rec> mlppStatus{844, 64};
constexpr TextField<Rec> preemption{908, 64};
constexpr I32Field<Rec> dscpDevices{976};
// Also tftp's IP type of service.
constexpr I32Field<Rec> dscpConfig{980};
constexpr I32Field<Rec> dscpServices{984};
constexpr TextField<Rec> loadInformation{988, 64};
constexpr I32Field<Rec> gratuitousArp{1052};
constexpr I32Field<Rec> webAccess{1056};
constexpr I32Field<Rec> adminPasswordTag{1060};
constexpr I32Field<Rec> revertPriority{1064};
constexpr TextField<Rec> thumbButton1{1068, 64};
constexpr I32Field<Rec> sendKeyAction{1132};
constexpr I32Field<Rec> customRingWord{1136};
constexpr I32Field<Rec> phonebookWebAccess{1140};
constexpr I32Field<Rec> advertiseG722{1144};
constexpr I32Field<Rec> value1148{1148};
constexpr I32Field<Rec> appButtonTimer{1220};
constexpr I32Field<Rec> appPriority{1224};
constexpr I32Field<Rec> outOfRangeAlert{1228};
constexpr I32Field<Rec> powerOffWhenCharging{1232};
constexpr I32Field<Rec> g722Support{1236};
constexpr I32Field<Rec> autoLineSelection{1240};
constexpr I32Field<Rec> flag1244{1244};
constexpr I32Field<Rec> symbologyGroup{1248};
constexpr TextField<Rec> scannerCommands{1252, 2048};
constexpr I32Field<Rec> minimumRingVolume{3300};
}  // namespace vrtq

namespace ui {
using Rec = UISettings;
constexpr I32Field<Rec> backlight{0};
// Personalization allowed (a custom background picture).
constexpr I32Field<Rec> personalization{4};
constexpr I32Field<Rec> settingsAccess{8};
constexpr I32Field<Rec> speakerDisabled{12};
constexpr I32Field<Rec> speakerHeadsetDisabled{16};
constexpr TextField<Rec> userLocale{20, 33};
constexpr TextField<Rec> languageCode{53, 6};
constexpr TextField<Rec> userLocaleVersion{59, 33};
constexpr TextField<Rec> userLocaleCharset{92, 33};
constexpr TextField<Rec> networkLocale{125, 33};
constexpr TextField<Rec> networkLocaleVersion{158, 33};
constexpr I32Field<Rec> dictionaryEncoding{192};
constexpr I32Field<Rec> newDictionaryEncoding{196};
// The lock of WLAN profile 0 to 3.
constexpr I32Array<Rec> profileLock{200, 4, 4};
constexpr TextField<Rec> specialNumbers{216, 17};
}  // namespace ui

namespace url {
using Rec = URLSettings;
constexpr TextField<Rec> services{0, 257};
constexpr TextField<Rec> directories{257, 257};
constexpr TextField<Rec> authentication{514, 257};
constexpr TextField<Rec> messages{771, 257};
constexpr TextField<Rec> proxy{1028, 257};
constexpr TextField<Rec> information{1285, 257};
constexpr TextField<Rec> idle{1542, 257};
constexpr I32Field<Rec> idleTimeout{1800};
constexpr TextField<Rec> ppt{1804, 257};
}  // namespace url

namespace security {
using Rec = SecuritySettings;
constexpr I32Field<Rec> deviceMode{0};
constexpr I32Field<Rec> flbkSecure{4};
constexpr I32Field<Rec> enrpAuthMode{8};
constexpr I32Field<Rec> enrpPort{12};
constexpr TextField<Rec> enrpNodeName{16, 129};
constexpr I32Field<Rec> configEncrypted{148};
constexpr I32Field<Rec> fipsMode{152};
}  // namespace security

namespace wavelink {
using Rec = WavelinkSettings;
constexpr I32Field<Rec> enabled{0};
constexpr TextField<Rec> server{4, 64};
constexpr I32Field<Rec> useAlternate{68};
constexpr TextField<Rec> alternateServer{72, 64};
constexpr TextField<Rec> enablerVersion{140, 255};
// Four pairs of texts for the information screen.
constexpr TextArray<Rec> infoText{395, 8, 100, 100};
}  // namespace wavelink

namespace services {
using Rec = ServicesSettings;
constexpr I32Field<Rec> provisioning{0};
constexpr I32Field<Rec> secondMode{4};
constexpr I32Field<Rec> count{8};
// A field at `at` in each of the SERVICES_MAX entries.
constexpr I32Array<Rec> entryWord(size_t at) {
  return {SERVICE_ENTRY_OFFSET(0) + at, SERVICES_MAX, SERVICE_ENTRY_SIZE};
}
constexpr TextArray<Rec> entryText(size_t at, size_t size) {
  return {SERVICE_ENTRY_OFFSET(0) + at, SERVICES_MAX, SERVICE_ENTRY_SIZE, size};
}
constexpr I32Array<Rec> type = entryWord(0);
constexpr I32Array<Rec> category = entryWord(4);
constexpr TextArray<Rec> displayName = entryText(8, 255);
constexpr TextArray<Rec> name = entryText(263, 255);
constexpr TextArray<Rec> serviceUrl = entryText(518, 255);
constexpr TextArray<Rec> vendor = entryText(773, 255);
constexpr TextArray<Rec> version = entryText(1028, 25);
// The suite identifier ends the entry; everything before it is the service's
// setting proper (a change of the identifier alone is no change).
constexpr size_t kSuiteIdAt = 1053;
constexpr TextArray<Rec> suiteId = entryText(kSuiteIdAt, 255);
constexpr int32_t kMidletCategory = 1;
}  // namespace services

namespace bluetooth {
using Rec = BluetoothSettings;
constexpr I32Field<Rec> mode{0};
constexpr I32Field<Rec> secondWord{4};
}  // namespace bluetooth

namespace mfg {
using Rec = MfgInfo;
constexpr TextField<Rec> product{0, 20};
constexpr TextField<Rec> text20{20, 4};
constexpr TextField<Rec> text24{24, 64};
constexpr I32Field<Rec> word88{88};
}  // namespace mfg

// The manufacturing variables: a mask of the elements present, then the
// elements by their bit (only their places are fixed; their readers give them
// a meaning).
namespace mfgvar {
using Rec = MfgVars;
constexpr I32Field<Rec> mask{0};
constexpr FieldArray<Rec, FieldKind::U8> element1{4, 6, 1};
constexpr I32Field<Rec> element2{12};
constexpr I32Field<Rec> element4{16};
constexpr I32Field<Rec> element8{20};
constexpr I32Field<Rec> element16{24};
constexpr I32Field<Rec> element32{28};
constexpr I32Field<Rec> element64{32};
constexpr TextField<Rec> element128{36, 20};
}  // namespace mfgvar

}  // namespace l5347
#endif
