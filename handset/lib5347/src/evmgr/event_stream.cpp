#include "event_stream.h"

#include <sys/socket.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hs/bytes.h"

namespace lib5347::evmgr {

namespace {

bool recvAll(int fd, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = recv(fd, out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      printf("read data error: %s %d\n", r == 0 ? "closed" : strerror(errno), static_cast<int>(r));
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

bool discard(int fd, size_t n) {
  uint8_t sink[1024];
  while (n > 0) {
    size_t step = n < sizeof sink ? n : sizeof sink;
    if (!recvAll(fd, sink, step)) return false;
    n -= step;
  }
  return true;
}

}  // namespace

int msgRecv(int fd, FifoMsg** out) {
  *out = nullptr;
  uint8_t header[8];
  if (!recvAll(fd, header, sizeof header)) return kRecvNoEvent;
  int32_t cls = static_cast<int32_t>(hs::loadU32le(header));
  int32_t count = static_cast<int32_t>(hs::loadU32le(header + 4));
  if (count < 0 || count > FIFO_MAX_WORDS) {
    printf("read_que_agrc_error:%d\n", count);
    if (count > 0 && !discard(fd, 4 * static_cast<size_t>(count))) return kRecvFailed;
    return kRecvDropped;
  }
  size_t payload = 4 * static_cast<size_t>(count);
  auto* block = static_cast<uint8_t*>(calloc(1, 8 + payload + 1));
  if (!block) return kRecvFailed;
  auto* msg = reinterpret_cast<FifoMsg*>(block);
  msg->type = cls;
  msg->count = count;
  if (payload && !recvAll(fd, block + 8, payload)) {
    free(block);
    return kRecvFailed;
  }
  *out = msg;
  return kRecvOk;
}

}  // namespace lib5347::evmgr
