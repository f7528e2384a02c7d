#include "hs/testing/fake_init.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"

namespace hs::testing {

FakeInit::FakeInit() {
  std::string path = resolvePath("/tmp/initmsgq");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  key_t key = ftok(path.c_str(), 0);
  if (key == -1) throw std::runtime_error("fake init: ftok " + path);
  // A queue left by an earlier run starts empty.
  int old = msgget(key, 0);
  if (old >= 0) msgctl(old, IPC_RMID, nullptr);
  queue_ = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
  if (queue_ < 0) throw std::runtime_error("fake init: msgget");
  thread_ = std::thread([this] { run(); });
}

FakeInit::~FakeInit() {
  msgctl(queue_, IPC_RMID, nullptr);  // ends the reader's msgrcv
  thread_.join();
}

std::vector<FakeInit::Command> FakeInit::commands() const {
  std::lock_guard<std::mutex> lock(m_);
  return commands_;
}

bool FakeInit::waitCommands(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return commands_.size() >= n; });
}

void FakeInit::onCommand(std::function<void(const Command&)> fn) {
  std::lock_guard<std::mutex> lock(m_);
  onCommand_ = std::move(fn);
}

void FakeInit::run() {
  struct {
    long type;
    uint8_t body[256];
  } msg;
  for (;;) {
    ssize_t n = msgrcv(queue_, &msg, sizeof msg.body, 0, MSG_NOERROR);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    ByteReader r(msg.body, static_cast<size_t>(n));
    Command c;
    c.type = msg.type;
    c.size = static_cast<size_t>(n);
    c.event = r.i32le();
    c.length = r.i32le();
    c.data = r.bytes(32);
    std::function<void(const Command&)> observer;
    {
      std::lock_guard<std::mutex> lock(m_);
      commands_.push_back(c);
      observer = onCommand_;
      cv_.notify_all();
    }
    if (observer) observer(c);
  }
}

}  // namespace hs::testing
