// FIPS mode and self-test status: one byte each in a small shared segment that
// the security programs publish.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <syslog.h>

#include <string>

#include "hs/path.h"
#include "lib5347/fips.h"

namespace {

constexpr int kModeProj = 107;
constexpr int kTestProj = 106;
constexpr size_t kSegment = 4;

// The first byte, or -1 when the segment is missing or cannot be attached.
int readByte(int proj) {
  key_t key = ftok(hs::resolvePath("/tmp").c_str(), proj);
  if (key == -1) return -1;
  int id = shmget(key, kSegment, 0);
  if (id < 0) return -1;
  void* p = shmat(id, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1)) return -1;
  int v = *static_cast<const unsigned char*>(p);
  shmdt(p);
  return v;
}

int writeByte(int proj, int value) {
  key_t key = ftok(hs::resolvePath("/tmp").c_str(), proj);
  if (key == -1) return -1;
  int id = shmget(key, kSegment, IPC_CREAT | 0666);
  if (id < 0) return -1;
  void* p = shmat(id, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) return -1;
  *static_cast<unsigned char*>(p) = static_cast<unsigned char>(value & 0xFF);
  shmdt(p);
  return 0;
}

}  // namespace

int getFIPSModeStatus(void) {
  int v = readByte(kModeProj);
  if (v < 0) {
    syslog(LOG_ERR, "%s: FIPS Shared Memory Access Failed. Returning Error.\n",
           "getFIPSModeStatus");
    return 1;
  }
  return v == 7 ? 7 : 1;
}

int setFIPSModeStatus(int value) {
  if (writeByte(kModeProj, value) == 0) return 0;
  syslog(LOG_ERR, "%s: FIPS Shared Memory Write Failed. Returning Error.\n", "setFIPSModeStatus");
  return -1;
}

int getFIPSTestStatus(void) {
  int v = readByte(kTestProj);
  if (v < 0) {
    syslog(LOG_ERR, "%s: FIPS Shared Memory Access Failed. Returning Error.\n",
           "getFIPSTestStatus");
    return 0;
  }
  return v == 2 ? 2 : 5;
}

int setFIPSTestStatus(int value) {
  if (writeByte(kTestProj, value) == 0) return 0;
  syslog(LOG_ERR, "%s: FIPS Shared Memory Write Failed. Returning Error.\n", "setFIPSTestStatus");
  return -1;
}
