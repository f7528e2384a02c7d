#include "hs/testing/fake_jvm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/unix_socket.h"

namespace hs::testing {
namespace {

constexpr int kPort = 13322;
constexpr size_t kCommandSize = 256;
constexpr size_t kFrameSize = 176 * 197 * 2;
constexpr size_t kTableSize = 692;
constexpr size_t kStride = 172;

key_t keyFor(int id) { return ftok(hs::resolvePath("/var/log").c_str(), id); }

}  // namespace

FakeJvm::FakeJvm() {
  mkdir(hs::resolvePath("/var").c_str(), 0755);
  mkdir(hs::resolvePath("/var/log").c_str(), 0755);
  frameId_ = shmget(keyFor(77), kFrameSize, 0600 | IPC_CREAT);
  semId_ = semget(keyFor(83), 1, 0600 | IPC_CREAT);
  if (semId_ >= 0) semctl(semId_, 0, SETVAL, 1);
  tableId_ = shmget(keyFor(78), kTableSize, 0600 | IPC_CREAT);
  if (frameId_ >= 0) frame_ = static_cast<uint8_t*>(shmat(frameId_, nullptr, 0));
  if (tableId_ >= 0) table_ = static_cast<uint8_t*>(shmat(tableId_, nullptr, 0));

  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 8) != 0) {
    close(listen_);
    listen_ = -1;
  }
  keyPath_ = hs::resolvePath("/var/log/KEYBOARD");
  unlink(keyPath_.c_str());
  keys_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un u{};
  socklen_t len = 0;
  if (!hs::unixAddress(keyPath_, u, len) || bind(keys_, reinterpret_cast<sockaddr*>(&u), len) != 0) {
    close(keys_);
    keys_ = -1;
  }
  thread_ = std::thread([this] { run(); });
}

FakeJvm::~FakeJvm() {
  stop_ = true;
  thread_.join();
  if (listen_ >= 0) close(listen_);
  if (keys_ >= 0) close(keys_);
  unlink(keyPath_.c_str());
  if (frame_ && frame_ != reinterpret_cast<uint8_t*>(-1)) shmdt(frame_);
  if (table_ && table_ != reinterpret_cast<uint8_t*>(-1)) shmdt(table_);
  if (frameId_ >= 0) shmctl(frameId_, IPC_RMID, nullptr);
  if (tableId_ >= 0) shmctl(tableId_, IPC_RMID, nullptr);
  if (semId_ >= 0) semctl(semId_, 0, IPC_RMID);
}

void FakeJvm::run() {
  while (!stop_) {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {keys_, POLLIN, 0}};
    if (poll(fds, 2, 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int c = accept(listen_, nullptr, nullptr);
      if (c >= 0) {
        std::string text;
        char buf[kCommandSize];
        ssize_t n;
        while (text.size() < kCommandSize && (n = recv(c, buf, sizeof buf, 0)) > 0) text.append(buf, n);
        close(c);
        text.resize(strnlen(text.c_str(), text.size()));
        {
          std::lock_guard<std::mutex> lock(mutex_);
          commands_.push_back(text);
        }
        cv_.notify_all();
      }
    }
    if (fds[1].revents & POLLIN) {
      uint8_t d[16];
      ssize_t n = recv(keys_, d, sizeof d, 0);
      if (n == 8) {
        hs::ByteReader r(d, 8);
        Key k{r.i32le(), r.i32le()};
        {
          std::lock_guard<std::mutex> lock(mutex_);
          received_.push_back(k);
        }
        cv_.notify_all();
      }
    }
  }
}

std::vector<std::string> FakeJvm::commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::vector<FakeJvm::Key> FakeJvm::keys() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void FakeJvm::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
  received_.clear();
}

bool FakeJvm::waitForCommands(size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return commands_.size() >= n; });
}

bool FakeJvm::waitForKeys(size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
}

void FakeJvm::setMidlet(int i, const Midlet& m) {
  if (!table_ || table_ == reinterpret_cast<uint8_t*>(-1) || i < 0 || i > 3) return;
  hs::ByteWriter w(table_ + kStride * static_cast<size_t>(i), kStride);
  w.u32leAt(0, static_cast<uint32_t>(m.state));
  w.fixedStringAt(4, m.name, 140);
  w.u32leAt(144, static_cast<uint32_t>(m.suite));
  for (int s = 0; s < 3; ++s) w.u32leAt(152 + 8 * static_cast<size_t>(s), static_cast<uint32_t>(m.resources[s]));
}

void FakeJvm::fillFrame(uint16_t pixel) {
  if (!frame_ || frame_ == reinterpret_cast<uint8_t*>(-1)) return;
  for (size_t i = 0; i < kFrameSize; i += 2) hs::ByteWriter(frame_ + i, 2).u16le(pixel);
}

}  // namespace hs::testing
