#include "ui/engine_standin.h"

#include <syslog.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Entry {
  int type;
  void* payload;
};

struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Entry> items;
  bool open = true;
};

std::mutex& gQueuesLock = *new std::mutex;
// Queues are waited on by threads that outlive main: never destroyed.
std::vector<std::shared_ptr<Queue>>& gQueues = *new std::vector<std::shared_ptr<Queue>>;

std::shared_ptr<Queue> find(int handle) {
  std::lock_guard<std::mutex> g(gQueuesLock);
  if (handle < 0 || static_cast<size_t>(handle) >= gQueues.size()) return nullptr;
  return gQueues[handle];
}

void logOnce(std::atomic<bool>& flag, const char* what) {
  if (!flag.exchange(true)) syslog(LOG_NOTICE, "engine stand-in: %s is not built yet", what);
}

struct Ticker {
  std::mutex m;
  std::condition_variable cv;
  bool enabled = false;
};
// Waited on by threads that live as long as the process: never destroyed.
Ticker* const gTickers = new Ticker[2];
std::once_flag gTickOnce;

void tickLoop(int index, int type, long periodNs) {
  Ticker& t = gTickers[index];
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    {
      std::unique_lock<std::mutex> l(t.m);
      if (!t.enabled) {
        t.cv.wait(l, [&] { return t.enabled; });
        clock_gettime(CLOCK_MONOTONIC, &next);
      }
    }
    next.tv_nsec += periodNs;
    while (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
    bool on;
    {
      std::lock_guard<std::mutex> g(t.m);
      on = t.enabled;
    }
    if (on) sendQueueWord(GUI_Queue(), static_cast<uint16_t>(type), 0);
  }
}

}  // namespace

extern "C" {

int createQueue(int* handle, const char*) {
  std::lock_guard<std::mutex> g(gQueuesLock);
  gQueues.push_back(std::make_shared<Queue>());
  int h = static_cast<int>(gQueues.size() - 1);
  if (handle) *handle = h;
  return 0;
}

void closeQueue(int handle) {
  auto q = find(handle);
  if (!q) return;
  std::lock_guard<std::mutex> g(q->m);
  q->open = false;
  q->cv.notify_all();
}

int sendQueueMsg(int queue, uint16_t type, void* payload) {
  auto q = find(queue);
  if (!q) return -1;
  std::lock_guard<std::mutex> g(q->m);
  if (!q->open) return -1;
  q->items.push_back({type, payload});
  q->cv.notify_one();
  return 0;
}

int sendQueueWord(int queue, uint16_t type, uint32_t word) {
  return sendQueueMsg(queue, type, reinterpret_cast<void*>(static_cast<uintptr_t>(word)));
}

int readQueueMsg(int queue, int* type, void** payload) {
  auto q = find(queue);
  if (!q) return 0;
  std::unique_lock<std::mutex> l(q->m);
  q->cv.wait(l, [&] { return !q->items.empty() || !q->open; });
  if (q->items.empty()) return 0;
  Entry e = q->items.front();
  q->items.pop_front();
  if (type) *type = e.type;
  if (payload) *payload = e.payload;
  return 1;
}

int queuePending(int queue) {
  auto q = find(queue);
  if (!q) return 0;
  std::lock_guard<std::mutex> g(q->m);
  return static_cast<int>(q->items.size());
}

int GUI_Queue(void) {
  static int handle = [] {
    int h = -1;
    createQueue(&h, "/var/tmp/XMLMSG");
    return h;
  }();
  return handle;
}

void GUI_HandleMessage(int, void*) {
  static std::atomic<bool> logged{false};
  logOnce(logged, "GUI_HandleMessage");
}

void GUI_Init(void) {
  static std::atomic<bool> logged{false};
  logOnce(logged, "GUI_Init");
}

void GUI_StartTickTasks(void) {
  std::call_once(gTickOnce, [] {
    std::thread(tickLoop, 0, 37, 1000000000L).detach();
    std::thread(tickLoop, 1, 38, 100000000L).detach();
  });
}

void GUI_StartTicker(int kind) {
  int i = kind == '%' ? 0 : kind == '&' ? 1 : -1;
  if (i < 0) return;
  std::lock_guard<std::mutex> g(gTickers[i].m);
  gTickers[i].enabled = true;
  gTickers[i].cv.notify_all();
}

void GUI_StopTicker(int kind) {
  int i = kind == '%' ? 0 : kind == '&' ? 1 : -1;
  if (i < 0) return;
  std::lock_guard<std::mutex> g(gTickers[i].m);
  gTickers[i].enabled = false;
}

}  // extern "C"

extern "C" void DxXml_HandleExecute(const char*, int) {
  static std::atomic<bool> logged{false};
  logOnce(logged, "DxXml_HandleExecute");
}

extern "C" const char* TextEntry_BuiltinChart(int chart, int key) {
  static const char* upper[12] = {" 0",  ".,?!1", "ABC", "DEF",  "GHI", "JKL",
                                  "MNO", "PQRS",  "TUV", "WXYZ", "*",   "#"};
  static const char* lower[12] = {" 0",  ".,?!1", "abc", "def",  "ghi", "jkl",
                                  "mno", "pqrs",  "tuv", "wxyz", "*",   "#"};
  static const char* equation[12] = {"0", "1", "2", "3", "4",    "5",
                                     "6", "7", "8", "9", "*+-/", "#=."};
  if (key < 0 || key > 11) return "";
  switch (chart) {
    case 0:
    case 1:
      return upper[key];
    case 2:
      return lower[key];
    case 3:
      return equation[key];
    default:
      return "";
  }
}
