#include "secd/tftp_req.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "hs/deadline.h"
#include "hs/path.h"
#include "hs/unix_socket.h"
#include "secd/tftp_request_msg.h"

namespace {

bool fillAddr(const std::string& devicePath, sockaddr_un* addr, socklen_t* len) {
  return hs::unixAddress(hs::resolvePath(devicePath), *addr, *len);
}

// The call's socket, closed and unlinked on every way out.
struct Channel {
  int fd = -1;
  std::string path;
  ~Channel() {
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
  }
};

// The daemon answers once the transfer, its retries and the verification are
// over: at worst two trust-list lookups and a verification of up to two
// minutes each and two transfers of 24 seconds. A daemon that stopped or died
// without answering must not hold the caller (the GUI task) for ever.
constexpr int64_t kAnswerLimitMs = 10 * 60 * 1000;
int64_t g_answerLimitMs = -1;

// Waits for the socket to be ready for events before the deadline; false with
// errno ETIMEDOUT when it passes.
bool waitReady(int fd, short events, const hs::Deadline& deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, deadline.pollMs());
    if (r > 0) return true;
    if (r == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

bool sendBefore(int fd, const uint8_t* data, size_t size, const hs::Deadline& deadline) {
  for (;;) {
    ssize_t n = send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(size)) return true;
    if (n >= 0) {
      errno = EMSGSIZE;
      return false;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!waitReady(fd, POLLOUT, deadline)) return false;
  }
}

ssize_t receiveBefore(int fd, uint8_t* data, size_t size, const hs::Deadline& deadline) {
  for (;;) {
    ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (!waitReady(fd, POLLIN, deadline)) return -1;
  }
}

}  // namespace

int GetFileUsingTFTPWithPriority(const char* remoteName, const char* localPath, int wait,
                                 int secure, int serverSelector, int priority, int* status) {
  return tftpReq_getFileBefore(
      hs::Deadline(g_answerLimitMs >= 0 ? g_answerLimitMs : kAnswerLimitMs), remoteName, localPath,
      wait, secure, serverSelector, priority, status);
}

int tftpReq_getFileBefore(const hs::Deadline& deadline, const char* remoteName,
                          const char* localPath, int wait, int secure, int serverSelector,
                          int priority, int* status) {
  if (status) *status = -1;
  if (!remoteName || !localPath || std::strlen(remoteName) > kTftpRemoteSize - 1 ||
      std::strlen(localPath) > kTftpLocalSize - 1)
    return -1;
  std::string clientPath = "/usr/tmp/" + std::to_string(getpid());
  syslog(LOG_DEBUG, "GetFileUsingTFTPWithPriority(file=%s)", remoteName);

  Channel ch;
  ch.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (ch.fd < 0) return -1;
  sockaddr_un own{}, daemon{};
  socklen_t ownLen = 0, daemonLen = 0;
  if (!fillAddr(clientPath, &own, &ownLen) || !fillAddr(kXferAgentSock, &daemon, &daemonLen))
    return -1;
  unlink(own.sun_path);
  if (bind(ch.fd, reinterpret_cast<sockaddr*>(&own), ownLen) != 0) return -1;
  ch.path = own.sun_path;
  chmod(own.sun_path, 0600);
  if (connect(ch.fd, reinterpret_cast<sockaddr*>(&daemon), daemonLen) != 0) return -1;

  TftpRequestMsg msg;
  msg.type = TC_REQUEST;
  msg.wantReply = wait == 1 ? 1 : 0;
  msg.option = serverSelector;
  msg.secure = secure;
  msg.priority = priority;
  msg.remoteFile = remoteName;
  msg.localFile = localPath;
  uint8_t buf[kTftpMsgSize];
  msg.encode(buf);
  if (!sendBefore(ch.fd, buf, sizeof buf, deadline)) {
    syslog(LOG_ERR, "GetFileUsingTFTPWithPriority():send():failed:%m");
    return -1;
  }
  if (wait != 1) return 0;

  // One receive: the first answer is the one taken, also the daemon's
  // interim "disk full" while it retries.
  ssize_t n = receiveBefore(ch.fd, buf, sizeof buf, deadline);
  if (n < 0) {
    syslog(LOG_ERR, "GetFileUsingTFTPWithPriority():recv():failed:%m");
    return -1;
  }
  TftpRequestMsg answer = TftpRequestMsg::decode(buf, static_cast<size_t>(n));
  if (answer.status == TFTP_DAEMON_EXIT) {
    syslog(LOG_CRIT, "GetFileUsingTFTPWithPriority(): tftpd exited, closing the channel");
    return -1;
  }
  if (status) *status = answer.status;
  if (const char* text = answer.status >= 1 ? tftpStatusText(answer.status) : nullptr)
    syslog(LOG_ERR, "downloading %s failed: %s[%d]", remoteName, text, answer.status);
  return 0;
}

void tftpReq_setAnswerLimitForTest(int ms) {
  g_answerLimitMs = ms;
}

int GetFileUsingTFTP(const char* remoteName, const char* localPath, int wait, int secure,
                     int serverSelector, int* status) {
  errno = 0;
  int prio = getpriority(PRIO_PROCESS, 0);
  return GetFileUsingTFTPWithPriority(remoteName, localPath, wait, secure, serverSelector, prio,
                                      status);
}
