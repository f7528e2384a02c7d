#include "xferd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hs/credentials.h"
#include "hs/deadline.h"
#include "hs/path.h"
#include "hs/tftp_exit.h"
#include "hs/unix_socket.h"
#include "lib5347/gui.h"
#include "secd/sec_req.h"
#include "secd/sec_req_fauth.h"
#include "secd/tftp_request_msg.h"

namespace xferd {

Daemon g_daemon;

namespace {

constexpr char kTftpProgram[] = "/sbin/tftp";
constexpr int SIGIPCFG = 28;
constexpr int kPhraseTimeout = 419;
constexpr int kPauseMs = 4000;
// A server that keeps answering "disk full" is retried this many times.
constexpr int kMaxDiskFullPasses = 5;
// Statuses the daemon gives itself, in the meaning tftp's exit codes have.
constexpr int kStatusBadRequest = tftp::kUsage;
constexpr int kStatusLocalError = tftp::kLocalError;

// Signals only set flags and wake the main flow through a pipe, so nothing
// that can lock (the log, the allocator) runs inside a handler.
volatile sig_atomic_t g_sigChld = 0;
volatile sig_atomic_t g_sigTerm = 0;
volatile sig_atomic_t g_sigIpcfg = 0;
volatile sig_atomic_t g_sigHup = 0;
int g_wakePipe[2] = {-1, -1};

void wake() {
  int saved = errno;
  char c = 0;
  ssize_t ignored = write(g_wakePipe[1], &c, 1);
  (void)ignored;
  errno = saved;
}

void onSignal(int sig) {
  switch (sig) {
    case SIGCHLD:
      g_sigChld = 1;
      break;
    case SIGTERM:
      g_sigTerm = 1;
      break;
    case SIGIPCFG:
      g_sigIpcfg = 1;
      g_daemon.timeoutMark[0] = 0;
      g_daemon.timeoutMark[1] = 0;
      break;
    case SIGHUP:
      g_sigHup = 1;
      break;
    default:
      break;
  }
  wake();
}

// The request being served: the record as received and, for a secure file,
// where it is staged until verified.
struct Current {
  TftpRequestMsg msg;
  bool interimSent = false;
  std::string finalDevice;  // where the requester wants the file
  std::string stageDir;     // host path of the private staging directory
  std::string stageDevice;  // device path of the staged file
  bool namesTerminated = true;
};
Current g_cur;

void xferd_setTraceLevel() {
  int level = traceLevel();
  setlogmask((1 << (level + 1)) - 1);
  syslog(LOG_DEBUG, "Setting my trace level to %d\n", level);
}

void sendRecordTo(const TftpRequestMsg& msg, const sockaddr_un& to, socklen_t toLen, size_t len,
                  const char* what) {
  uint8_t buf[kTftpMsgSize];
  msg.encode(buf);
  if (len > kTftpMsgSize) len = kTftpMsgSize;
  // Never block on a requester that does not read.
  if (sendto(g_daemon.sock, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&to), toLen) < 0)
    syslog(LOG_WARNING, "%s - sendto() failed : %m \n", what);
}

void sendRecord(const TftpRequestMsg& msg, const char* what) {
  if (!g_daemon.haveRequester) return;
  sendRecordTo(msg, g_daemon.requester, g_daemon.requesterLen, g_daemon.recvLen, what);
}

// One datagram from the request socket, without waiting.
struct Received {
  ssize_t length = -1;
  sockaddr_un from{};
  socklen_t fromLen = 0;
  long uid = -1;
  bool named() const { return fromLen > offsetof(sockaddr_un, sun_path); }
};

Received receiveRequest(uint8_t* buf, size_t size) {
  Received r;
  r.fromLen = sizeof r.from;
  r.length = hs::receiveWithCredentials(g_daemon.sock, buf, size, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&r.from), &r.fromLen, &r.uid);
  return r;
}

// Requests that still wait in the socket get the stopping daemon's answer too.
void answerQueuedRequests(const TftpRequestMsg& bye) {
  for (;;) {
    uint8_t buf[kTftpMsgSize] = {};
    Received r = receiveRequest(buf, sizeof buf);
    if (r.length < 0) return;
    TftpRequestMsg queued = TftpRequestMsg::decode(buf, static_cast<size_t>(r.length));
    if (!hs::uidServed(r.uid) || !r.named() ||
        (queued.type != TC_REQUEST && queued.type != TC_SERVER) || queued.wantReply == 0)
      continue;
    sendRecordTo(bye, r.from, r.fromLen, kTftpMsgSize, "TC_REQUEST");
  }
}

void xferd_sendExitReply() {
  TftpRequestMsg bye;
  bye.status = TFTP_DAEMON_EXIT;
  if (g_daemon.wantReply && g_daemon.haveRequester)
    sendRecordTo(bye, g_daemon.requester, g_daemon.requesterLen, kTftpMsgSize, "TC_REQUEST");
  answerQueuedRequests(bye);
}

void xferd_onChildExit() {
  syslog(LOG_DEBUG, "SIGCHILD received... \n");
  for (;;) {
    int st = 0;
    pid_t pid = waitpid(-1, &st, WNOHANG);
    if (pid <= 0) break;
    if (pid == g_daemon.childPid) {
      g_daemon.tftpState = WIFEXITED(st) ? WEXITSTATUS(st) : 12;
      g_daemon.childPid = 0;
    }
  }
}

void removeStage() {
  if (g_cur.stageDir.empty()) return;
  std::string file = hs::resolvePath(g_cur.stageDevice);
  unlink(file.c_str());
  rmdir(g_cur.stageDir.c_str());
  g_cur.stageDir.clear();
  g_cur.stageDevice.clear();
}

// Handles what the signal handlers noted. SIGTERM ends the process here.
void serviceSignals() {
  char drain[64];
  while (read(g_wakePipe[0], drain, sizeof drain) > 0) {
  }
  if (g_sigChld) {
    g_sigChld = 0;
    xferd_onChildExit();
  }
  if (g_sigIpcfg) {
    g_sigIpcfg = 0;
    syslog(LOG_DEBUG, "SIGIPCFG received... \n");
  }
  if (g_sigHup) {
    g_sigHup = 0;
    xferd_setTraceLevel();
  }
  if (g_sigTerm) {
    xferd_sendExitReply();
    if (g_daemon.childPid > 0) kill(g_daemon.childPid, SIGTERM);
    syslog(LOG_DEBUG, "SIGTERM received...xferagent is exiting %d \n", g_daemon.tftpState);
    removeStage();
    _exit(0);
  }
}

// Waits up to ms (forever for -1) or until a signal arrives.
void waitForSignal(int ms) {
  pollfd p{g_wakePipe[0], POLLIN, 0};
  poll(&p, 1, ms);
  serviceSignals();
}

void pause4s() {
  const hs::Deadline end(kPauseMs);
  while (!end.passed()) waitForSignal(end.pollMs());
}

int runTftp(int slot, const std::string& remote, const std::string& local,
            const std::string& prio) {
  std::string server = addrText(g_daemon.tftpList[slot]);
  std::string program = hs::resolvePath(kTftpProgram);
  g_daemon.tftpState = kTftpRunning;
  pid_t pid = fork();
  if (pid < 0) {
    syslog(LOG_WARNING, "tftp fork failed : %m \n");
    g_daemon.tftpState = TFTP_FORK_FAILED;
    return -1;
  }
  if (pid == 0) {
    std::vector<char*> argv = {const_cast<char*>(kTftpProgram),
                               const_cast<char*>("-s"),
                               server.data(),
                               const_cast<char*>(remote.c_str()),
                               const_cast<char*>(local.c_str()),
                               const_cast<char*>(prio.c_str()),
                               nullptr};
    execv(program.c_str(), argv.data());
    _exit(8);
  }
  g_daemon.childPid = pid;
  // A SIGCHLD that came before this wait is not lost: it left a byte in the pipe.
  while (g_daemon.tftpState == kTftpRunning) waitForSignal(-1);
  syslog(LOG_DEBUG, "status = %d \n", g_daemon.tftpState);
  return 0;
}

std::string baseName(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A secure file is fetched into a private directory beside its destination
// and moves there only once verified.
bool prepareStage(const std::string& remote, const std::string& local) {
  std::string finalDevice = local;
  struct stat st {};
  if (stat(hs::resolvePath(local).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!finalDevice.empty() && finalDevice.back() == '/') finalDevice.pop_back();
    finalDevice += "/" + baseName(remote);
  }
  std::string::size_type slash = finalDevice.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : finalDevice.substr(0, slash);
  if (parent.empty()) parent = "/";
  std::string tmpl = hs::resolvePath(parent + "/.xferagent-XXXXXX");
  if (!mkdtemp(tmpl.data())) {
    syslog(LOG_WARNING, "staging directory for %s failed : %m \n", finalDevice.c_str());
    return false;
  }
  g_cur.finalDevice = finalDevice;
  g_cur.stageDir = tmpl;
  g_cur.stageDevice = parent + "/" + baseName(tmpl) + "/" + baseName(finalDevice);
  return true;
}

// The verified file takes the place of the one the destination names (through
// its links, which stay), with that file's owner and mode.
int commitStage() {
  std::string from = hs::resolvePath(g_cur.stageDevice);
  std::string to;
  int status = 0;
  struct stat st {};
  if (!hs::followLinks(hs::resolvePath(g_cur.finalDevice), &to)) {
    syslog(LOG_WARNING, "moving the verified file to %s failed : %s \n", g_cur.finalDevice.c_str(),
           std::strerror(ELOOP));
    status = kStatusLocalError;
  } else if (stat(to.c_str(), &st) == 0 && (chown(from.c_str(), st.st_uid, st.st_gid) != 0 ||
                                            chmod(from.c_str(), st.st_mode & 07777) != 0)) {
    syslog(LOG_WARNING, "chown failed : %m \n");
    status = kStatusLocalError;
  } else if (rename(from.c_str(), to.c_str()) != 0) {
    syslog(LOG_WARNING, "moving the verified file to %s failed : %m \n", g_cur.finalDevice.c_str());
    status = kStatusLocalError;
  }
  removeStage();
  return status;
}

// What one run of tftp means for the request, from its exit code.
enum class Attempt { kDone, kFileNotFound, kDiskFull, kTimedOut, kFailed };

Attempt classifyExit(int code) {
  switch (code) {
    case tftp::kDone:
      return Attempt::kDone;
    case tftp::kServerFileNotFound:
      return Attempt::kFileNotFound;
    case tftp::kServerDiskFull:
      return Attempt::kDiskFull;
    case tftp::kLocalError:
    case tftp::kNoAnswer:
      return Attempt::kTimedOut;
    default:
      return Attempt::kFailed;
  }
}

// The walk over the server list for one request: which slot is tried next,
// and how time-outs and a full disk send the walk back to the start.
class ServerCursor {
 public:
  // The next slot to try, or -1 when the list is done. Slots not in the trust
  // list and slots marked as timed out by an earlier request are skipped.
  int next() {
    while (k_ < MAX_TFTP_SERVERS && g_daemon.tftpList[k_] != 0) {
      if (g_daemon.ctlResult[k_] != 0 && g_daemon.ctlResult[k_] != SRVR_NOT_FOUND &&
          !g_daemon.timeoutMark[k_])
        return k_++;
      std::string text = addrText(g_daemon.tftpList[k_]);
      if (g_daemon.timeoutMark[k_] == kTimedOutMark)
        syslog(LOG_DEBUG, "earlier request to server %s timedout. Try the next one", text.c_str());
      if (g_daemon.ctlResult[k_] == SRVR_NOT_FOUND)
        syslog(LOG_DEBUG, "server %s not in CTL. skip it", text.c_str());
      ++k_;
    }
    return -1;
  }

  void timedOut(int slot) {
    syslog(LOG_NOTICE, "request timed out \n");
    perRequest_[slot] = 1;
    g_daemon.timeoutMark[slot] = kTimedOutMark;
    timedOut_ = true;
  }
  void diskFull() { diskFull_ = true; }

  // The rules that end a pass; false when the walk gives up.
  bool afterAttempt() {
    bool paused = false;
    if (k_ == MAX_TFTP_SERVERS && timedOut_) {
      // Both tried: the slots that did not time out in this request get
      // another try from the start.
      syslog(LOG_DEBUG, "tftperr timeout...  \n");
      timedOut_ = false;
      for (int j = 0; j < MAX_TFTP_SERVERS; ++j) {
        if (perRequest_[j] == 0) {
          syslog(LOG_DEBUG, "clear list avail %d...  \n", j);
          g_daemon.timeoutMark[j] = 0;
          k_ = 0;
        }
      }
      syslog(LOG_DEBUG, "sleep 4 secs...  \n");
      paused = true;
    }
    if (!diskFull_) return true;
    syslog(LOG_DEBUG, "disk full...  \n");
    diskFull_ = false;
    clearMarks();
    if (++diskFullPasses_ >= kMaxDiskFullPasses) {
      syslog(LOG_NOTICE, "server keeps answering disk full, giving up \n");
      return false;
    }
    if (k_ == MAX_TFTP_SERVERS) {
      syslog(LOG_DEBUG, "disk full... k == MAX_TFTP_SERVERS \n");
      k_ = 0;
      if (!paused) {
        syslog(LOG_DEBUG, "reset k ---> %d, sleep 4 secs ...  \n", 0);
        pause4s();
      }
    } else if (g_daemon.tftpList[k_] == 0) {
      syslog(LOG_DEBUG, "disk full... only 1 server \n");
      if (k_ != 0) --k_;
      pause4s();
    }
    return true;
  }

  // Forgets this request's time-outs and the marks of both slots.
  void clearMarks() {
    for (int j = 0; j < MAX_TFTP_SERVERS; ++j) {
      perRequest_[j] = 0;
      g_daemon.timeoutMark[j] = 0;
    }
  }

 private:
  int k_ = 0;
  int perRequest_[MAX_TFTP_SERVERS] = {0, 0};
  bool timedOut_ = false;
  bool diskFull_ = false;
  int diskFullPasses_ = 0;
};

// Which variant of the file is asked for, given the trust-list verdict v:
// the signed variants get their suffix. Returns 0 to go on, else the status.
int chooseVariant(int v, int secure, std::string& remote) {
  if (secure == 0) {
    syslog(LOG_NOTICE, "Non secure file requested  \n");
    return 0;
  }
  syslog(LOG_NOTICE, "Secure file requested \n");
  if (v != SRVR_SECURE) {
    // A signed file was asked for: the unverified plain file is not fetched.
    syslog(LOG_NOTICE, "Signed file requested, but no secure server -- %s  \n", remote.c_str());
    return TFTP_NO_SECURE_SERVER;
  }
  if (secure == 1) {
    remote += ".sgn";
    syslog(LOG_NOTICE, "authenticated file approved - add .sgn -- %s  \n", remote.c_str());
  } else if (secure == 2) {
    remote += ".enc.sgn";
    syslog(LOG_NOTICE, "encrypted file approved - add .enc.sgn -- %s  \n", remote.c_str());
  } else {
    syslog(LOG_NOTICE, "illegal value passed for secure - %ld, request a non-secure file  \n",
           static_cast<long>(secure));
    g_daemon.secure = 0;
  }
  return 0;
}

// Where tftp writes: the destination itself, or for a file still to be
// verified its staging place. Returns 0 to go on, else the status.
int chooseDestination(const std::string& remote, const std::string& local, std::string* dest) {
  if (remote.size() > kTftpRemoteSize - 1) return kStatusBadRequest;
  *dest = local;
  if (g_daemon.secure == 0) return 0;
  if (!prepareStage(remote, local)) return kStatusLocalError;
  // The security daemon is given the staged path; one that does not fit
  // its field would name another file, so nothing is fetched.
  if (g_cur.stageDevice.size() > kSecVerifyPathSize) {
    syslog(LOG_NOTICE, "path %s too long for verification \n", g_cur.stageDevice.c_str());
    removeStage();
    return kStatusBadRequest;
  }
  *dest = g_cur.stageDevice;
  return 0;
}

// A requester that waits hears once that the server's disk is full; the
// final answer follows.
void sendInterimOnce(const std::string& remote) {
  if (!g_daemon.wantReply || g_cur.interimSent) return;
  TftpRequestMsg interim = g_cur.msg;
  interim.status = TFTP_DISFULL;
  interim.remoteFile = remote;
  sendRecord(interim, "DISFULL");
  g_cur.interimSent = true;
}

// Runs tftp against the servers in turn until one attempt settles the
// request. Returns the status.
int runAttempts(const std::string& remote, const std::string& dest, const std::string& prio) {
  ServerCursor cursor;
  for (int slot; (slot = cursor.next()) >= 0;) {
    syslog(LOG_DEBUG, "start tftp request, server %d - %s \n", slot + 1,
           addrText(g_daemon.tftpList[slot]).c_str());
    if (runTftp(slot, remote, dest, prio) != 0) return TFTP_FORK_FAILED;
    const int code = g_daemon.tftpState;
    switch (classifyExit(code)) {
      case Attempt::kDone:
        return TFTP_OK;
      case Attempt::kFileNotFound:
        cursor.clearMarks();
        return code;
      case Attempt::kDiskFull:
        sendInterimOnce(remote);
        cursor.diskFull();
        break;
      case Attempt::kTimedOut:
        cursor.timedOut(slot);
        break;
      case Attempt::kFailed:
        return code;
    }
    // Retries given up on a full disk: 4 only ever announces a retry.
    if (!cursor.afterAttempt()) return TFTP_RETRIES_EXCEEDED;
  }
  if (classifyExit(g_daemon.tftpState) == Attempt::kTimedOut) cursor.clearMarks();
  if (g_daemon.tftpState == tftp::kNoAnswer) GUI_AddStatusMessage(kPhraseTimeout, nullptr);
  return g_daemon.tftpState;
}

int xferd_handleRequest(std::string& remote, const std::string& local, int secure, int priority) {
  std::string prio = std::to_string(priority);
  g_daemon.tftpState = kTftpIdle;
  xferd_selectServers();
  int v = xferd_lookupServersInCtl();
  if (v == SRVR_NOT_FOUND) {
    syslog(LOG_NOTICE, "TFTP servers not found in CTL list - file not requested \n");
    return TFTP_NOT_IN_CTL;
  }
  if (int status = chooseVariant(v, secure, remote); status != 0) return status;
  std::string dest;
  if (int status = chooseDestination(remote, local, &dest); status != 0) return status;
  int status = runAttempts(remote, dest, prio);
  if (status != TFTP_OK) removeStage();
  return status;
}

int xferd_authorizeFile(const std::string& path, const std::string& expected, int secure) {
  int r = secReq_Auth_N_Decr(path.c_str(), expected.c_str(), secure == 2 ? 1 : 0);
  syslog(LOG_NOTICE, "authorize file = %d, isEncr = %d \n", r, secure == 2 ? 1 : 0);
  return r;
}

std::string requesterPath() {
  if (g_daemon.requesterLen <= offsetof(sockaddr_un, sun_path)) return "(unnamed)";
  return std::string(g_daemon.requester.sun_path,
                     strnlen(g_daemon.requester.sun_path, sizeof g_daemon.requester.sun_path));
}

void handleTcRequest() {
  TftpRequestMsg& m = g_cur.msg;
  syslog(LOG_NOTICE, "tftp request rcv'd from %s, srcFile = %s, dstFile = %s \n",
         requesterPath().c_str(), m.remoteFile.c_str(), m.localFile.c_str());
  g_daemon.loadServerFlag = m.option != 0;
  g_daemon.secure = m.secure;
  g_daemon.wantReply = m.wantReply != 0;
  g_cur.interimSent = false;
  if (m.remoteFile.empty() || m.localFile.empty() || !g_cur.namesTerminated) {
    m.status = kStatusBadRequest;
  } else {
    std::string remote = m.remoteFile;
    m.status = xferd_handleRequest(remote, m.localFile, m.secure, m.priority);
    m.remoteFile = remote;
  }
  if (g_daemon.secure != 0 && m.status == 0) {
    int r = xferd_authorizeFile(g_cur.stageDevice, m.remoteFile, m.secure);
    if (r != VFY_SUCCESS && r != VFY_DECR_SUCCESS) {
      m.status = TFTP_VERIFY_BASE + r;
      removeStage();
    } else {
      m.status = commitStage();
    }
  }
  removeStage();
  if (m.wantReply) sendRecord(m, "TC_REQUEST");
}

void handleTcServer() {
  TftpRequestMsg& m = g_cur.msg;
  syslog(LOG_INFO, "request server %ld from %s \n", static_cast<long>(m.option),
         requesterPath().c_str());
  int rc = xferd_selectServers();
  if (rc >= 0) {
    m.status = 0;
  } else if (rc == -1) {
    m.status = TFTP_DNS_NOT_FOUND;
    syslog(LOG_DEBUG, "couldn't resolve the server's DNS name \n");
  } else {
    m.status = TFTP_DNS_FAILED;
    syslog(LOG_DEBUG, "couldn't find a DNS server \n");
  }
  in_addr_t a = (m.option == 0 || m.option == 1) ? g_daemon.tftpList[m.option] : 0;
  m.server = addrText(a).substr(0, kTftpServerSize);
  if (m.wantReply) sendRecord(m, "TC_SERVER");
  syslog(LOG_NOTICE, "request server %ld ---> %s \n", static_cast<long>(m.option),
         m.server.c_str());
}

int xferd_bindSocket() {
  g_daemon.sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (g_daemon.sock < 0) return 2;
  std::string path = hs::resolvePath(kXferAgentSock);
  sockaddr_un addr;
  socklen_t len;
  if (!hs::unixAddress(path, addr, len)) return ENAMETOOLONG;
  // Credentials are asked for before the socket can be reached: a request
  // that came without them would be dropped.
  int one = 1;
  setsockopt(g_daemon.sock, SOL_SOCKET, SO_PASSCRED, &one, sizeof one);
  unlink(path.c_str());
  if (bind(g_daemon.sock, reinterpret_cast<sockaddr*>(&addr), len) != 0) return errno ? errno : 1;
  chmod(path.c_str(), 0600);
  return 0;
}

bool xferd_installSignals() {
  if (pipe2(g_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGCHLD, &sa, nullptr) != 0) return false;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGIPCFG, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGUSR2, SIG_IGN);
  return true;
}

void writePidFile() {
  char name[64];
  std::snprintf(name, sizeof name, "%s/%s.pid", "/var/run", "tftpd");
  std::string path = hs::resolvePath(name);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror("Failed to open the syslog pid file\n");
    return;
  }
  std::string pid = std::to_string(getpid());
  ssize_t ignored = write(fd, pid.data(), pid.size());
  (void)ignored;
  close(fd);
}

}  // namespace

int xferd_main() {
  openlog("tftpd", LOG_CONS, LOG_USER);
  xferd_setTraceLevel();
  writePidFile();
  if (!xferd_installSignals()) _exit(12);
  syslog(LOG_NOTICE, "pid = %d \n", getpid());
  readNetworkSettings(&g_daemon.network);
  if (int rc = xferd_bindSocket(); rc != 0) return rc;

  std::vector<uint8_t> buf(kTftpMsgSize);
  secLog_setProgName("xferag");
  // No watchdog waits on this daemon: its trust-list lookups and
  // verifications keep the requests' own time-outs.
  SecReqTimeLimit ownWaits(kSecReqOwnWaits);
  secReq_initClient();
  // A signal that comes while the security daemon is asked is acted on at
  // once; SIGTERM ends the process from there.
  secReq_setWaitHook(
      g_wakePipe[0], [](void*) { serviceSignals(); }, nullptr);
  syslog(LOG_INFO, "successfully came up. Informing init to continue");
  kill(1, SIGCONT);

  for (;;) {
    pollfd p[2] = {{g_daemon.sock, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) continue;
    serviceSignals();
    if (!(p[0].revents & POLLIN)) continue;

    std::fill(buf.begin(), buf.end(), 0);
    Received r = receiveRequest(buf.data(), buf.size());
    if (r.length <= 0) continue;
    if (!hs::uidServed(r.uid)) {
      syslog(LOG_WARNING, "request from a user that is not served, dropped \n");
      continue;
    }
    const ssize_t n = r.length;
    g_cur = Current{};
    g_cur.msg = TftpRequestMsg::decode(buf.data(), static_cast<size_t>(n));
    // A name that fills its field without a NUL would be cut to another name.
    g_cur.namesTerminated = std::memchr(&buf[kTftpOffRemote], 0, kTftpRemoteSize) &&
                            std::memchr(&buf[kTftpOffLocal], 0, kTftpLocalSize);
    if (g_cur.msg.type != TC_REQUEST && g_cur.msg.type != TC_SERVER) continue;
    g_daemon.requester = r.from;
    g_daemon.requesterLen = r.fromLen;
    g_daemon.haveRequester = r.named();
    g_daemon.recvLen = static_cast<size_t>(n);
    if (g_cur.msg.type == TC_REQUEST)
      handleTcRequest();
    else
      handleTcServer();
  }
}

}  // namespace xferd
