// Command channel, events and server start of the barcode client.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "apps/barcode.h"
#include "bc_internal.h"
#include "hs/bytes.h"
#include "hs/deadline.h"
#include "hs/path.h"

namespace hs::barcode {
namespace {

constexpr const char* kCommandPipe = "/tmp/bc_cmd";
constexpr const char* kReplyPipe = "/tmp/bc_rep";
constexpr const char* kEventPipe = "/tmp/bc_evt";
constexpr const char* kConfigFile = "/etc/5347-barcode.cfg";
constexpr const char* kDefaultServer = "bcServer";

std::atomic<int> gReplyTimeoutMs{9000};
std::atomic<int> gResetRetryMs{5000};
std::atomic<int> gServerStartMs{1000};
std::atomic<void (*)(int, const char*)> gLogSink{nullptr};
// Record locks belong to the process, so they keep other clients out but not
// our own threads (GUI task, event thread, set-up thread): this does.
std::mutex gChannelMutex;

// The pipes are trusted only when they are FIFOs of root or of this user that
// nobody else may write: another user must not stand in for the server.
int openPipe(const char* devicePath) {
  std::string path = hs::resolvePath(devicePath);
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || (st.st_uid != 0 && st.st_uid != geteuid()) ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads exactly n bytes before the deadline: n, fewer on time-out/EOF, -1 on error.
int readFull(int fd, uint8_t* out, size_t n, const hs::Deadline& deadline, bool* timedOut) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, deadline.pollMs());
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) {
      if (timedOut != nullptr) *timedOut = true;
      break;
    }
    ssize_t k = read(fd, out + got, n - got);
    if (k < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  return static_cast<int>(got);
}

bool writeFull(int fd, const uint8_t* data, size_t n) {
  size_t done = 0;
  hs::Deadline deadline(gReplyTimeoutMs.load());
  while (done < n) {
    ssize_t k = write(fd, data + done, n - done);
    if (k < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, deadline.pollMs()) <= 0) return false;
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(k);
  }
  return true;
}

void drain(int fd) {
  uint8_t scratch[64];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (read(fd, scratch, sizeof scratch) <= 0) return;
  }
}

struct Channel {
  int command = -1;
  int reply = -1;
  bool locked = false;

  int open() {
    command = openPipe(kCommandPipe);
    reply = command >= 0 ? openPipe(kReplyPipe) : -1;
    if (command < 0 || reply < 0) return BC_ERR_PIPES;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(command, F_SETLK, &lock) != 0) return BC_ERR_BUSY;
    locked = true;
    drain(reply);
    return BC_OK;
  }
  ~Channel() {
    if (reply >= 0) ::close(reply);
    if (locked) {
      struct flock lock {};
      lock.l_type = F_UNLCK;
      lock.l_whence = SEEK_SET;
      fcntl(command, F_SETLK, &lock);
    }
    if (command >= 0) ::close(command);
  }
};

}  // namespace

std::atomic<bool> gScanPending{false};

void setReplyTimeoutMs(int ms) {
  gReplyTimeoutMs = ms;
}
void setResetRetryMs(int ms) {
  gResetRetryMs = ms;
}
void setServerStartMs(int ms) {
  gServerStartMs = ms;
}
void setLogSink(void (*sink)(int, const char*)) {
  gLogSink = sink;
}

void log(int level, const char* format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (auto sink = gLogSink.load()) {
    sink(level, line);
  } else {
    syslog(level, "%s", line);
  }
}

bool parseHeader(const uint8_t* bytes, size_t size, int* statusOrType, int* length) {
  hs::ByteReader r(bytes, size);
  uint8_t magic = r.u8();
  uint8_t code = r.u8();
  uint16_t n = r.u16be();
  if (!r.ok() || magic != 0xBA) return false;
  *statusOrType = code;
  *length = n;
  return true;
}

int statusToResult(int status) {
  switch (status) {
    case 1:
      return BC_ERR_IO;
    case 2:
      return BC_ERR_STATUS2;
    case 3:
      return BC_ERR_BUSY;
    case 4:
      return BC_ERR_BAD_ARG;
    case 5:
      return BC_ERR_STATUS5;
    case 6:
      return 1;
    case 7:
      return BC_ERR_STATUS7;
    default:
      return BC_OK;  // 0 and anything above 7
  }
}

std::string configuredStartCommand() {
  std::string path = hs::resolvePath(kConfigFile);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return kDefaultServer;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return kDefaultServer;
  buf[n] = '\0';
  for (char* line = strtok(buf, "\n"); line != nullptr; line = strtok(nullptr, "\n")) {
    if (strncmp(line, "server=", 7) == 0 && line[7] != '\0') return line + 7;
  }
  return kDefaultServer;
}

namespace {

// Words separated by blanks; no quoting, no shell.
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!word.empty()) words.push_back(word), word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (name[0] != '/') return "";  // relative paths would depend on the working directory
    std::string path = hs::resolvePath(name);
    return access(path.c_str(), X_OK) == 0 ? path : "";
  }
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    std::string path = hs::resolvePath(std::string(dir) + name);
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Starts the server detached (it outlives the transaction); the intermediate
// child is reaped at once, so no zombie is left behind.
bool startServer(const std::string& command) {
  std::vector<std::string> words = splitWords(command);
  if (words.empty()) return false;
  std::string program = findProgram(words[0]);
  if (program.empty()) {
    log(LOG_ERR, "bcServer not found: %s\n", words[0].c_str());
    return false;
  }
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (fork() == 0) {
      setsid();
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

// A new server gets a second to make its pipes; once both are there the wait
// ends early.
void waitForPipes() {
  hs::Deadline deadline(gServerStartMs.load());
  struct stat st {};
  while (!deadline.passed()) {
    if (stat(hs::resolvePath(kCommandPipe).c_str(), &st) == 0 &&
        stat(hs::resolvePath(kReplyPipe).c_str(), &st) == 0)
      return;
    usleep(10000);
  }
}

}  // namespace
}  // namespace hs::barcode

using namespace hs::barcode;

extern "C" int bcCommand(int code, const void* data, int length, void* reply, int replySize,
                         int* replyLength) {
  if (code != BC_CMD_ISCP && (code < 32 || code > 52)) return BC_ERR_BAD_ARG;
  if (length < 0 || length > 0xFFFF || (length > 0 && data == nullptr)) return BC_ERR_BAD_ARG;
  std::lock_guard<std::mutex> guard(gChannelMutex);
  Channel channel;
  int rc = channel.open();
  if (rc != BC_OK) return rc;

  hs::ByteWriter w;
  w.u8(0xAB);
  w.u8(static_cast<uint8_t>(code));
  w.u16be(static_cast<uint16_t>(length));
  if (length > 0) w.bytes(data, static_cast<size_t>(length));
  if (!writeFull(channel.command, w.buffer().data(), w.buffer().size())) return BC_ERR_IO;

  hs::Deadline deadline(gReplyTimeoutMs.load());
  uint8_t header[4];
  bool timedOut = false;
  int got = readFull(channel.reply, header, sizeof header, deadline, &timedOut);
  if (got == 0 && timedOut) return BC_ERR_TIMEOUT;
  int status = 0, dataLength = 0;
  if (got != 4 || !parseHeader(header, 4, &status, &dataLength)) return BC_ERR_IO;
  int result = statusToResult(status);

  if (dataLength > 0 && reply != nullptr && replyLength != nullptr) {
    if (dataLength > replySize) return BC_ERR_TOO_LONG;
    hs::Deadline dataDeadline(gReplyTimeoutMs.load());
    if (readFull(channel.reply, static_cast<uint8_t*>(reply), static_cast<size_t>(dataLength),
                 dataDeadline, nullptr) != dataLength)
      return BC_ERR_IO;
    *replyLength = dataLength;
  } else if (replyLength != nullptr) {
    *replyLength = 0;
  }
  return result;
}

extern "C" int bcEnsureServer(const char* command) {
  std::string start = command != nullptr ? command : configuredStartCommand();
  int rc = BC_ERR_IO;
  for (int attempt = 0; attempt < 2; ++attempt) {
    char echo[16];
    int echoLength = 0;
    rc = bcCommand(BC_CMD_ECHO, BC_ECHO_TEXT, 9, echo, sizeof echo, &echoLength);
    if (rc == BC_OK && echoLength == 9 && memcmp(echo, BC_ECHO_TEXT, 9) == 0) return 0;
    if (rc == BC_ERR_BUSY || rc == BC_ERR_STATUS5) return 0;
    if (attempt == 0 && (rc == BC_ERR_PIPES || rc == BC_ERR_TIMEOUT)) {
      if (startServer(start)) waitForPipes();
    }
  }
  return rc;
}

namespace {

struct Registration {
  int fd = -1;
  BcEventCallback callback = nullptr;
  uint8_t buffer[BC_EVENT_MAX + 1];
};

std::atomic<bool> gEventsRegistered{false};

void releaseEventPipe(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  fcntl(fd, F_SETLK, &lock);
  close(fd);
}

// Reads exactly n bytes, blocking; false on a short read.
bool readExactly(int fd, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t k = read(fd, out + got, n - got);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return true;
}

void* eventThread(void* argument) {
  auto* reg = static_cast<Registration*>(argument);
  for (;;) {
    uint8_t header[4];
    int type = 0, length = 0;
    if (!readExactly(reg->fd, header, 4) || !parseHeader(header, 4, &type, &length)) break;
    if (type == 0) {
      reg->callback(0, nullptr, 0);
      break;
    }
    if (length == 0) {
      reg->callback(type, nullptr, 0);
      continue;
    }
    if (length > BC_EVENT_MAX) break;
    if (!readExactly(reg->fd, reg->buffer, static_cast<size_t>(length))) break;
    reg->buffer[length] = '\0';
    reg->callback(type, reg->buffer, length);
  }
  releaseEventPipe(reg->fd);
  delete reg;
  gEventsRegistered = false;
  return nullptr;
}

int commandWithPid(int code) {
  uint8_t pid[4];
  uint32_t value = static_cast<uint32_t>(getpid());
  memcpy(pid, &value, 4);  // the server reads the id in host byte order
  return bcCommand(code, pid, 4, nullptr, 0, nullptr);
}

}  // namespace

extern "C" int bcRegisterEvents(BcEventCallback callback) {
  if (callback == nullptr) return BC_ERR_IO;
  int rc = commandWithPid(BC_CMD_REGISTER);
  if (rc != BC_OK) return rc;
  char name[64];
  snprintf(name, sizeof name, "%s_%d", kEventPipe, static_cast<int>(getpid()));
  int fd = openPipe(name);
  if (fd < 0) return BC_ERR_IO;
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    close(fd);
    return BC_ERR_IO;
  }
  drain(fd);
  auto* reg = new (std::nothrow) Registration;
  if (reg == nullptr) {
    releaseEventPipe(fd);
    return BC_ERR_IO;
  }
  reg->fd = fd;
  reg->callback = callback;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int started = pthread_create(&thread, &attr, eventThread, reg);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    releaseEventPipe(fd);
    delete reg;
    return BC_ERR_IO;
  }
  gEventsRegistered = true;
  return BC_OK;
}

extern "C" int bcUnregisterEvents(void) {
  return commandWithPid(BC_CMD_UNREGISTER);
}

extern "C" int bcRegisterCallback(void) {
  return commandWithPid(BC_CMD_FOCUS);
}

extern "C" int bcFocusLog(void) {
  int rc = bcRegisterCallback();
  hs::barcode::log(LOG_ERR, "bcCallback focus: %d\n", rc);
  return rc;
}

extern "C" int bcResetRegistration(void) {
  int rc = bcCommand(BC_CMD_RESET_REGISTRATION, nullptr, 0, nullptr, 0, nullptr);
  if (rc == BC_ERR_BUSY) {
    usleep(static_cast<useconds_t>(gResetRetryMs.load()) * 1000);
    rc = bcCommand(BC_CMD_RESET_REGISTRATION, nullptr, 0, nullptr, 0, nullptr);
  }
  return rc;
}

extern "C" int bcSyncBaudRate(int rate) {
  hs::ByteWriter w;
  w.u32be(static_cast<uint32_t>(rate));
  uint8_t reply[4];
  int n = 0;
  int rc = bcCommand(BC_CMD_BAUD_SYNC, w.buffer().data(), 4, reply, sizeof reply, &n);
  if (rc < 0) return rc;
  if (n != 4) return BC_ERR_IO;
  hs::ByteReader r(reply, 4);
  return static_cast<int>(r.u32be());
}

namespace {
int retryBusy(int code, const void* data, int length, void* reply, int size, int* replyLength) {
  int rc = BC_ERR_BUSY;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) usleep(1000);
    rc = bcCommand(code, data, length, reply, size, replyLength);
    if (rc != BC_ERR_BUSY) break;
  }
  return rc;
}

// A counted text: 16-bit big-endian length counting the NUL, text, NUL.
void putCounted(hs::ByteWriter& w, const char* text, size_t limit) {
  std::string s = text != nullptr ? text : "";
  if (s.size() + 1 > limit) s.resize(limit - 1);
  w.u16be(static_cast<uint16_t>(s.size() + 1));
  w.bytes(s.data(), s.size());
  w.u8(0);
}
}  // namespace

extern "C" int bcSetScannerMode(int mode) {
  uint8_t m = static_cast<uint8_t>(mode);
  return retryBusy(BC_CMD_SET_MODE, &m, 1, nullptr, 0, nullptr);
}

extern "C" int bcTriggerStart(void) {
  // Set before the command: the scan can arrive before its reply is read.
  gScanPending = true;
  int rc = bcCommand(BC_CMD_TRIGGER_START, nullptr, 0, nullptr, 0, nullptr);
  if (rc != BC_OK) gScanPending = false;
  return rc;
}
extern "C" int bcTriggerStop(void) {
  return bcCommand(BC_CMD_TRIGGER_STOP, nullptr, 0, nullptr, 0, nullptr);
}

extern "C" int bcGetWord(void) {
  uint8_t reply[2];
  int n = 0;
  int rc = bcCommand(BC_CMD_GET_WORD, nullptr, 0, reply, sizeof reply, &n);
  if (rc < 0) return rc;
  if (n != 2) return BC_ERR_IO;
  return (reply[0] << 8) | reply[1];
}

extern "C" int bcSetWord(int value) {
  uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return bcCommand(BC_CMD_SET_WORD, data, 2, nullptr, 0, nullptr);
}

extern "C" int bcGetByte(void) {
  uint8_t reply[1];
  int n = 0;
  int rc = bcCommand(BC_CMD_GET_BYTE, nullptr, 0, reply, sizeof reply, &n);
  if (rc < 0) return rc;
  if (n != 1) return BC_ERR_IO;
  return reply[0];
}

extern "C" int bcSendTexts(const char* first, const char* second, const char* third) {
  hs::ByteWriter w;
  for (const char* t : {first, second, third}) putCounted(w, t, 0x10000);
  if (!w.ok() || w.buffer().size() > 0xFFFF) return BC_ERR_BAD_ARG;
  return bcCommand(BC_CMD_TEXTS, w.buffer().data(), static_cast<int>(w.buffer().size()), nullptr, 0,
                   nullptr);
}

extern "C" int bcSendText(const char* text) {
  hs::ByteWriter w;
  putCounted(w, text, 0xFFFD);
  return bcCommand(BC_CMD_TEXT, w.buffer().data(), static_cast<int>(w.buffer().size()), nullptr, 0,
                   nullptr);
}

extern "C" int bcSendShortText(const char* text) {
  hs::ByteWriter w;
  putCounted(w, text, 34);
  return bcCommand(BC_CMD_SHORT_TEXT, w.buffer().data(), static_cast<int>(w.buffer().size()),
                   nullptr, 0, nullptr);
}
