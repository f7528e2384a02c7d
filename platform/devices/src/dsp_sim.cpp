#include "dsp_sim.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "hs/bytes.h"
#include "hs/devices.h"

namespace hs::devices {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kHangUp = 16;

struct Record {
  uint32_t queue, callbackWord, argumentWord, timerId, blockWord, event;
};

struct SimTimer {
  dsp::Timer info;
  Clock::time_point due;
};

struct Driver {
  std::mutex m;
  std::condition_variable cv;
  std::map<uint32_t, SimTimer> timers;
  std::set<uint32_t> queues;
  std::deque<Record> pending;
  uint32_t nextTimer = 0x100;
  uint32_t nextQueue = 1;
  bool hungUp = false;
  uint64_t generation = 0;  // bumped by reset, so waiters of an old run leave
};

Driver& driver() {
  static Driver d;
  return d;
}

uint32_t word(const void* arg, int i) {
  return loadU32le(static_cast<const uint8_t*>(arg) + 4 * i);
}
void setWord(void* arg, int i, uint32_t v) {
  storeU32le(static_cast<uint8_t*>(arg) + 4 * i, v);
}

void writeRecord(void* arg, const Record& r) {
  setWord(arg, 0, r.callbackWord);
  setWord(arg, 1, r.argumentWord);
  setWord(arg, 2, r.timerId);
  setWord(arg, 3, r.blockWord);
  setWord(arg, 4, r.event);
}

// Moves every timer of the queue that is due into the pending records.
void collectDue(Driver& d, uint32_t queue, Clock::time_point now) {
  for (auto& [id, t] : d.timers) {
    if (!t.info.enabled || t.info.queue != queue || t.due > now) continue;
    d.pending.push_back({queue, t.info.callbackWord, t.info.argumentWord, id, t.info.blockWord, 0});
    ++t.info.expiries;
    if (t.info.period) {
      t.due += std::chrono::milliseconds(t.info.period);
    } else {
      t.info.enabled = false;
    }
  }
}

int waitExpiry(void* arg) {
  Driver& d = driver();
  std::unique_lock<std::mutex> lock(d.m);
  const uint32_t queue = word(arg, 0);
  const uint64_t gen = d.generation;
  for (;;) {
    if (d.generation != gen || !d.queues.count(queue)) {
      errno = EINVAL;
      return -1;
    }
    if (d.hungUp) {
      writeRecord(arg, {queue, 0, 0, 0, 0, kHangUp});
      return static_cast<int>(queue);
    }
    collectDue(d, queue, Clock::now());
    if (!d.pending.empty()) {
      Record r = d.pending.front();
      d.pending.pop_front();
      writeRecord(arg, r);
      return static_cast<int>(r.queue);
    }
    Clock::time_point next = Clock::time_point::max();
    for (auto& [id, t] : d.timers)
      if (t.info.enabled && t.info.queue == queue && t.due < next) next = t.due;
    if (next == Clock::time_point::max())
      d.cv.wait(lock);
    else
      d.cv.wait_until(lock, next);
  }
}

}  // namespace

int dspRequest(unsigned long request, void* arg) {
  if (!arg && request != 15) {
    errno = EFAULT;
    return -1;
  }
  Driver& d = driver();
  switch (request) {
    case 10: {  // add: block, queue, callback, value 1, value 2, argument
      std::lock_guard<std::mutex> lock(d.m);
      if (!d.queues.count(word(arg, 1))) {
        errno = EINVAL;
        return -1;
      }
      SimTimer t;
      t.info.id = d.nextTimer++;
      t.info.blockWord = word(arg, 0);
      t.info.queue = word(arg, 1);
      t.info.callbackWord = word(arg, 2);
      t.info.value1 = word(arg, 3);
      t.info.value2 = word(arg, 4);
      t.info.argumentWord = word(arg, 5);
      d.timers[t.info.id] = t;
      setWord(arg, 0, t.info.id);
      return 0;
    }
    case 12: {  // set: id, one-shot, period, enable
      std::lock_guard<std::mutex> lock(d.m);
      auto it = d.timers.find(word(arg, 0));
      if (it == d.timers.end()) {
        errno = EINVAL;
        return -1;
      }
      SimTimer& t = it->second;
      t.info.oneShot = word(arg, 1);
      t.info.period = word(arg, 2);
      t.info.enabled = (word(arg, 3) & 1) != 0;
      t.due = Clock::now() + std::chrono::milliseconds(t.info.oneShot);
      d.cv.notify_all();
      return 0;
    }
    case 13:
      return waitExpiry(arg);
    case 15: {
      std::lock_guard<std::mutex> lock(d.m);
      uint32_t q = d.nextQueue++;
      d.queues.insert(q);
      return static_cast<int>(q);
    }
    case 16: {
      std::lock_guard<std::mutex> lock(d.m);
      d.queues.erase(word(arg, 0));
      d.cv.notify_all();
      return 0;
    }
    default:
      errno = ENOTTY;
      return -1;
  }
}

int dspValueRequest(unsigned long request, unsigned long value) {
  Driver& d = driver();
  if (request != 11) {
    errno = ENOTTY;
    return -1;
  }
  std::lock_guard<std::mutex> lock(d.m);
  if (d.timers.erase(static_cast<uint32_t>(value)) == 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

namespace dsp {

std::vector<Timer> timers() {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.m);
  std::vector<Timer> out;
  for (auto& [id, t] : d.timers) out.push_back(t.info);
  return out;
}

std::vector<uint32_t> queues() {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.m);
  return {d.queues.begin(), d.queues.end()};
}

bool fire(uint32_t timerId) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.m);
  auto it = d.timers.find(timerId);
  if (it == d.timers.end()) return false;
  const Timer& t = it->second.info;
  d.pending.push_back({t.queue, t.callbackWord, t.argumentWord, t.id, t.blockWord, 0});
  ++it->second.info.expiries;
  d.cv.notify_all();
  return true;
}

void inject(uint32_t queue, uint32_t callbackWord, uint32_t argumentWord, uint32_t timerId,
            uint32_t blockWord, uint32_t event) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.m);
  d.pending.push_back({queue, callbackWord, argumentWord, timerId, blockWord, event});
  d.cv.notify_all();
}

void hangUp() {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.m);
  d.hungUp = true;
  d.cv.notify_all();
}

void reset() {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.m);
  d.timers.clear();
  d.queues.clear();
  d.pending.clear();
  d.hungUp = false;
  ++d.generation;
  d.cv.notify_all();
}

}  // namespace dsp

}  // namespace hs::devices
