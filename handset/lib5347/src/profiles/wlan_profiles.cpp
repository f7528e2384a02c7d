// WLAN profiles: certificate paths, the prompted credentials of profile 0 and
// the hand-over of every change to the WLAN library.
#include <string.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>

#include "hs/bytes.h"
#include "lib5347/cfgstore.h"
#include "lib5347/cfgstore_validate.h"
#include "lib5347/fips.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"
#include "profiles/wlan_link.h"

using namespace l5347;
using l5347::cfgstore::GroupLock;

namespace {

// The prompted pair and the profile's own user name and password are fields
// of one size.
constexpr size_t kText = CFG_PROMPT_TEXT_SIZE;
static_assert(wlan::userName.size == kText && wlan::password.size == kText, "credential size");

bool promptedMode(int32_t mode) {
  return mode == 3 || mode == 4 || mode == 5 || mode == 7;
}

int32_t promptMode() {
  MiscSettings m{};
  if (getCfgData(m.bytes, 0, CFG_MISC, 0) != 1) return 0;
  return get(m, misc::promptMode) != 0 ? 1 : 0;
}

struct CertPaths {
  const char* certificate;
  const char* key;
};

// Certificate source 3 keeps the stored paths.
const CertPaths* pathsOf(int32_t source) {
  static const CertPaths kPaths[] = {
      {"/flash0/sec/usr/certs/phone.cer", "/flash0/sec/usr/keys/phoneKey.pfx"},
      {"/flash0/sec/mic/certs/phone.cer", "/flash0/sec/mic/keys/phoneKey.pfx"},
      {"/flash0/sec/lsc0/phone.crt", "/flash0/sec/lsc0/keys/phoneKey.pfx"},
  };
  return source >= 0 && source <= 2 ? &kPaths[source] : nullptr;
}

// An EAP-TLS profile gets its device certificate's paths and the password
// that opens its key file.
void fillCertificate(WlanProfile& p) {
  if (get(p, wlan::securityMode) != WLAN_SEC_EAP_TLS) return;
  const CertPaths* paths = pathsOf(get(p, wlan::certificateSource));
  if (!paths) return;
  char* password = nullptr;
  if (GetCertProtectPassword(&password) == 0 && password) {
    set(p, wlan::password, password);
    explicit_bzero(password, strlen(password));
    free(password);
  }
  set(p, wlan::certificatePath, paths->certificate);
  set(p, wlan::keyPath, paths->key);
}

// A caller's text as a 64-byte field; a text that does not fit keeps no NUL,
// so that the text rule refuses it.
void toField(const char* text, uint8_t* field) {
  std::memset(field, 0, kText);
  if (text) std::memcpy(field, text, strnlen(text, kText));
}

// Stores the prompted pair under semaphore 0, which the caller holds.
int storePromptCredential(const uint8_t* user, const uint8_t* password) {
  uint8_t* store = cfgstore::attach();
  if (!store) return 0;
  bool userStored = false, passwordStored = false;
  if (std::memcmp(store + CFG_OFF_PROMPT_USER, user, kText) != 0) {
    if (cfg_validate_prompt_user(user)) {
      std::memcpy(store + CFG_OFF_PROMPT_USER, user, kText);
      userStored = true;
    } else {
      syslog(LOG_ERR, "WLAN prompt credential validation failed: %s\n", cfg_strerror(cfg_errno));
    }
  }
  if (std::memcmp(store + CFG_OFF_PROMPT_PASSWORD, password, kText) != 0) {
    if (cfg_validate_prompt_password(password)) {
      std::memcpy(store + CFG_OFF_PROMPT_PASSWORD, password, kText);
      passwordStored = true;
    } else {
      syslog(LOG_ERR, "WLAN prompt credential validation failed: %s\n", cfg_strerror(cfg_errno));
    }
  }
  return passwordStored ? 1 : (userStored ? 1 : 0);
}

}  // namespace

int getProfileName(char* name, int index) {
  return getCfgData(name, index, CFG_PROFILE_NAME, 0);
}

int setProfileName(const char* name, int index) {
  if (!name || index < 0 || index > 3) return 0;
  uint8_t* store = cfgstore::attach();
  if (!store) return 0;
  uint8_t field[PROFILE_NAME_SIZE];
  // The caller's 64 bytes, or its text when shorter.
  toField(name, field);
  GroupLock lock(CFG_PROFILE_NAME);
  if (!lock.held()) return 0;
  std::memcpy(store + cfgstore::blockOf(CFG_PROFILE_NAME, index).offset, field, sizeof field);
  return lock.release() ? 1 : 0;
}

int setPromptCredential(const char* user, const char* password) {
  uint8_t u[kText], p[kText];
  toField(user, u);
  toField(password, p);
  if (!cfgstore::attach()) return 0;
  GroupLock lock(CFG_WLAN_PROFILE);
  if (!lock.held()) return 0;
  int rc = storePromptCredential(u, p);
  explicit_bzero(p, sizeof p);
  return rc;
}

int getWlanProfileNew(WlanProfile* profile, char* name, int index) {
  if (!profile) return 0;
  if (name) getProfileName(name, index);
  int flag = index == 0 ? promptMode() : 0;
  int rc = getCfgData(profile->bytes, index, CFG_WLAN_PROFILE, flag);
  if (rc == 1) fillCertificate(*profile);
  return rc;
}

int getSelectedWlanProfileNew(WlanProfile* profile, char* name) {
  if (!profile) return 0;
  StatusInfo s;
  if (getCfgData(s.bytes, 0, CFG_STATUS, 0) != 1 || get(s, status::selectedProfile) < 0) return 0;
  int rc = getCfgData(profile->bytes, 7, CFG_WLAN_PROFILE, promptMode());
  if (rc == 1) {
    fillCertificate(*profile);
    if (name) getProfileName(name, get(*profile, wlan::id));
  }
  return rc;
}

int setWlanProfileNew(WlanProfile* profile, const char* name, int index) {
  if (!profile) return 0;
  int32_t prompt = promptMode();
  bool nameChanged = false;
  if (name && index >= 0 && index <= 3) {
    char stored[PROFILE_NAME_SIZE] = {};
    getProfileName(stored, index);
    if (strncmp(stored, name, PROFILE_NAME_SIZE) != 0 && setProfileName(name, index) == 1)
      nameChanged = true;
  }
  uint8_t* store = cfgstore::attach();
  if (!store || index < 0 || index > 3) return 0;

  bool changed = false, promptStored = false, prompted = false;
  {
    GroupLock lock(CFG_WLAN_PROFILE);
    if (!lock.held()) return 0;
    if (index == 0 && prompt && promptedMode(get(*profile, wlan::securityMode))) {
      uint8_t* user = profile->bytes + wlan::userName.offset;
      uint8_t* password = profile->bytes + wlan::password.offset;
      promptStored = storePromptCredential(user, password) == 1;
      // The profile itself never keeps the typed credentials.
      std::memset(user, 0, kText);
      std::memset(password, 0, kText);
      prompted = true;
    }
    if (get(*profile, wlan::securityMode) == WLAN_SEC_EAP_TLS) {
      fillCertificate(*profile);
      changed = true;
    }
    uint8_t* stored = store + cfgstore::blockOf(CFG_WLAN_PROFILE, index).offset;
    if (std::memcmp(stored, profile->bytes, CFG_WLAN_PROFILE_SIZE) != 0) {
      if (!cfg_validate(CFG_WLAN_PROFILE, profile->bytes))
        syslog(LOG_ERR, "WLAN profile settings validation failed: %s\n", cfg_strerror(cfg_errno));
      std::memcpy(stored, profile->bytes, CFG_WLAN_PROFILE_SIZE);
      changed = true;
    }
  }
  if (changed || nameChanged)
    cfgstore::send_event_cfgmgr2(CFGMSG_GROUP_CHANGED, CFGEV_WLAN_PROFILE, get(*profile, wlan::id));
  // The caller sees the typed credentials in its copy again.
  if (prompted) getCfgData(profile->bytes, index, CFG_WLAN_PROFILE, 1);
  if (changed || promptStored) wlanCall(wlanAPI_update_profile, profile->bytes);
  return 1;
}
