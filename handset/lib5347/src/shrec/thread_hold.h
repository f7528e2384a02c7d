// A thread's hold of a shared record's semaphore, taken once however deeply
// the thread nests its holds: a callback that runs under the hold may call
// any accessor of the same record without deadlocking on itself.
#pragma once

namespace l5347::shrec {

struct RecordId {
  int key;
  int size;
  int semkey;
};

// One per record and thread (thread_local at the record's owner).
struct ThreadHold {
  void* base = nullptr;
  int semid = -1;
  int depth = 0;
};

// Attach and lock on the outermost hold: 0, or -1 when the record cannot be
// attached or locked.
int holdRecord(ThreadHold& hold, const RecordId& id, void** pointer, int* handle);
// Unlock and detach on the outermost release: 0, or -1 without a hold.
int releaseRecord(ThreadHold& hold);

}  // namespace l5347::shrec
