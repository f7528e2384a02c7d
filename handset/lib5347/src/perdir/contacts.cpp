// Contacts: text checks, adding, merging, removing and updating.
#include <cstring>
#include <string>

#include "lib5347/hashidx.h"
#include "lib5347/perdir.h"
#include "perdir/directory.h"

namespace l5347::perdir {

namespace {

// The lead byte's sequence length (5 and 6 only to be skipped whole), or 0.
int sequenceLength(uint8_t b) {
  if (b >= 0xC0 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF7) return 4;
  if (b >= 0xF8 && b <= 0xFB) return 5;
  if (b >= 0xFC && b <= 0xFD) return 6;
  return 0;
}
bool isContinuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// A well-formed sequence of RFC 3629 (no overlong form, surrogate or code
// point above U+10FFFF) of len bytes at s.
bool wellFormed(const uint8_t* s, int len) {
  for (int k = 1; k < len; ++k)
    if (!isContinuation(s[k])) return false;
  uint8_t a = s[0], b = s[1];
  switch (len) {
    case 2:
      return a >= 0xC2;
    case 3:
      if (a == 0xE0) return b >= 0xA0;
      if (a == 0xED) return b <= 0x9F;
      return true;
    case 4:
      if (a == 0xF0) return b >= 0x90;
      if (a == 0xF4) return b <= 0x8F;
      return a <= 0xF4;
    default:
      return false;
  }
}

const Field kSanitised[] = {entry::first,      entry::last,    entry::nickname, entry::title,
                            entry::company,    entry::street,  entry::city,     entry::state,
                            entry::postalCode, entry::country, entry::email,    entry::im};
const Field kNames[] = {entry::first, entry::last, entry::nickname, entry::company};

int nearestPhone(const Entry& e, int slot) {
  if (!e.phone(slot).empty()) return slot;
  for (int i = slot - 1; i >= 0; --i)
    if (!e.phone(i).empty()) return i;
  for (int i = slot + 1; i < PERDIR_PHONES; ++i)
    if (!e.phone(i).empty()) return i;
  return -1;
}

// The text as the field would store it.
std::string_view cut(const char* text, Field f) {
  if (!text) return {};
  return std::string_view(text, strnlen(text, f.size - 1));
}

}  // namespace

int checkValidUtf8(char* text) {
  if (!text) return 0;
  uint8_t* s = reinterpret_cast<uint8_t*>(text);
  size_t in = 0, out = 0;
  int changes = 0;
  bool bad = false;
  while (s[in]) {
    uint8_t b = s[in];
    if (b < 0x80) {
      s[out++] = s[in++];
      bad = false;
      continue;
    }
    int len = sequenceLength(b);
    if (len == 0) {
      // A stray continuation byte is one "?"; more of them, and 0xFE/0xFF, go.
      if (isContinuation(b) && !bad) s[out++] = '?';
      ++changes;
      ++in;
      bad = true;
      continue;
    }
    int have = 1;
    while (have < len && isContinuation(s[in + have])) ++have;
    if (have == len && wellFormed(s + in, len)) {
      std::memmove(s + out, s + in, len);
      out += len;
      in += len;
      bad = false;
      continue;
    }
    s[out++] = '?';
    ++changes;
    in += have;
    bad = true;
  }
  s[out] = 0;
  return changes;
}

bool validateEntry(const Entry& e) {
  for (const Field& f : kSanitised) {
    e.terminate(f);
    checkValidUtf8(e.textPtr(f));
  }
  e.terminate(entry::uuid);
  for (int p = 0; p < PERDIR_PHONES; ++p) e.terminate(entry::phone(p));
  for (const Field& f : kNames)
    if (!e.text(f).empty()) return true;
  return false;
}

int32_t newEntry(const Dir& d, int32_t itemId, int filePosition, const Entry& src, bool fresh) {
  if (!validateEntry(src)) return 0;
  // An existing contact takes the source in without needing a slot.
  int existing = itemId != 0 ? findById(d, itemId) : PERDIR_NO_SLOT;
  if (existing == PERDIR_NO_SLOT) existing = findByUuid(d, src.text(entry::uuid));
  if (existing != PERDIR_NO_SLOT) {
    mergeRecords(d, existing, src);
    if (filePosition >= 0) markForWrite(d, filePosition);
    return d.slot(existing).itemId();
  }
  if (d.u16(rec::sortedCount(0)) >= PERDIR_MAX_CONTACTS) return 0;
  int slot = allocEntry(d);
  if (slot >= PERDIR_SLOTS) return 0;

  int32_t id;
  if (itemId != 0) {
    id = itemId;
    if (id > d.i32(rec::lastItemId)) d.setI32(rec::lastItemId, id);
  } else {
    id = allocItemId(d);
  }
  Entry e = d.slot(slot);
  bool marked = e.marked();
  std::memcpy(e.data(), src.data(), PERDIR_ENTRY_SIZE);
  uint16_t flags = e.flags() & ~PERDIR_FLAG_MARKED;
  if (fresh) {
    flags = 0;
    e.setI32(entry::changeTime, 0);
    e.setI32(entry::reserved712, 0);
  }
  e.setU16(entry::flags, marked ? (flags | PERDIR_FLAG_MARKED) : flags);
  for (int p = 0; p < PERDIR_PHONES; ++p) e.setU8(entry::speedDial(p), 0);
  e.setI32(entry::itemId, id);
  if (e.text(entry::uuid).empty()) {
    // The generated form has only 16 random bits per second: draw again
    // rather than give two contacts one UUID, which would merge them.
    char uuid[32];
    for (int tries = 0; tries < 64; ++tries) {
      uuidString(uuid, sizeof uuid);
      if (findByUuid(d, uuid) == PERDIR_NO_SLOT) break;
    }
    e.setText(entry::uuid, uuid);
  }
  // A default slot outside 0 to 3 would index past the phones: clamp it on
  // every store, loads included.
  if (e.u16(entry::defaultPhone) >= PERDIR_PHONES) {
    int p = nearestPhone(e, 0);
    e.setU16(entry::defaultPhone, static_cast<uint16_t>(p < 0 ? 0 : p));
  }
  e.setU16(entry::displayPhone, e.u16(entry::defaultPhone));

  uuidIndexAdd(d, slot);
  idIndexAdd(d, slot);
  for (int p = 0; p < PERDIR_PHONES; ++p) phoneIndexAdd(d, slot, p);
  sortedAdd(d, slot);
  if (fresh) touch(d, slot);
  if (filePosition >= 0 && filePosition != slot) {
    markForWrite(d, slot);
    markForWrite(d, filePosition);
  }
  d.invalidateCache();
  return id;
}

bool mergeRecords(const Dir& d, int slot, const Entry& src) {
  Entry e = d.slot(slot);
  bool changed = false;
  std::string_view uuid = src.text(entry::uuid);
  if (!uuid.empty() && !caseEqual(uuid, e.text(entry::uuid))) {
    uuidIndexRemove(d, slot);
    e.setText(entry::uuid, uuid);
    uuidIndexAdd(d, slot);
    changed = true;
  }
  bool names = false;
  for (const Field& f : kNames)
    if (!src.text(f).empty() && src.text(f) != e.text(f)) names = true;
  if (names) {
    sortedRemove(d, slot);
    for (const Field& f : kNames)
      if (!src.text(f).empty()) e.setText(f, src.text(f));
    sortedAdd(d, slot);
    changed = true;
  }
  for (int p = 0; p < PERDIR_PHONES; ++p) {
    std::string_view n = src.phone(p);
    if (!n.empty() && n != e.phone(p)) {
      phoneIndexRemove(d, slot, p);
      e.setText(entry::phone(p), n);
      phoneIndexAdd(d, slot, p);
      changed = true;
    }
  }
  for (int p = 0; p < PERDIR_PHONES; ++p) {
    int number = src.u8(entry::speedDial(p));
    if (number != 0) {
      spddialNewEntry(d, number, e.itemId(), p, false);
      changed = true;
    }
  }
  for (const Field& f : {entry::street, entry::city, entry::postalCode, entry::state,
                         entry::country, entry::email, entry::im}) {
    if (!src.text(f).empty()) {
      e.setText(f, src.text(f));
      changed = true;
    }
  }
  if (changed) {
    touch(d, slot);
    d.invalidateCache();
  }
  return changed;
}

namespace {

// Takes the contact out of every index, list and speed dial.
int unindex(const Dir& d, int32_t itemId) {
  int slot = findById(d, itemId);
  if (slot == PERDIR_NO_SLOT) return PERDIR_NO_SLOT;
  Entry e = d.slot(slot);
  for (int p = 0; p < PERDIR_PHONES; ++p) {
    int number = e.u8(entry::speedDial(p));
    if (number != 0 && d.spdInUse(number) && d.spdItemId(number) == itemId)
      spddialRemoveEntry(d, number, false);
  }
  uuidIndexRemove(d, slot);
  idIndexRemove(d, slot);
  for (int p = 0; p < PERDIR_PHONES; ++p) phoneIndexRemove(d, slot, p);
  sortedRemove(d, slot);
  return slot;
}

}  // namespace

int removeEntry(const Dir& d, int32_t itemId) {
  int slot = unindex(d, itemId);
  if (slot == PERDIR_NO_SLOT) return 0;
  Entry e = d.slot(slot);
  e.setU16(entry::flags, e.flags() | PERDIR_FLAG_DELETED);
  e.setI32(entry::itemId, 0);
  touch(d, slot);
  d.invalidateCache();
  return 1;
}

int releaseEntry(const Dir& d, int32_t itemId) {
  int slot = unindex(d, itemId);
  if (slot == PERDIR_NO_SLOT) return 0;
  // The mark makes the writer rewrite the slot's line with whatever takes it.
  markForWrite(d, slot);
  freeEntry(d, slot);
  d.invalidateCache();
  return 1;
}

int32_t importNewRec(const Dir& d, PerdirEntry& contact, int mode) {
  Entry src(&contact);
  if (mode == PERDIR_IMPORT_REPLACE) {
    src.terminate(entry::uuid);
    int old = findByUuid(d, src.text(entry::uuid));
    if (old != PERDIR_NO_SLOT) releaseEntry(d, d.slot(old).itemId());
  }
  PerdirEntry copy = contact;
  int32_t id = newEntry(d, 0, -1, Entry(&copy), true);
  if (id != 0) {
    for (int p = 0; p < PERDIR_PHONES; ++p) {
      int number = src.u8(entry::speedDial(p));
      if (number != 0) spddialNewEntry(d, number, id, p, false);
    }
  }
  return id;
}

}  // namespace l5347::perdir

using namespace l5347::perdir;

namespace {

// Runs f(dir, slot, entry) on the contact with that item id: 1 when it exists.
template <typename F>
int withContact(int itemId, F f) {
  if (itemId == 0) return 0;
  DirLock lock;
  if (!lock.ok()) return 0;
  Dir d = lock.dir();
  int slot = findById(d, itemId);
  if (slot == PERDIR_NO_SLOT) return 0;
  f(d, slot, d.slot(slot));
  return 1;
}

void copyOut(const Entry& e, PerdirEntry* out) {
  if (out) std::memcpy(out->bytes, e.data(), PERDIR_ENTRY_SIZE);
}

void zeroOut(PerdirEntry* out) {
  if (out) std::memset(out->bytes, 0, PERDIR_ENTRY_SIZE);
}

// Moves a phone-slot choice (default or display) to a slot that has a number.
void choosePhone(const Entry& e, Field which, int slot) {
  for (int i = slot; i >= 0; --i)
    if (!e.phone(i).empty()) return e.setU16(which, static_cast<uint16_t>(i));
  for (int i = slot + 1; i < PERDIR_PHONES; ++i)
    if (!e.phone(i).empty()) return e.setU16(which, static_cast<uint16_t>(i));
}

}  // namespace

L5347_API int perdir_check_valid_utf_8(char* text) {
  return checkValidUtf8(text);
}

L5347_API int perdir_add_entry(const PerdirEntry* contact) {
  if (!contact) return 0;
  DirLock lock;
  if (!lock.ok()) return 0;
  PerdirEntry copy = *contact;
  return newEntry(lock.dir(), 0, -1, Entry(&copy), true);
}

L5347_API int perdir_delete_entry(int itemId) {
  if (itemId == 0) return 0;
  DirLock lock;
  return lock.ok() ? removeEntry(lock.dir(), itemId) : 0;
}

L5347_API int perdir_update_personal_name(int itemId, const char* first, const char* last,
                                          const char* nickname, const char* company) {
  if (!first || !last || !nickname || !company) return 0;
  if (!*first && !*last && !*nickname && !*company) return 0;
  return withContact(itemId, [&](const Dir& d, int slot, const Entry& e) {
    const char* texts[] = {first, last, nickname, company};
    const Field fields[] = {entry::first, entry::last, entry::nickname, entry::company};
    bool differs = false;
    for (int i = 0; i < 4; ++i)
      if (e.text(fields[i]) != cut(texts[i], fields[i])) differs = true;
    if (!differs) return;
    sortedRemove(d, slot);
    for (int i = 0; i < 4; ++i) {
      e.setText(fields[i], texts[i]);
      checkValidUtf8(e.textPtr(fields[i]));
    }
    sortedAdd(d, slot);
    d.invalidateCache();
    touch(d, slot);
  });
}

L5347_API int perdir_update_phone_number(int itemId, const char* number, int phoneSlot) {
  if (phoneSlot < 0 || phoneSlot >= PERDIR_PHONES) return 0;
  return withContact(itemId, [&](const Dir& d, int slot, const Entry& e) {
    Field f = entry::phone(phoneSlot);
    std::string_view n = cut(number, f);
    if (n == e.phone(phoneSlot)) return;
    if (n.empty()) {
      int sd = e.u8(entry::speedDial(phoneSlot));
      if (sd != 0) spddialRemoveEntry(d, sd, true);
    }
    phoneIndexRemove(d, slot, phoneSlot);
    e.setText(f, n);
    phoneIndexAdd(d, slot, phoneSlot);
    if (n.empty() && e.u16(entry::defaultPhone) == phoneSlot)
      choosePhone(e, entry::defaultPhone, phoneSlot);
    touch(d, slot);
  });
}

L5347_API int perdir_update_default_phone_item(int itemId, int phoneSlot) {
  if (phoneSlot < 0 || phoneSlot >= PERDIR_PHONES) return 0;
  return withContact(itemId, [&](const Dir& d, int slot, const Entry& e) {
    if (phoneSlot == e.u16(entry::defaultPhone) && !e.phone(phoneSlot).empty()) return;
    choosePhone(e, entry::defaultPhone, phoneSlot);
    touch(d, slot);
  });
}

L5347_API int perdir_update_display_phone_item(int itemId, int phoneSlot) {
  if (phoneSlot < 0 || phoneSlot >= PERDIR_PHONES) return 0;
  return withContact(itemId, [&](const Dir&, int, const Entry& e) {
    if (phoneSlot == e.u16(entry::displayPhone) && !e.phone(phoneSlot).empty()) return;
    choosePhone(e, entry::displayPhone, phoneSlot);
  });
}

L5347_API int perdir_get_display_phone_item(const PerdirEntry* contact) {
  if (!contact) return 0;
  Entry e(const_cast<uint8_t*>(contact->bytes));
  int display = e.u16(entry::displayPhone), def = e.u16(entry::defaultPhone);
  if (display < PERDIR_PHONES && !e.phone(display).empty()) return display;
  return def < PERDIR_PHONES ? def : 0;
}

L5347_API int perdir_update_street_addr(int itemId, const char* street, const char* city,
                                        const char* state, const char* postalCode,
                                        const char* country) {
  return withContact(itemId, [&](const Dir& d, int slot, const Entry& e) {
    const char* texts[] = {street, city, state, postalCode, country};
    const Field fields[] = {entry::street, entry::city, entry::state, entry::postalCode,
                            entry::country};
    for (int i = 0; i < 5; ++i) {
      e.setText(fields[i], texts[i] ? texts[i] : "");
      checkValidUtf8(e.textPtr(fields[i]));
    }
    touch(d, slot);
  });
}

namespace {
int updateText(int itemId, Field f, const char* text) {
  return withContact(itemId, [&](const Dir& d, int slot, const Entry& e) {
    if (e.text(f) == cut(text, f)) return;
    e.setText(f, cut(text, f));
    checkValidUtf8(e.textPtr(f));
    touch(d, slot);
  });
}
}  // namespace

L5347_API int perdir_update_email_addr(int itemId, const char* text) {
  return updateText(itemId, entry::email, text);
}
L5347_API int perdir_update_im_addr(int itemId, const char* text) {
  return updateText(itemId, entry::im, text);
}

L5347_API int perdir_get_info_by_item_id(int itemId, PerdirEntry* out) {
  zeroOut(out);
  return withContact(itemId, [&](const Dir&, int, const Entry& e) { copyOut(e, out); });
}

L5347_API int perdir_get_info_by_phone(int phoneSlot, const char* number, PerdirEntry* out) {
  zeroOut(out);
  if (phoneSlot < 0 || phoneSlot >= PERDIR_PHONES || !number) return 0;
  DirLock lock;
  if (!lock.ok()) return 0;
  Dir d = lock.dir();
  int slot = findByPhone(d, phoneSlot, cut(number, entry::phone(phoneSlot)));
  if (slot == PERDIR_NO_SLOT) return 0;
  copyOut(d.slot(slot), out);
  return d.slot(slot).itemId();
}

L5347_API int perdir_get_sorted_item(int position, int list, PerdirEntry* out) {
  zeroOut(out);
  if (list < 0 || list > 1) return 0;
  DirLock lock;
  if (!lock.ok()) return 0;
  Dir d = lock.dir();
  uint16_t slot =
      sort_get_curr_entry(d.u16s(rec::sortedList(list)), d.u16(rec::sortedCount(list)), position);
  if (slot >= PERDIR_SLOTS) return 0;
  copyOut(d.slot(slot), out);
  return d.slot(slot).itemId();
}

L5347_API int perdir_get_count_sorted_item(int list) {
  if (list < 0 || list > 1) return 0;
  DirLock lock;
  return lock.ok() ? lock.dir().u16(rec::sortedCount(list)) : 0;
}

L5347_API int perdir_initDisplayPhoneNumbers(void) {
  void* p = nullptr;
  int r = gDir_getVarPointer(&p, nullptr);
  if (r != 0) return r;
  Dir d(static_cast<uint8_t*>(p));
  for (int n = 0; n < PERDIR_SLOTS; ++n)
    d.slot(n).setU16(entry::displayPhone, d.slot(n).u16(entry::defaultPhone));
  gDir_releaseVarPointer(p, 0);
  return 0;
}

L5347_API int perdir_import_new_rec(void* record, PerdirEntry* contact, int mode) {
  if (!record || !contact) return 0;
  return importNewRec(Dir(static_cast<uint8_t*>(record)), *contact, mode);
}
