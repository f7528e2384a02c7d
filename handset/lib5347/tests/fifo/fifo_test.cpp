#include "lib5347/fifo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/temp_root.h"

namespace {

const char* kQueue = "/var/tmp/TESTQ";

class FifoTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    fd = fifoCreate(kQueue, 0);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    if (fd >= 0) fifoClose(fd);
  }

  // Writes raw bytes into the queue, as a foreign writer would.
  void writeRaw(const std::vector<uint8_t>& bytes) {
    int w = open(root.path(kQueue).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(w);
  }
  static std::vector<uint8_t> envelope(int32_t type, int32_t count, size_t payloadBytes) {
    hs::ByteWriter w;
    w.i32le(type);
    w.i32le(count);
    w.zeros(payloadBytes);
    return w.take();
  }

  int fd = -1;
};

TEST_F(FifoTest, WireLayoutIsLittleEndianEnvelope) {
  const int32_t words[2] = {0x01020304, -2};
  ASSERT_EQ(fifoSend(fd, 0x4567, 2, words, 0), 0);
  uint8_t raw[32];
  ASSERT_EQ(read(fd, raw, sizeof raw), 16);
  const uint8_t expect[16] = {0x67, 0x45, 0, 0, 2, 0, 0, 0, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(raw, expect, 16));
}

TEST_F(FifoTest, DeliversEmptyAndTextMessagesTerminated) {
  ASSERT_EQ(fifoNameSend(kQueue, 7, 0, nullptr, 0), 0);
  char text[8] = "hello";  // 5 bytes, padded to 2 words
  ASSERT_EQ(fifoNameSend(kQueue, 52, (5 + 3) / 4, text, 0), 0);

  FifoMsg* m = nullptr;
  ASSERT_EQ(fifoRead(fd, &m, FIFO_READ_BLOCK), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, 7);
  EXPECT_EQ(m->count, 0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(m)[8], 0);
  evqMsgFree(m);

  ASSERT_EQ(fifoRead(fd, &m, FIFO_READ_BLOCK), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, 52);
  EXPECT_EQ(m->count, 2);
  const uint8_t* payload = reinterpret_cast<uint8_t*>(m->words);
  EXPECT_STREQ(reinterpret_cast<const char*>(payload), "hello");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload), 9),
            std::string("hello\0\0\0\0", 9));
  evqMsgFree(m);
  evqMsgFree(nullptr);
}

TEST_F(FifoTest, EmptyQueueAndTimeouts) {
  FifoMsg* m = reinterpret_cast<FifoMsg*>(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fifoRead(fd, &m, FIFO_READ_POLL), FIFO_READ_TIMEOUT);
  EXPECT_EQ(m, nullptr);
  struct timeval tv = {0, 20000};
  EXPECT_EQ(fifoTimedRead(fd, &m, 2, &tv), FIFO_READ_ERR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(FifoTest, SenderErrors) {
  int32_t w = 0;
  EXPECT_EQ(fifoSend(fd, 1, -1, &w, 0), -1);
  EXPECT_EQ(fifoSend(fd, 1, FIFO_MAX_WORDS + 1, &w, 0), -1);
  EXPECT_EQ(fifoSend(fd, 1, 1, nullptr, 0), -1);
  EXPECT_EQ(fifoSend(-1, 1, 0, nullptr, 0), -2);
  EXPECT_EQ(fifoNameSend("/var/tmp/nosuchq", 1, 0, nullptr, 0), -1);
  EXPECT_EQ(fifoCreate("", 0), -1);
  EXPECT_EQ(fifoCreate(nullptr, 0), -1);

  // A FIFO that no reader holds open refuses at once instead of blocking.
  ASSERT_EQ(mkfifo(root.path("/var/tmp/noreader").c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fifoNameSend("/var/tmp/noreader", 1, 0, nullptr, 0), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(FifoTest, CreatesOwnerOnlyWithoutTouchingUmask) {
  mode_t before = umask(022);
  umask(before | 0);
  int fd2 = fifoCreate("/var/tmp/ANOTHER", 0);
  ASSERT_GE(fd2, 0);
  mode_t now = umask(0);
  umask(now);
  EXPECT_EQ(now, before);
  struct stat st;
  ASSERT_EQ(stat(root.path("/var/tmp/ANOTHER").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fifoClose(fd2);
  EXPECT_EQ(fifoDelete("/var/tmp/ANOTHER"), 0);
  EXPECT_FALSE(root.exists("/var/tmp/ANOTHER"));
}

// Malformed envelopes are dropped without allocating and the next message is
// still read from its own first byte.
TEST_F(FifoTest, MalformedCountsAreDroppedAndReaderStaysInStep) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
  };
  const Case cases[] = {
      {"negative count", envelope(9, -1, 0), FIFO_READ_BAD_COUNT},
      {"count beyond the transport", envelope(9, 0x7FFFFFFF, 12), FIFO_READ_BAD_COUNT},
      {"count beyond what was sent", envelope(9, 10, 8), FIFO_READ_ERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeRaw(c.bytes);
    FifoMsg* m = reinterpret_cast<FifoMsg*>(1);
    EXPECT_EQ(fifoRead(fd, &m, FIFO_READ_POLL), c.result);
    EXPECT_EQ(m, nullptr);

    const int32_t word = 77;
    ASSERT_EQ(fifoSend(fd, 3, 1, &word, 0), 0);
    ASSERT_EQ(fifoRead(fd, &m, FIFO_READ_POLL), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, 3);
    EXPECT_EQ(m->count, 1);
    EXPECT_EQ(m->words[0], 77);
    evqMsgFree(m);
    EXPECT_EQ(fifoRead(fd, &m, FIFO_READ_POLL), FIFO_READ_TIMEOUT);
  }
}

// Outside writers may write the envelope and its words separately. A reader
// that waits gets the whole message once the words come; one whose words
// never come gives up within its bound and reads the next message from its
// envelope.
TEST_F(FifoTest, WordsInALaterWriteAreWaitedFor) {
  struct Case {
    const char* what;
    int mode;
    struct timeval timeout;
    int delayMs;  // when the words follow the envelope; -1: only one of them ever
    int result;
    int atMostMs;
  };
  const Case cases[] = {
      {"blocking, words 200 ms later", FIFO_READ_BLOCK, {0, 0}, 200, 0, 1500},
      {"timed, words within the time-out", 2, {1, 0}, 200, 0, 1500},
      {"blocking, the rest never comes", FIFO_READ_BLOCK, {0, 0}, -1, FIFO_READ_ERR, 5000},
      {"polling does not wait", FIFO_READ_POLL, {0, 0}, -1, FIFO_READ_ERR, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeRaw(envelope(21, 3, 0));
    std::thread writer([&] {
      if (c.delayMs < 0) {
        writeRaw({1, 0, 0, 0});
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
      writeRaw({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    });
    if (c.delayMs < 0) writer.join();
    FifoMsg* m = reinterpret_cast<FifoMsg*>(1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fifoTimedRead(fd, &m, c.mode, &c.timeout), c.result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.atMostMs));
    if (writer.joinable()) writer.join();
    if (c.result == 0) {
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->type, 21);
      ASSERT_EQ(m->count, 3);
      EXPECT_EQ(m->words[2], 3);
      evqMsgFree(m);
    } else {
      EXPECT_EQ(m, nullptr);
    }
    // The reader is in step: the next message is read from its envelope.
    const int32_t word = 77;
    ASSERT_EQ(fifoSend(fd, 3, 1, &word, 0), 0);
    ASSERT_EQ(fifoRead(fd, &m, FIFO_READ_POLL), 0);
    EXPECT_EQ(m->type, 3);
    EXPECT_EQ(m->words[0], 77);
    evqMsgFree(m);
    EXPECT_EQ(fifoRead(fd, &m, FIFO_READ_POLL), FIFO_READ_TIMEOUT);
  }
}

TEST_F(FifoTest, TwoProcessesExchangeMessagesInOrder) {
  constexpr int kMessages = 200;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failures = 0;
    for (int i = 0; i < kMessages; ++i) {
      if (i == 100) {
        // A foreign writer's broken envelope in the middle of the stream.
        std::vector<uint8_t> bad = envelope(1, -5, 0);
        int w = open(hs::resolvePath(kQueue).c_str(), O_WRONLY);
        if (w < 0 || write(w, bad.data(), bad.size()) != 8) ++failures;
        close(w);
      }
      int32_t words[3] = {i, i * 2, i * 3};
      int r;
      while ((r = fifoNameSend(kQueue, 1000 + i, 3, words, 0)) == -2) usleep(1000);
      if (r != 0) ++failures;
    }
    _exit(failures ? 1 : 0);
  }
  int bad = 0;
  for (int i = 0; i < kMessages;) {
    FifoMsg* m = nullptr;
    int r = fifoRead(fd, &m, FIFO_READ_BLOCK);
    if (r == FIFO_READ_BAD_COUNT) {
      ++bad;
      continue;
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(m->type, 1000 + i);
    ASSERT_EQ(m->count, 3);
    EXPECT_EQ(m->words[2], i * 3);
    evqMsgFree(m);
    ++i;
  }
  EXPECT_EQ(bad, 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A message too long for one atomic write that meets a nearly full FIFO is
// finished once the reader makes room, never restarted.
TEST_F(FifoTest, LongMessageIntoFullQueueIsCompletedNotRepeated) {
  // Eight one-page messages leave half of the FIFO's 64 KiB free.
  const int small = 1000;  // words
  const size_t smallBytes = 8 + 4 * small;
  std::vector<int32_t> filler(small, 1);
  const int sent = 8;
  for (int i = 0; i < sent; ++i) ASSERT_EQ(fifoSend(fd, 1, small, filler.data(), 0), 0);

  const int big = 12000;
  std::vector<int32_t> words(big);
  for (int i = 0; i < big; ++i) words[i] = i;
  int result = 99;
  std::thread sender([&] {
    int w = open(root.path(kQueue).c_str(), O_WRONLY | O_NONBLOCK);
    result = fifoSend(w, 2, big, words.data(), 0);
    close(w);
  });
  // Only part of the long message fits; wait until that part is in.
  for (;;) {
    int n = 0;
    ASSERT_EQ(ioctl(fd, FIONREAD, &n), 0);
    if (static_cast<size_t>(n) > sent * smallBytes) break;
    usleep(1000);
  }
  for (int got = 0; got < sent; ++got) {
    FifoMsg* m = nullptr;
    ASSERT_EQ(fifoRead(fd, &m, FIFO_READ_BLOCK), 0);
    EXPECT_EQ(m->type, 1);
    evqMsgFree(m);
  }
  FifoMsg* m = nullptr;
  ASSERT_EQ(fifoRead(fd, &m, FIFO_READ_BLOCK), 0);
  sender.join();
  EXPECT_EQ(result, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, 2);
  ASSERT_EQ(m->count, big);
  for (int i = 0; i < big; ++i) ASSERT_EQ(m->words[i], i);
  evqMsgFree(m);
  EXPECT_EQ(fifoRead(fd, &m, FIFO_READ_POLL), FIFO_READ_TIMEOUT);
}

}  // namespace

namespace {

// The system call a thread waits in (its number, -1 when running or unreadable).
long waitingIn(pid_t tid) {
  std::FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/syscall").c_str(), "r");
  if (f == nullptr) return -1;
  long n = -1;
  if (std::fscanf(f, "%ld", &n) != 1) n = -1;
  std::fclose(f);
  return n;
}

TEST_F(FifoTest, CloseEndsABlockedReadBeforeTheNumberIsReused) {
  std::atomic<pid_t> tid{0};
  std::promise<int> result;
  std::future<int> done = result.get_future();
  std::thread reader([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    FifoMsg* m = nullptr;
    result.set_value(fifoRead(fd, &m, FIFO_READ_BLOCK));
    evqMsgFree(m);
  });
  // Close only once the reader sleeps in poll(): close() alone does not wake it.
  while (tid == 0 || (waitingIn(tid) != SYS_poll && waitingIn(tid) != SYS_ppoll))
    std::this_thread::yield();
  const int closed = fd;
  fd = -1;
  ASSERT_EQ(fifoClose(closed), 0);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(done.get(), FIFO_READ_ERR);
  reader.join();

  // A new queue (most likely on the same number) is read by its own reader alone.
  fd = fifoCreate("/var/tmp/OTHERQ", 0);
  ASSERT_GE(fd, 0);
  const int32_t word = 7;
  ASSERT_EQ(fifoNameSend("/var/tmp/OTHERQ", 3, 1, &word, 0), 0);
  FifoMsg* m = nullptr;
  ASSERT_EQ(fifoRead(fd, &m, FIFO_READ_POLL), FIFO_READ_OK);
  EXPECT_EQ(m->words[0], 7);
  evqMsgFree(m);
}

}  // namespace
