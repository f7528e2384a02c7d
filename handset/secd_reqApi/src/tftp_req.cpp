#include "secd/tftp_req.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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

}  // namespace

int GetFileUsingTFTPWithPriority(const char* remoteName, const char* localPath, int wait,
                                 int secure, int serverSelector, int priority, int* status) {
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
  if (send(ch.fd, buf, sizeof buf, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof buf)) {
    syslog(LOG_ERR, "GetFileUsingTFTPWithPriority():send():failed:%m");
    return -1;
  }
  if (wait != 1) return 0;

  // The first record with status 4 is always the daemon's interim answer
  // (sent once, while it retries); the final answer follows it.
  bool interimSeen = false;
  for (;;) {
    ssize_t n = recv(ch.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      syslog(LOG_ERR, "GetFileUsingTFTPWithPriority():recv():failed:%m");
      return -1;
    }
    TftpRequestMsg answer = TftpRequestMsg::decode(buf, static_cast<size_t>(n));
    if (answer.status == TFTP_DAEMON_EXIT) {
      syslog(LOG_CRIT, "GetFileUsingTFTPWithPriority(): tftpd exited, closing the channel");
      return -1;
    }
    if (answer.status == TFTP_DISFULL && !interimSeen) {
      interimSeen = true;
      continue;
    }
    if (status) *status = answer.status;
    if (const char* text = answer.status >= 1 ? tftpStatusText(answer.status) : nullptr)
      syslog(LOG_ERR, "downloading %s failed: %s[%d]", remoteName, text, answer.status);
    return 0;
  }
}

int GetFileUsingTFTP(const char* remoteName, const char* localPath, int wait, int secure,
                     int serverSelector, int* status) {
  errno = 0;
  int prio = getpriority(PRIO_PROCESS, 0);
  return GetFileUsingTFTPWithPriority(remoteName, localPath, wait, secure, serverSelector, prio,
                                      status);
}
