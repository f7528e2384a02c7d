#include "lib5347/hashidx.h"

#include <syslog.h>

#include "hs/bytes.h"

namespace {

constexpr uint16_t kNone = HASH_NO_ELEMENT;
// A chain can never be longer than the element numbers there are; a longer
// walk means the shared arrays were damaged, and stopping beats spinning.
constexpr int kMaxWalk = 0x10000;

// Cells are little-endian in every record, whatever the host does.
inline uint16_t cell(const uint16_t* a, long i) {
  return hs::loadU16le(reinterpret_cast<const uint8_t*>(a + i));
}
inline void setCell(uint16_t* a, long i, uint16_t v) {
  hs::storeU16le(reinterpret_cast<uint8_t*>(a + i), v);
}

inline bool usable(const uint16_t* heads, int bucketCount) {
  return heads != nullptr && bucketCount > 0 && bucketCount <= 0xFFFF;
}

inline long bucketOf(uint32_t hashValue, int bucketCount) {
  return static_cast<long>(hashValue & static_cast<uint32_t>(bucketCount - 1));
}

}  // namespace

L5347_API void hash_init_hash_table(uint16_t* heads, int bucketCount, uint16_t* links,
                                    int capacity) {
  if (heads == nullptr) return;
  for (int i = 0; i < bucketCount; ++i) setCell(heads, i, kNone);
  if (links != nullptr) {
    for (int i = 0; i < capacity; ++i) setCell(links, i, kNone);
  }
}

L5347_API uint32_t hash_get_str_hash_value(const void* bytes, int length) {
  if (bytes == nullptr || length <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t h = 0;
  for (int i = 0; i < length; ++i) h = h * 33u + p[i];
  return h;
}

L5347_API void hash_add_entry(uint16_t element, uint32_t hashValue, uint16_t* heads,
                              int bucketCount, uint16_t* links) {
  if (!usable(heads, bucketCount) || element == kNone) return;
  long b = bucketOf(hashValue, bucketCount);
  if (links == nullptr) {
    setCell(heads, b, element);
    return;
  }
  int steps = 0;
  for (uint16_t e = cell(heads, b); e != kNone && steps < kMaxWalk; e = cell(links, e), ++steps) {
    if (e == element) return;
  }
  setCell(links, element, cell(heads, b));
  setCell(heads, b, element);
}

L5347_API void hash_delete_entry(uint16_t element, uint32_t hashValue, uint16_t* heads,
                                 int bucketCount, uint16_t* links) {
  if (!usable(heads, bucketCount) || element == kNone) return;
  long b = bucketOf(hashValue, bucketCount);
  uint16_t head = cell(heads, b);
  if (head == element) {
    if (links != nullptr) {
      setCell(heads, b, cell(links, element));
      setCell(links, element, kNone);
    } else {
      setCell(heads, b, kNone);
    }
    return;
  }
  if (links == nullptr) return;
  int steps = 0;
  for (uint16_t prev = head; prev != kNone && steps < kMaxWalk; ++steps) {
    uint16_t next = cell(links, prev);
    if (next == element) {
      setCell(links, prev, cell(links, element));
      setCell(links, element, kNone);
      return;
    }
    prev = next;
  }
}

L5347_API uint16_t hash_search_entry(const void* key, uint32_t hashValue, int extra,
                                     const void* context, hash_compare_fn compare,
                                     const uint16_t* heads, int bucketCount,
                                     const uint16_t* links) {
  if (!usable(heads, bucketCount) || compare == nullptr) return kNone;
  uint16_t e = cell(heads, bucketOf(hashValue, bucketCount));
  if (links == nullptr) {
    return (e != kNone && compare(key, e, extra, context) == 0) ? e : kNone;
  }
  for (int steps = 0; e != kNone && steps < kMaxWalk; e = cell(links, e), ++steps) {
    if (compare(key, e, extra, context) == 0) return e;
  }
  return kNone;
}

L5347_API void hash_analyze_table(const uint16_t* heads, int bucketCount, const uint16_t* links) {
  if (!usable(heads, bucketCount) || links == nullptr) return;
  int t[7] = {0, 0, 0, 0, 0, 0, 0};
  int longest = 0;
  for (int b = 0; b < bucketCount; ++b) {
    int n = 0;
    for (uint16_t e = cell(heads, b); e != kNone && n < kMaxWalk; e = cell(links, e)) ++n;
    ++t[n > 5 ? 6 : n];
    if (n > longest) longest = n;
  }
  syslog(LOG_DEBUG, "%s: t0=%d, t1=%d, t2=%d, t3=%d, t4=%d, t5=%d, t6=%d (max = %d)\n",
         "hash_analyze_table", t[0], t[1], t[2], t[3], t[4], t[5], t[6], longest);
}

namespace {

// Binary search over positions lo..hi. Returns the first equal position with
// *result 0, or the insertion position with the last non-zero comparison (-1
// for an empty range).
int sort_do_search(const void* key, int extra, const void* context, hash_compare_fn compare,
                   const uint16_t* list, int lo, int hi, int* result) {
  int last = -1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = compare(key, cell(list, mid), extra, context);
    if (c < 0) {
      hi = mid - 1;
      last = c;
    } else if (c > 0) {
      lo = mid + 1;
      last = c;
    } else {
      while (mid > 0 && compare(key, cell(list, mid - 1), extra, context) == 0) --mid;
      *result = 0;
      return mid;
    }
  }
  *result = last;
  return hi + 1;
}

}  // namespace

L5347_API void sort_init_sorted_table(uint16_t* list, int capacity, uint16_t* count) {
  if (list == nullptr || count == nullptr) return;
  for (int i = 0; i < capacity; ++i) setCell(list, i, 0);
  setCell(count, 0, 0);
}

L5347_API void sort_add_entry(uint16_t element, const void* key, int extra, const void* context,
                              hash_compare_fn compare, uint16_t* list, uint16_t* count) {
  if (list == nullptr || count == nullptr || compare == nullptr || element == kNone) return;
  int n = cell(count, 0);
  if (n >= 0xFFFF) return;
  int result = 0;
  int pos = sort_do_search(key, extra, context, compare, list, 0, n - 1, &result);
  if (result == 0) {
    for (int i = pos; i < n && compare(key, cell(list, i), extra, context) == 0; ++i) {
      if (cell(list, i) == element) return;
    }
  }
  for (int i = n; i > pos; --i) setCell(list, i, cell(list, i - 1));
  setCell(list, pos, element);
  setCell(count, 0, static_cast<uint16_t>(n + 1));
}

L5347_API void sort_delete_entry(uint16_t element, const void* key, int extra, const void* context,
                                 hash_compare_fn compare, uint16_t* list, uint16_t* count) {
  if (list == nullptr || count == nullptr || compare == nullptr || element == kNone) return;
  int n = cell(count, 0);
  int result = 0;
  int pos = sort_do_search(key, extra, context, compare, list, 0, n - 1, &result);
  if (result != 0) return;
  int i = pos;
  while (i < n && cell(list, i) != element) {
    if (compare(key, cell(list, i), extra, context) != 0) return;
    ++i;
  }
  if (i >= n) return;
  for (; i < n - 1; ++i) setCell(list, i, cell(list, i + 1));
  setCell(count, 0, static_cast<uint16_t>(n - 1));
}

L5347_API uint16_t sort_search_entry(const void* key, int extra, const void* context,
                                     hash_compare_fn compare, const uint16_t* list, uint16_t count,
                                     int* position) {
  if (list == nullptr || compare == nullptr) return kNone;
  int result = 0;
  int pos = sort_do_search(key, extra, context, compare, list, 0, count - 1, &result);
  if (position != nullptr) *position = pos;
  return result == 0 ? cell(list, pos) : kNone;
}

L5347_API uint16_t sort_get_curr_entry(const uint16_t* list, uint16_t count, int position) {
  if (list == nullptr || position < 0 || position >= count) return kNone;
  return cell(list, position);
}

L5347_API uint16_t sort_get_next_entry(const uint16_t* list, uint16_t count, int* cursor) {
  if (list == nullptr || cursor == nullptr) return kNone;
  int c = *cursor + 1;
  if (c >= 0 && c < count) {
    *cursor = c;
    return cell(list, c);
  }
  *cursor = -1;
  return kNone;
}

L5347_API uint16_t sort_get_prev_entry(const uint16_t* list, uint16_t count, int* cursor) {
  if (list == nullptr || cursor == nullptr) return kNone;
  int c = (*cursor == -1 ? count : *cursor) - 1;
  if (c >= 0 && c < count) {
    *cursor = c;
    return cell(list, c);
  }
  *cursor = -1;
  return kNone;
}
