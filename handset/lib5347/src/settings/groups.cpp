// The named accessors of the settings groups.
#include <syslog.h>

#include "lib5347/cfgstore.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"

using namespace l5347;

#define PLAIN_GROUP(Name, Type, Code)                        \
  int get##Name(Type* group) {                               \
    return group ? getCfgData(group->bytes, 0, Code, 0) : 0; \
  }                                                          \
  int set##Name(const Type* group) {                         \
    return group ? setCfgData(group->bytes, Code) : 0;       \
  }

PLAIN_GROUP(VRTQSettings, VRTQSettings, CFG_VRTQ)
PLAIN_GROUP(MiscSettings, MiscSettings, CFG_MISC)
PLAIN_GROUP(UISettings, UISettings, CFG_UI)
PLAIN_GROUP(URLSettings, URLSettings, CFG_URL)
PLAIN_GROUP(SecuritySettings, SecuritySettings, CFG_SECURITY)
PLAIN_GROUP(WavelinkSettings, WavelinkSettings, CFG_WAVELINK)
PLAIN_GROUP(BluetoothSettings, BluetoothSettings, CFG_BLUETOOTH)

#undef PLAIN_GROUP

int getSyslogSettings(SyslogSettings* group) {
  return group ? getCfgData(group->bytes, 0, CFG_SYSLOG, 0) : 0;
}

// The flash copy is written by the store itself, under the group's lock.
int setSyslogSettings(const SyslogSettings* group) {
  return group ? setCfgData(group->bytes, CFG_SYSLOG) : 0;
}

int getServicesSettings(ServicesSettings* group) {
  return group ? getCfgData(group->bytes, 0, CFG_SERVICES, 0) : 0;
}

int setServicesSettings(const ServicesSettings* group) {
  if (!group) return 0;
  syslog(LOG_DEBUG, "setServicesSettings numOfServices=%d,provisioning=%d",
         get(*group, services::count), get(*group, services::provisioning));
  return setCfgData(group->bytes, CFG_SERVICES);
}

int getGlobalModeSettings(GlobalModeSettings* group) {
  if (!group) return 0;
  int rc = getCfgData(group->bytes, 0, CFG_GLOBAL_MODE, 0);
  if (rc != 1) return rc;
  auto repair = [&](U16Field<GlobalModeSettings> f, uint16_t max, uint16_t fallback) {
    if (get(*group, f) > max) set(*group, f, fallback);
  };
  repair(gmode::speakerVolume, 6, 3);
  repair(gmode::handsetVolume, 6, 3);
  repair(gmode::headsetVolume, 6, 3);
  repair(gmode::ringVolume, 6, 3);
  repair(gmode::keypadToneVolume, 6, 2);
  repair(gmode::dockSpeakerVolume, 10, 5);
  repair(gmode::dockRingVolume, 10, 5);
  return rc;
}

int setGlobalModeSettings(const GlobalModeSettings* group) {
  return group ? setCfgData(group->bytes, CFG_GLOBAL_MODE) : 0;
}

int getUSBSettings(USBSettings* group) {
  if (!group) return 0;
  int rc = getCfgData(group->bytes, 0, CFG_USB, 0);
  if (rc != 1 || get(*group, usb::staticAddress) != 0) return rc;
  NetworkSettings file;
  if (readNetworkConfig(&file, "usb0") != 0) return 0;
  set(*group, usb::address, get(file, netfile::address));
  set(*group, usb::subnetMask, get(file, netfile::subnetMask));
  return 1;
}

int setUSBSettings(const USBSettings* group) {
  return group ? setCfgData(group->bytes, CFG_USB) : 0;
}

int getFipsMode(void) {
  SecuritySettings s;
  if (getSecuritySettings(&s) != 1) return 0;
  return get(s, security::fipsMode) & 0xFF;
}
