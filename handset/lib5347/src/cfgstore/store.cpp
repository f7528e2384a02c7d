// The configuration store: attaching, group locks, whole-group copies.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/cfgstore.h"
#include "lib5347/cfgstore_validate.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"

namespace l5347::cfgstore {
void resetConnection();
}

using namespace l5347;

namespace {

// The entries' first field starts each entry and the identifier ends it.
static_assert(services::type.first == SERVICE_ENTRY_OFFSET(0) &&
                  services::suiteId.first + services::suiteId.size ==
                      SERVICE_ENTRY_OFFSET(0) + SERVICE_ENTRY_SIZE,
              "service entry");

std::mutex g_attachMutex;
std::atomic<uint8_t*> phoneCfg{nullptr};
std::atomic<int> cfgSemId{-1};
std::atomic<bool> forceSvcCfgUpdate{false};

key_t storeKey(int proj) {
  std::string dir = hs::resolvePath(CFG_STORE_KEY_PATH);
  return ftok(dir.c_str(), proj);
}

bool isProfileType(int type) {
  return type == CFG_WLAN_PROFILE || type == CFG_PROFILE_NAME || type == CFG_NETWORK_PROFILE;
}

bool semStep(int type, short delta) {
  int semid = cfgSemId.load();
  if (semid < 0 || type < 0 || type > 0xFFFF) {
    errno = semid < 0 ? EINVAL : EFBIG;
    return false;
  }
  struct sembuf op;
  op.sem_num = static_cast<unsigned short>(type);
  op.sem_op = delta;
  op.sem_flg = SEM_UNDO;
  while (semop(semid, &op, 1) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

int eventOf(int type) {
  switch (type) {
    case CFG_VRTQ:
      return CFGEV_VRTQ;
    case CFG_MISC:
      return CFGEV_MISC;
    case CFG_SYSLOG:
      return CFGEV_SYSLOG;
    case CFG_UI:
      return CFGEV_UI;
    case CFG_URL:
      return CFGEV_URL;
    case CFG_SECURITY:
      return CFGEV_SECURITY;
    case CFG_USB:
      return CFGEV_USB;
    case CFG_GLOBAL_MODE:
      return CFGEV_GLOBAL_MODE;
    case CFG_WAVELINK:
      return CFGEV_WAVELINK;
    case CFG_SERVICES:
      return CFGEV_SERVICES;
    case CFG_BLUETOOTH:
      return CFGEV_BLUETOOTH;
    default:
      return -1;
  }
}

const char* validationLine(int type) {
  switch (type) {
    case CFG_VRTQ:
      return "VRTQ settings validation failed: %s\n";
    case CFG_MISC:
      return "Misc settings validation failed: %s\n";
    case CFG_SYSLOG:
      return "Syslog settings validation failed: %s\n";
    case CFG_UI:
      return "UI settings validation failed: %s\n";
    case CFG_URL:
      return "URLS settings validation failed: %s\n";
    case CFG_SECURITY:
      return "Security settings validation failed: %s\n";
    case CFG_USB:
      return "USB settings validation failed: %s\n";
    case CFG_GLOBAL_MODE:
      return "Global Mode settings validation failed: %s\n";
    case CFG_WAVELINK:
      return "Wavelink settings validation failed: %s\n";
    case CFG_SERVICES:
      return "Phone servcies settings validation failed: %s\n";
    case CFG_BLUETOOTH:
      return "Bluetooth settings validation failed: %s\n";
    default:
      return nullptr;
  }
}

std::string serviceName(RecordView<ServicesSettings> group, int32_t i) {
  return get(group, services::name(i));
}

// The count from a group that may come from a caller, kept to the entries.
int32_t serviceCount(RecordView<ServicesSettings> group) {
  return std::clamp(get(group, services::count), 0, static_cast<int32_t>(SERVICES_MAX));
}

// True when the new services group counts as a change of the stored one.
bool CompareServicesData(const uint8_t* stored, const uint8_t* incoming) {
  if (forceSvcCfgUpdate.exchange(false)) return true;
  if (!stored || !incoming) return true;
  RecordView<ServicesSettings> a(stored), b(incoming);
  if (get(a, services::count) != get(b, services::count) ||
      get(a, services::provisioning) != get(b, services::provisioning) ||
      get(a, services::secondMode) != get(b, services::secondMode))
    return true;
  int32_t count = serviceCount(a);
  for (int32_t i = 0; i < count; ++i) {
    // Everything of the entry before its suite identifier.
    size_t off = services::type(i).offset;
    if (std::memcmp(stored + off, incoming + off, services::kSuiteIdAt) != 0) {
      syslog(LOG_DEBUG, "CompareServicesData Service setting changed for service %s",
             serviceName(a, i).c_str());
      return true;
    }
  }
  syslog(LOG_DEBUG, "CompareServicesData Service settings not  changed");
  return false;
}

void dumpServices(RecordView<ServicesSettings> group) {
  syslog(LOG_DEBUG, "getCfgData:");
  syslog(LOG_DEBUG, "Provisioning=%d", get(group, services::provisioning));
  int32_t count = serviceCount(group);
  for (int32_t i = 0; i < count; ++i)
    syslog(LOG_DEBUG, "%s: name[%d]:%s", "dump_svc_cfg", i, serviceName(group, i).c_str());
}

bool authWithCredentials(int32_t mode) {
  return mode == 3 || mode == 4 || mode == 5 || mode == 7;
}

}  // namespace

namespace l5347::cfgstore {

uint8_t* attach() {
  uint8_t* p = phoneCfg.load();
  if (p) return p;
  std::lock_guard<std::mutex> lock(g_attachMutex);
  p = phoneCfg.load();
  if (p) return p;
  int shmid = shmget(storeKey(CFG_STORE_SHM_PROJ), CFG_STORE_SIZE, 0666);
  if (shmid < 0) {
    syslog(LOG_ERR, "getCfgShm:shmget failed. Err: %m\n");
    return nullptr;
  }
  void* addr = shmat(shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    syslog(LOG_ERR, "Error while attaching the Shared memory: %m\n");
    return nullptr;
  }
  int semid = semget(storeKey(CFG_STORE_SEM_PROJ), CFG_STORE_NSEMS, 0666);
  if (semid < 0) syslog(LOG_ERR, "libcfg semget failed: %m\n");
  cfgSemId.store(semid);
  p = static_cast<uint8_t*>(addr);
  phoneCfg.store(p);
  return p;
}

bool lock(int type) {
  if (semStep(type, -1)) return true;
  syslog(LOG_ERR, "getCfgToken:semop failed: %m\n");
  syslog(LOG_ERR, "Failed to get cfg token\n");
  return false;
}

bool unlock(int type) {
  if (semStep(type, 1)) return true;
  syslog(LOG_ERR, "releaseCfgToken:semop failed: %m\n");
  syslog(LOG_ERR, "CFG: cfg_unlock failed\n");
  return false;
}

int32_t selectedIndex() {
  uint8_t* p = phoneCfg.load();
  if (!p) return -1;
  return get(inStore<StatusInfo>(p), status::selectedProfile);
}

void forceServicesUpdate() {
  forceSvcCfgUpdate.store(true);
}

void resetClient() {
  {
    std::lock_guard<std::mutex> lock(g_attachMutex);
    uint8_t* p = phoneCfg.exchange(nullptr);
    if (p) shmdt(p);
    cfgSemId.store(-1);
  }
  resetConnection();
}

}  // namespace l5347::cfgstore

using namespace l5347::cfgstore;

int getCfgData(void* destination, int index, int type, int flag) {
  uint8_t* store = attach();
  if (!store) {
    syslog(LOG_ERR, "Unable to initialize the shared memory\n");
    return 0;
  }
  if (type == 5 || type == 10) {
    syslog(LOG_ERR, "Unknown data type specified %d\n", type);
    return 1;
  }
  if (!lock(type)) return 0;
  Block b{};
  if (isProfileType(type)) {
    if (index < 0) {
      unlock(type);
      return 0;
    }
    if (index > 3) {
      index = selectedIndex();
      if (index < 0 || index > 3) {
        unlock(type);
        return 1;
      }
    }
    b = blockOf(type, index);
  } else {
    b = blockOf(type);
  }
  if (b.size == 0 || !destination) {
    unlock(type);
    return destination ? 1 : 0;
  }
  auto out = static_cast<uint8_t*>(destination);
  std::memcpy(out, store + b.offset, b.size);
  if (type == CFG_WLAN_PROFILE && index == 0 && flag != 0 &&
      authWithCredentials(get(RecordView<WlanProfile>(out), wlan::securityMode))) {
    std::memcpy(out + wlan::userName.offset, store + CFG_OFF_PROMPT_USER, wlan::userName.size);
    std::memcpy(out + wlan::password.offset, store + CFG_OFF_PROMPT_PASSWORD, wlan::password.size);
  }
  if (type == CFG_SERVICES) dumpServices(RecordView<ServicesSettings>(out));
  unlock(type);
  return 1;
}

int setCfgData(const void* source, int type) {
  uint8_t* store = attach();
  if (!store) {
    syslog(LOG_ERR, "Unable to initialize the shared memory\n");
    return 0;
  }
  int event = eventOf(type);
  if (event < 0) {
    syslog(LOG_ERR, "Unknown data type specified %d\n", type);
    return 1;
  }
  if (!source) return 0;
  auto in = static_cast<const uint8_t*>(source);
  Block b = blockOf(type);
  if (!lock(type)) return 0;
  uint8_t* stored = store + b.offset;
  bool changed =
      type == CFG_SERVICES ? CompareServicesData(stored, in) : std::memcmp(stored, in, b.size) != 0;
  if (!changed) return unlock(type) ? 1 : 0;
  if (!cfg_validate(type, in)) syslog(LOG_ERR, validationLine(type), cfg_strerror(cfg_errno));
  if (type == CFG_BLUETOOTH && get(RecordView<BluetoothSettings>(stored), bluetooth::mode) ==
                                   get(RecordView<BluetoothSettings>(in), bluetooth::mode))
    event = CFGEV_OTHER;
  if (type == CFG_SERVICES) syslog(LOG_DEBUG, "Phone servcies settings changed");
  std::memmove(stored, in, b.size);
  if (type == CFG_SYSLOG) writeSyslogConfigToFlash(in);
  bool unlocked = unlock(type);
  send_event_cfgmgr(CFGMSG_GROUP_CHANGED, event);
  return unlocked ? 1 : 0;
}

int getMfgInfo(void* destination) {
  uint8_t* store = attach();
  if (!store || !destination) return 0;
  std::memcpy(destination, store + CFG_OFF_MFG_INFO, CFG_MFG_INFO_SIZE);
  return 1;
}

int getMfgVar(void* destination) {
  uint8_t* store = attach();
  if (!store || !destination) return 0;
  std::memcpy(destination, store + CFG_OFF_MFG_VAR, CFG_MFG_VAR_SIZE);
  return 1;
}

int getMfgInfoElem(int element, void* destination) {
  uint8_t* store = attach();
  if (!store) return -1;
  const uint8_t* block = store + CFG_OFF_MFG_VAR;
  size_t offset = 0, size = 0;
  switch (element) {
    case 1:
      offset = 4, size = 6;
      break;
    case 2:
      offset = 12, size = 4;
      break;
    case 4:
      offset = 16, size = 4;
      break;
    case 8:
      offset = 20, size = 4;
      break;
    case 16:
      offset = 24, size = 4;
      break;
    case 32:
      offset = 28, size = 4;
      break;
    case 64:
      offset = 32, size = 4;
      break;
    case 128:
      offset = 36, size = 20;
      break;
    default:
      return 0;
  }
  if ((hs::loadU32le(block) & static_cast<uint32_t>(element)) == 0 || !destination) return 0;
  auto out = static_cast<uint8_t*>(destination);
  if (element == 128) {
    // A text: copied up to its NUL, never past its 20-byte field.
    size_t n = strnlen(reinterpret_cast<const char*>(block + offset), size - 1);
    std::memcpy(out, block + offset, n);
    out[n] = 0;
  } else {
    std::memcpy(out, block + offset, size);
  }
  return 1;
}

int cleanup(void) {
  std::lock_guard<std::mutex> lock(g_attachMutex);
  uint8_t* p = phoneCfg.exchange(nullptr);
  cfgSemId.store(-1);
  if (p && shmdt(p) != 0) {
    syslog(LOG_ERR, "Error while dettaching the Shared memory: %m\n");
    return 0;
  }
  return 1;
}
