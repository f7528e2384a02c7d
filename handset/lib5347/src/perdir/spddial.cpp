// Speed dials and the UUID generator.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib5347/cfgstore.h"
#include "lib5347/hashidx.h"
#include "lib5347/perdir.h"
#include "perdir/directory.h"

namespace l5347::perdir {

namespace {

uint32_t spdKey(int32_t itemId, int phoneSlot) {
  return static_cast<uint32_t>(itemId) + 128u * static_cast<uint32_t>(phoneSlot);
}

int compareNumber(const void* key, uint16_t element, int, const void*) {
  return int(*static_cast<const uint16_t*>(key)) - int(element);
}

// Takes entry n out of the index and the number list and clears it.
void dropEntry(const Dir& d, int n) {
  uint32_t key = spdKey(d.spdItemId(n), d.spdPhone(n));
  hash_delete_entry(uint16_t(n), key, d.u16s(rec::spddialHeads), PERDIR_BUCKETS,
                    d.u16s(rec::spddialLinks));
  uint16_t number = uint16_t(n);
  sort_delete_entry(uint16_t(n), &number, 0, nullptr, compareNumber, d.u16s(rec::spddialNumbers),
                    d.u16s(rec::spddialNumberCount));
  std::memset(d.spddial(n), 0, SPDDIAL_ENTRY_SIZE);
  d.setU16(rec::spddialAssigned, d.u16(rec::spddialAssigned) - 1);
}

}  // namespace

int spddialNewEntry(const Dir& d, int number, int32_t itemId, int phoneSlot, bool mark) {
  if (!d.u16(rec::spddialReady)) return 0;
  if (number < 1 || number >= SPDDIAL_COUNT || phoneSlot < 0 || phoneSlot >= PERDIR_PHONES)
    return 0;
  // Number 1 is the number of no contact, and only that.
  if ((number == 1) != (itemId == 0)) return 0;
  int slot = PERDIR_NO_SLOT;
  if (itemId != 0) {
    slot = findById(d, itemId);
    if (slot == PERDIR_NO_SLOT) return 0;
  }
  if (d.spdInUse(number)) {
    if (itemId != 0 && d.spdItemId(number) == itemId && d.spdPhone(number) == phoneSlot &&
        d.slot(slot).u8(entry::speedDial(phoneSlot)) == number)
      return 1;
    if (number == 1)
      dropEntry(d, 1);
    else
      spddialRemoveEntry(d, number, true);
  }
  if (itemId != 0) {
    int old = d.slot(slot).u8(entry::speedDial(phoneSlot));
    if (old != 0 && old != number) spddialRemoveEntry(d, old, true);
  }
  hs::ByteWriter w(d.spddial(number), SPDDIAL_ENTRY_SIZE);
  w.u32leAt(spd::itemId.offset, static_cast<uint32_t>(itemId));
  w.u16leAt(spd::phoneSlot.offset, static_cast<uint16_t>(phoneSlot));
  w.u16leAt(spd::number.offset, static_cast<uint16_t>(number));
  hash_add_entry(uint16_t(number), spdKey(itemId, phoneSlot), d.u16s(rec::spddialHeads),
                 PERDIR_BUCKETS, d.u16s(rec::spddialLinks));
  uint16_t n = uint16_t(number);
  sort_add_entry(uint16_t(number), &n, 0, nullptr, compareNumber, d.u16s(rec::spddialNumbers),
                 d.u16s(rec::spddialNumberCount));
  if (itemId != 0) {
    d.slot(slot).setU8(entry::speedDial(phoneSlot), static_cast<uint8_t>(number));
    if (mark) touch(d, slot);
  }
  d.setU16(rec::spddialAssigned, d.u16(rec::spddialAssigned) + 1);
  return 1;
}

int spddialRemoveEntry(const Dir& d, int number, bool updateContact) {
  if (number < 2 || number >= SPDDIAL_COUNT || !d.spdInUse(number)) return 0;
  if (updateContact) {
    int slot = findById(d, d.spdItemId(number));
    if (slot != PERDIR_NO_SLOT) {
      Entry e = d.slot(slot);
      Field f = entry::speedDial(d.spdPhone(number) & 3);
      if (e.u8(f) == number) e.setU8(f, 0);
      touch(d, slot);
    }
  }
  dropEntry(d, number);
  return 1;
}

// ---- UUIDs ----

namespace {
uint8_t mfgVar[56];
bool validMfgVar = false;
uint32_t curr_time = 0;
unsigned int randomState = 0;
}  // namespace

int uuidString(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  uint32_t now = static_cast<uint32_t>(nowSeconds());
  // The block is read again while it is empty (the store may come up later);
  // the generator is seeded once, so UUIDs of one second still differ.
  if (!validMfgVar || hs::loadU32le(mfgVar) == 0) {
    if (getMfgVar(mfgVar) != 1) std::memset(mfgVar, 0, sizeof mfgVar);
    if (!validMfgVar) randomState = now ^ static_cast<unsigned>(getpid());
    validMfgVar = true;
  }
  uint32_t r = static_cast<uint32_t>(rand_r(&randomState)) ^ curr_time;
  curr_time = now;
  std::snprintf(buffer, size_t(size), "%4s%02X%02X%02X%02X%02X%02X-%08X-%04X", "5368-", mfgVar[4],
                mfgVar[5], mfgVar[6], mfgVar[7], mfgVar[8], mfgVar[9], now, r);
  return static_cast<int>(std::strlen(buffer));
}

}  // namespace l5347::perdir

using namespace l5347::perdir;

namespace {

void copySpd(const Dir& d, int number, SpddialEntry* entryOut, PerdirEntry* contactOut) {
  if (entryOut) std::memcpy(entryOut->bytes, d.spddial(number), SPDDIAL_ENTRY_SIZE);
  int32_t id = d.spdItemId(number);
  int slot = findById(d, id);
  if (contactOut && slot != PERDIR_NO_SLOT)
    std::memcpy(contactOut->bytes, d.slot(slot).data(), PERDIR_ENTRY_SIZE);
}

void zeroSpd(SpddialEntry* e, PerdirEntry* c) {
  if (e) std::memset(e->bytes, 0, SPDDIAL_ENTRY_SIZE);
  if (c) std::memset(c->bytes, 0, PERDIR_ENTRY_SIZE);
}

}  // namespace

L5347_API int spddial_add_entry(int number, int itemId, int phoneSlot) {
  if (number < 2 || number >= SPDDIAL_COUNT || itemId < 1) return 0;
  DirLock lock;
  return lock.ok() ? spddialNewEntry(lock.dir(), number, itemId, phoneSlot, true) : 0;
}

L5347_API int spddial_delete_entry(int number) {
  if (number < 2 || number >= SPDDIAL_COUNT) return 0;
  DirLock lock;
  if (!lock.ok() || !lock.dir().u16(rec::spddialReady)) return 0;
  return spddialRemoveEntry(lock.dir(), number, true);
}

L5347_API int spddial_get_entry(int number, SpddialEntry* entryOut, PerdirEntry* contactOut) {
  zeroSpd(entryOut, contactOut);
  if (number < 1 || number >= SPDDIAL_COUNT) return 0;
  DirLock lock;
  if (!lock.ok()) return 0;
  Dir d = lock.dir();
  if (!d.u16(rec::spddialReady) || !d.spdInUse(number)) return 0;
  copySpd(d, number, entryOut, contactOut);
  return 1;
}

L5347_API int spddial_getnext_entry(int previous, SpddialEntry* entryOut, PerdirEntry* contactOut) {
  zeroSpd(entryOut, contactOut);
  if (previous < 0) previous = 0;
  if (previous > SPDDIAL_COUNT - 2) return 0;
  DirLock lock;
  if (!lock.ok()) return 0;
  Dir d = lock.dir();
  if (!d.u16(rec::spddialReady)) return 0;
  for (int n = previous + 1; n < SPDDIAL_COUNT; ++n) {
    if (d.spdInUse(n)) {
      copySpd(d, n, entryOut, contactOut);
      return n;
    }
  }
  return 0;
}

L5347_API int spddial_walk_list(int firstNumber, void* first, void* second,
                                spddial_walk_fn callback) {
  if (firstNumber >= SPDDIAL_COUNT || !callback) return 0;
  DirLock lock;
  if (!lock.ok()) return 0;
  Dir d = lock.dir();
  if (!d.u16(rec::spddialReady)) return 0;
  for (int n = 1; n < SPDDIAL_COUNT; ++n) {
    const SpddialEntry* e = nullptr;
    const PerdirEntry* c = nullptr;
    if (d.spdInUse(n)) {
      e = reinterpret_cast<const SpddialEntry*>(d.spddial(n));
      int slot = n == 1 ? PERDIR_NO_SLOT : findById(d, d.spdItemId(n));
      if (slot != PERDIR_NO_SLOT)
        c = reinterpret_cast<const PerdirEntry*>(d.slot(slot).data());
      else if (n != 1)
        e = nullptr;
    }
    callback(n, e, c, first, second);
  }
  return SPDDIAL_COUNT - 1;
}

L5347_API int get_uuid_str(char* buffer, int size) {
  return uuidString(buffer, size);
}
