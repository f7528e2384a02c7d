// The Java VM's shared objects: the MIDlet frame buffer with its semaphore,
// the MIDlet state table, and the key socket.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/unix_socket.h"
#include "lib5347/jvm.h"

extern "C" {
__attribute__((visibility("default"))) int openedMidletSuiteID = 0;
}

namespace {

constexpr int kFrameKeyId = 77, kStateKeyId = 78, kSemKeyId = 83;
constexpr int kActive = 2, kPaused = 3;
constexpr size_t kNameOffset = 4, kNameSize = 140, kSuiteOffset = 144, kResourceOffset = 152;
constexpr int kResourceSlots = 3, kResourceStride = 8;

key_t keyFor(int id) {
  key_t k = ftok(hs::resolvePath("/var/log").c_str(), id);
  if (k == -1) syslog(LOG_ERR, "J2ME_GUI_get_key():ftok(): failed");
  return k;
}

std::mutex g_tableMutex;
uint8_t* g_table = nullptr;

// The table attached once per process; null when it cannot be.
uint8_t* table() {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  if (!g_table) {
    int id = JwcGuiMdltMgrShmGet();
    if (id < 0) return nullptr;
    void* p = shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) return nullptr;
    g_table = static_cast<uint8_t*>(p);
  }
  return g_table;
}

struct Entry {
  int state;
  std::string name;
  int suite;
  int32_t resource[kResourceSlots];
};

Entry entry(const uint8_t* t, int i) {
  hs::ByteReader r(t + JWC_STATE_ENTRY_STRIDE * i, JWC_STATE_ENTRY_STRIDE);
  Entry e;
  e.state = r.i32leAt(0);
  e.name = r.fixedStringAt(kNameOffset, kNameSize);
  e.suite = r.i32leAt(kSuiteOffset);
  // Only each slot's first word: the last slot's second word would lie in the
  // next entry.
  for (int s = 0; s < kResourceSlots; ++s) e.resource[s] = r.i32leAt(kResourceOffset + kResourceStride * s);
  return e;
}

void resetIO(JwcGuiIO* io) {
  io->semid = -1;
  io->shmid = -1;
  io->frame = nullptr;
  io->ready = 0;
  io->keySocket = -1;
}

}  // namespace

L5347_API int JwcGuiMdltMgrShmGet(void) {
  key_t k = keyFor(kStateKeyId);
  if (k == -1) {
    syslog(LOG_ERR, "JwcGuiMdltMgrShmGet():get_key():failed");
    return -1;
  }
  int id = shmget(k, JWC_STATE_TABLE_SIZE, 0666 | IPC_CREAT);
  if (id < 0) syslog(LOG_ERR, "JwcGuiMdltMgrShmGet:shmget() failed");
  return id;
}

L5347_API int JwcGuiInitializeShmem(void) {
  if (table()) return 0;
  syslog(LOG_ERR, "JwcGuiInitializeShmem():JwcGuiMdltMgrShmGet():failed");
  return -1;
}

L5347_API int NtvMdltMgr_GetMdltStateBySuiteID(int suiteId) {
  const uint8_t* t = table();
  if (!t) return -1;
  for (int i = 0; i < JWC_STATE_ENTRIES; ++i) {
    Entry e = entry(t, i);
    if (e.suite == suiteId) {
      syslog(LOG_DEBUG, "getStateBySuiteID state = <%d> suiteID = <%d>", e.state, suiteId);
      return e.state;
    }
  }
  return -1;
}

L5347_API const char* getJWCCardFromSuiteID(const char* suiteId) {
  int state = suiteId ? NtvMdltMgr_GetMdltStateBySuiteID(std::atoi(suiteId)) : -1;
  if (state == kActive) return "javakeysactive";
  if (state == kPaused) return "javakeyspaused";
  return "javakeys";
}

L5347_API int anyMIDletOpen(void) {
  const uint8_t* t = table();
  if (!t) return 0;
  int open = 0;
  for (int i = 0; i < JWC_STATE_ENTRIES; ++i) {
    Entry e = entry(t, i);
    if ((e.state == kActive || e.state == kPaused) && e.name != JWC_SYSTEM_SUITE) {
      syslog(LOG_DEBUG, "anyMIDletOpen(): mdltName = <%s> mdltState = <%d>", e.name.c_str(), e.state);
      openedMidletSuiteID = e.suite;
      open = 1;
    }
  }
  return open;
}

L5347_API int pauseMinimizedMidletsWithRes(void) {
  const uint8_t* t = table();
  if (!t) return -1;
  for (int i = 0; i < JWC_STATE_ENTRIES; ++i) {
    Entry e = entry(t, i);
    if (e.state != kActive) continue;
    for (int32_t r : e.resource)
      if (r != -1) jwcGuiPauseWithSuiteIDintParam(e.suite);
  }
  return 0;
}

L5347_API int resetMidletStateTable(void) {
  syslog(LOG_INFO, "Java shutdown in progress so we reset MidletStateTable()");
  uint8_t* t = table();
  if (!t) return -1;
  for (int i = 0; i < JWC_STATE_ENTRIES; ++i)
    hs::ByteWriter(t + JWC_STATE_ENTRY_STRIDE * i, JWC_STATE_ENTRY_STRIDE).u32leAt(0, 0);
  return 0;
}

L5347_API int jwcReset(void) {
  resetMidletStateTable();
  return JwcGuiSendEventToGui(3);
}

L5347_API int JwcGuiGetSemaphoreId(int gui) {
  key_t k = keyFor(kSemKeyId);
  if (k == -1) return -1;
  int id = semget(k, 1, gui ? 0 : (0666 | IPC_CREAT));
  if (id < 0) {
    syslog(LOG_ERR, "JwcGuiGetSemaphoreID():semget(%s):failed:%m", gui ? "GUI" : "JWC");
    return -1;
  }
  if (!gui) {
    if (semctl(id, 0, SETVAL, 1) < 0) {
      syslog(LOG_ERR, "J2ME_GUI_get_semaphore_id():semctl():failed%m");
      return -1;
    }
    syslog(LOG_DEBUG, "Semaphore=%d initialized", id);
  }
  return id;
}

L5347_API int JwcGuiShmGet(int gui) {
  key_t k = keyFor(kFrameKeyId);
  if (k == -1) return -1;
  int id = shmget(k, JWC_FRAME_SIZE, gui ? 0 : (0666 | IPC_CREAT));
  if (id < 0) syslog(LOG_ERR, "JwcGuiShmGet(%s):shmget():%m", gui ? "GUI" : "JWC");
  return id;
}

L5347_API int JwcGuiInitializeJVMIO(JwcGuiIO* io) {
  static std::once_flag first;
  if (!io) return -1;
  std::call_once(first, [io] { resetIO(io); });
  if (io->ready) return 0;
  io->semid = JwcGuiGetSemaphoreId(1);
  if (io->semid < 0) {
    syslog(LOG_ERR, "JwcGuiInitializeJVMIO():JwcGuiGetSemaphoreId(): Failed to get semid");
    return -1;
  }
  io->shmid = JwcGuiShmGet(1);
  void* p = io->shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(io->shmid, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1)) {
    syslog(LOG_ERR, "JwcGuiInitializeJVMIO():JwcGuiShmGet():failed");
    return -1;
  }
  io->frame = p;
  io->ready = 1;
  return 0;
}

L5347_API int JwcGuiGetMidletDisplayContent(JwcGuiIO* io, void* out, int length) {
  if (!io || !out || length < 0) return -1;
  if (!io->ready && JwcGuiInitializeJVMIO(io) != 0) return -1;
  sembuf take{0, -1, SEM_UNDO};
  if (semop(io->semid, &take, 1) != 0) {
    syslog(LOG_ERR, "JwcGuiGetMidletDisplayContent():semop(acquire)%m");
    return -1;
  }
  size_t n = static_cast<size_t>(length) < JWC_FRAME_SIZE ? static_cast<size_t>(length) : JWC_FRAME_SIZE;
  std::memcpy(out, io->frame, n);
  sembuf give{0, 1, SEM_UNDO};
  if (semop(io->semid, &give, 1) != 0) {
    syslog(LOG_ERR, "JwcGuiGetMidletDisplayContent():semop(release)");
    return -1;
  }
  return 0;
}

L5347_API int JwcGuiOpenKeyboardToJVM(JwcGuiIO* io) {
  if (!io) return -1;
  if (io->keySocket >= 0) return 0;
  io->keySocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (io->keySocket < 0) {
    syslog(LOG_ERR, "JwcGuiOpenKeyboardToJVM():socket()");
    return -1;
  }
  return 0;
}

L5347_API int JwcGuiSendKeyPressToJVM(JwcGuiIO* io, int key, int type) {
  if (!io) return -1;
  if (io->keySocket < 0 && JwcGuiOpenKeyboardToJVM(io) != 0) {
    syslog(LOG_ERR, "JwcGuiOpenKeyboardToJVM(): Initialization failed");
    return -1;
  }
  uint8_t datagram[8];
  hs::ByteWriter w(datagram, sizeof datagram);
  w.i32le(key);
  w.i32le(type);
  sockaddr_un addr{};
  socklen_t len = 0;
  if (!hs::unixAddress(hs::resolvePath(JWC_KEYBOARD_PATH), addr, len)) return -1;
  const char* kinds[] = {"", "PRESSED", "RELEASE", "REPEATED"};
  syslog(LOG_DEBUG, "JwcGuiSendKeyPressToJVM():key=%d is %s (PRESSED=1,RELEASE=2,REPEATED=3)", key,
         type >= 1 && type <= 3 ? kinds[type] : "?");
  ssize_t n = sendto(io->keySocket, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&addr), len);
  if (n < 0) {
    syslog(LOG_ERR, "JwcGuiSendKeyPressToJVM():send():%m");
    return -1;
  }
  return static_cast<int>(n);
}
