// The card-level element handlers that need no drawing: the card itself (its
// start mark), its timer and `set`. A built-in card may set saved parameters;
// a fetched or pushed card may not, since it could redirect "href" that way.
#include "ui/card_elements.h"

#include <cstdlib>
#include <cstring>

#include "ui/appmgr.h"
#include "ui/card_view.h"
#include "ui/deckstore.h"
#include "ui/guilock.h"
#include "ui/guistring.h"
#include "ui/markup.h"

namespace {

bool gBuiltinCard = false;
int gViewStartMark = 0;

struct CardTimer {
  uint16_t countdown;
  uint16_t period;
  GuiString request;
  GuiApp* app;
};
CardTimer gTimers[2];

struct SetElement {
  char name[64];
  char value[320];
  bool named;
};
SetElement gSet;

int cardHandler(int code, void* arg) {
  switch (code) {
    case XML_ELEMENT_START:
      gViewStartMark = 1;
      GUI_CardBegin();
      break;
    case 253:
    case 252:
      GUI_CardAttribute(code, static_cast<const char*>(arg));
      break;
    case XML_ELEMENT_END:
      GUI_CardEnd();
      break;
    default:
      break;
  }
  return 0;
}

int timerHandler(int code, void* arg) {
  CardTimer& t = gTimers[0];
  auto* text = static_cast<const char*>(arg);
  switch (code) {
    case XML_ELEMENT_START:
      t.countdown = 0;
      t.request.clear();
      t.app = GUI_CurrentApp();
      break;
    case 255: {
      long v = std::strtol(text, nullptr, 10);
      t.countdown = static_cast<uint16_t>(v > 0 && v <= 0xFFFF ? v : 0);
      t.period = t.countdown;
      break;
    }
    case 254:
      t.request.assign(text);
      break;
    default:
      break;
  }
  return 0;
}

int setHandler(int code, void* arg) {
  auto* text = static_cast<const char*>(arg);
  switch (code) {
    case XML_ELEMENT_START:
      gSet = SetElement{};
      break;
    case 255:
      copyBounded(gSet.name, text, sizeof gSet.name);
      gSet.named = gSet.name[0] != '\0';
      break;
    case 254:
      copyBounded(gSet.value, text, sizeof gSet.value);
      break;
    case XML_ELEMENT_END: {
      GuiApp* app = GUI_CurrentApp();
      if (!gSet.named || !gBuiltinCard || app == nullptr) break;
      if (gSet.value[0] != '\0') {
        Dict_SetString(app->saved, gSet.name, gSet.value);
      } else {
        Dict_Remove(app->saved, gSet.name);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

}  // namespace

extern "C" {

void GUI_InstallCardHandlers(void) {
  XML_SetHandler(3, cardHandler);
  XML_SetHandler(5, timerHandler);
  XML_SetHandler(25, setHandler);
  GUI_InstallViewHandlers();
}

void GUI_SetCardOrigin(const char* text) {
  gBuiltinCard = text >= btxmlText && text < btxmlText + btxmlLength;
}

int GUI_ViewStartMark(void) {
  return gViewStartMark;
}
void GUI_ClearViewStartMark(void) {
  gViewStartMark = 0;
}

void GUI_StopCardTimers(void) {
  hs::ui::GuiLockGuard lock;
  for (CardTimer& t : gTimers) {
    t.countdown = 0;
    t.period = 0;
    t.request.clear();
    t.app = nullptr;
  }
}

void GUI_SetCardTimer(int timer, int seconds, const char* request, GuiApp* app) {
  if (timer < 1 || timer > 2) return;
  hs::ui::GuiLockGuard lock;
  CardTimer& t = gTimers[timer - 1];
  t.countdown = static_cast<uint16_t>(seconds > 0 && seconds <= 0xFFFF ? seconds : 0);
  t.period = t.countdown;
  t.request.assign(request);
  t.app = app;
}

void GUI_ClearDelayedRequest(void) {
  hs::ui::GuiLockGuard lock;
  gTimers[0].countdown = 0;
  gTimers[0].period = 0;
}

void GUI_ClearCardTimerRequests(void) {
  hs::ui::GuiLockGuard lock;
  for (CardTimer& t : gTimers) t.request.clear();
}

int GUI_CardTimerSeconds(int timer) {
  return timer >= 1 && timer <= 2 ? gTimers[timer - 1].countdown : 0;
}

void GUI_CardTimersTick(void) {
  hs::ui::GuiLockGuard lock;
  for (CardTimer& t : gTimers) {
    if (t.countdown == 0) continue;
    if (--t.countdown == 0) {
      GuiString request{};
      request.assign(t.request.text());
      GUI_PostRequest(t.app, request.text(), nullptr, nullptr, nullptr);
      request.clear();
    }
  }
}

int GUI_CardTimerRetry(void) {
  hs::ui::GuiLockGuard lock;
  for (CardTimer& t : gTimers) {
    const char* request = t.request.text();
    if (request == nullptr || *request == '\0' || t.period == 0) continue;
    if (t.countdown == 0) t.countdown = t.period;
    return 1;
  }
  return 0;
}

}  // extern "C"
