#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "event_stream.h"
#include "hs/path.h"
#include "hs/unix_socket.h"
#include "lib5347/evmgr.h"

using lib5347::evmgr::kRecvDropped;
using lib5347::evmgr::kRecvFailed;
using lib5347::evmgr::kRecvOk;
using lib5347::evmgr::msgRecv;

namespace {

// The process's one connection. The receive thread owns the socket's closing,
// so a descriptor is never closed under a thread still reading it.
struct Client {
  std::mutex m;
  std::condition_variable cv;
  int fd = -1;
  int mask = 0;
  EvmgrCallback callback = nullptr;
  bool running = false;
  bool stopping = false;
  int closeResult = 0;
  std::thread::id thread;
};

Client& client() {
  static Client c;
  return c;
}

int connectSocket(bool withAck) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_un addr;
  socklen_t len;
  if (!hs::unixAddress(hs::resolvePath(EVMGR_SOCKET_PATH), addr, len)) {
    close(fd);
    return -1;
  }
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), len) != 0) {
    if (withAck) syslog(LOG_ERR, "can't connect to with Ack%s\n", EVMGR_SOCKET_PATH);
    close(fd);
    return -1;
  }
  return fd;
}

bool isAck(const FifoMsg* m) {
  const size_t n = sizeof(EVMGR_REG_ACK) - 1;
  return m->type == EVMGR_CLASS_CONFIG && m->count == 4 &&
         std::memcmp(m->words, EVMGR_REG_ACK, n) == 0;
}

void (*g_sleep)(unsigned) = [](unsigned seconds) { sleep(seconds); };

bool registerWithAck(int fd) {
  constexpr int kTries = 11;
  int backoff = 1;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const size_t len = sizeof(EVMGR_REG_MSG) - 1;
    if (send(fd, EVMGR_REG_MSG, len, MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(len)) {
      syslog(LOG_ERR, "Evmgr_Reg_Msg Send err: %s\n", strerror(errno));
      continue;
    }
    FifoMsg* m = nullptr;
    int rc = msgRecv(fd, &m);
    if (rc == kRecvOk) {
      bool ack = isAck(m);
      if (!ack) syslog(LOG_INFO, "recv event[%d:%d]\n", m->type, m->count);
      evqMsgFree(m);
      if (ack) {
        syslog(LOG_INFO, "recv_reg_ack\n");
        return true;
      }
    } else if (rc == kRecvFailed) {
      return false;  // the stream broke inside an event
    }
    // A receive that got no event at all is tried again after the pause.
    if (attempt + 1 < kTries) g_sleep(static_cast<unsigned>(backoff));
    backoff = backoff * 2 > 100 ? 1 : backoff * 2;
  }
  return false;
}

void receiveLoop(int fd) {
  Client& c = client();
  for (;;) {
    FifoMsg* m = nullptr;
    int rc = msgRecv(fd, &m);
    if (rc == kRecvDropped) continue;
    if (rc != kRecvOk) break;  // closed or failed: the connection ends
    EvmgrCallback cb;
    int mask;
    {
      std::lock_guard<std::mutex> lock(c.m);
      cb = c.callback;
      mask = c.mask;
    }
    if ((m->type & mask) && cb) cb(m);
    evqMsgFree(m);
  }
  std::lock_guard<std::mutex> lock(c.m);
  c.closeResult = close(fd);
  c.fd = -1;
  c.mask = 0;
  c.callback = nullptr;
  c.running = false;
  c.stopping = false;
  c.cv.notify_all();
}

int subscribe(int classes, EvmgrCallback callback, bool withAck) {
  int bits = classes & EVMGR_CLASS_MASK;
  if (bits == 0) return -3;
  Client& c = client();
  std::unique_lock<std::mutex> lock(c.m);
  // A connection that is going away finishes first.
  if (c.thread != std::this_thread::get_id()) c.cv.wait(lock, [&] { return !c.stopping; });
  if (c.fd < 0 && !c.running) {
    lock.unlock();
    int fd = connectSocket(withAck);
    if (fd < 0) return -1;
    if (withAck && !registerWithAck(fd)) {
      close(fd);
      return -1;
    }
    lock.lock();
    try {
      std::thread t(receiveLoop, fd);
      c.thread = t.get_id();
      t.detach();
    } catch (...) {
      close(fd);
      return -4;
    }
    c.fd = fd;
    c.running = true;
    c.callback = callback;
  }
  c.mask |= bits;
  return 0;
}

}  // namespace

namespace lib5347::evmgr {
void setBackoffSleepForTest(void (*sleeper)(unsigned seconds)) {
  g_sleep = sleeper;
}
}  // namespace lib5347::evmgr

L5347_API int subscribeToEventManager(int classes, EvmgrCallback callback) {
  return subscribe(classes, callback, false);
}

L5347_API int subscribeToEventManagerWithAck(int classes, EvmgrCallback callback) {
  return subscribe(classes, callback, true);
}

L5347_API int unsubscribeFromEventManager(int classes) {
  int bits = classes & EVMGR_CLASS_MASK;
  Client& c = client();
  std::unique_lock<std::mutex> lock(c.m);
  if (bits == 0 || (c.mask & bits) == 0) return -3;
  c.mask &= ~bits;
  if (c.mask != 0 || c.fd < 0) return 0;
  c.stopping = true;
  // Wakes the receive thread, which closes the socket and ends.
  shutdown(c.fd, SHUT_RDWR);
  if (c.thread == std::this_thread::get_id()) return 0;
  c.cv.wait(lock, [&] { return !c.running; });
  return c.closeResult == 0 ? 0 : -5;
}

L5347_API int sendEventToEvMgr(int eventClass, int count, const int32_t* words, int flag) {
  if ((eventClass & EVMGR_CLASS_MASK) == 0) return -3;
  if (count < 0 || count >= FIFO_MAX_WORDS || (count > 0 && !words)) return -1;
  int32_t buf[FIFO_ATOMIC_WORDS + 1];
  int32_t* out = buf;
  std::unique_ptr<int32_t[]> heap;
  if (count + 1 > static_cast<int>(sizeof buf / sizeof buf[0])) {
    heap.reset(new int32_t[count + 1]);
    out = heap.get();
  }
  for (int i = 0; i < count; ++i) out[i] = words[i];
  out[count] = flag < 0 ? 0 : flag > 1 ? 1 : flag;
  return fifoNameSend(EVMGR_QUEUE_PATH, eventClass, count + 1, out, 0);
}

L5347_API int checkNetworkStatus(void) {
  const int32_t words[2] = {4, 1};
  return sendEventToEvMgr(EVMGR_CLASS_NETWORK, 2, words, 0);
}
