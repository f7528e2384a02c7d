// libFuzzer entry: arbitrary bytes in a pipe, read as FIFO messages until the
// reader gives up; the first byte picks polling or blocking reads.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "lib5347/fifo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 60000) return 0;  // within one pipe's capacity
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  if (write(fds[1], data + 1, size - 1) < 0) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  close(fds[1]);
  int mode = data[0] & 1 ? FIFO_READ_BLOCK : FIFO_READ_POLL;
  for (int i = 0; i < 20000; ++i) {
    FifoMsg* m = nullptr;
    int r = fifoRead(fds[0], &m, mode);
    if (m) {
      // A message's words are all inside its block, and a NUL follows them.
      volatile uint8_t end = reinterpret_cast<const uint8_t*>(m->words)[4 * m->count];
      if (end != 0) __builtin_trap();
      evqMsgFree(m);
    }
    if (r != FIFO_READ_OK) break;
  }
  close(fds[0]);
  return 0;
}
