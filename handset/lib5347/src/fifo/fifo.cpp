#include "lib5347/fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "hs/bytes.h"
#include "hs/deadline.h"
#include "hs/path.h"

namespace {

constexpr size_t kHeaderSize = 8;

// Serialises the envelopes of all threads of this process.
std::mutex& writeMutex() {
  static std::mutex m;
  return m;
}

enum class SendResult { kOk, kBadCount, kNothingWritten, kBroken };

// Longest wait for a FIFO with a partly written message to drain enough for the
// rest: the message is either finished or the stream is known broken.
constexpr int kCompleteWaitMs = 2000;

SendResult sendEnvelope(int fd, int type, int count, const void* words) {
  if (count < 0 || count > FIFO_MAX_WORDS || (count > 0 && !words)) return SendResult::kBadCount;
  hs::ByteWriter w;
  w.i32le(type);
  w.i32le(count);
  const uint8_t* src = static_cast<const uint8_t*>(words);
  for (int i = 0; i < count; ++i) {
    int32_t v;
    std::memcpy(&v, src + 4 * i, 4);
    w.i32le(v);
  }
  const std::vector<uint8_t>& buf = w.buffer();
  const size_t total = buf.size();

  std::lock_guard<std::mutex> lock(writeMutex());
  ssize_t n = write(fd, buf.data(), total);
  if (n == static_cast<ssize_t>(total)) return SendResult::kOk;
  if (n <= 0) {
    int err = errno;
    syslog(LOG_ERR, "fifoSend err: len=%d %d %s\n", static_cast<int>(total), static_cast<int>(n),
           strerror(err));
    return SendResult::kNothingWritten;
  }
  // Part of the envelope is in the stream already: finish it, never start over
  // (that would put its first bytes in twice).
  size_t done = static_cast<size_t>(n);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCompleteWaitMs);
  while (done < total) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    struct pollfd p = {fd, POLLOUT, 0};
    int pr = poll(&p, 1, static_cast<int>(left));
    if (pr < 0 && errno != EINTR) break;
    if (pr <= 0) continue;
    ssize_t m = write(fd, buf.data() + done, total - done);
    if (m > 0) {
      done += static_cast<size_t>(m);
    } else if (m < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    }
  }
  if (done == total) return SendResult::kOk;
  syslog(LOG_ERR, "fifoSend err: len=%d %d %s\n", static_cast<int>(total), static_cast<int>(done),
         strerror(errno));
  return SendResult::kBroken;
}

int sendResultCode(SendResult r) {
  switch (r) {
    case SendResult::kOk:
      return 0;
    case SendResult::kBadCount:
      return -1;
    default:
      return -2;
  }
}

int64_t timevalMs(const struct timeval* timeout) {
  if (!timeout || timeout->tv_sec < 0 || timeout->tv_usec < 0) return 0;
  return int64_t{timeout->tv_sec} * 1000 + (timeout->tv_usec + 999) / 1000;
}

// How long a read may wait for more bytes: ms (-1 without end), counted
// again for every wait or once for the whole read, and the result when it
// passes.
struct ReadLimit {
  int64_t ms;
  bool perWait;
  int onTimeout;
};

// The envelope: mode 1 waits without end, any other mode the caller's
// time-out for every wait.
ReadLimit envelopeLimit(int mode, const struct timeval* timeout) {
  if (mode == FIFO_READ_BLOCK) return {-1, true, FIFO_READ_ERR};
  return {timevalMs(timeout), true, mode == FIFO_READ_POLL ? FIFO_READ_TIMEOUT : FIFO_READ_ERR};
}

// The words once the envelope is in: the caller's time-out, but a reader
// that blocks, and any message too long for one atomic write, wait as long
// as a writer takes to finish one. A message that stays short is an error.
ReadLimit payloadLimit(int count, int mode, const struct timeval* timeout) {
  if (mode == FIFO_READ_BLOCK || count > FIFO_ATOMIC_WORDS)
    return {kCompleteWaitMs, false, FIFO_READ_ERR};
  return {timevalMs(timeout), false, FIFO_READ_ERR};
}

// The reads in progress on each descriptor. A close waits until they have
// left: a reader blocked in poll() is not woken by close(), and once the
// number is reused it would read another FIFO. Each descriptor with readers
// has a pipe that the close writes to wake them.
struct ReaderEntry {
  int readers = 0;
  bool closing = false;
  int wake[2] = {-1, -1};
};
struct ReaderTable {
  std::mutex m;
  std::condition_variable cv;
  std::map<int, ReaderEntry> byFd;
};
ReaderTable& readerTable() {
  static ReaderTable* t = new ReaderTable();
  return *t;
}

void closeWake(ReaderEntry& e) {
  for (int& w : e.wake) {
    if (w >= 0) close(w);
    w = -1;
  }
}

// Marks one read on fd for its lifetime; not ok while the descriptor closes.
class ReadMark {
 public:
  explicit ReadMark(int fd) : fd_(fd) {
    ReaderTable& t = readerTable();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.byFd.find(fd);
    if (it != t.byFd.end() && it->second.closing) return;
    ok_ = true;
    if (it == t.byFd.end()) {
      ReaderEntry e;
      // Without a pipe the read goes on untracked, as a close could not wake it.
      if (pipe2(e.wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
      it = t.byFd.emplace(fd, e).first;
    }
    ++it->second.readers;
    wake_ = it->second.wake[0];
  }
  ~ReadMark() {
    if (wake_ < 0) return;
    ReaderTable& t = readerTable();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.byFd.find(fd_);
    if (it == t.byFd.end()) return;
    if (--it->second.readers == 0 && !it->second.closing) {
      closeWake(it->second);
      t.byFd.erase(it);
    }
    t.cv.notify_all();
  }
  ReadMark(const ReadMark&) = delete;
  ReadMark& operator=(const ReadMark&) = delete;
  bool ok() const { return ok_; }
  int wake() const { return wake_; }

 private:
  int fd_;
  int wake_ = -1;
  bool ok_ = false;
};

// Reads exactly n bytes, waiting for them within the limit. Returns 0 or a
// read code; what arrived of a message that stays short is consumed, so the
// next read starts at the next envelope. A wake on the close pipe ends it.
int readFull(int fd, int wake, uint8_t* out, size_t n, const ReadLimit& limit) {
  hs::Deadline deadline(limit.ms);
  size_t got = 0;
  while (got < n) {
    if (limit.perWait) deadline = hs::Deadline(limit.ms);
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int pr = poll(p, wake >= 0 ? 2 : 1, deadline.pollMs());
    if (pr < 0 && errno == EINTR) continue;
    if (pr < 0) {
      syslog(LOG_ERR, "fifoRead select Error code: %d\n", errno);
      return FIFO_READ_SELECT_ERR;
    }
    if (pr == 0) return limit.onTimeout;
    if (wake >= 0 && p[1].revents != 0) return FIFO_READ_ERR;  // the descriptor closes
    ssize_t r = read(fd, out + got, n - got);
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (r <= 0) {
      perror("read data error");
      return FIFO_READ_ERR;
    }
    got += static_cast<size_t>(r);
  }
  return 0;
}

// Throws away up to n bytes that are already in the FIFO, without waiting, so
// that the reader lands on the next envelope.
void discardWaiting(int fd, size_t n) {
  uint8_t sink[512];
  while (n > 0) {
    ssize_t r = read(fd, sink, n < sizeof sink ? n : sizeof sink);
    if (r <= 0) break;
    n -= static_cast<size_t>(r);
  }
}

}  // namespace

L5347_API int fifoCreate(const char* path, int /*ignored*/) {
  if (!path || !*path) {
    errno = EINVAL;
    perror("name error");
    return -1;
  }
  std::string host = hs::resolvePath(path);
  unlink(host.c_str());
  // Command queues are owner-only; the mode is set after creation so the
  // process umask is left alone.
  if (mkfifo(host.c_str(), 0600) != 0) {
    perror("mkfifo error");
    return -1;
  }
  chmod(host.c_str(), 0600);
  int fd = open(host.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) perror("open error");
  return fd;
}

L5347_API int fifoClose(int fd) {
  ReaderTable& t = readerTable();
  {
    std::unique_lock<std::mutex> lock(t.m);
    auto it = t.byFd.find(fd);
    if (it != t.byFd.end()) {
      ReaderEntry& e = it->second;
      e.closing = true;
      if (e.wake[1] >= 0) {
        const char c = 1;
        (void)!write(e.wake[1], &c, 1);
      }
      t.cv.wait(lock, [&] { return e.readers == 0; });
      closeWake(e);
      t.byFd.erase(it);
    }
  }
  return close(fd);
}

L5347_API int fifoDelete(const char* path) {
  if (!path || !*path) return -1;
  return unlink(hs::resolvePath(path).c_str());
}

L5347_API int fifoSend(int fd, int type, int count, const void* words, int /*ignored*/) {
  return sendResultCode(sendEnvelope(fd, type, count, words));
}

L5347_API int fifoNameSend(const char* path, int type, int count, const void* words,
                           int /*ignored*/) {
  if (!path || !*path) return -1;
  std::string host = hs::resolvePath(path);
  int fd = open(host.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    syslog(LOG_ERR, "open \"%s\" err:%s\n", path, strerror(errno));
    return -1;
  }
  SendResult r = SendResult::kNothingWritten;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) usleep(2500);
    r = sendEnvelope(fd, type, count, words);
    // Only a write that took nothing may be tried again.
    if (r != SendResult::kNothingWritten) break;
  }
  if (close(fd) != 0) {
    syslog(LOG_ERR, "close[%d] err:%s\n", fd, strerror(errno));
    return -1;
  }
  return sendResultCode(r);
}

L5347_API int fifoTimedRead(int fd, FifoMsg** message, int mode, const struct timeval* timeout) {
  if (!message) return FIFO_READ_ERR;
  *message = nullptr;
  ReadMark mark(fd);
  if (!mark.ok()) return FIFO_READ_ERR;
  uint8_t header[kHeaderSize];
  int rc = readFull(fd, mark.wake(), header, sizeof header, envelopeLimit(mode, timeout));
  if (rc != 0) return rc;
  hs::ByteReader h(header, sizeof header);
  int32_t type = h.i32le();
  int32_t count = h.i32le();
  if (count < 0) {
    syslog(LOG_ERR, "read_que_agrc_error:%d\n", count);
    return FIFO_READ_BAD_COUNT;
  }
  size_t payload = 4 * static_cast<size_t>(count);
  if (count > FIFO_MAX_WORDS) {
    syslog(LOG_ERR, "read_que_agrc_error:%d\n", count);
    discardWaiting(fd, payload);
    return FIFO_READ_BAD_COUNT;
  }
  size_t blockSize = kHeaderSize + payload + 1;
  auto* block = static_cast<uint8_t*>(calloc(1, blockSize));
  if (!block) {
    discardWaiting(fd, payload);
    return FIFO_READ_ERR;
  }
  auto* msg = reinterpret_cast<FifoMsg*>(block);
  msg->type = type;
  msg->count = count;
  if (count > 0) {
    rc =
        readFull(fd, mark.wake(), block + kHeaderSize, payload, payloadLimit(count, mode, timeout));
    if (rc != 0) {
      syslog(LOG_ERR, "fifoRead short message: type %d count %d\n", type, count);
      free(block);
      return rc;
    }
  }
  *message = msg;
  return FIFO_READ_OK;
}

L5347_API int fifoRead(int fd, FifoMsg** message, int mode) {
  struct timeval zero = {0, 0};
  return fifoTimedRead(fd, message, mode, &zero);
}

L5347_API void evqMsgFree(void* message) {
  free(message);
}
