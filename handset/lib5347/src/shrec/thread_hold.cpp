#include "shrec/thread_hold.h"

#include "lib5347/shrec.h"

namespace l5347::shrec {

int holdRecord(ThreadHold& hold, const RecordId& id, void** pointer, int* handle) {
  if (hold.depth == 0) {
    void* base = nullptr;
    int semid = -1;
    if (getStructPointer(id.key, id.size, id.semkey, 1, 0, &base, &semid) != 0) return -1;
    hold.base = base;
    hold.semid = semid;
  }
  ++hold.depth;
  if (pointer) *pointer = hold.base;
  if (handle) *handle = hold.semid;
  return 0;
}

int releaseRecord(ThreadHold& hold) {
  if (hold.depth == 0) return -1;
  if (--hold.depth > 0) return 0;
  int r = releaseStructPointer(0, hold.base, hold.semid);
  hold = ThreadHold{};
  return r;
}

}  // namespace l5347::shrec
