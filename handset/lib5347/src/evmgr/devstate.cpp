#include <sys/ipc.h>
#include <syslog.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "hs/path.h"
#include "lib5347/evmgr.h"
#include "lib5347/shrec.h"

namespace {

struct Keys {
  int shm;
  int sem;
};

bool makeKeys(const char* function, int line, Keys* k) {
  std::string dir = hs::resolvePath(GEVMGR_KEY_PATH);
  key_t a = ftok(dir.c_str(), GEVMGR_SHM_PROJ);
  key_t b = a == -1 ? -1 : ftok(dir.c_str(), GEVMGR_SEM_PROJ);
  if (a == -1 || b == -1) {
    syslog(LOG_DEBUG, "%s@%d [%s:%s]\n", strerror(errno), line, function, "libevmgr");
    return false;
  }
  k->shm = a;
  k->sem = b;
  return true;
}

int readWord(const char* function, int line, int offset) {
  Keys k;
  if (!makeKeys(function, line, &k)) return -1;
  int32_t v = 0;
  if (getStructVal(k.shm, GEVMGR_SHM_SIZE, k.sem, 1, 0, 3, offset, &v) != 0) return -1;
  return v;
}

int writeWord(const char* function, int line, int offset, int32_t v) {
  Keys k;
  if (!makeKeys(function, line, &k)) return -1;
  return setStructVal(k.shm, GEVMGR_SHM_SIZE, k.sem, 1, 0, 3, offset, &v);
}

int powerStatus(int32_t* bits) {
  int32_t block[4] = {0, 0, 0, 0};
  int rc = tps_ioctl(18, block);
  *bits = block[0];
  return rc;
}

}  // namespace

L5347_API int initGEvmgrVarStruct(void) {
  Keys k;
  if (!makeKeys(__func__, __LINE__, &k)) return -1;
  return init_shstruct(k.shm, GEVMGR_SHM_SIZE, k.sem, 1, 0);
}

L5347_API int rmGEvmgrVarStruct(void) {
  Keys k;
  if (!makeKeys(__func__, __LINE__, &k)) return -1;
  return rm_shstruct(k.shm, GEVMGR_SHM_SIZE, k.sem, 1, 0);
}

L5347_API int getGPIOStat(int kind) {
  int32_t bits = 0;
  switch (kind) {
    case 0:
      if (powerStatus(&bits) != 0) return -1;
      return bits & 1;
    case 1:
      if (powerStatus(&bits) != 0) return -1;
      syslog(LOG_INFO, "GPIO USB stat=%x\n", bits & 0xF);
      return (bits & 0x9) == 0x9 ? 3 : 2;
    case 2:
      if (powerStatus(&bits) != 0) return -1;
      syslog(LOG_INFO, "GPIO dock stat=%x\n", bits & 0xF);
      return (bits & 0x5) == 0x5 ? 0 : 1;
    case 3:
      return readWord(__func__, __LINE__, 12);
    default:
      return -1;
  }
}

L5347_API int setGPIOStat(int kind, int value) {
  if (kind < 0 || kind > 3) return -1;
  return writeWord(__func__, __LINE__, 4 * kind, value);
}

L5347_API int setBatteryLevel(int level) {
  return writeWord(__func__, __LINE__, GEVMGR_OFF_BATTERY, level);
}

L5347_API int getBatteryLevel(void) {
  return readWord(__func__, __LINE__, GEVMGR_OFF_BATTERY);
}

L5347_API int IsBatteryChargerConeccted(void) {
  static std::atomic<int> lastBits{-1};
  int32_t bits = 0;
  if (powerStatus(&bits) != 0) return 0;
  int low = bits & 0xF;
  if (lastBits.exchange(low) != low)
    syslog(LOG_INFO, "IsBatteryChargerConeccted :connect stat=%x\n", low);
  return bits & 1;
}
