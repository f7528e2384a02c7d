// The stream connection to cfgmgr: change events and requests with a reply.
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/unix_socket.h"
#include "lib5347/cfgstore.h"

namespace {

std::mutex libcfg_mutex;
int cfgmgr_sock = -1;
std::string cfgmgr_local_path;

void dropLocked() {
  if (cfgmgr_sock >= 0) close(cfgmgr_sock);
  cfgmgr_sock = -1;
  if (!cfgmgr_local_path.empty()) unlink(cfgmgr_local_path.c_str());
  cfgmgr_local_path.clear();
}

bool connectLocked() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    syslog(LOG_ERR, "Unable to create socket : %m");
    return false;
  }
  std::string local =
      hs::resolvePath(std::string(CFGMGR_CLIENT_PREFIX) + "." + std::to_string(getpid()) + ".sd");
  sockaddr_un addr;
  socklen_t addrLen;
  // A file of our own pid can only be left over from an earlier process.
  unlink(local.c_str());
  if (!hs::unixAddress(local, addr, addrLen) ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0) {
    syslog(LOG_ERR, "Error while binding %s the cfgmgr server socket: %m\n", local.c_str());
    close(fd);
    unlink(local.c_str());
    return false;
  }
  syslog(LOG_DEBUG, "libcfg successfully bound to %s\n", local.c_str());
  sockaddr_un server;
  socklen_t serverLen;
  if (!hs::unixAddress(hs::resolvePath(CFGMGR_SOCKET_PATH), server, serverLen) ||
      connect(fd, reinterpret_cast<sockaddr*>(&server), serverLen) != 0) {
    syslog(LOG_ERR, "libcfg Unable to connect to cfgmgr: %m");
    close(fd);
    unlink(local.c_str());
    return false;
  }
  syslog(LOG_DEBUG, "libcfg Connected to cfgmgr socket");
  cfgmgr_sock = fd;
  cfgmgr_local_path = local;
  return true;
}

bool sendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL: a cfgmgr that went away must not kill the caller.
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool recvAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = ECONNRESET;
      return false;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

namespace l5347::cfgstore {

void resetConnection() {
  std::lock_guard<std::mutex> lock(libcfg_mutex);
  dropLocked();
}

int send_message(int type, const void* payload, uint32_t length, bool wantReply) {
  hs::ByteWriter w;
  w.i32le(type);
  w.u32le(length);
  if (length) w.bytes(payload, length);
  std::lock_guard<std::mutex> lock(libcfg_mutex);
  if (cfgmgr_sock < 0 && !connectLocked()) return -1;
  if (!sendAll(cfgmgr_sock, w.buffer().data(), w.buffer().size())) {
    syslog(LOG_ERR, "libcfg unable to send the message: %m");
    dropLocked();
    return -1;
  }
  if (!wantReply) return 0;
  uint8_t reply[12];
  if (!recvAll(cfgmgr_sock, reply, sizeof reply)) {
    syslog(LOG_ERR, "libcfg unable to read the message: %m");
    dropLocked();
    return -1;
  }
  hs::ByteReader r(reply, sizeof reply);
  if (r.i32leAt(0) != CFGMSG_REPLY) return 0;
  return r.i32leAt(8);
}

namespace {
int sendEvent(int type, int event, int argc, int argument) {
  syslog(LOG_DEBUG, "libcfg send message type: %d event: %d\n", type, event);
  hs::ByteWriter w;
  w.i32le(event);
  w.i32le(argc);
  w.i32le(argument);
  w.i32le(0);
  return send_message(type, w.buffer().data(), static_cast<uint32_t>(w.buffer().size()), false);
}
}  // namespace

int send_event_cfgmgr(int type, int event) {
  return sendEvent(type, event, 0, 0);
}

int send_event_cfgmgr2(int type, int event, int argument) {
  return sendEvent(type, event, 1, argument);
}

}  // namespace l5347::cfgstore
