// Configuration store client: the one shared-memory block that cfgmgr creates
// and fills, holding every settings group. Groups are copied out and in whole,
// each under its own semaphore; a stored change is announced to cfgmgr.
//
// Store accessors return 1 for success and 0 for failure (store missing, lock
// not taken). Validation never rejects data: a group that fails its rules is
// logged and stored all the same, so a setter's 1 says only that the store was
// written.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"

// Store keys: ftok of these paths (resolved below the device root).
#define CFG_STORE_KEY_PATH "/tmp"
#define CFG_STORE_SHM_PROJ 121
#define CFG_STORE_SEM_PROJ 120
#define CFG_STORE_SIZE 56640
#define CFG_STORE_NSEMS 17

#define CFGMGR_SOCKET_PATH "/var/cfgmgr.sd"
#define CFGMGR_CLIENT_PREFIX "/var/libcfg"
#define SYSLOG_FLASH_PATH "/etc/syslogflash.cfg"

// Group types: semaphore n guards the group of type n. Types 5 and 10 have a
// semaphore but no group.
enum CfgType {
  CFG_WLAN_PROFILE = 0,
  CFG_PROFILE_NAME = 1,
  CFG_NETWORK_PROFILE = 2,
  CFG_VRTQ = 3,
  CFG_MISC = 4,
  CFG_SYSLOG = 6,
  CFG_UI = 7,
  CFG_URL = 8,
  CFG_SECURITY = 9,
  CFG_STATUS = 11,
  CFG_USB = 12,
  CFG_GLOBAL_MODE = 13,
  CFG_WAVELINK = 14,
  CFG_SERVICES = 15,
  CFG_BLUETOOTH = 16
};

// Group sizes (per entry for the four-entry types 0, 1 and 2).
enum CfgSize {
  CFG_MISC_SIZE = 120,
  CFG_PROFILE_NAME_SIZE = 64,
  CFG_WLAN_PROFILE_SIZE = 1184,
  CFG_PROMPT_TEXT_SIZE = 64,
  CFG_NETWORK_PROFILE_SIZE = 144,
  CFG_USB_SIZE = 64,
  CFG_GLOBAL_MODE_SIZE = 276,
  CFG_SYSLOG_SIZE = 216,
  CFG_VRTQ_SIZE = 3368,
  CFG_UI_SIZE = 284,
  CFG_URL_SIZE = 2064,
  CFG_SECURITY_SIZE = 156,
  CFG_MFG_INFO_SIZE = 156,
  CFG_MFG_VAR_SIZE = 56,
  CFG_STATUS_SIZE = 260,
  CFG_WAVELINK_SIZE = 1196,
  CFG_SERVICES_SIZE = 41868,
  CFG_BLUETOOTH_SIZE = 8
};

// Byte offsets of the blocks in the store.
enum CfgOffset {
  CFG_OFF_MISC = 4,
  CFG_OFF_PROFILE_NAMES = 124,
  CFG_OFF_WLAN_PROFILES = 380,
  CFG_OFF_PROMPT_USER = 5116,
  CFG_OFF_PROMPT_PASSWORD = 5180,
  CFG_OFF_NETWORK_PROFILES = 5244,
  CFG_OFF_USB = 5820,
  CFG_OFF_GLOBAL_MODE = 5884,
  CFG_OFF_UNUSED_6160 = 6160,
  CFG_OFF_SYSLOG = 7004,
  CFG_OFF_VRTQ = 7220,
  CFG_OFF_UI = 10588,
  CFG_OFF_URL = 10872,
  CFG_OFF_SECURITY = 12936,
  CFG_OFF_MFG_INFO = 13092,
  CFG_OFF_MFG_VAR = 13248,
  CFG_OFF_STATUS = 13304,
  CFG_OFF_UNUSED_13564 = 13564,
  CFG_OFF_WAVELINK = 13568,
  CFG_OFF_SERVICES = 14764,
  CFG_OFF_BLUETOOTH = 56632,
  // The status record's selected profile index.
  CFG_OFF_SELECTED_PROFILE = CFG_OFF_STATUS + 44
};

#define CFG_PROFILE_COUNT 4

// cfgmgr message types.
enum CfgMsgType {
  CFGMSG_GROUP_CHANGED = 1,
  CFGMSG_NETFILE_CHANGED = 2,
  CFGMSG_EXPORT = 3,
  CFGMSG_IMPORT = 4,
  CFGMSG_RESET = 5,
  CFGMSG_REPLY = 7,
  CFGMSG_XML_EXPORT = 8,
  CFGMSG_XML_IMPORT = 9
};

// Change events carried by message types 1 and 2.
enum CfgEvent {
  CFGEV_OTHER = 0,
  CFGEV_WLAN_PROFILE = 2,
  CFGEV_SELECTED_NETWORK_PROFILE = 3,
  CFGEV_VRTQ = 4,
  CFGEV_MISC = 5,
  CFGEV_SYSLOG = 7,
  CFGEV_UI = 8,
  CFGEV_URL = 9,
  CFGEV_SECURITY = 10,
  CFGEV_NETFILE = 11,
  CFGEV_USB = 13,
  CFGEV_GLOBAL_MODE = 25,
  CFGEV_WAVELINK = 37,
  CFGEV_SERVICES = 39,
  CFGEV_BLUETOOTH = 40
};

// Copies group `type` out under its semaphore. For types 0, 1 and 2 an index
// above 3 means the selected profile (nothing copied, result 1, when none is
// selected). With flag non-zero, profile 0 in modes 3, 4, 5 and 7 carries the
// prompted user name and password instead of its own.
L5347_API int getCfgData(void* destination, int index, int type, int flag);
// Stores group `type` (3, 4, 6, 7, 8, 9, 12 to 16) under its semaphore when it
// differs from the store, then sends its change event. Other types store
// nothing and return 1.
L5347_API int setCfgData(const void* source, int type);

L5347_API int getMfgInfo(void* destination);
L5347_API int getMfgVar(void* destination);
// -1: no store; 0: unknown element or not present; 1: copied (6 bytes for
// element 1, 4 bytes for 2 to 64, the NUL-terminated text for 128, at most 20
// bytes).
L5347_API int getMfgInfoElem(int element, void* destination);

// The flash copy of the syslog group: 216 bytes. Both return 0, or -1.
L5347_API int writeSyslogConfigToFlash(const void* group);
L5347_API int readSyslogConfig(void* destination);

// Detaches the store (the next operation attaches it again). Returns 1, or 0.
L5347_API int cleanup(void);

#ifdef __cplusplus
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace l5347 {

// Internal store client, shared by the library's modules.
namespace cfgstore {

// The attached store (null when it cannot be attached; logs then).
uint8_t* attach();
// Group locks: true when taken / given back. Failures are logged.
bool lock(int type);
bool unlock(int type);

// Holds a group's semaphore for a scope.
class GroupLock {
 public:
  explicit GroupLock(int type) : type_(type), held_(lock(type)) {}
  ~GroupLock() { release(); }
  GroupLock(const GroupLock&) = delete;
  GroupLock& operator=(const GroupLock&) = delete;
  bool held() const { return held_; }
  // Gives the lock back early; false when unlocking failed.
  bool release() {
    if (!held_) return true;
    held_ = false;
    return unlock(type_);
  }

 private:
  int type_;
  bool held_;
};

// Where group `type` (entry `index` for types 0 to 2) lies in the store, or
// size 0 for a type without a group. Inline: the layout is a fact of the
// header, so the fakes that serve the store need none of the library's code.
struct Block {
  size_t offset = 0;
  size_t size = 0;
};
inline Block blockOf(int type, int index = 0) {
  size_t i = static_cast<size_t>(std::clamp(index, 0, CFG_PROFILE_COUNT - 1));
  switch (type) {
    case CFG_WLAN_PROFILE:
      return {CFG_OFF_WLAN_PROFILES + i * CFG_WLAN_PROFILE_SIZE, CFG_WLAN_PROFILE_SIZE};
    case CFG_PROFILE_NAME:
      return {CFG_OFF_PROFILE_NAMES + i * CFG_PROFILE_NAME_SIZE, CFG_PROFILE_NAME_SIZE};
    case CFG_NETWORK_PROFILE:
      return {CFG_OFF_NETWORK_PROFILES + i * CFG_NETWORK_PROFILE_SIZE, CFG_NETWORK_PROFILE_SIZE};
    case CFG_VRTQ:
      return {CFG_OFF_VRTQ, CFG_VRTQ_SIZE};
    case CFG_MISC:
      return {CFG_OFF_MISC, CFG_MISC_SIZE};
    case CFG_SYSLOG:
      return {CFG_OFF_SYSLOG, CFG_SYSLOG_SIZE};
    case CFG_UI:
      return {CFG_OFF_UI, CFG_UI_SIZE};
    case CFG_URL:
      return {CFG_OFF_URL, CFG_URL_SIZE};
    case CFG_SECURITY:
      return {CFG_OFF_SECURITY, CFG_SECURITY_SIZE};
    case CFG_STATUS:
      return {CFG_OFF_STATUS, CFG_STATUS_SIZE};
    case CFG_USB:
      return {CFG_OFF_USB, CFG_USB_SIZE};
    case CFG_GLOBAL_MODE:
      return {CFG_OFF_GLOBAL_MODE, CFG_GLOBAL_MODE_SIZE};
    case CFG_WAVELINK:
      return {CFG_OFF_WAVELINK, CFG_WAVELINK_SIZE};
    case CFG_SERVICES:
      return {CFG_OFF_SERVICES, CFG_SERVICES_SIZE};
    case CFG_BLUETOOTH:
      return {CFG_OFF_BLUETOOTH, CFG_BLUETOOTH_SIZE};
    default:
      return {};
  }
}

// The status record's selected profile index, read without taking a lock
// (callers that need it consistent hold semaphore 11). Requires attach().
int32_t selectedIndex();

// Makes the next services write count as a change.
void forceServicesUpdate();

// cfgmgr client. send_message returns -1 on failure, 0 when sent (and no
// reply was wanted or the reply was not of type 7), else the reply's result.
int send_message(int type, const void* payload, uint32_t length, bool wantReply);
int send_event_cfgmgr(int type, int event);
int send_event_cfgmgr2(int type, int event, int argument);

// Drops the attachment and the cfgmgr connection, so that the next operation
// starts afresh (a test that gave the process a new root).
void resetClient();

}  // namespace cfgstore
}  // namespace l5347
#endif
