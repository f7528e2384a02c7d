// The soft-key layer's key callback: the two soft keys, the More list and its
// pages, held keys with their onhilite on press and onpick on release, and
// edit keys that repeat while held.
#include <syslog.h>

#include <atomic>
#include <cstring>
#include <string>

#include "lib5347/gui.h"
#include "lib5347/phrase_ids.h"
#include "ui/appmgr.h"
#include "ui/engine_state.h"
#include "ui/request.h"
#include "ui/softkeys.h"
#include "ui/surface.h"
#include "ui/text.h"

namespace {

constexpr int kSoftKeyLeft = 24;
constexpr int kSoftKeyRight = 25;
constexpr int kSelect = 29;
constexpr int kReleased = 34;
constexpr int kTick = 37;
constexpr int kOnHook = 40;

constexpr uint32_t kInactive = 0x01;
constexpr uint32_t kPressed = 0x02;
constexpr uint32_t kMoreOpen = 0x04;
constexpr uint32_t kMorePressed = 0x08;

int gHeldKey = -1;
int gHeldRow = -1;
GuiString gPendingText{};
// The key-pad thread asks for the clear; the GUI task, which alone touches the
// text, carries it out before its next use.
std::atomic<bool> gDropPending{false};
GuiString& pending() {
  if (gDropPending.exchange(false)) gPendingText.clear();
  return gPendingText;
}

ListItem* slot(SoftKeyView* v, int i) {
  return i >= 0 && i < v->count ? v->items[i] : nullptr;
}

void post(ListItem* item, const GuiString& request) {
  if (item == nullptr || request.isEmpty()) return;
  GuiString text{};
  text.assign(request.text());
  GUI_PostRequest(item->app, text.text(), item->name.isValid() ? item->name.text() : nullptr,
                  item->value.isValid() ? item->value.text() : nullptr, nullptr);
  text.clear();
}

// A key's onpick, with the cursor row's query parameter merged in.
void postMerged(SoftKeyView* v, int index, ListItem* item) {
  GuiString merged{};
  if (SoftKey_MergeQuery(v, index, &merged)) {
    post(item, merged);
  } else {
    post(item, item->onpick);
  }
  merged.clear();
}

int indexOf(const ListItem* item, SoftKeyView* v) {
  for (int i = 0; i < v->count; ++i)
    if (v->items[i] == item) return i;
  return -1;
}

void closeList(SoftKeyView* v) {
  v->more = 0;
  v->hold = 0;
  if (ListItem* first = slot(v, 1)) first->flags &= ~(kMoreOpen | kMorePressed);
  GUI_RequestRedraw(1);
}

bool isMore(const ListItem* item) {
  return std::strcmp(item->onpick.text(), "MORESK") == 0;
}

void switchPage(SoftKeyView* v) {
  v->more = v->more < 10 ? 10 : 9;
  GUI_RequestRedraw(1);
}

void arm(const ListItem* item) {
  pending().assign(item->onpick.text());
  // A pending multi-tap character of the focused entry is committed by the
  // text entry.
}

// The selected row in the list: rows are slots, page 2 starts at row 10.
int rowOfNumber(const SoftKeyView* v, int number) {
  return number + (v->more >= 10 ? 9 : 0);
}

bool servicesKey() {
  const GuiTaskState* st = GUI_TaskState();
  char phrase[GUI_PHRASE_MAX];
  if (!st->registered) {
    syslog(LOG_INFO, "status: %s", GUI_lookupPhraseByIndex(PH_THAT_KEY_IS_NOT_ACTIVE_HERE, phrase));
    return true;
  }
  const char* http = std::strstr(st->servicesUrl, "http://");
  if (http == nullptr) {
    syslog(LOG_INFO, "status: %s", GUI_lookupPhraseByIndex(PH_SERVICE_NOT_AVAILABLE, phrase));
    return true;
  }
  std::string target = "dxxml://";
  std::string url = http + 7;
  target += url;
  target += url.find('?') != std::string::npos ? ';' : '?';
  target += "locale=" + std::string(st->userLocale) + ";name=" + st->deviceName + ";id=4021";
  hs::ui::Request r(hs::ui::APP_REQUEST, "&amp;simple=true");
  r.add("target", target);
  GUI_PostRequest(GUI_CurrentApp(), r.c_str(), nullptr, nullptr, nullptr);
  return true;
}

}  // namespace

extern "C" {

const char* SoftKeys_PendingRequest(void) {
  return pending().isEmpty() ? nullptr : pending().text();
}
void SoftKeys_ClearPending(void) {
  gDropPending = true;
}
void SoftKeys_ResetForTests(void) {
  pending().clear();
  gHeldKey = -1;
  gHeldRow = -1;
}

int SoftKeys_Key(GuiLayer* layer, int value, uint32_t word) {
  auto* v = static_cast<SoftKeyView*>(layer->view);
  if (v == nullptr) return 0;
  const bool open = v->more != 0;
  const int n = v->count;
  const GuiTaskState* st = GUI_TaskState();
  if (value >= 1 && value <= 9) {
    if (!open) return 0;
    ListItem* item = slot(v, rowOfNumber(v, value));
    if (item != nullptr) {
      if (SoftKey_IsEditKey(item->onpick.text())) {
        arm(item);
      } else if (!item->onhilite.isEmpty()) {
        post(item, item->onhilite);
      } else {
        pending().clear();
      }
    }
    gHeldKey = value;
    return 1;
  }
  switch (value) {
    case 18:
    case 19:
      if (!open) return 0;
      if (n > 1) {
        int m = v->more + (value == 18 ? -1 : 1);
        if (m < 1) m = n - 1;
        if (m > n - 1) m = 1;
        v->more = static_cast<uint8_t>(m);
      }
      v->hold = 0;
      GUI_RequestRedraw(1);
      return 1;
    case 20:
    case 21:
      return open ? 1 : 0;
    case kSoftKeyLeft:
    case kSoftKeyRight: {
      int s = value - kSoftKeyLeft;
      ListItem* item = slot(v, s);
      if (s == 0 || n == 2) {
        if (item != nullptr && SoftKey_IsEditKey(item->onpick.text())) {
          arm(item);
        } else {
          pending().clear();
        }
      }
      if (item != nullptr && (open || (item->flags & kInactive) == 0)) item->flags |= kPressed;
      if (item != nullptr && (s == 0 || n < 3)) {
        GUI_SetListRowMark(0);
        post(item, item->onhilite);
      }
      ListItem* first = slot(v, 1);
      if (open && first != nullptr && (first->flags & kMoreOpen) != 0) {
        first->flags = (first->flags & ~kMoreOpen) | kMorePressed;
      }
      gHeldKey = value;
      GUI_RequestRedraw(1);
      return 1;
    }
    case kSelect: {
      if (!open) return st->idleShowing ? servicesKey() : 0;
      ListItem* item = slot(v, v->more);
      if (item == nullptr || item->onpick.isEmpty()) return 1;
      if (isMore(item)) {
        switchPage(v);
        return 1;
      }
      bool edit = SoftKey_IsEditKey(item->onpick.text());
      if (!edit) closeList(v);
      GUI_SetListRowMark(0);
      if (edit) {
        arm(item);
      } else {
        pending().clear();
      }
      if (!item->onhilite.isEmpty()) {
        gHeldRow = v->more;
        if (ListItem* first = slot(v, 1)) first->flags |= kMorePressed;
        post(item, item->onhilite);
      } else {
        postMerged(v, v->more, item);
      }
      return 1;
    }
    case kReleased: {
      int k = static_cast<int>(word);
      if (k == kSelect && gHeldRow >= 0) {
        ListItem* item = slot(v, gHeldRow);
        gHeldRow = -1;
        if (item != nullptr) {
          postMerged(v, indexOf(item, v), item);
          if (!SoftKey_IsEditKey(item->onpick.text())) closeList(v);
        }
        return 1;
      }
      bool softKey = k == kSoftKeyLeft || k == kSoftKeyRight;
      if (!open && !softKey) return 0;
      if (open && !softKey && k >= n) return 0;
      if (k == gHeldKey) {
        if (k == kSoftKeyRight && n > 2) {
          if (!open) {
            v->more = 1;
            if (ListItem* first = slot(v, 1)) first->flags |= kMoreOpen;
          } else {
            closeList(v);
          }
        } else {
          int s = softKey ? k - kSoftKeyLeft : rowOfNumber(v, k);
          if (s == 0) {
            if (ListItem* first = slot(v, 0)) first->flags &= ~kPressed;
          }
          ListItem* item = slot(v, s);
          if (item != nullptr && (item->flags & kInactive) == 0 && !item->onpick.isEmpty()) {
            if (isMore(item)) {
              switchPage(v);
            } else {
              bool edit = SoftKey_IsEditKey(item->onpick.text());
              if ((s == 0 && open) || (open && !edit)) {
                closeList(v);
              } else {
                v->hold = 0;
              }
              GUI_SetListRowMark(0);
              postMerged(v, s, item);
            }
          }
        }
        GUI_RequestRedraw(1);
      }
      gHeldKey = -1;
      return 1;
    }
    case kTick:
      if (v->hold > 0 && --v->hold == 0 && gHeldRow < 0 && open) {
        closeList(v);
        GUI_RequestRedraw(3);
      }
      return 0;
    case kOnHook:
      if (open) closeList(v);
      return 0;
    default:
      return 0;
  }
}

}  // extern "C"
