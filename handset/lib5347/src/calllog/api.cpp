// The call-log operations: each holds the call-state record for its whole run.
#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "calllog/list_view.h"
#include "calllog/log_file.h"
#include "callstate/record_lock.h"
#include "lib5347/calllog.h"
#include "lib5347/signalling.h"

using namespace l5347::calllog;

namespace {

bool validList(int list) { return list >= 0 && list < CID_LISTS; }

ListView view(const l5347::callstate::RecordLock& r, int list) {
  return ListView(list, r.base() + l5347::callstate::callList(list).offset);
}

int resolveSlot(const ListView& v, int slot) { return slot == CID_NEWEST ? v.newestSlot() : slot; }

void notifyNewEntry(int list) {
  int type = list * 65536 + SK_CLASS_CALLLOG;
  std::vector<uint8_t> payload(4 * SK_PAYLOAD_WORDS, 0);
  hs::ByteWriter(payload.data(), payload.size()).u32leAt(0, static_cast<uint32_t>(type));
  l5347::signalling::sendPayload(type, payload);
}

// Steps 1 to 3 of adding; changed collects the lines to write.
int addEntry(const ListView& v, const CidEntry& entry, std::vector<int>& changed) {
  int s = v.takeSlot(changed);
  if (s < 0) return -1;
  std::memcpy(v.slot(s), entry.bytes, CID_ENTRY_SIZE);
  hs::ByteWriter(v.slot(s), CID_ENTRY_SIZE).u16leAt(inUse.offset, 1);
  v.setI32(s, ownSlot, s);
  if (v.number() <= 2) {
    std::string number = v.text(s, phone);
    int same = -1;
    for (int o : v.chain())
      if (o != s && v.text(o, phone) == number) {
        same = o;
        break;
      }
    if (same >= 0) {
      v.setI32(s, status, v.i32(same, status));
      v.setI32(s, transId, v.i32(same, transId));
      v.setI32(s, blfStale, v.i32(same, blfStale));
    } else {
      v.setI32(s, status, 0);
      v.setI32(s, blfStale, 0);
      v.setI32(s, transId, v.nextTransId(s));
    }
  }
  int head = v.newestSlot();
  v.setI32(s, next, head == s ? -1 : head);
  v.setHeader(newest, s);
  if (v.header(count) < v.header(countLimit)) v.setHeader(count, v.header(count) + 1);
  changed.push_back(s);
  return s;
}

}  // namespace

L5347_API int SIG3GUI_InitCallLogs(const char* directory) {
  l5347::callstate::RecordLock r;
  if (!r.ok()) return 0;
  setLogDirectory(directory ? directory : "");
  for (int list = 0; list < CID_LISTS; ++list) {
    ListView v = view(r, list);
    loadList(v);
    if (list <= 2) v.recomputeTransIds();
  }
  return 0;
}

L5347_API int SIG3GUI_addToCidList(int list, const CidEntry* entry) {
  if (!validList(list) || !entry) return 0;
  l5347::callstate::RecordLock r;
  if (!r.ok()) return 0;
  ListView v = view(r, list);
  std::vector<int> changed;
  int s = addEntry(v, *entry, changed);
  if (s < 0) {
    syslog(LOG_ERR, "CID::Add to Cid failed\n");
    return -1;
  }
  writeSlots(v, changed);
  if (v.i32(s, blfStale) == 0) notifyNewEntry(list);
  return s;
}

L5347_API int SIG3GUI_replaceLastInCidList(int list, const CidEntry* entry, int /*ignored*/) {
  if (!validList(list) || !entry) {
    syslog(LOG_ERR, "CID::replaceLast null new id\n");
    return -1;
  }
  l5347::callstate::RecordLock r;
  if (!r.ok()) return 0;
  ListView v = view(r, list);
  int s = v.newestSlot();
  // The hold is this thread's, so adding under it takes no second lock.
  if (s < 0 || s >= CID_SLOTS || !v.used(s)) return SIG3GUI_addToCidList(list, entry);
  int32_t link = v.i32(s, next);
  std::memcpy(v.slot(s), entry->bytes, CID_ENTRY_SIZE);
  v.setI32(s, ownSlot, s);
  v.setI32(s, next, link);
  hs::ByteWriter(v.slot(s), CID_ENTRY_SIZE).u16leAt(inUse.offset, 1);
  writeSlots(v, {s});
  return s;
}

L5347_API int SIG3GUI_removeFromCidList(int list, CidEntry* out, int slot) {
  if (out) std::memset(out->bytes, 0, CID_ENTRY_SIZE);
  if (!validList(list)) return -1;
  l5347::callstate::RecordLock r;
  if (!r.ok()) return 0;
  ListView v = view(r, list);
  int s = resolveSlot(v, slot);
  if (s < 0 || s >= CID_SLOTS) {
    syslog(LOG_ERR, "CID::remove -- no entry\n");
    return -1;
  }
  if (!v.used(s)) {
    syslog(LOG_ERR, "CID:: releasing an none active cid\n");
    return -1;
  }
  std::vector<int> changed;
  int freed = v.remove(s, out, changed);
  if (freed < 0) {
    syslog(LOG_ERR, "CID:: can't remove cid entry,index %d\n", s);
    return -1;
  }
  writeSlots(v, changed);
  return freed;
}

L5347_API int SIG3GUI_clearCidList(int list) {
  if (!validList(list)) return -1;
  l5347::callstate::RecordLock r;
  if (!r.ok()) return 0;
  ListView v = view(r, list);
  v.empty();
  writeWholeFile(v);
  return 0;
}

L5347_API int SIG3GUI_clearCidLineList(int list, int lineNumber) {
  if (!validList(list)) return 0;
  if (lineNumber == 0) {
    SIG3GUI_clearCidList(list);
    return 1;
  }
  l5347::callstate::RecordLock r;
  if (!r.ok()) return 0;
  ListView v = view(r, list);
  for (int guard = 0; guard < CID_SLOTS; ++guard) {
    int victim = -1;
    for (int s : v.chain())
      if (v.i32(s, line) == lineNumber) {
        victim = s;
        break;
      }
    if (victim < 0) break;
    std::vector<int> changed;
    v.remove(victim, nullptr, changed);
  }
  writeWholeFile(v);
  return 1;
}

L5347_API int SIG3GUI_getCidFromCidList(int list, CidEntry* out, int slot) {
  if (!out) return 0;
  std::memset(out->bytes, 0, CID_ENTRY_SIZE);
  if (!validList(list)) {
    syslog(LOG_ERR, "CID::Invalid CLOG_ID %d\n", list);
    return 0;
  }
  l5347::callstate::RecordLock r;
  if (!r.ok()) return 0;
  ListView v = view(r, list);
  int s = resolveSlot(v, slot);
  if (s < 0 || s >= CID_SLOTS) return 0;
  std::memcpy(out->bytes, v.slot(s), CID_ENTRY_SIZE);
  return 1;
}

L5347_API int SIG3GUI_getCountFromCidList(int list) {
  if (!validList(list)) return 0;
  l5347::callstate::RecordLock r;
  return r.ok() ? view(r, list).header(count) : 0;
}

L5347_API int SIG3GUI_iterateCidList(CidListCallback callback, void* context, int list, int filter) {
  if (!callback || !validList(list)) return 0;
  l5347::callstate::RecordLock r;
  if (!r.ok()) return 0;
  ListView v = view(r, list);
  int wantLine = filter & CID_FILTER_LINE_MASK;
  std::vector<int32_t> seenIds;
  int accepted = 0;
  int s = v.newestSlot();
  for (int visits = 0; visits < CID_SLOTS && s >= 0 && s < CID_SLOTS && v.used(s); ++visits) {
    int following = v.i32(s, next);
    CidEntry copy;
    std::memcpy(copy.bytes, v.slot(s), CID_ENTRY_SIZE);
    int32_t id = v.i32(s, transId);
    bool skip = (wantLine && v.i32(s, line) != wantLine) ||
                ((filter & CID_FILTER_UNIQUE) &&
                 std::find(seenIds.begin(), seenIds.end(), id) != seenIds.end());
    seenIds.push_back(id);
    if (!skip) {
      if (!callback(context, list, &copy, s)) break;
      ++accepted;
    }
    s = following;
  }
  return accepted;
}

L5347_API int SIG3GUI_updateDurationCidList(int list, const CidEntry* entry) {
  if (!validList(list) || !entry) return 0;
  l5347::callstate::RecordLock r;
  if (!r.ok()) return 0;
  ListView v = view(r, list);
  auto same = [&](int s, Field f) {
    return std::memcmp(v.slot(s) + f.offset, entry->bytes + f.offset, f.size) == 0;
  };
  auto sameText = [&](int s, Field f) {
    return v.text(s, f) == hs::ByteReader(entry->bytes, CID_ENTRY_SIZE).fixedStringAt(f.offset, f.size);
  };
  for (int s : v.chain()) {
    if (same(s, month) && same(s, day) && same(s, hour) && same(s, minute) && sameText(s, phone) &&
        sameText(s, matchText) && sameText(s, aPhone)) {
      v.setI32(s, duration, hs::ByteReader(entry->bytes, CID_ENTRY_SIZE).i32leAt(duration.offset));
      // The next flush writes it.
      v.setHeader(flushPending, 1);
      break;
    }
  }
  return 0;
}

L5347_API int SIG3GUI_resetBlfStale(int list, int value) {
  if (!validList(list)) return -1;
  l5347::callstate::RecordLock r;
  if (!r.ok()) return 0;
  ListView v = view(r, list);
  for (int s : v.chain()) v.setI32(s, blfStale, value);
  return 0;
}

L5347_API int SIG3GUI_updateCidListToFlash(void) {
  l5347::callstate::RecordLock r;
  if (!r.ok()) return 0;
  for (int list = 0; list < CID_LISTS; ++list) {
    ListView v = view(r, list);
    if (v.header(flushPending)) writeWholeFile(v);
  }
  return 0;
}

L5347_API int SIG3GUI_addCidEntry(int listNumber, void* list, const CidEntry* entry) {
  if (!validList(listNumber) || !list || !entry) return -1;
  std::vector<int> changed;
  return addEntry(ListView(listNumber, static_cast<uint8_t*>(list)), *entry, changed);
}

L5347_API int SIG3GUI_removeCidEntry(int listNumber, void* list, CidEntry* out, int slot) {
  if (!validList(listNumber) || !list || slot < 0 || slot >= CID_SLOTS) return -1;
  ListView v(listNumber, static_cast<uint8_t*>(list));
  // A free slot is already on the free chain: freeing it again would loop
  // that chain and lower the count.
  if (!v.used(slot)) return -1;
  std::vector<int> changed;
  return v.remove(slot, out, changed);
}

L5347_API int SIG3GUI_getFreeCidIndex(int listNumber, void* list) {
  if (!validList(listNumber) || !list) return -1;
  ListView v(listNumber, static_cast<uint8_t*>(list));
  std::vector<int> changed;
  int s = v.takeSlot(changed);
  writeSlots(v, changed);
  return s;
}

L5347_API int SIG3GUI_getCidLastEntry(int listNumber, void* list) {
  if (!validList(listNumber) || !list) return -1;
  ListView v(listNumber, static_cast<uint8_t*>(list));
  std::vector<int> changed;
  int s = v.detachOldest(changed);
  if (!changed.empty()) writeSlots(v, changed);
  return s;
}

L5347_API int SIG3GUI_isValidCidIndex(int slot) { return slot >= 0 && slot < CID_SLOTS ? 1 : 0; }
L5347_API int SIG3GUI_majorVersionDiff(int major) { return major == 6 ? 0 : 1; }
L5347_API int SIG3GUI_minorVersionDiff(int major, int minor) {
  return major == 6 && minor == 1 ? 0 : 1;
}
