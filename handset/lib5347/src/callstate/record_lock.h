// Holds the call-state record's semaphore once per thread: a callback that
// runs under the lock (a call-log walk) may call any accessor of the record
// without deadlocking on itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "lib5347/callstate.h"

namespace l5347::callstate {

// Takes the lock for this thread (or joins the hold it already has): base is
// null when the record cannot be attached or locked.
class RecordLock {
 public:
  RecordLock();
  ~RecordLock();
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

  bool ok() const { return base_ != nullptr; }
  uint8_t* base() const { return base_; }
  hs::ByteReader reader() const { return hs::ByteReader(base_, CALLSTATE_SHM_SIZE); }
  hs::ByteWriter writer() const { return hs::ByteWriter(base_, CALLSTATE_SHM_SIZE); }

  int32_t i32(Field f) const { return reader().i32leAt(f.offset); }
  uint16_t u16(Field f) const { return reader().u16leAt(f.offset); }
  void setI32(Field f, int32_t v) const { writer().u32leAt(f.offset, static_cast<uint32_t>(v)); }
  void setU16(Field f, uint16_t v) const { writer().u16leAt(f.offset, v); }
  // Fixed-width copy out: at most f.size bytes, stopping at a NUL, NUL-padded.
  void copyOut(Field f, char* out) const { std::strncpy(out, reinterpret_cast<const char*>(base_ + f.offset), f.size); }
  // Fixed-width copy in: a text of f.size bytes or more fills the field without a NUL.
  void copyIn(Field f, const char* text) const {
    std::strncpy(reinterpret_cast<char*>(base_ + f.offset), text ? text : "", f.size);
  }
  void zero(Field f) const { std::memset(base_ + f.offset, 0, f.size); }

 private:
  uint8_t* base_ = nullptr;
};

// Explicit hold and release for the exported pointer calls: 0 or -1.
int holdRecord(void** pointer, int* handle);
int releaseRecord();

}  // namespace l5347::callstate
