// The call timers' and device names' slots, the date records of the layers
// and the clock their texts read.
#include "inline_records.h"

#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/shrec.h"
#include "ui/appmgr.h"
#include "ui/engine_state.h"
#include "ui/guistring.h"
#include "ui/inline.h"
#include "ui/listview.h"

namespace hs::ui {

CallTimerSlot gCallTimers[CALL_TIMER_SLOTS];
DeviceNameSlot gDeviceNames[DEVICE_NAME_SLOTS];

}  // namespace hs::ui

using hs::ui::gCallTimers;
using hs::ui::gDeviceNames;

namespace {

uint32_t gDateIds = 0;
// The date records of all layers; a trivially destroyed table, so that the
// records stay reachable until the process ends.
constexpr int kDateRecords = 64;
DateRecord* gDates[kDateRecords];
int gDateCount = 0;
time_t gFixedNow = 0;
time_t gLastRead = 0;

}  // namespace

namespace hs::ui {

void resetInlineRecords() {
  for (int i = 0; i < gDateCount; ++i) GUI_free(gDates[i]);
  gDateCount = 0;
  gDateIds = 0;
  std::memset(gCallTimers, 0, sizeof gCallTimers);
  std::memset(gDeviceNames, 0, sizeof gDeviceNames);
  gFixedNow = 0;
  gLastRead = 0;
}

}  // namespace hs::ui

extern "C" {

void Inline_RemoveDates(GuiLayer* layer) {
  int kept = 0;
  std::vector<const DateRecord*> freed;
  for (int i = 0; i < gDateCount; ++i) {
    if (gDates[i]->layer == layer) {
      freed.push_back(gDates[i]);
      GUI_FreeDateId(gDates[i]->id);
      GUI_free(gDates[i]);
    } else {
      gDates[kept++] = gDates[i];
    }
  }
  gDateCount = kept;
  // Elements still pointing at a freed record forget it: the layer's own, and
  // those of other layers that show the record (the soft keys and the prompt
  // line draw dates of the card below them).
  for (InlineElement* list : {layer->current, layer->previous}) {
    for (InlineElement* e = list; e != nullptr; e = e->next) {
      if (e->kind == 8) e->state = nullptr;
    }
  }
  if (freed.empty()) return;
  for (int index = 0; index < GUI_LAYERS; ++index) {
    GuiLayer* other = GUI_Layer(index);
    if (other == nullptr || other == layer) continue;
    for (InlineElement* list : {other->current, other->previous})
      for (InlineElement* e = list; e != nullptr; e = e->next)
        if (e->kind == 8 && std::find(freed.begin(), freed.end(),
                                      static_cast<const DateRecord*>(e->state)) != freed.end())
          e->state = nullptr;
  }
}

CallTimerSlot* GUI_CallTimerSlots(void) {
  return gCallTimers;
}

int GUI_CallTimerSlot(const char* name, int* slot) {
  if (name == nullptr) return -1;
  char cut[CALL_TIMER_NAME];
  copyBounded(cut, name, sizeof cut);
  for (int i = 0; i < CALL_TIMER_SLOTS; ++i) {
    if (gCallTimers[i].name[0] != '\0' && std::strcmp(gCallTimers[i].name, cut) == 0) {
      if (slot) *slot = i;
      return 0;
    }
  }
  for (int i = 0; i < CALL_TIMER_SLOTS; ++i) {
    if (gCallTimers[i].name[0] == '\0') {
      copyBounded(gCallTimers[i].name, cut, sizeof gCallTimers[i].name);
      gCallTimers[i].start = 0;
      if (slot) *slot = i;
      return 1;
    }
  }
  return -1;
}

DeviceNameSlot* Inline_DeviceNames(void) {
  return gDeviceNames;
}

int Inline_DeviceNameSlot(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  unsigned long interval = std::strtoul(text, &end, 10);
  const char* name = end != nullptr && *end == ',' ? end + 1 : end;
  char cut[DEVICE_NAME_MAX + 1];
  copyBounded(cut, name != nullptr ? name : "", sizeof cut);
  for (int i = 0; i < DEVICE_NAME_SLOTS; ++i) {
    const DeviceNameSlot& d = gDeviceNames[i];
    if (d.uses > 0 && d.interval == interval && std::strcmp(d.name, cut) == 0) return i;
  }
  for (int i = 0; i < DEVICE_NAME_SLOTS; ++i) {
    DeviceNameSlot& d = gDeviceNames[i];
    if (d.uses == 0) {
      d.interval = static_cast<uint32_t>(interval);
      d.uses = 1;
      copyBounded(d.name, cut, sizeof d.name);
      return i;
    }
  }
  return 0;
}

int GUI_AllocDateId(void) {
  for (int i = 0; i < DATE_IDS; ++i) {
    if ((gDateIds & (1u << i)) == 0) {
      gDateIds |= 1u << i;
      return i;
    }
  }
  syslog(LOG_ERR, "No more DATE ID!");
  return 0;
}

void GUI_FreeDateId(int id) {
  if (id < 0 || id >= DATE_IDS) {
    syslog(LOG_ERR, "Bad date ID %d", id);
    return;
  }
  gDateIds &= ~(1u << id);
}

DateRecord* GUI_NewDateRecord(void) {
  return static_cast<DateRecord*>(GUI_malloc(sizeof(DateRecord)));
}

int GUI_AddDateRecord(DateRecord* record) {
  if (record == nullptr || gDateCount >= kDateRecords) return 0;
  gDates[gDateCount++] = record;
  return 1;
}

DateRecord* GUI_FindDateRecord(int id) {
  for (int i = 0; i < gDateCount; ++i) {
    if (gDates[i]->id == id) return gDates[i];
  }
  return nullptr;
}

time_t GUI_CurrentTime(void) {
  gLastRead = gFixedNow != 0 ? gFixedNow : std::time(nullptr);
  return gLastRead;
}

void GUI_SetTimeForTests(time_t now) {
  gFixedNow = now;
}

void GUI_FormatTime(const char* pattern, char* out, int size, const struct tm* t) {
  static const char* kMonths[] = {"Err", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (out == nullptr || size < 1) return;
  out[0] = '\0';
  if (pattern == nullptr || t == nullptr) return;
  int n = 0;
  auto put = [&](const char* s) {
    for (; *s != '\0' && n < size - 1; ++s) out[n++] = *s;
    out[n] = '\0';
  };
  char buf[16];
  for (const char* p = pattern; *p != '\0'; ++p) {
    switch (*p) {
      case 'H':
        std::snprintf(buf, sizeof buf, "%02d", t->tm_hour);
        break;
      case 'h':
        std::snprintf(buf, sizeof buf, "%02d", t->tm_hour % 12 == 0 ? 12 : t->tm_hour % 12);
        break;
      case 'i':
      case 'I':
        std::snprintf(buf, sizeof buf, "%02d", t->tm_min);
        break;
      case 's':
        std::snprintf(buf, sizeof buf, "%02d", t->tm_sec);
        break;
      case 'm':
        std::snprintf(buf, sizeof buf, "%02d", t->tm_mon + 1);
        break;
      case 'd':
      case 'D':
        std::snprintf(buf, sizeof buf, "%02d", t->tm_mday);
        break;
      case 'A':
        std::snprintf(buf, sizeof buf, "%s", t->tm_hour >= 12 ? "P" : "A");
        break;
      case 'a':
        std::snprintf(buf, sizeof buf, "%s", t->tm_hour >= 12 ? "p" : "a");
        break;
      case 'M': {
        const int m = t->tm_mon + 1;
        std::snprintf(buf, sizeof buf, "%s", kMonths[m >= 1 && m <= 12 ? m : 0]);
        break;
      }
      case 'Y':
        std::snprintf(buf, sizeof buf, "%04d", (t->tm_year + 1900) % 10000);
        break;
      case 'y':
        std::snprintf(buf, sizeof buf, "%02d", (t->tm_year + 1900) % 100);
        break;
      case '\\':
        if (p[1] != '\0') ++p;
        buf[0] = *p;
        buf[1] = '\0';
        break;
      default:
        buf[0] = *p;
        buf[1] = '\0';
        break;
    }
    put(buf);
  }
}

void GUI_FormatDate(int32_t value, const char* pattern, char* out, int size) {
  const time_t now =
      value == 0 ? GUI_CurrentTime() : (gLastRead != 0 ? gLastRead : GUI_CurrentTime());
  struct tm t;
  localtime_r(&now, &t);
  GUI_FormatTime(pattern, out, size, &t);
}

}  // extern "C"
