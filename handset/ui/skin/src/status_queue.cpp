// The status-item queue behind the prompt line: up to 20 items in fixed
// slots, ordered from lowest to highest precedence; the top one is shown.
#include <cstring>

#include "lib5347/gui.h"
#include "ui/skin.h"
#include "ui/skin_pictures.h"

namespace {

struct Queue {
  StatusItem slots[SKIN_STATUS_SLOTS];
  int order[SKIN_STATUS_SLOTS];
  int top = -1;
  Queue() { reset(); }
  void reset() {
    for (int i = 0; i < SKIN_STATUS_SLOTS; ++i) order[i] = i;
    top = -1;
  }
  StatusItem& at(int pos) { return slots[order[pos]]; }
  // Takes the item at pos out; its slot becomes the first free one.
  void remove(int pos) {
    const int slot = order[pos];
    for (int i = pos; i < top; ++i) order[i] = order[i + 1];
    order[top] = slot;
    --top;
  }
};

Queue& queue() {
  static Queue q;
  return q;
}

}  // namespace

extern "C" {

void Status_Reset(void) {
  queue().reset();
}

int Status_Queue(const StatusItem* in) {
  if (!in) return 0;
  Queue& q = queue();
  StatusItem item = *in;
  item.text[SKIN_STATUS_TEXT - 1] = '\0';
  char resolved[256];
  std::memcpy(resolved, item.text, SKIN_STATUS_TEXT);
  resolveMultiLangName(1, resolved, SKIN_STATUS_TEXT);
  std::memcpy(item.text, resolved, SKIN_STATUS_TEXT);
  item.text[SKIN_STATUS_TEXT - 1] = '\0';
  const int32_t key = item.id & item.mask;
  bool changed = false;
  for (int pos = q.top; pos >= 0; --pos) {
    const StatusItem& old = q.at(pos);
    if (old.level < item.level) break;
    if (old.level > item.level) continue;
    if ((old.id & item.mask) != key) continue;
    if (old.id == item.id && std::strncmp(old.text, item.text, SKIN_STATUS_TEXT) == 0) {
      item.text[0] = '\0';  // a duplicate: nothing is added
      continue;
    }
    if (pos == q.top) changed = true;
    q.remove(pos);
  }
  if (item.text[0]) {
    int ins = 0;
    while (ins <= q.top) {
      const StatusItem& it = q.at(ins);
      if (it.level > item.level || (it.level == item.level && it.duration != 0)) break;
      ++ins;
    }
    if (q.top + 1 < SKIN_STATUS_SLOTS) {
      const int slot = q.order[q.top + 1];
      q.slots[slot] = item;
      for (int i = q.top + 1; i > ins; --i) q.order[i] = q.order[i - 1];
      q.order[ins] = slot;
      ++q.top;
      if (ins == q.top) changed = true;
    }
  }
  if (changed) GUI_RequestRedraw(4);
  return changed ? 1 : 0;
}

int Status_CountDown(void) {
  Queue& q = queue();
  if (q.top < 0) return 0;
  StatusItem& item = q.at(q.top);
  if (item.duration == 0 || --item.duration > 0) return 0;
  q.remove(q.top);
  GUI_RequestRedraw(4);
  return 1;
}

const StatusItem* Status_Top(void) {
  Queue& q = queue();
  return q.top >= 0 ? &q.at(q.top) : nullptr;
}

int Status_Count(void) {
  return queue().top + 1;
}

const uint8_t* Status_IconIndex(int value) {
  return hs::skin::statusIconRecord(value);
}

}  // extern "C"
