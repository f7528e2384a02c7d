// libFuzzer entry: arbitrary bytes on the event manager's stream socket, read
// as events until the stream ends; each event's words lie inside its block.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "evmgr/event_stream.h"
#include "lib5347/fifo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;  // within one socket buffer
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  int sent = 1 << 20;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &sent, sizeof sent);
  size_t done = 0;
  while (done < size) {
    ssize_t n = send(fds[0], data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fds[0]);
  for (;;) {
    FifoMsg* m = nullptr;
    const int rc = lib5347::evmgr::msgRecv(fds[1], &m);
    if (rc == lib5347::evmgr::kRecvDropped) {
      if (m != nullptr) __builtin_trap();
      continue;
    }
    if (rc != lib5347::evmgr::kRecvOk) break;
    if (m == nullptr || m->count < 0 || m->count > FIFO_MAX_WORDS) __builtin_trap();
    volatile uint8_t end = reinterpret_cast<const uint8_t*>(m->words)[4 * m->count];
    if (end != 0) __builtin_trap();
    evqMsgFree(m);
  }
  close(fds[1]);
  return 0;
}
