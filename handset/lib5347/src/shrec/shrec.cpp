#include "lib5347/shrec.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The caller's size can be smaller than the segment (shmget accepts that), never
// larger; bounds are checked against the caller's size.
bool fieldFits(int size, int offset, size_t width) {
  if (size <= 0 || offset < 0) return false;
  return static_cast<size_t>(offset) <= static_cast<size_t>(size) &&
         width <= static_cast<size_t>(size) - static_cast<size_t>(offset);
}

size_t modeWidth(int mode) {
  switch (mode) {
    case SHREC_MODE_U8:
      return 1;
    case SHREC_MODE_U16:
      return 2;
    case SHREC_MODE_U32:
      return 4;
    default:
      return 0;
  }
}

// An attached segment with its semaphore taken; undone in reverse order.
struct LockedRecord {
  int shmid = -1;
  int semid = -1;
  void* base = nullptr;
};

// A record stays attached once it was used: attaching it for each access
// mapped it anew and faulted its pages in every time (a screen reads dozens
// of phrases). The segment id tells a record made anew under the same key.
struct Attachment {
  int key;
  int shmid;
  void* base;
};
std::mutex gAttachMutex;
std::vector<Attachment> gAttached;

void* attach(int key, int shmid) {
  std::lock_guard<std::mutex> lock(gAttachMutex);
  for (const Attachment& a : gAttached)
    if (a.shmid == shmid) return a.base;
  void* p = shmat(shmid, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) return p;
  for (auto it = gAttached.begin(); it != gAttached.end();) {
    if (it->key == key) {
      shmdt(it->base);
      it = gAttached.erase(it);
    } else {
      ++it;
    }
  }
  gAttached.push_back({key, shmid, p});
  return p;
}

void forget(int key) {
  std::lock_guard<std::mutex> lock(gAttachMutex);
  for (auto it = gAttached.begin(); it != gAttached.end();) {
    if (it->key == key) {
      shmdt(it->base);
      it = gAttached.erase(it);
    } else {
      ++it;
    }
  }
}

int lockRecord(int key, int size, int semkey, int nsems, int index, LockedRecord& r) {
  if (size <= 0) return -1;
  r.shmid = shmget(key, static_cast<size_t>(size), 0600);
  if (r.shmid < 0) return -1;
  void* p = attach(key, r.shmid);
  if (p == reinterpret_cast<void*>(-1)) return -1;
  r.base = p;
  r.semid = semget(semkey, nsems, 0666);
  if (r.semid < 0 || sem_p(r.semid, index) != 0) {
    r.base = nullptr;
    return -1;
  }
  return 0;
}

int unlockRecord(int /*key*/, int index, LockedRecord& r) {
  int rc = sem_v(r.semid, index);
  r.base = nullptr;
  return rc;
}

int semStep(int semid, int index, short delta) {
  if (index < 0 || index > 0xFFFF) {
    errno = EINVAL;
    return -1;
  }
  struct sembuf op;
  op.sem_num = static_cast<unsigned short>(index);
  op.sem_op = delta;
  op.sem_flg = SEM_UNDO;
  return semop(semid, &op, 1);
}

}  // namespace

L5347_API int sem_p(int semid, int index) {
  if (semStep(semid, index, -1) != 0) {
    printf("sem_p failed %x %x errno %x \n", semid, index, errno);
    return -1;
  }
  return 0;
}

L5347_API int sem_v(int semid, int index) {
  if (semStep(semid, index, 1) != 0) {
    printf("sem_v failed %x %x errno %x \n", semid, index, errno);
    return -1;
  }
  return 0;
}

L5347_API int init_shstruct(int key, int size, int semkey, int nsems, int index) {
  if (size <= 0 || nsems <= 0 || index < 0 || index >= nsems) return 0;
  int shmid = shmget(key, static_cast<size_t>(size), 0666 | IPC_CREAT | IPC_EXCL);
  if (shmid < 0) {
    printf("failed to create shm %d: %d err %x\n", key, -1, errno);
    return 0;
  }
  void* base = shmat(shmid, nullptr, 0);
  if (base == reinterpret_cast<void*>(-1)) {
    printf("failed to attach shm %d: %d err %x\n", key, shmid, errno);
    return 0;
  }
  int semid = semget(semkey, nsems, 0666 | IPC_CREAT);
  if (semid < 0) {
    printf("failed to create sem %d: %d err %x\n", semkey, -1, errno);
    shmdt(base);
    return 0;
  }
  union {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
  } arg;
  arg.val = 1;
  if (semctl(semid, index, SETVAL, arg) != 0) {
    printf("failed to init sem %d: %d err %x\n", semkey, semid, errno);
    shmdt(base);
    return 0;
  }
  std::memset(base, 0, static_cast<size_t>(size));
  shmdt(base);
  return 1;
}

L5347_API int rm_shstruct(int key, int size, int semkey, int nsems, int index) {
  int shmid = size > 0 ? shmget(key, static_cast<size_t>(size), 0600) : -1;
  void* base = shmid >= 0 ? shmat(shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
  int semid = semget(semkey, nsems, 0666);
  if (semid >= 0) {
    // Waits for a current holder to finish before the set goes away.
    if (sem_p(semid, index) == 0) sem_v(semid, index);
    if (semctl(semid, 0, IPC_RMID) != 0)
      printf("failed to remove sem %d: %d err %x\n", semkey, semid, errno);
  }
  forget(key);
  if (base != reinterpret_cast<void*>(-1) && shmdt(base) != 0)
    printf("failed to detach shm %d: %d err %x\n", key, shmid, errno);
  if (shmid >= 0 && shmctl(shmid, IPC_RMID, nullptr) != 0)
    printf("failed to delete shm %d: %d err %x\n", key, shmid, errno);
  return 1;
}

L5347_API int getStructVal(int key, int size, int semkey, int nsems, int index, int mode,
                           int offset, void* destination) {
  if (!destination) return -1;
  size_t width = modeWidth(mode);
  if (!fieldFits(size, offset, width == 0 ? 1 : width)) return -1;
  LockedRecord r;
  if (lockRecord(key, size, semkey, nsems, index, r) != 0) return -1;
  const uint8_t* field = static_cast<const uint8_t*>(r.base) + offset;
  if (width) {
    std::memcpy(destination, field, width);
  } else {
    // A field without a NUL before the record's end is cut there and still
    // comes out terminated.
    size_t room = static_cast<size_t>(size - offset);
    size_t n = strnlen(reinterpret_cast<const char*>(field), room);
    if (n == room && n > 0) --n;
    std::memcpy(destination, field, n);
    static_cast<char*>(destination)[n] = '\0';
  }
  return unlockRecord(key, index, r);
}

L5347_API int setStructVal(int key, int size, int semkey, int nsems, int index, int mode,
                           int offset, const void* source) {
  if (!source) return -1;
  size_t width = modeWidth(mode);
  if (!fieldFits(size, offset, width == 0 ? 1 : width)) return -1;
  LockedRecord r;
  if (lockRecord(key, size, semkey, nsems, index, r) != 0) return -1;
  uint8_t* field = static_cast<uint8_t*>(r.base) + offset;
  if (width) {
    std::memcpy(field, source, width);
  } else {
    // A text longer than the room left is cut so that the NUL still lands
    // inside the record.
    size_t room = static_cast<size_t>(size - offset);
    size_t n = strnlen(static_cast<const char*>(source), room - 1);
    std::memcpy(field, source, n);
    field[n] = 0;
  }
  return unlockRecord(key, index, r);
}

L5347_API int getStructPointer(int key, int size, int semkey, int nsems, int index, void** pointer,
                               int* semid) {
  if (!pointer || !semid) return -1;
  LockedRecord r;
  if (lockRecord(key, size, semkey, nsems, index, r) != 0) return -1;
  *pointer = r.base;
  *semid = r.semid;
  return 0;
}

L5347_API int releaseStructPointer(int index, void* pointer, int semid) {
  if (!pointer) return -1;
  // The record stays attached for the next access.
  return sem_v(semid, index);
}
