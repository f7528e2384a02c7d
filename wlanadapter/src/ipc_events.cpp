// The IPC thread of the process: driver events from the netlink socket and
// configuration datagrams from the server socket, one at a time.
#include <linux/netlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/credentials.h"
#include "hs/handle_table.h"
#include "hs/path.h"
#include "hs/unix_socket.h"
#include "wlanadapter/ipc.h"
#include "wlanadapter/supplicant_ipc.h"
#include "wlanadapter_internal.h"

namespace {

constexpr size_t kReceiveSize = 4096;
constexpr uint16_t kNetlinkError = 2;

struct IpcState {
  std::mutex mutex;
  int netlink = -1;
  int server = -1;
  std::vector<int> retiredServers;  // closed by the IPC thread once it stops watching them
  int wake = -1;
  pid_t pid = 0;
  int started = 0;
  IPC_CONFIG_HANDLER handler = nullptr;
  IPC_CONFIG_HANDLER_SHORT shortHandler = nullptr;
  uint32_t handlerValue = 0;
};

IpcState& ipc() {
  static IpcState state;
  return state;
}

hs::HandleTable<void(const uint8_t*, uint32_t)>& callbacks() {
  static hs::HandleTable<void(const uint8_t*, uint32_t)> table;
  return table;
}

void wakeThread() {
  IpcState& s = ipc();
  if (s.wake >= 0) {
    uint64_t one = 1;
    ssize_t r = ::write(s.wake, &one, sizeof one);
    (void)r;
  }
}

void receiveNetlink(int fd, std::vector<uint8_t>& buffer) {
  sockaddr_nl from{};
  socklen_t fromLen = sizeof from;
  long uid = -1;
  ssize_t n = hs::receiveWithCredentials(fd, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen, &uid);
  if (n <= 0) {
    std::perror("_ipc_EventThread");
    return;
  }
  _ipc_NetlinkMessage(buffer.data(), n, from.nl_pid, uid);
}

void receiveConfig(int fd, std::vector<uint8_t>& buffer) {
  long uid = -1;
  ssize_t n =
      hs::receiveWithCredentials(fd, buffer.data(), buffer.size(), 0, nullptr, nullptr, &uid);
  if (n < 0) {
    std::fprintf(stderr, "--- _ipc_EventThread() -ERROR receiving config msg \n");
    return;
  }
  if (!hs::uidServed(uid)) {
    std::fprintf(stderr, "--- _ipc_EventThread() config message from uid %ld refused\n", uid);
    return;
  }
  _ipc_ConfigMessage(buffer.data(), static_cast<uint32_t>(n));
  // Passwords and pass phrases travel in these datagrams.
  wladapter::secureZero(buffer.data(), static_cast<size_t>(n));
}

}  // namespace

namespace wladapter {

uint32_t addCallback(IPC_EVENT_CALLBACK callback) {
  return callbacks().add(callback);
}
void removeCallback(uint32_t handle) {
  callbacks().remove(handle);
}
IPC_EVENT_CALLBACK findCallback(uint32_t handle) {
  return callbacks().find(handle);
}

namespace {
std::mutex g_unboundMutex;
std::vector<uint32_t> g_unbound;
}  // namespace

void addUnboundHandle(uint32_t handle) {
  std::lock_guard<std::mutex> lock(g_unboundMutex);
  g_unbound.push_back(handle);
}
void removeUnboundHandle(uint32_t handle) {
  std::lock_guard<std::mutex> lock(g_unboundMutex);
  g_unbound.erase(std::remove(g_unbound.begin(), g_unbound.end(), handle), g_unbound.end());
}

}  // namespace wladapter

int rtnl_open() {
  IpcState& s = ipc();
  s.pid = ::getpid();
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
  if (fd < 0) {
    std::perror("rtnl_open");
    return -1;
  }
  sockaddr_nl self{};
  self.nl_family = AF_NETLINK;
  self.nl_pid = static_cast<uint32_t>(s.pid);
  int on = 1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    std::perror("rtnl_open");
    ::close(fd);
    return -1;
  }
  s.netlink = fd;
  return fd;
}

int ipc_CreateInterface() {
  if (rtnl_open() == -1) {
    std::printf("\nCan't initialize rtnetlink socket\n");
    return -1;
  }
  IpcState& s = ipc();
  s.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  pthread_t thread;
  int err = pthread_create(&thread, nullptr, _ipc_EventThread, nullptr);
  if (err != 0)
    std::printf("---ipc_CreateInterface() - ERROR code from pthread_create() is %d\n", err);
  else
    pthread_detach(thread);
  return 0;
}

int ipc_Initialize() {
  IpcState& s = ipc();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.started != 0) return 0;
  int r = ipc_CreateInterface();
  s.started = 1;
  return r;
}

void* _ipc_EventThread(void*) {
  IpcState& s = ipc();
  std::vector<uint8_t> buffer(kReceiveSize);
  for (;;) {
    pollfd fds[3];
    {
      // The server socket is looked up on every round, so one bound after
      // the thread started is served too.
      std::lock_guard<std::mutex> lock(s.mutex);
      for (int fd : s.retiredServers) ::close(fd);
      s.retiredServers.clear();
      fds[0] = {s.netlink, POLLIN, 0};
      fds[1] = {s.server, POLLIN, 0};
      fds[2] = {s.wake, POLLIN, 0};
    }
    int n = ::poll(fds, 3, -1);
    if (n <= 0) continue;
    if (fds[2].revents & POLLIN) {
      uint64_t count;
      ssize_t r = ::read(fds[2].fd, &count, sizeof count);
      (void)r;
      continue;
    }
    if (fds[0].revents & POLLIN) {
      receiveNetlink(fds[0].fd, buffer);
    } else if (fds[1].revents & POLLIN) {
      receiveConfig(fds[1].fd, buffer);
    } else {
      std::fprintf(stderr, " ---_ipc_EventThread() cu not a socket: %x \n", fds[1].fd);
      if (fds[0].revents & POLLNVAL) return nullptr;
    }
  }
}

void _ipc_NetlinkMessage(const uint8_t* datagram, long received, uint32_t senderPort,
                         long senderUid) {
  // Only the kernel (port 0) or root may speak for the driver.
  if (senderPort != 0 && senderUid != 0) {
    std::fprintf(stderr,
                 "---_ipc_EventThread: event from netlink port %u (uid %ld) refused: not from "
                 "the driver\n",
                 senderPort, senderUid);
    return;
  }
  hs::ByteReader r(datagram, received > 0 ? static_cast<size_t>(received) : 0);
  uint32_t length = r.u32leAt(0);
  uint16_t type = r.u16leAt(4);
  if (!r.has(0, 16) || length < 16 || length > r.size() || type == kNetlinkError) {
    std::perror("Error in recieved NetLink packet");
    return;
  }
  _ipc_EventHandler(datagram + 16, length - 16);
}

void _ipc_EventHandler(const uint8_t* event, uint32_t length) {
  if (!event || length <= 23) {
    std::fprintf(stderr, "\n---_ipc_EventHandler: ERROR event size - %x\n ", length);
    return;
  }
  hs::ByteReader r(event, length);
  uint32_t handle = r.u32leAt(IPC_REG_CALLBACK);
  // An event of the registration record alone (24 to 27 bytes) carries no
  // data and goes on as it is. Where the data-length word is there, it must
  // cover no more than the event holds: receivers read the data by it.
  uint32_t dataLength = r.u32leAt(IPC_EVENT_DATA_LENGTH);
  if (r.has(IPC_EVENT_DATA_LENGTH, 4) && !r.has(IPC_EVENT_DATA, dataLength)) {
    std::fprintf(stderr, "\n---_ipc_EventHandler: ERROR event data length - %x (event size %x)\n ",
                 dataLength, length);
    return;
  }
  if (handle == 0 && r.u32leAt(IPC_REG_TYPE) == IPC_EVENT_UNBOUND) {
    // No registration of the driver's names it: every one the library kept receives it.
    std::vector<uint32_t> handles;
    {
      std::lock_guard<std::mutex> lock(wladapter::g_unboundMutex);
      handles = wladapter::g_unbound;
    }
    for (uint32_t h : handles)
      if (IPC_EVENT_CALLBACK cb = wladapter::findCallback(h)) cb(event, length);
    return;
  }
  IPC_EVENT_CALLBACK callback = handle ? wladapter::findCallback(handle) : nullptr;
  if (!callback) {
    std::printf("\n---_ipc_EventHandler: ERROR Bad Callback pointer\n");
    return;
  }
  callback(event, length);
}

int TiConfigServerOpen() {
  std::string path = hs::resolvePath(WL_CFG_SERVER_PATH);
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::fprintf(stderr, "--Server: error creating socket\n");
    return -1;
  }
  // Every sender's credentials are read; asked for before the bind, so no
  // datagram comes without them.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  sockaddr_un addr;
  socklen_t length;
  if (!hs::unixAddress(path, addr, length)) {
    errno = ENAMETOOLONG;
  } else if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0) {
    // Commands arrive here: owner only.
    ::chmod(path.c_str(), 0600);
    IpcState& s = ipc();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.server >= 0) {
      if (s.started)
        s.retiredServers.push_back(s.server);
      else
        ::close(s.server);
    }
    s.server = fd;
    wakeThread();
    return 0;
  }
  int error = errno;
  std::fprintf(stderr, "--Server: error binding to server socket - err %d(%s)\n", error,
               std::strerror(error));
  ::close(fd);
  return -1;
}

int ipc_RegisterConfigHandler(const IPC_CONFIG_HANDLER_RECORD* record, uint32_t value) {
  if (!record) return -1;
  IpcState& s = ipc();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.handler = record->handler;
  s.shortHandler = nullptr;
  s.handlerValue = value;
  return 0;
}

int ipc_RegisterConfigHandler(IPC_CONFIG_HANDLER handler) {
  IPC_CONFIG_HANDLER_RECORD record;
  record.handler = handler;
  return ipc_RegisterConfigHandler(&record, 0);
}

int ipc_RegisterConfigHandler(IPC_CONFIG_HANDLER_SHORT handler) {
  IpcState& s = ipc();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.handler = nullptr;
  s.shortHandler = handler;
  return 0;
}

void _ipc_ConfigMessage(const uint8_t* datagram, uint32_t length) {
  IpcState& s = ipc();
  IPC_CONFIG_HANDLER handler;
  IPC_CONFIG_HANDLER_SHORT shortHandler;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    handler = s.handler;
    shortHandler = s.shortHandler;
  }
  if (handler) {
    IPC_CONFIG_HANDLER_RECORD record;
    record.handler = handler;
    handler(datagram, length, &record);
  } else if (shortHandler) {
    shortHandler(datagram, length);
  }
}
