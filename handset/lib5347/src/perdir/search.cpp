// Searches by name: the incremental text and key-pad search with its cache in
// the record, exact look-ups, the duplicate check and the key-pad chart.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "lib5347/hashidx.h"
#include "lib5347/perdir.h"
#include "perdir/directory.h"

namespace l5347::perdir {

namespace {

const Field kNames[4] = {entry::first, entry::last, entry::nickname, entry::company};

bool isLetterKey(uint8_t key) {
  return key >= '2' && key <= '9';
}

// perdir_perdictive_str_cmp: name bytes consumed when every query character
// was matched on its key, else 0.
int predictiveCompare(const uint8_t* chart, std::string_view query, std::string_view name) {
  if (name.size() < query.size()) return 0;
  size_t i = 0, j = 0;
  while (j < query.size() && i < name.size()) {
    uint8_t n = chart[uint8_t(name[i])], q = chart[uint8_t(query[j])];
    if (n != 0 && n == q)
      ++j;
    else if (!(isLetterKey(q) && !isLetterKey(n)))
      break;
    ++i;
  }
  return j == query.size() ? int(i) : 0;
}

// perdir_multi_fields_match: the four match lengths; true when any is set.
bool matchContact(const Dir& d, const Entry& e, std::string_view q, bool predictive,
                  uint8_t lengths[4]) {
  bool any = false;
  for (int k = 0; k < 4; ++k) {
    std::string_view name = e.text(kNames[k]);
    int len = 0;
    if (predictive)
      len = predictiveCompare(d.bytes(rec::keypadChart), q, name);
    else if (name.size() >= q.size() && caseEqual(name.substr(0, q.size()), q))
      len = int(q.size());
    lengths[k] = uint8_t(len);
    any = any || len > 0;
  }
  return any;
}

uint8_t* cacheEntry(const Dir& d, int k) {
  return d.bytes(rec::cacheEntries) + rec::kCacheEntrySize * size_t(k);
}
uint8_t* resultSlot(const Dir& d, size_t n) {
  return d.bytes(rec::resultSlots) + rec::kResultSlotSize * n;
}

struct CacheView {
  int list, mode, start, count;
  std::string_view query;  // into the record
};
CacheView readCache(const Dir& d, int k) {
  const uint8_t* e = cacheEntry(d, k);
  hs::ByteReader r(e, rec::kCacheEntrySize);
  const char* text = reinterpret_cast<const char*>(e + cache::query.offset);
  return {r.u16leAt(cache::list.offset), r.u16leAt(cache::mode.offset),
          r.u16leAt(cache::start.offset), r.u16leAt(cache::count.offset),
          std::string_view(text, strnlen(text, cache::query.size - 1))};
}

const PerdirEntry* asEntry(const Dir& d, int slot) {
  return reinterpret_cast<const PerdirEntry*>(d.slot(slot).data());
}

void keyOf(PerdirEntry& key, const char* first, const char* last, const char* nickname,
           const char* company) {
  std::memset(key.bytes, 0, PERDIR_ENTRY_SIZE);
  Entry k(&key);
  const char* texts[4] = {first, last, nickname, company};
  for (int i = 0; i < 4; ++i)
    if (texts[i]) k.setText(kNames[i], texts[i]);
}

int compareKey(const void* key, uint16_t element, int list, const void* context) {
  Entry k(const_cast<uint8_t*>(static_cast<const uint8_t*>(key)));
  Entry e(const_cast<uint8_t*>(static_cast<const uint8_t*>(context)) +
          PERDIR_ENTRY_SIZE * size_t(element));
  return compareForList(list, k, e);
}

}  // namespace

bool findDuplicateName(const Dir& d, std::string_view first, std::string_view last,
                       std::string_view nickname, std::string_view company, PerdirEntry* out) {
  if (out) std::memset(out->bytes, 0, PERDIR_ENTRY_SIZE);
  PerdirEntry keyBuf;
  std::memset(keyBuf.bytes, 0, PERDIR_ENTRY_SIZE);
  Entry key(&keyBuf);
  key.setText(entry::first, first);
  key.setText(entry::last, last);
  key.setText(entry::nickname, nickname);
  key.setText(entry::company, company);
  bool any = false;
  for (const Field& f : kNames) any = any || !key.text(f).empty();
  if (!any) return false;
  uint16_t count = d.u16(rec::sortedCount(0));
  const uint16_t* list = d.u16s(rec::sortedList(0));
  for (int pos = 0; pos < count; ++pos) {
    if (list[pos] >= PERDIR_SLOTS) continue;
    Entry e = d.slot(list[pos]);
    bool dup;
    auto has = [](const Entry& x, Field f) { return !x.text(f).empty(); };
    if (has(key, entry::first) || has(key, entry::last) || has(e, entry::first) ||
        has(e, entry::last))
      dup = caseEqual(key.text(entry::first), e.text(entry::first)) &&
            caseEqual(key.text(entry::last), e.text(entry::last));
    else if (has(key, entry::nickname) || has(e, entry::nickname))
      dup = caseEqual(key.text(entry::nickname), e.text(entry::nickname));
    else if (has(key, entry::company) || has(e, entry::company))
      dup = caseEqual(key.text(entry::company), e.text(entry::company));
    else
      dup = false;
    if (dup) {
      if (out) std::memcpy(out->bytes, e.data(), PERDIR_ENTRY_SIZE);
      return true;
    }
  }
  return false;
}

}  // namespace l5347::perdir

using namespace l5347::perdir;

L5347_API const char gDir_Keypad_Char[13] = "0123456789*#";

L5347_API int perdir_search_multi_fields(const char* query, int mode, int list, int firstWanted,
                                         void* first, void* second, perdir_search_fn callback) {
  DirLock lock;
  if (!lock.ok()) return 0;
  Dir d = lock.dir();
  if (list < 0 || list > 1) list = 0;
  if (firstWanted < 0) firstWanted = 0;
  const char* qtext = query ? query : "";
  std::string_view q = qtext;
  bool predictive = mode != 0;
  const uint16_t* sorted = d.u16s(rec::sortedList(list));
  int listCount = d.u16(rec::sortedCount(list));

  if (q.empty()) {
    for (int pos = firstWanted; callback && pos < listCount && pos < PERDIR_SLOTS; ++pos) {
      if (sorted[pos] >= PERDIR_SLOTS) continue;
      if (!callback(qtext, pos, asEntry(d, sorted[pos]), 0, 0, 0, 0, first, second)) break;
    }
    return listCount;
  }

  // The newest cache entry whose query starts this one.
  int valid = d.u16(rec::cacheCount);
  if (valid > int(rec::kCacheEntries)) valid = 0;
  int prefix = -1;
  CacheView pc{};
  for (int k = valid - 1; k >= 0; --k) {
    CacheView c = readCache(d, k);
    if (c.list == list && (c.mode != 0) == predictive && c.query.size() <= q.size() &&
        caseEqual(std::string_view(q).substr(0, c.query.size()), c.query)) {
      prefix = k;
      pc = c;
      break;
    }
  }

  if (prefix >= 0 && pc.query.size() == q.size()) {
    for (int i = firstWanted; callback && i < pc.count; ++i) {
      size_t at = size_t(pc.start) + size_t(i);
      if (at >= rec::kResultSlots) break;
      hs::ByteReader r(resultSlot(d, at), rec::kResultSlotSize);
      uint32_t slot = r.u32leAt(cache::resultSlot.offset);
      if (slot >= PERDIR_SLOTS) break;
      if (!callback(qtext, i, asEntry(d, int(slot)), r.u8At(4), r.u8At(5), r.u8At(6), r.u8At(7),
                    first, second))
        break;
    }
    return pc.count;
  }

  // Where q's results go, when they are cached at all.
  bool caching = q.size() <= 63;
  int index = prefix < 0 ? 0 : (prefix == int(rec::kCacheEntries) - 1 ? prefix : prefix + 1);
  size_t writeAt = prefix < 0 ? 0 : (index == prefix ? pc.start : size_t(pc.start) + pc.count);
  size_t start = writeAt;

  // At most one candidate per slot: the results of one query never repeat a contact.
  std::array<uint16_t, PERDIR_SLOTS> candidates;
  size_t candidateCount = 0;
  if (prefix >= 0) {
    for (int i = 0; i < pc.count && size_t(pc.start) + i < rec::kResultSlots &&
                    candidateCount < candidates.size();
         ++i) {
      uint32_t slot = hs::loadU32le(resultSlot(d, size_t(pc.start) + i));
      if (slot < PERDIR_SLOTS) candidates[candidateCount++] = uint16_t(slot);
    }
  } else {
    for (int pos = 0; pos < listCount && pos < PERDIR_SLOTS; ++pos)
      if (sorted[pos] < PERDIR_SLOTS) candidates[candidateCount++] = sorted[pos];
  }

  int matches = 0;
  bool stopped = !callback;
  for (size_t c = 0; c < candidateCount; ++c) {
    uint16_t slot = candidates[c];
    uint8_t lengths[4];
    if (!matchContact(d, d.slot(slot), q, predictive, lengths)) continue;
    if (matches >= firstWanted && !stopped)
      stopped = !callback(qtext, matches, asEntry(d, slot), lengths[0], lengths[1], lengths[2],
                          lengths[3], first, second);
    ++matches;
    if (caching) {
      if (writeAt >= rec::kResultSlots) {
        // Out of result slots: q is not cached, and entries whose slots may
        // have been written over are given up.
        caching = false;
        d.setU16(rec::cacheCount, uint16_t(index));
      } else {
        hs::ByteWriter w(resultSlot(d, writeAt), rec::kResultSlotSize);
        w.u32leAt(cache::resultSlot.offset, slot);
        for (int k = 0; k < 4; ++k) w.u8At(cache::resultLength(k).offset, lengths[k]);
        ++writeAt;
      }
    }
    if (!caching && stopped) break;
  }
  if (!caching && stopped) {
    // The walk ended early: count the rest without calling back.
    matches = 0;
    for (size_t c = 0; c < candidateCount; ++c) {
      uint8_t lengths[4];
      if (matchContact(d, d.slot(candidates[c]), q, predictive, lengths)) ++matches;
    }
  }
  if (caching) {
    hs::ByteWriter w(cacheEntry(d, index), rec::kCacheEntrySize);
    w.u16leAt(cache::list.offset, uint16_t(list));
    w.u16leAt(cache::mode.offset, uint16_t(predictive ? 1 : 0));
    w.u16leAt(cache::start.offset, uint16_t(start));
    w.u16leAt(cache::count.offset, uint16_t(matches));
    w.fixedStringAt(cache::query.offset, q, cache::query.size);
    d.setU16(rec::cacheCount, uint16_t(index + 1));
  }
  return matches;
}

L5347_API void perdir_search_by_names(const char* first, const char* last, const char* nickname,
                                      const char* company, int list, void* firstValue,
                                      void* secondValue, perdir_names_fn callback) {
  if (list < 0 || list > 1 || !callback) return;
  DirLock lock;
  if (!lock.ok()) return;
  Dir d = lock.dir();
  std::vector<uint8_t> keyBuf(sizeof(PerdirEntry));
  PerdirEntry* key = reinterpret_cast<PerdirEntry*>(keyBuf.data());
  keyOf(*key, first, last, nickname, company);
  Entry k(key);
  const uint16_t* sorted = d.u16s(rec::sortedList(list));
  for (int pos = 0; pos < d.u16(rec::sortedCount(list)) && pos < PERDIR_SLOTS; ++pos) {
    if (sorted[pos] >= PERDIR_SLOTS) continue;
    Entry e = d.slot(sorted[pos]);
    bool ok = true;
    for (const Field& f : {entry::first, entry::last, entry::nickname, entry::company})
      if (!k.text(f).empty() && !caseEqual(k.text(f), e.text(f))) ok = false;
    if (ok && !callback(key, pos, asEntry(d, sorted[pos]), firstValue, secondValue)) break;
  }
}

L5347_API int perdir_get_info_by_name(const char* first, const char* last, const char* nickname,
                                      const char* company, PerdirEntry* out) {
  if (out) std::memset(out->bytes, 0, PERDIR_ENTRY_SIZE);
  if (!first && !last && !nickname && !company && !out) return 0;
  PerdirEntry key;
  keyOf(key, first, last, nickname, company);
  Entry k(&key);
  if (k.text(entry::first).empty() && k.text(entry::last).empty()) return 0;
  DirLock lock;
  if (!lock.ok()) return 0;
  Dir d = lock.dir();
  const uint16_t* sorted = d.u16s(rec::sortedList(0));
  uint16_t count = d.u16(rec::sortedCount(0));
  int pos = 0;
  if (sort_search_entry(key.bytes, 0, d.base(), compareKey, sorted, count, &pos) >= PERDIR_SLOTS)
    return 0;
  int32_t id = 0;
  for (; pos < count && sorted[pos] < PERDIR_SLOTS; ++pos) {
    Entry e = d.slot(sorted[pos]);
    if (compareForList(0, k, e) != 0) break;
    if (caseEqual(k.text(entry::first), e.text(entry::first)) &&
        caseEqual(k.text(entry::last), e.text(entry::last))) {
      if (out) std::memcpy(out->bytes, e.data(), PERDIR_ENTRY_SIZE);
      id = e.itemId();
    }
  }
  return id;
}

L5347_API int gDir_update_keypad_chart(const char* const* texts) {
  void* p = nullptr;
  int r = gDir_getVarPointer(&p, nullptr);
  if (r != 0) return r;
  Dir d(static_cast<uint8_t*>(p));
  uint8_t* chart = d.bytes(rec::keypadChart);
  std::memset(chart, 0, rec::keypadChart.size);
  for (int k = 0; texts && k < 12; ++k) {
    if (!texts[k]) continue;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(texts[k]); *s; ++s)
      chart[*s] = uint8_t(gDir_Keypad_Char[k]);
  }
  d.invalidateCache();
  gDir_releaseVarPointer(p, 0);
  return 0;
}

L5347_API int perdir_find_duplicate_name(void* record, const char* first, const char* last,
                                         const char* nickname, const char* company,
                                         PerdirEntry* out) {
  if (out) std::memset(out->bytes, 0, PERDIR_ENTRY_SIZE);
  if (!record || (!first && !last && !nickname && !company)) return 0;
  auto sv = [](const char* s) { return std::string_view(s ? s : "").substr(0, 63); };
  return findDuplicateName(Dir(static_cast<uint8_t*>(record)), sv(first), sv(last), sv(nickname),
                           sv(company), out)
             ? 1
             : 0;
}
