#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/unix_socket.h"
#include "wlanadapter/supplicant_ipc.h"
#include "wlanadapter_internal.h"

namespace {

struct ClientState {
  std::mutex mutex;
  int fd = -1;
  sockaddr_un server{};
  socklen_t serverLength = 0;
};

ClientState& client() {
  static ClientState state;
  return state;
}

}  // namespace

namespace wladapter {

void secureZero(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n--) *b++ = 0;
}

}  // namespace wladapter

void config_ipc_unlink() {
  ::unlink(hs::resolvePath(WL_CFG_CLIENT_PATH).c_str());
}

int config_ipc_init() {
  ClientState& c = client();
  std::lock_guard<std::mutex> lock(c.mutex);
  std::string serverPath = hs::resolvePath(WL_CFG_SERVER_PATH);
  std::string clientPath = hs::resolvePath(WL_CFG_CLIENT_PATH);
  if (!hs::unixAddress(serverPath, c.server, c.serverLength)) c.serverLength = 0;
  ::unlink(clientPath.c_str());
  if (c.fd >= 0) {
    ::close(c.fd);
    c.fd = -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    // The host program carries on; every send reports the failure.
    std::printf("--config_ipc_init(): error creating socket\n");
    return -1;
  }
  sockaddr_un self;
  socklen_t selfLength;
  if (!hs::unixAddress(clientPath, self, selfLength) ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&self), selfLength) != 0) {
    std::printf("---config_ipc_init(): Error binding \n");
    ::unlink(clientPath.c_str());
  } else {
    ::chmod(clientPath.c_str(), 0600);
  }
  c.fd = fd;
  return 0;
}

int ipc_send_tosuppl(const void* datagram, uint32_t length) {
  ClientState& c = client();
  std::lock_guard<std::mutex> lock(c.mutex);
  ssize_t r = -1;
  int error = ENOTCONN;
  if (c.fd >= 0 && c.serverLength > 0) {
    r = ::sendto(c.fd, datagram, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&c.server),
                 c.serverLength);
    error = errno;
  }
  if (r < 0) {
    std::printf("---ipc_send_tosuppl():  Error sending message - %x(%s)\n", error,
                std::strerror(error));
    config_ipc_unlink();
    return -1;
  }
  return 0;
}

WL_IPC_Supplicant::WL_IPC_Supplicant(const char* interfaceName) {
  if (!interfaceName) return;
  config_ipc_init();
  m_nStartResult =
      Send(WL_CFG_START, interfaceName, static_cast<uint32_t>(std::strlen(interfaceName) + 1));
}

WL_IPC_Supplicant::~WL_IPC_Supplicant() {
  config_ipc_unlink();
}

int WL_IPC_Supplicant::Send(uint32_t code, const void* payload, uint32_t length) {
  if (code == 0) return -1;
  std::vector<uint8_t> datagram;
  try {
    datagram.assign(static_cast<size_t>(length) + 4, 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  hs::ByteWriter w(datagram.data(), datagram.size());
  w.u32le(code);
  if (length && payload) w.bytes(payload, length);
  int r = ipc_send_tosuppl(datagram.data(), static_cast<uint32_t>(datagram.size()));
  // Pass phrases and passwords travel in these datagrams.
  wladapter::secureZero(datagram.data(), datagram.size());
  return r;
}
