#include "hs/testing/fake_netd.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <chrono>

#include "hs/path.h"

namespace hs::testing {

FakeNetd::FakeNetd(bool read) {
  const std::string dir = hs::resolvePath("/tmp");
  mkdir(dir.c_str(), 0777);
  for (int i = 0; i < kQueues; ++i) {
    const key_t key = ftok(dir.c_str(), 'a' + i);
    queues_[i] = key == -1 ? -1 : msgget(key, IPC_CREAT | 0600);
  }
  if (read && queues_[kInetdQueue] >= 0) thread_ = std::thread([this] { run(); });
}

FakeNetd::~FakeNetd() {
  // Removing the queue wakes the reader with EIDRM.
  for (int i = 0; i < kQueues; ++i)
    if (queues_[i] >= 0) msgctl(queues_[i], IPC_RMID, nullptr);
  if (thread_.joinable()) thread_.join();
}

bool FakeNetd::ok() const {
  for (int q : queues_)
    if (q < 0) return false;
  return true;
}

void FakeNetd::removeQueue(int index) {
  if (index < 0 || index >= kQueues || queues_[index] < 0) return;
  msgctl(queues_[index], IPC_RMID, nullptr);
  queues_[index] = -1;
}

void FakeNetd::run() {
  struct {
    long mtype;
    uint8_t body[8192];
  } m;
  const int q = queues_[kInetdQueue];
  for (;;) {
    const ssize_t n = msgrcv(q, &m, sizeof m.body, 0, MSG_NOERROR);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    Command c{m.mtype, std::vector<uint8_t>(m.body, m.body + n)};
    std::function<void(const Command&)> fn;
    {
      std::lock_guard<std::mutex> l(m_);
      commands_.push_back(c);
      fn = onCommand_;
    }
    cv_.notify_all();
    if (fn) fn(c);
  }
}

std::vector<FakeNetd::Command> FakeNetd::commands() const {
  std::lock_guard<std::mutex> l(m_);
  return commands_;
}

bool FakeNetd::waitCommands(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> l(m_);
  return cv_.wait_for(l, std::chrono::milliseconds(timeoutMs),
                      [&] { return commands_.size() >= n; });
}

void FakeNetd::onCommand(std::function<void(const Command&)> fn) {
  std::lock_guard<std::mutex> l(m_);
  onCommand_ = std::move(fn);
}

}  // namespace hs::testing
