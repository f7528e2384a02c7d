#include "wlandrv/sim_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/unix_socket.h"
#include "wlandrv/sim_driver.h"

namespace wlandrv {
namespace {

constexpr size_t kMaxMessage = 16 + kFrameSize + 0x10000;

// Only root or our own user may stand on the other end of the link.
bool peerTrusted(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == 0 || cred.uid == ::geteuid();
}

}  // namespace

SimLinkPort::~SimLinkPort() {
  if (fd_ >= 0) ::close(fd_);
}

bool SimLinkPort::connectLocked() {
  if (fd_ >= 0) return true;
  sockaddr_un addr;
  socklen_t len;
  if (!hs::unixAddress(hs::resolvePath(kSimSocketPath), addr, len)) return false;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || !peerTrusted(fd)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

int SimLinkPort::request(int, unsigned long number, uint8_t* frame, void* data, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connectLocked()) return -1;
  hs::ByteWriter w;
  w.u32le(static_cast<uint32_t>(number));
  w.bytes(frame, kFrameSize);
  w.u32le(data ? 1 : 0);
  w.u32le(data ? static_cast<uint32_t>(size) : 0);
  if (data) w.bytes(data, size);
  const auto& out = w.buffer();
  if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    ::close(fd_);
    fd_ = -1;
    return -1;
  }
  std::vector<uint8_t> in(kMaxMessage);
  ssize_t n = ::recv(fd_, in.data(), in.size(), 0);
  if (n <= 0) {
    ::close(fd_);
    fd_ = -1;
    return -1;
  }
  hs::ByteReader r(in.data(), static_cast<size_t>(n));
  int32_t result = r.i32le();
  std::string_view answerFrame = r.view(kFrameSize);
  uint32_t answerSize = r.u32le();
  std::string_view answer = r.view(answerSize);
  if (!r.ok() || (data && answerSize != size) || (!data && answerSize != 0)) return -1;
  std::memcpy(frame, answerFrame.data(), kFrameSize);
  if (data && answerSize) std::memcpy(data, answer.data(), answerSize);
  return result;
}

namespace {

void serveOne(SimDriver& driver, int fd) {
  std::vector<uint8_t> in(kMaxMessage);
  ssize_t n = ::recv(fd, in.data(), in.size(), 0);
  if (n <= 0) return;
  hs::ByteReader r(in.data(), static_cast<size_t>(n));
  uint32_t number = r.u32le();
  uint8_t frame[kFrameSize];
  r.bytes(frame, kFrameSize);
  bool hasData = r.u32le() != 0;
  uint32_t size = r.u32le();
  std::vector<uint8_t> data;
  if (hasData) data = r.bytes(size);
  if (!r.ok() || r.remaining() != 0) return;
  int result = driver.request(-1, number, frame, hasData ? data.data() : nullptr, data.size());
  hs::ByteWriter w;
  w.i32le(result);
  w.bytes(frame, kFrameSize);
  w.u32le(static_cast<uint32_t>(data.size()));
  w.bytes(data);
  const auto& out = w.buffer();
  ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
}

}  // namespace

bool serveSimDriver(SimDriver& driver, const std::string& devicePath, const volatile bool& stop) {
  std::string hostPath = hs::resolvePath(devicePath);
  // Bound and listening under a temporary name first, so the socket's path
  // appears only once clients can connect.
  std::string bindPath = hostPath + ".new";
  sockaddr_un addr;
  socklen_t len;
  if (!hs::unixAddress(bindPath, addr, len)) return false;
  ::unlink(bindPath.c_str());
  int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::chmod(bindPath.c_str(), 0600) != 0 || ::listen(listener, 8) != 0 ||
      ::rename(bindPath.c_str(), hostPath.c_str()) != 0) {
    std::perror("fake_wlandrv: socket");
    ::unlink(bindPath.c_str());
    ::close(listener);
    return false;
  }
  std::vector<pollfd> fds{{listener, POLLIN, 0}};
  while (!stop) {
    if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (size_t i = fds.size(); i-- > 1;) {
      if (fds[i].revents & POLLIN) serveOne(driver, fds[i].fd);
      if (fds[i].revents & (POLLHUP | POLLERR)) {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<long>(i));
      }
    }
    if (fds[0].revents & POLLIN) {
      int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0 && peerTrusted(c))
        fds.push_back({c, POLLIN, 0});
      else if (c >= 0)
        ::close(c);
    }
  }
  for (auto& p : fds) ::close(p.fd);
  ::unlink(hostPath.c_str());
  return true;
}

}  // namespace wlandrv
