#include "hs/testing/datagram_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hs/path.h"
#include "hs/unix_socket.h"

namespace hs::testing {

namespace {
constexpr size_t kMaxDatagram = 65536;
}

DatagramPeer::DatagramPeer(std::string_view devicePath) : hostPath_(resolvePath(devicePath)) {
  sockaddr_un addr;
  socklen_t len;
  if (!unixAddress(hostPath_, addr, len)) {
    ADD_FAILURE() << "socket path too long: " << hostPath_;
    return;
  }
  unlink(hostPath_.c_str());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    ADD_FAILURE() << "socket(): " << std::strerror(errno);
    return;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ADD_FAILURE() << "bind(" << hostPath_ << "): " << std::strerror(errno);
    close(fd);
    return;
  }
  fd_ = fd;
}

DatagramPeer::~DatagramPeer() {
  if (thread_.joinable()) {
    char c = 0;
    ssize_t ignored = write(stop_[1], &c, 1);
    (void)ignored;
    thread_.join();
  }
  for (int fd : stop_)
    if (fd >= 0) close(fd);
  if (fd_ >= 0) {
    close(fd_);
    unlink(hostPath_.c_str());
  }
}

bool DatagramPeer::connectTo(std::string_view devicePath) {
  sockaddr_un addr;
  socklen_t len;
  std::string host = resolvePath(devicePath);
  if (!ok() || !unixAddress(host, addr, len) ||
      connect(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ADD_FAILURE() << "connect(" << host << "): " << std::strerror(errno);
    return false;
  }
  return true;
}

bool DatagramPeer::send(const void* data, size_t size) {
  if (::send(fd_, data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
    ADD_FAILURE() << "send to the connected socket: " << std::strerror(errno);
    return false;
  }
  return true;
}

bool DatagramPeer::receiveOne(Datagram* out) {
  std::vector<uint8_t> buf(kMaxDatagram);
  sockaddr_un from{};
  socklen_t fromLen = sizeof from;
  ssize_t n =
      recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
  if (n < 0) return false;
  buf.resize(static_cast<size_t>(n));
  std::lock_guard<std::mutex> lock(mu_);
  received_.push_back(buf);
  lastSender_ = fromLen > offsetof(sockaddr_un, sun_path)
                    ? std::string(from.sun_path, strnlen(from.sun_path, sizeof from.sun_path))
                    : std::string();
  *out = std::move(buf);
  return true;
}

bool DatagramPeer::receive(Datagram* out, int ms) {
  if (!ok()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return false;
  return receiveOne(out);
}

std::vector<DatagramPeer::Datagram> DatagramPeer::drain() {
  std::vector<Datagram> out;
  Datagram d;
  while (ok() && receiveOne(&d)) out.push_back(std::move(d));
  return out;
}

void DatagramPeer::answer(Script script) {
  if (!ok() || thread_.joinable()) {
    ADD_FAILURE() << "answer(): no socket, or a script already answers";
    return;
  }
  if (pipe2(stop_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2(): " << std::strerror(errno);
    return;
  }
  script_ = std::move(script);
  thread_ = std::thread([this] { serve(); });
}

void DatagramPeer::serve() {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    Datagram request;
    if (!receiveOne(&request)) continue;
    sockaddr_un to;
    socklen_t toLen;
    if (!unixAddress(lastSender(), to, toLen)) continue;
    for (const Datagram& d : script_(request)) {
      if (sendto(fd_, d.data(), d.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), toLen) !=
          static_cast<ssize_t>(d.size())) {
        std::lock_guard<std::mutex> lock(mu_);
        ++undelivered_;
      }
    }
  }
}

std::vector<DatagramPeer::Datagram> DatagramPeer::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

std::string DatagramPeer::lastSender() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lastSender_;
}

int DatagramPeer::undelivered() const {
  std::lock_guard<std::mutex> lock(mu_);
  return undelivered_;
}

}  // namespace hs::testing
