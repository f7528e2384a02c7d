#include "tftp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hs/bytes.h"
#include "hs/deadline.h"
#include "hs/path.h"
#include "lib_glue.h"

namespace tftp {

namespace {

constexpr size_t kBlockSize = 512;
constexpr size_t kMaxPacket = kBlockSize + 4;
constexpr size_t kMaxRemoteName = 251;  // the read request must fit 260 bytes
constexpr rlim_t kFileSizeLimit = 8388608;
constexpr uint16_t kTftpPort = 69;
constexpr uint16_t kErrUnknownTid = 5;

// The temporary file, for a signal that ends the program mid-transfer.
char g_tempPath[4096];
volatile sig_atomic_t g_haveTemp = 0;

void onTerminate(int sig) {
  if (g_haveTemp) unlink(g_tempPath);
  signal(sig, SIG_DFL);
  raise(sig);
}

void printUsage() {
  std::fputs(" \n", stdout);
  std::fputs("   TFTP: usage - tftp -s address srcFile dstFile \n", stdout);
  std::fputs("\ttftpAddr = address of tftp server - ex: ", stdout);
  std::fputs("192.168.1.10", stdout);
  std::fputs(" \n", stdout);
  std::fputs("\tsrcFile  = file to be retrieved - ex: hdvxxx.cnf.xml \n", stdout);
  std::fputs("\tdstFile  = filename in QNV file system - ex: /bin/hdvxxx.cnf.xml \n", stdout);
  std::fputs(" \n", stdout);
  std::fflush(stdout);
}

bool parsePriority(const char* text, int* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < -99 || v > 999) return false;
  *out = static_cast<int>(v);
  return true;
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr;
}

bool resolveServer(const std::string& name, in_addr* out) {
  if (inet_aton(name.c_str(), out)) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  *out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

// One download: the socket, the server's transfer id and the temporary file
// that replaces the destination only when everything arrived.
class Transfer {
 public:
  Transfer(const char* prog, const Config& config) : prog_(prog), config_(config) {}
  ~Transfer() {
    if (sock_ >= 0) close(sock_);
    dropTemp();
  }

  int run(int argc, char** argv);

 private:
  int setUp(const std::string& address, const std::string& remote, std::string dest,
            bool havePriority, int priority);
  int receiveLoop();
  int handleData(const uint8_t* p, size_t n);
  int handleError(const uint8_t* p, size_t n);
  int finish();
  // Ends a transfer that we abort: the partial file goes, the server is told.
  int abortTransfer(int code, const char* text);
  void tftpSendAck(uint16_t block);
  void tftpSenErr(uint16_t code, const std::string& text);
  int tftpTmrExp();
  void sendLast();
  void refuseStranger(const sockaddr_in& from);
  void dropTemp();

  const char* prog_;
  Config config_;
  int sock_ = -1;
  sockaddr_in server_{};
  bool serverFixed_ = false;
  uint16_t nextBlock_ = 1;
  int resendsLeft_ = 5;
  std::vector<uint8_t> last_;
  uint64_t total_ = 0;
  int fd_ = -1;
  std::string dest_;
  std::string temp_;
  bool existedBefore_ = false;
  struct stat before_ {};
  bool havePriority_ = false;
  uid_t euid_ = 0;
  gid_t egid_ = 0;
};

int Transfer::run(int argc, char** argv) {
  // Command line: "-s address src dst [priority]" or "-saddress src dst [priority]".
  if (argc < 3) {
    printUsage();
    return kUsage;
  }
  const char* first = argv[1];
  if (first[0] != '-') {
    printUsage();
    return kUsage;
  }
  if (std::strncmp(first, "-s", 2) != 0) return kUsage;
  int next = 2;
  std::string address;
  if (first[2] != '\0') {
    address = first + 2;
  } else {
    address = argv[next++];
  }
  if (next + 1 >= argc) {
    std::fprintf(stderr, "%s: destination filename not specified \n", prog_);
    return kUsage;
  }
  std::string remote = argv[next];
  std::string dest = argv[next + 1];
  bool havePriority = next + 2 < argc;
  int priority = 0;
  if (havePriority && !parsePriority(argv[next + 2], &priority)) return kUsage;
  if (remote.empty() || remote.size() > kMaxRemoteName || dest.empty()) return kUsage;
  return setUp(address, remote, hs::resolvePath(dest), havePriority, priority);
}

int Transfer::setUp(const std::string& address, const std::string& remote, std::string dest,
                    bool havePriority, int priority) {
  int tos = typeOfService();
  syslog(LOG_INFO, "sockTos = 0x%x \n", tos);

  sock_ = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock_ < 0) {
    int e = errno;
    syslog(LOG_ERR, "socket() open failed : %m \n");
    std::fprintf(stderr, "%s: socket open failed : %s \n", prog_, std::strerror(e));
    return e;
  }
  setsockopt(sock_, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  nextBlock_ = 1;
  resendsLeft_ = config_.resends;

  std::printf("TFTP Address=%s\n", address.c_str());
  std::fflush(stdout);
  havePriority_ = havePriority;
  if (havePriority) {
    errno = 0;
    if (nice(priority) == -1 && errno != 0) syslog(LOG_WARNING, "nice failed : %m");
  } else {
    euid_ = geteuid();
    egid_ = getegid();
  }
  syslog(LOG_DEBUG, "process priority=%d", getpriority(PRIO_PROCESS, 0));

  struct stat st {};
  if (stat(dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!dest.empty() && dest.back() == '/') dest.pop_back();
    std::string::size_type slash = remote.find_last_of('/');
    dest += "/" + (slash == std::string::npos ? remote : remote.substr(slash + 1));
  }
  // Written as opening the destination would write it: through its links.
  if (!hs::followLinks(dest, &dest_)) {
    syslog(LOG_WARNING, "File %s open failed : %s \n", dest.c_str(), std::strerror(ELOOP));
    std::fprintf(stderr, "%s: file %s open failed : %s \n", prog_, dest.c_str(),
                 std::strerror(ELOOP));
    return kLocalError;
  }
  existedBefore_ = lstat(dest_.c_str(), &before_) == 0;

  // The download goes into a private file beside the destination; a failed
  // transfer therefore never destroys the previous good copy.
  temp_ = dest_ + ".tftp-XXXXXX";
  if (temp_.size() >= sizeof g_tempPath) return kLocalError;
  fd_ = mkstemp(temp_.data());
  if (fd_ < 0) {
    int e = errno;
    temp_.clear();
    syslog(LOG_WARNING, "File %s open failed : %s \n", dest_.c_str(), std::strerror(e));
    std::fprintf(stderr, "%s: file %s open failed : %s \n", prog_, dest_.c_str(), std::strerror(e));
    return kLocalError;
  }
  std::memcpy(g_tempPath, temp_.c_str(), temp_.size() + 1);
  g_haveTemp = 1;

  in_addr addr{};
  if (!resolveServer(address, &addr)) return kUnresolvable;
  server_.sin_family = AF_INET;
  server_.sin_addr = addr;
  server_.sin_port = htons(kTftpPort);

  last_ = buildRrq(remote);
  std::printf("Requesting %s from %s \n", remote.c_str(), address.c_str());
  std::fflush(stdout);
  sendLast();
  return receiveLoop();
}

int Transfer::receiveLoop() {
  const int64_t waitMs = static_cast<int64_t>(config_.waitSeconds) * 1000;
  int64_t deadline = hs::monotonicMs() + waitMs;
  uint8_t buf[kMaxPacket + 1];
  for (;;) {
    int64_t left = deadline - hs::monotonicMs();
    if (left < 0) left = 0;
    syslog(LOG_DEBUG, "waiting on select(toval.tv_sec=%ld)", static_cast<long>(left / 1000));
    pollfd pfd{sock_, POLLIN, 0};
    int rc = poll(&pfd, 1, static_cast<int>(left));
    syslog(LOG_DEBUG, "select()=>%d", rc);
    if (rc < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      syslog(LOG_ERR, "select(): failed : %s \n", std::strerror(e));
      std::fprintf(stderr, "%s: select error : %s \n", prog_, std::strerror(e));
      return kLocalError;
    }
    if (rc == 0) {
      if (tftpTmrExp() < 0) {
        dropTemp();
        return kNoAnswer;
      }
      deadline = hs::monotonicMs() + waitMs;
      continue;
    }
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n =
        recvfrom(sock_, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EINTR) continue;
      syslog(LOG_ERR, "recvfrom() failed: %m \n");
      return kLocalError;
    }
    syslog(LOG_DEBUG, "revfrom()=>got %d bytes", static_cast<int>(n));
    // Only the server we asked may answer; its first answer fixes its port.
    if (from.sin_family != AF_INET || !sameAddress(from, server_) ||
        (serverFixed_ && from.sin_port != server_.sin_port)) {
      refuseStranger(from);
      continue;
    }
    if (!serverFixed_) {
      server_.sin_port = from.sin_port;
      serverFixed_ = true;
    }
    if (static_cast<size_t>(n) > kMaxPacket) {
      syslog(LOG_ERR, "Error --> datagram of %d bytes is too long \n", static_cast<int>(n));
      std::fprintf(stderr, "Error --> datagram of %d bytes is too long \n", static_cast<int>(n));
      return abortTransfer(kOversized, "Block too long");
    }
    if (n < 2) continue;
    uint16_t op = hs::loadU16be(buf);
    if (op == kData) {
      int r = handleData(buf, static_cast<size_t>(n));
      if (r == -2) {
        deadline = hs::monotonicMs() + waitMs;
        continue;
      }
      if (r >= 0) return r;
      continue;
    }
    if (op == kError) return handleError(buf, static_cast<size_t>(n));
    // Any other opcode: keep waiting with the time that is left.
  }
}

// Returns an exit code, -1 to keep waiting with the time left, -2 to keep
// waiting with a fresh wait.
int Transfer::handleData(const uint8_t* p, size_t n) {
  if (n < 4) {
    syslog(LOG_ERR, "Error --> no checksum \n");
    std::fprintf(stderr, "Error --> no checksum \n");
    return abortTransfer(kShortData, "Checksum err");
  }
  uint16_t block = hs::loadU16be(p + 2);
  syslog(LOG_INFO, "Received Data Block Number=%d", block);
  if (block != nextBlock_) {
    syslog(LOG_INFO, "Out of sequence message recieved: Expecting %d got %d\n", nextBlock_, block);
    std::fprintf(stderr, "Error --> out of sequence packet - nextBlk = %d, blkNum = %d \n",
                 nextBlock_, block);
    return -1;
  }
  tftpSendAck(block);
  size_t len = n - 4;
  ssize_t w = len ? write(fd_, p + 4, len) : 0;
  if (w < 0) {
    syslog(LOG_ERR, "write(): failed: %m");
    std::fprintf(stderr, "%s: write failed : %s \n", prog_, std::strerror(errno));
    return abortTransfer(kWriteError, "Write Error");
  }
  if (static_cast<size_t>(w) != len) {
    syslog(LOG_ERR, "Error --> incomplete write - block num %d, expected %d, returned %d\n", block,
           static_cast<int>(len), static_cast<int>(w));
    std::fprintf(stderr, "Error --> incomplete write - block num %d, expected %d, returned %d\n",
                 block, static_cast<int>(len), static_cast<int>(w));
    size_t rest = len - static_cast<size_t>(w);
    ssize_t w2 = write(fd_, p + 4 + w, rest);
    if (w2 < 0) {
      syslog(LOG_ERR, "write() failed : %m \n");
      std::fprintf(stderr, "%s: write failed : %s \n", prog_, std::strerror(errno));
    } else if (static_cast<size_t>(w2) != rest) {
      syslog(LOG_ERR, "Error --> incomplete write - block num %d, expected %d, returned %d\n",
             block, static_cast<int>(rest), static_cast<int>(w2));
    }
    return abortTransfer(kWriteError, "Write Error");
  }
  if (block % 1024 == 0) {
    syslog(LOG_INFO, "%d bytes received \n", static_cast<int>(block) * 512);
    std::printf("%s: %d bytes received \n", prog_, static_cast<int>(block) * 512);
    std::fflush(stdout);
  }
  total_ += len;
  if (len == kBlockSize) {
    ++nextBlock_;
    return -2;
  }
  syslog(LOG_INFO, "Finished --> rcvd %d bytes \n", static_cast<int>(total_));
  return finish();
}

int Transfer::handleError(const uint8_t* p, size_t n) {
  uint16_t code = n >= 4 ? hs::loadU16be(p + 2) : 0;
  std::string text;
  for (size_t i = 4; i < n && p[i] != '\0'; ++i) text.push_back(static_cast<char>(p[i]));
  close(sock_);
  sock_ = -1;
  dropTemp();
  syslog(LOG_DEBUG, "Error --> %s \n", text.c_str());
  std::fprintf(stderr, "Error --> %s \n", text.c_str());
  // The exit code is the server's code plus one. A code whose exit code
  // would wrap (256 reads as success) counts as "not defined".
  if (code > 254) code = 0;
  return kServerError + code;
}

int Transfer::finish() {
  close(sock_);
  sock_ = -1;
  int code = kDone;
  if (existedBefore_) {
    // The new copy keeps the owner and mode of the one it replaces.
    if (fchown(fd_, before_.st_uid, before_.st_gid) != 0) {
      syslog(LOG_WARNING, "chown failed : %m \n");
      code = kLocalError;
    }
    fchmod(fd_, before_.st_mode & 07777);
  } else {
    fchmod(fd_, 0644);
    uid_t uid = havePriority_ ? 0 : euid_;
    gid_t gid = havePriority_ ? 0 : egid_;
    if (fchown(fd_, uid, gid) != 0) {
      syslog(LOG_WARNING, "chown failed : %m \n");
      code = kLocalError;
    }
  }
  if (code == kDone && fsync(fd_) != 0) code = kWriteError;
  if (close(fd_) != 0 && code == kDone) code = kWriteError;
  fd_ = -1;
  if (code != kDone) return code;
  if (rename(temp_.c_str(), dest_.c_str()) != 0) {
    syslog(LOG_WARNING, "rename to %s failed : %m \n", dest_.c_str());
    std::fprintf(stderr, "%s: file %s open failed : %s \n", prog_, dest_.c_str(),
                 std::strerror(errno));
    return kLocalError;
  }
  g_haveTemp = 0;
  temp_.clear();
  return kDone;
}

int Transfer::abortTransfer(int code, const char* text) {
  dropTemp();
  tftpSenErr(0, text);
  return code;
}

void Transfer::tftpSendAck(uint16_t block) {
  resendsLeft_ = config_.resends;
  last_ = buildAck(block);
  syslog(LOG_DEBUG, "Sending ack for block number=%d", block);
  if (sendto(sock_, last_.data(), last_.size(), 0, reinterpret_cast<sockaddr*>(&server_),
             sizeof server_) < 0)
    syslog(LOG_WARNING, "tftpSendAck():send(): failed: %m");
}

void Transfer::tftpSenErr(uint16_t code, const std::string& text) {
  last_ = buildError(code, text);
  if (sendto(sock_, last_.data(), last_.size(), 0, reinterpret_cast<sockaddr*>(&server_),
             sizeof server_) < 0)
    syslog(LOG_WARNING, "tftpSenErr():send(): failed: %m");
}

int Transfer::tftpTmrExp() {
  if (resendsLeft_ <= 0) return -1;
  if (sendto(sock_, last_.data(), last_.size(), 0, reinterpret_cast<sockaddr*>(&server_),
             sizeof server_) < 0)
    syslog(LOG_WARNING,
           serverFixed_ ? "tftpTmrExp():send(): failed: %m" : "tftpTmrExp():sendto(): failed: %m");
  syslog(LOG_DEBUG, "Timeout --> retransmit the last packet \n");
  std::fprintf(stderr, "Timeout --> retransmit the last packet \n");
  --resendsLeft_;
  return 0;
}

void Transfer::sendLast() {
  if (sendto(sock_, last_.data(), last_.size(), 0, reinterpret_cast<sockaddr*>(&server_),
             sizeof server_) < 0)
    syslog(LOG_ERR, "sendto(): failed: %m");
}

void Transfer::refuseStranger(const sockaddr_in& from) {
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  syslog(LOG_WARNING, "packet from unknown peer %s:%d ignored", text, ntohs(from.sin_port));
  std::vector<uint8_t> err = buildError(kErrUnknownTid, "Unknown transfer ID");
  sendto(sock_, err.data(), err.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
}

void Transfer::dropTemp() {
  g_haveTemp = 0;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    if (unlink(temp_.c_str()) != 0) {
      syslog(LOG_WARNING, "unlink failed : %m \n");
      std::fprintf(stderr, "%s: unlink failed : %s \n", prog_, std::strerror(errno));
    }
    temp_.clear();
  }
}

}  // namespace

std::vector<uint8_t> buildRrq(const std::string& file) {
  hs::ByteWriter w;
  w.u16be(kRrq);
  w.bytes(file);
  w.u8(0);
  w.bytes(std::string_view("octet"));
  w.u8(0);
  return w.take();
}

std::vector<uint8_t> buildAck(uint16_t block) {
  hs::ByteWriter w;
  w.u16be(kAck);
  w.u16be(block);
  return w.take();
}

std::vector<uint8_t> buildError(uint16_t code, const std::string& text) {
  hs::ByteWriter w;
  w.u16be(kError);
  w.u16be(code);
  w.bytes(text);
  w.u8(0);
  return w.take();
}

int run(int argc, char** argv, const Config& config) {
  openlog("tftp", LOG_CONS | LOG_NDELAY, LOG_USER);
  int level = traceLevel();
  setlogmask((1 << (level + 1)) - 1);
  syslog(LOG_DEBUG, "Setting my trace level to %d\n", level);

  signal(SIGXFSZ, SIG_IGN);
  signal(SIGTERM, onTerminate);
  signal(SIGINT, onTerminate);
  rlimit lim{};
  if (getrlimit(RLIMIT_FSIZE, &lim) == 0) {
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > kFileSizeLimit)
      lim.rlim_cur = kFileSizeLimit;
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_cur > lim.rlim_max) lim.rlim_cur = lim.rlim_max;
  }
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) {
    std::printf("tftp: setrlimit on fsize failed : errno=%d \n", errno);
    std::fflush(stdout);
  }

  const char* prog = argc > 0 && argv[0] ? argv[0] : "tftp";
  Transfer transfer(prog, config);
  return transfer.run(argc, argv);
}

}  // namespace tftp
