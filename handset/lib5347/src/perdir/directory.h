// Views over the directory record and its contacts, the per-thread hold of the
// directory semaphore, and the operations that run with it held.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "hs/bytes.h"
#include "lib5347/perdir.h"

namespace l5347::perdir {

// A contact's 716 bytes (in the record or in a caller's buffer).
class Entry {
 public:
  explicit Entry(uint8_t* p) : p_(p) {}
  explicit Entry(PerdirEntry* e) : p_(e->bytes) {}
  uint8_t* data() const { return p_; }

  // The text up to its NUL, never past the field.
  std::string_view text(Field f) const {
    const char* s = reinterpret_cast<const char*>(p_ + f.offset);
    return std::string_view(s, strnlen(s, f.size));
  }
  // Cut to the field's capacity (size - 1), NUL-padded.
  void setText(Field f, std::string_view s) const {
    hs::ByteWriter(p_, PERDIR_ENTRY_SIZE).fixedStringAt(f.offset, s, f.size);
  }
  char* textPtr(Field f) const { return reinterpret_cast<char*>(p_ + f.offset); }
  // Makes the field's last byte a NUL so it always ends inside the field.
  void terminate(Field f) const { p_[f.offset + f.size - 1] = 0; }

  uint8_t u8(Field f) const { return reader().u8At(f.offset); }
  uint16_t u16(Field f) const { return reader().u16leAt(f.offset); }
  int32_t i32(Field f) const { return reader().i32leAt(f.offset); }
  void setU8(Field f, uint8_t v) const { writer().u8At(f.offset, v); }
  void setU16(Field f, uint16_t v) const { writer().u16leAt(f.offset, v); }
  void setI32(Field f, int32_t v) const { writer().u32leAt(f.offset, static_cast<uint32_t>(v)); }

  int32_t itemId() const { return i32(entry::itemId); }
  uint16_t flags() const { return u16(entry::flags); }
  bool marked() const { return flags() & PERDIR_FLAG_MARKED; }
  bool deleted() const { return flags() & PERDIR_FLAG_DELETED; }
  bool live() const { return itemId() != 0 && !deleted(); }
  std::string_view phone(int slot) const { return text(entry::phone(slot)); }
  void zero() const { std::memset(p_, 0, PERDIR_ENTRY_SIZE); }

 private:
  hs::ByteReader reader() const { return hs::ByteReader(p_, PERDIR_ENTRY_SIZE); }
  hs::ByteWriter writer() const { return hs::ByteWriter(p_, PERDIR_ENTRY_SIZE); }
  uint8_t* p_;
};

// The shared record. The index arrays are handed to the hash/sort helpers as
// u16 arrays in place: the record is little-endian, as the device is.
class Dir {
 public:
  explicit Dir(uint8_t* base) : base_(base) {}
  uint8_t* base() const { return base_; }
  Entry slot(int n) const { return Entry(base_ + rec::kSlotsOffset + PERDIR_ENTRY_SIZE * n); }

  uint16_t u16(Field f) const { return reader().u16leAt(f.offset); }
  int32_t i32(Field f) const { return reader().i32leAt(f.offset); }
  void setU16(Field f, uint16_t v) const { writer().u16leAt(f.offset, v); }
  void setI32(Field f, int32_t v) const { writer().u32leAt(f.offset, static_cast<uint32_t>(v)); }
  uint16_t* u16s(Field f) const { return reinterpret_cast<uint16_t*>(base_ + f.offset); }
  uint8_t* bytes(Field f) const { return base_ + f.offset; }
  void zero(Field f) const { std::memset(base_ + f.offset, 0, f.size); }

  uint8_t* spddial(int n) const {
    return base_ + rec::spddialTable.offset + SPDDIAL_ENTRY_SIZE * n;
  }
  int spdItemId(int n) const { return reader().i32leAt(rec::spddialTable.offset + 8 * n); }
  int spdPhone(int n) const { return reader().u16leAt(rec::spddialTable.offset + 8 * n + 4); }
  bool spdInUse(int n) const {
    return n >= 1 && n < SPDDIAL_COUNT &&
           reader().u16leAt(rec::spddialTable.offset + 8 * n + 6) == n;
  }
  uint16_t markedCount() const { return u16(rec::markedCount); }
  uint16_t state() const { return u16(rec::syncState); }
  void setState(uint16_t s) const { setU16(rec::syncState, s); }
  void invalidateCache() const { setU16(rec::cacheCount, 0); }

 private:
  hs::ByteReader reader() const { return hs::ByteReader(base_, PERDIR_SHM_SIZE); }
  hs::ByteWriter writer() const { return hs::ByteWriter(base_, PERDIR_SHM_SIZE); }
  uint8_t* base_;
};

// Takes the directory semaphore for this thread, or joins the hold this thread
// already has, so a callback under the hold may call directory operations.
class DirLock {
 public:
  DirLock();
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  bool ok() const { return base_ != nullptr; }
  Dir dir() const { return Dir(base_); }

 private:
  uint8_t* base_ = nullptr;
};

// ---- operations with the directory held ----

// Buffers.
void initContactBuffers(const Dir& d);
void initSpddialBuffers(const Dir& d);
void initBuffers(const Dir& d);
void removeAllRecords(const Dir& d);

// Slots and marks. allocEntry returns a number above 255 when no slot is free.
// A slot's write mark survives taking and giving it back, so the marked count
// always equals the slots that carry the mark.
int allocEntry(const Dir& d);
void freeEntry(const Dir& d, int slot);
int32_t allocItemId(const Dir& d);
void markForWrite(const Dir& d, int slot);
void setModifiedTime(const Dir& d, int slot);
void touch(const Dir& d, int slot);  // change time and mark

// Lookups: the slot, or PERDIR_NO_SLOT.
int findById(const Dir& d, int32_t itemId);
int findByUuid(const Dir& d, std::string_view uuid);
int findByPhone(const Dir& d, int phoneSlot, std::string_view number);

// Sort order of list 0 (first name first) and list 1 (last name first).
int compareForList(int list, const Entry& a, const Entry& b);
int caseCompare(std::string_view a, std::string_view b);
bool caseEqual(std::string_view a, std::string_view b);
void uuidIndexAdd(const Dir& d, int slot);
void uuidIndexRemove(const Dir& d, int slot);
void idIndexAdd(const Dir& d, int slot);
void idIndexRemove(const Dir& d, int slot);
void phoneIndexAdd(const Dir& d, int slot, int phone);
void phoneIndexRemove(const Dir& d, int slot, int phone);
void sortedAdd(const Dir& d, int slot);
void sortedRemove(const Dir& d, int slot);

// Sanitises the texts in place; false when the contact has no name.
bool validateEntry(const Entry& e);
int checkValidUtf8(char* text);

// Contacts. source is a private copy that may be rewritten.
int32_t newEntry(const Dir& d, int32_t itemId, int filePosition, const Entry& source, bool fresh);
bool mergeRecords(const Dir& d, int slot, const Entry& source);
int removeEntry(const Dir& d, int32_t itemId);
// Takes the contact out like removeEntry but gives its slot straight back to
// the free chain, still marked, so the contact replacing it can take it.
int releaseEntry(const Dir& d, int32_t itemId);
// Stores one imported contact (modes as perdir_import_from_file).
int32_t importNewRec(const Dir& d, PerdirEntry& contact, int mode);

// Speed dials.
int spddialNewEntry(const Dir& d, int number, int32_t itemId, int phoneSlot, bool mark);
int spddialRemoveEntry(const Dir& d, int number, bool updateContact);

// Searches.
bool findDuplicateName(const Dir& d, std::string_view first, std::string_view last,
                       std::string_view nickname, std::string_view company, PerdirEntry* out);

// Persistence: forgets this process's open record file.
void closeRecordFile();
// The task's loop; countSyncTask is called before it is started, so tests
// can wait for a task that has not begun to run yet. The task keeps the
// sleep in force when it was started: one that begins to run late must not
// pick up a later one (a test's hook already gone, or the real sleep).
struct SyncWait {
  SyncSleep sleep;
  void* context;
};
SyncWait currentSyncWait();
void countSyncTask(int change);
void runSyncTask(SyncWait wait);

// The UUID generator (per process).
int uuidString(char* buffer, int size);

// The clock of change times (seconds); tests may replace it.
long nowSeconds();

}  // namespace l5347::perdir
