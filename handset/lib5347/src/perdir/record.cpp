// The directory record: its hold, creation, buffers, slots, indexes and sort
// order.
#include <sys/time.h>
#include <syslog.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "hs/path.h"
#include "lib5347/hashidx.h"
#include "lib5347/perdir.h"
#include "lib5347/shrec.h"
#include "lib5347/util.h"
#include "perdir/directory.h"
#include "shrec/thread_hold.h"

namespace l5347::perdir {

namespace {

thread_local shrec::ThreadHold t_hold;
constexpr shrec::RecordId kRecord{PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY};

int holdRecord(void** pointer, int* handle) {
  return shrec::holdRecord(t_hold, kRecord, pointer, handle);
}
int releaseRecord() {
  return shrec::releaseRecord(t_hold);
}

const uint8_t* tableOf(const void* context) {
  return static_cast<const uint8_t*>(context);
}
Entry slotIn(const void* context, uint16_t n) {
  return Entry(const_cast<uint8_t*>(tableOf(context)) + PERDIR_ENTRY_SIZE * size_t(n));
}

int compareId(const void* key, uint16_t element, int, const void* context) {
  return slotIn(context, element).itemId() == *static_cast<const int32_t*>(key) ? 0 : 1;
}
int compareUuid(const void* key, uint16_t element, int, const void* context) {
  return slotIn(context, element).text(entry::uuid) == *static_cast<const std::string_view*>(key)
             ? 0
             : 1;
}
int comparePhone(const void* key, uint16_t element, int phone, const void* context) {
  return slotIn(context, element).phone(phone) == *static_cast<const std::string_view*>(key) ? 0
                                                                                             : 1;
}
int compareSorted(const void* key, uint16_t element, int list, const void* context) {
  Entry k(const_cast<uint8_t*>(static_cast<const uint8_t*>(key)));
  return compareForList(list, k, slotIn(context, element));
}

uint32_t strHash(std::string_view s) {
  return hash_get_str_hash_value(s.data(), static_cast<int>(s.size()));
}

uint8_t foldAscii(uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? uint8_t(c - 'A' + 'a') : c;
}

// Primary and secondary sort keys of a contact in a list.
struct SortKeys {
  std::string_view primary, secondary;
};
SortKeys sortKeys(int list, const Entry& e) {
  std::string_view a = e.text(list == 0 ? entry::first : entry::last);
  std::string_view b = e.text(list == 0 ? entry::last : entry::first);
  if (!a.empty()) return {a, b};
  if (!b.empty()) return {b, {}};
  std::string_view n = e.text(entry::nickname);
  if (!n.empty()) return {n, {}};
  return {e.text(entry::company), {}};
}

}  // namespace

DirLock::DirLock() {
  void* p = nullptr;
  if (holdRecord(&p, nullptr) == 0) base_ = static_cast<uint8_t*>(p);
}
DirLock::~DirLock() {
  if (base_) releaseRecord();
}

long nowSeconds() {
  return lib_getCurrTimeAndDate(nullptr);
}

int caseCompare(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int x = foldAscii(uint8_t(a[i])), y = foldAscii(uint8_t(b[i]));
    if (x != y) return x - y;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
bool caseEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && caseCompare(a, b) == 0;
}

int compareForList(int list, const Entry& a, const Entry& b) {
  SortKeys x = sortKeys(list, a), y = sortKeys(list, b);
  int r = caseCompare(x.primary, y.primary);
  return r != 0 ? r : caseCompare(x.secondary, y.secondary);
}

// ---- buffers ----

void initContactBuffers(const Dir& d) {
  d.setI32(rec::lastItemId, 0);
  d.setI32(rec::reserved, 0);
  d.setU16(rec::markedCount, 0);
  d.setU16(rec::writeCursor, PERDIR_SLOTS);
  d.setState(PERDIR_SYNC_INIT);
  for (int n = 0; n < PERDIR_SLOTS; ++n) {
    Entry e = d.slot(n);
    e.zero();
    e.setI32(entry::freeLink, n + 1 < PERDIR_SLOTS ? n + 1 : PERDIR_NO_SLOT);
  }
  d.setU16(rec::freeHead, 0);
  hash_init_hash_table(d.u16s(rec::uuidHeads), PERDIR_BUCKETS, d.u16s(rec::uuidLinks),
                       PERDIR_SLOTS);
  hash_init_hash_table(d.u16s(rec::idHeads), PERDIR_BUCKETS, d.u16s(rec::idLinks), PERDIR_SLOTS);
  for (int p = 0; p < PERDIR_PHONES; ++p)
    hash_init_hash_table(d.u16s(rec::phoneHeads(p)), PERDIR_BUCKETS, d.u16s(rec::phoneLinks(p)),
                         PERDIR_SLOTS);
  for (int l = 0; l < 2; ++l)
    sort_init_sorted_table(d.u16s(rec::sortedList(l)), PERDIR_SLOTS, d.u16s(rec::sortedCount(l)));
  d.setState(PERDIR_SYNC_LOAD_PENDING);
}

void initSpddialBuffers(const Dir& d) {
  d.setU16(rec::spddialReady, 0);
  d.setU16(rec::spddialAssigned, 1);
  d.zero(rec::spddialTable);
  hash_init_hash_table(d.u16s(rec::spddialHeads), PERDIR_BUCKETS, d.u16s(rec::spddialLinks),
                       SPDDIAL_COUNT);
  sort_init_sorted_table(d.u16s(rec::spddialNumbers), SPDDIAL_COUNT,
                         d.u16s(rec::spddialNumberCount));
  d.setU16(rec::spddialReady, 1);
}

void initBuffers(const Dir& d) {
  initContactBuffers(d);
  initSpddialBuffers(d);
  std::memset(d.bytes(rec::cacheCount), 0, rec::kSearchAreaSize);
  d.zero(rec::keypadChart);
}

// ---- slots and marks ----

int allocEntry(const Dir& d) {
  uint16_t head = d.u16(rec::freeHead);
  if (head >= PERDIR_SLOTS) return PERDIR_SLOTS;
  Entry e = d.slot(head);
  d.setU16(rec::freeHead, static_cast<uint16_t>(e.i32(entry::freeLink) & 0xFFFF));
  bool marked = e.marked();
  e.zero();
  if (marked) e.setU16(entry::flags, PERDIR_FLAG_MARKED);
  return head;
}

void freeEntry(const Dir& d, int slot) {
  Entry e = d.slot(slot);
  bool marked = e.marked();
  e.zero();
  if (marked) e.setU16(entry::flags, PERDIR_FLAG_MARKED);
  e.setI32(entry::freeLink, d.u16(rec::freeHead));
  d.setU16(rec::freeHead, static_cast<uint16_t>(slot));
}

int32_t allocItemId(const Dir& d) {
  int64_t next = int64_t(d.i32(rec::lastItemId)) + 1;
  if (next <= 0 || next > INT32_MAX) next = 1;
  d.setI32(rec::lastItemId, static_cast<int32_t>(next));
  return static_cast<int32_t>(next);
}

void markForWrite(const Dir& d, int slot) {
  if (slot < 0 || slot >= PERDIR_SLOTS) return;
  Entry e = d.slot(slot);
  if (e.marked()) return;
  e.setU16(entry::flags, e.flags() | PERDIR_FLAG_MARKED);
  d.setU16(rec::markedCount, d.markedCount() + 1);
  if (slot < d.u16(rec::writeCursor)) d.setU16(rec::writeCursor, static_cast<uint16_t>(slot));
}

void setModifiedTime(const Dir& d, int slot) {
  Entry e = d.slot(slot);
  e.setU16(entry::flags, e.flags() | PERDIR_FLAG_MODIFIED);
  e.setI32(entry::changeTime, static_cast<int32_t>(nowSeconds()));
}

void touch(const Dir& d, int slot) {
  setModifiedTime(d, slot);
  markForWrite(d, slot);
}

// ---- lookups and indexes ----

int findById(const Dir& d, int32_t itemId) {
  if (itemId == 0) return PERDIR_NO_SLOT;
  return hash_search_entry(&itemId, static_cast<uint32_t>(itemId), 0, d.base(), compareId,
                           d.u16s(rec::idHeads), PERDIR_BUCKETS, d.u16s(rec::idLinks));
}

int findByUuid(const Dir& d, std::string_view uuid) {
  if (uuid.empty()) return PERDIR_NO_SLOT;
  return hash_search_entry(&uuid, strHash(uuid), 0, d.base(), compareUuid, d.u16s(rec::uuidHeads),
                           PERDIR_BUCKETS, d.u16s(rec::uuidLinks));
}

int findByPhone(const Dir& d, int phoneSlot, std::string_view number) {
  if (number.empty() || phoneSlot < 0 || phoneSlot >= PERDIR_PHONES) return PERDIR_NO_SLOT;
  return hash_search_entry(&number, strHash(number), phoneSlot, d.base(), comparePhone,
                           d.u16s(rec::phoneHeads(phoneSlot)), PERDIR_BUCKETS,
                           d.u16s(rec::phoneLinks(phoneSlot)));
}

void uuidIndexAdd(const Dir& d, int slot) {
  std::string_view u = d.slot(slot).text(entry::uuid);
  if (!u.empty())
    hash_add_entry(uint16_t(slot), strHash(u), d.u16s(rec::uuidHeads), PERDIR_BUCKETS,
                   d.u16s(rec::uuidLinks));
}
void uuidIndexRemove(const Dir& d, int slot) {
  std::string_view u = d.slot(slot).text(entry::uuid);
  if (!u.empty())
    hash_delete_entry(uint16_t(slot), strHash(u), d.u16s(rec::uuidHeads), PERDIR_BUCKETS,
                      d.u16s(rec::uuidLinks));
}
void idIndexAdd(const Dir& d, int slot) {
  hash_add_entry(uint16_t(slot), static_cast<uint32_t>(d.slot(slot).itemId()), d.u16s(rec::idHeads),
                 PERDIR_BUCKETS, d.u16s(rec::idLinks));
}
void idIndexRemove(const Dir& d, int slot) {
  hash_delete_entry(uint16_t(slot), static_cast<uint32_t>(d.slot(slot).itemId()),
                    d.u16s(rec::idHeads), PERDIR_BUCKETS, d.u16s(rec::idLinks));
}
void phoneIndexAdd(const Dir& d, int slot, int phone) {
  std::string_view n = d.slot(slot).phone(phone);
  if (!n.empty())
    hash_add_entry(uint16_t(slot), strHash(n), d.u16s(rec::phoneHeads(phone)), PERDIR_BUCKETS,
                   d.u16s(rec::phoneLinks(phone)));
}
void phoneIndexRemove(const Dir& d, int slot, int phone) {
  std::string_view n = d.slot(slot).phone(phone);
  if (!n.empty())
    hash_delete_entry(uint16_t(slot), strHash(n), d.u16s(rec::phoneHeads(phone)), PERDIR_BUCKETS,
                      d.u16s(rec::phoneLinks(phone)));
}

void sortedAdd(const Dir& d, int slot) {
  for (int l = 0; l < 2; ++l)
    sort_add_entry(uint16_t(slot), d.slot(slot).data(), l, d.base(), compareSorted,
                   d.u16s(rec::sortedList(l)), d.u16s(rec::sortedCount(l)));
}
void sortedRemove(const Dir& d, int slot) {
  for (int l = 0; l < 2; ++l)
    sort_delete_entry(uint16_t(slot), d.slot(slot).data(), l, d.base(), compareSorted,
                      d.u16s(rec::sortedList(l)), d.u16s(rec::sortedCount(l)));
}

void removeAllRecords(const Dir& d) {
  initContactBuffers(d);
  initSpddialBuffers(d);
  std::memset(d.bytes(rec::cacheCount), 0, rec::kSearchAreaSize);
  closeRecordFile();
  char path[512];
  if (hs_resolve_path(PERDIR_FILE_PATH, path, sizeof path)) {
    if (FILE* f = std::fopen(path, "w")) std::fclose(f);
  }
  d.setState(PERDIR_SYNC_IDLE);
  d.setU16(rec::fileReset, 1);
}

}  // namespace l5347::perdir

using namespace l5347::perdir;

L5347_API int gDir_getVarPointer(void** pointer, int* semid) {
  return holdRecord(pointer, semid);
}

L5347_API int gDir_releaseVarPointer(void* pointer, int /*semid*/) {
  if (!pointer) return -1;
  return releaseRecord();
}

L5347_API int gDir_initVarStruct(int start) {
  int created = init_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
  if (!created) {
    std::printf("Reinit PerDir shm\n");
    rm_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
    created = init_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
  }
  if (created && start) {
    {
      DirLock lock;
      if (!lock.ok()) return 0;
      initBuffers(lock.dir());
    }
    countSyncTask(1);
    auto* wait = new SyncWait(currentSyncWait());
    auto entry = [](void* argument) {
      const SyncWait w = *static_cast<SyncWait*>(argument);
      delete static_cast<SyncWait*>(argument);
      runSyncTask(w);
    };
    if (SpawnTaskEx("PerDirSyncData", entry, 10240, 4, 0, 0, wait) == 0) {
      syslog(LOG_ERR, "perdir: cannot start PerDirSyncData\n");
      delete wait;
      countSyncTask(-1);
    }
  }
  return created;
}

L5347_API int gDir_delete_all(void) {
  void* p = nullptr;
  int r = holdRecord(&p, nullptr);
  if (r != 0) return r;
  removeAllRecords(Dir(static_cast<uint8_t*>(p)));
  releaseRecord();
  return 0;
}

L5347_API int gDir_get_status(void) {
  DirLock lock;
  return lock.ok() ? lock.dir().state() : 0;
}
