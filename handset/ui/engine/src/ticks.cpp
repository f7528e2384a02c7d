// The one-second and 100-ms tick threads, the card timers they drive, and the
// menu-position stack.
#include <syslog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "ui/appmgr.h"
#include "ui/guiqueue.h"
#include "ui/listview.h"

namespace {

struct Ticker {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable timed;  // never signalled: each wait lasts a period
  bool enabled = false;
};
// Never destroyed: the threads wait on them until the process ends.
Ticker& gSecond = *new Ticker;
Ticker& gTenth = *new Ticker;

std::atomic<void (*)(const char*)> gRegistrar{nullptr};

void tickLoop(Ticker* t, std::chrono::milliseconds period, uint16_t message, const char* name) {
  if (auto reg = gRegistrar.load()) reg(name);
  std::unique_lock<std::mutex> lock(t->mutex);
  for (;;) {
    t->wake.wait(lock, [t] { return t->enabled; });
    auto deadline = std::chrono::steady_clock::now() + period;
    if (t->timed.wait_until(lock, deadline) == std::cv_status::timeout) {
      sendQueueWord(GUI_Queue(), message, 0);
    }
  }
}

Ticker* tickerOf(int kind) {
  if (kind == '%') return &gSecond;
  if (kind == '&') return &gTenth;
  return nullptr;
}

constexpr int kMenuDepth = 30;
uint8_t gMenuStack[kMenuDepth];
int gMenuTop = 0;

}  // namespace

extern "C" {

void GUI_SetTickThreadRegistrar(void (*registrar)(const char* name)) {
  gRegistrar = registrar;
}

void GUI_StartTickTasks(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread(tickLoop, &gSecond, std::chrono::milliseconds(1000), GUIMSG_TICK_SECOND, "Timer1")
        .detach();
    std::thread(tickLoop, &gTenth, std::chrono::milliseconds(100), GUIMSG_TICK_100MS, "Timer2")
        .detach();
  });
}

void GUI_StartTicker(int kind) {
  Ticker* t = tickerOf(kind);
  if (t == nullptr) return;
  std::lock_guard<std::mutex> lock(t->mutex);
  t->enabled = true;
  t->wake.notify_all();
}

void GUI_StopTicker(int kind) {
  Ticker* t = tickerOf(kind);
  if (t == nullptr) return;
  std::lock_guard<std::mutex> lock(t->mutex);
  t->enabled = false;
}

int GUI_TickerRunning(int kind) {
  Ticker* t = tickerOf(kind);
  if (t == nullptr) return 0;
  std::lock_guard<std::mutex> lock(t->mutex);
  return t->enabled ? 1 : 0;
}

// Message 37 is the one-second tick, 38 the 100-ms tick.
void GUI_TickerOn(int messageType) {
  GUI_StartTicker(messageType == GUIMSG_TICK_100MS    ? '&'
                  : messageType == GUIMSG_TICK_SECOND ? '%'
                                                      : 0);
}
void GUI_TickerOff(int messageType) {
  GUI_StopTicker(messageType == GUIMSG_TICK_100MS    ? '&'
                 : messageType == GUIMSG_TICK_SECOND ? '%'
                                                     : 0);
}

// The highlighted row of the list on screen: a list shown without a cursor
// reports row 1, no list no position.
int GUI_CurrentMenuPos(void) {
  const ListView* v = GUI_ListView();
  if (v == nullptr || v->lines == nullptr) return 0;
  if ((v->flags & LV_NO_HIGHLIGHT) != 0) return 1;
  return v->cursor;
}

void GUI_PostMenuPos(int n) {
  // Posted ahead of the card that it is for: only the list view has to be
  // there, not its rows yet.
  if (n < 1 || GUI_ListView() == nullptr) return;
  std::string text = "event=MENU_POS_" + std::to_string(n);
  GUI_PostRequest(nullptr, text.c_str(), nullptr, nullptr, nullptr);
}

void menuPosPush(void) {
  int pos = GUI_CurrentMenuPos();
  if (pos != 0 && gMenuTop < kMenuDepth) gMenuStack[gMenuTop++] = static_cast<uint8_t>(pos);
}

void menuPosPop(void) {
  if (gMenuTop > 0) GUI_PostMenuPos(gMenuStack[--gMenuTop]);
}

void menuPosDrop(void) {
  if (gMenuTop > 0) --gMenuTop;
}

// The applications' names for keeping a list's row over a detour: the row is
// pushed when leaving and popped (and shown again) when coming back.
void menuPosSave(void) {
  menuPosPush();
}
void menuPosRestore(void) {
  menuPosPop();
}

void menuPosReset(void) {
  gMenuTop = 0;
}
int menuPosDepth(void) {
  return gMenuTop;
}

}  // extern "C"
