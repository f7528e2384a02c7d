#include "calllog/list_view.h"

#include <algorithm>

namespace l5347::calllog {

int32_t ListView::header(Field f) const {
  hs::ByteReader r(base_, CID_LIST_SIZE);
  return f.size == 1 ? r.u8At(f.offset) : r.i32leAt(f.offset);
}

void ListView::setHeader(Field f, int32_t v) const {
  hs::ByteWriter w(base_, CID_LIST_SIZE);
  if (f.size == 1)
    w.u8At(f.offset, static_cast<uint8_t>(v));
  else
    w.u32leAt(f.offset, static_cast<uint32_t>(v));
}

void ListView::setText(int s, Field f, const std::string& t) const {
  std::memset(slot(s) + f.offset, 0, f.size);
  std::memcpy(slot(s) + f.offset, t.data(), std::min(t.size(), f.size - 1));
}

std::vector<int> ListView::chain() const {
  std::vector<int> order;
  std::vector<bool> seen(CID_SLOTS, false);
  for (int s = newestSlot(); s >= 0 && s < CID_SLOTS && !seen[s] && used(s); s = i32(s, next)) {
    seen[s] = true;
    order.push_back(s);
  }
  return order;
}

void ListView::empty() const {
  std::memset(base_, 0, CID_LIST_SIZE);
  setHeader(major, 1);
  setHeader(minor, 1);
  setHeader(newest, -1);
  setHeader(firstFree, 0);
  setHeader(countLimit, CID_COUNT_LIMIT);
  setHeader(count, 0);
  for (int s = 0; s < CID_SLOTS; ++s) {
    setI32(s, line, -1);
    setI32(s, ownSlot, s);
    setI32(s, next, s + 1 < CID_SLOTS ? s + 1 : -1);
    setI32(s, reserved1, -1);
    setI32(s, reserved2, -1);
  }
}

int ListView::takeSlot(std::vector<int>& changed) const {
  int f = header(firstFree);
  if (f >= 0 && f < CID_SLOTS && !used(f)) {
    int n = i32(f, next);
    setHeader(firstFree, n >= 0 && n < CID_SLOTS ? n : -1);
    return f;
  }
  setHeader(firstFree, -1);
  return detachOldest(changed);
}

int ListView::detachOldest(std::vector<int>& changed) const {
  std::vector<int> order = chain();
  if (order.empty()) return -1;
  if (order.size() == 1) return order.back();
  int before = order[order.size() - 2];
  setI32(before, next, -1);
  changed.push_back(before);
  return order.back();
}

void ListView::freeSlot(int f) const {
  std::memset(slot(f), 0, CID_ENTRY_SIZE);
  setI32(f, ownSlot, f);
  setI32(f, next, header(firstFree));
  setHeader(firstFree, f);
  int c = header(count);
  if (c > 0) setHeader(count, c - 1);
}

int ListView::remove(int s, CidEntry* out, std::vector<int>& changed) const {
  if (out) std::memcpy(out->bytes, slot(s), CID_ENTRY_SIZE);
  int t = i32(s, next);
  if (t >= 0 && t < CID_SLOTS && used(t)) {
    // The successor moves into s, so s keeps its place in the chain.
    int32_t after = i32(t, next);
    std::memcpy(slot(s), slot(t), CID_ENTRY_SIZE);
    setI32(s, ownSlot, s);
    setI32(s, next, after);
    freeSlot(t);
    changed.push_back(s);
    changed.push_back(t);
    return t;
  }
  std::vector<int> order = chain();
  auto at = std::find(order.begin(), order.end(), s);
  if (at == order.begin())
    setHeader(newest, -1);
  else if (at != order.end()) {
    setI32(*(at - 1), next, -1);
    changed.push_back(*(at - 1));
  }
  freeSlot(s);
  changed.push_back(s);
  return s;
}

int32_t ListView::nextTransId(int except) const {
  int32_t highest = -1;
  for (int s : chain())
    if (s != except) highest = std::max(highest, i32(s, transId) >> 4);
  return number_ + 16 * (highest + 1);
}

void ListView::recomputeTransIds() const {
  int32_t counter = 0;
  std::vector<int> order = chain();
  for (size_t i = 0; i < order.size(); ++i) {
    int s = order[i];
    std::string number = text(s, phone);
    auto same = std::find_if(order.begin(), order.begin() + i,
                             [&](int o) { return text(o, phone) == number; });
    if (same != order.begin() + i) {
      setI32(s, status, i32(*same, status));
      setI32(s, transId, i32(*same, transId));
      setI32(s, blfStale, i32(*same, blfStale));
    } else {
      setI32(s, transId, number_ + 16 * counter++);
    }
  }
}

}  // namespace l5347::calllog
