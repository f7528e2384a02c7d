#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "hs/deadline.h"
#include "hs/path.h"
#include "hs/unix_socket.h"
#include "sec_req_call.h"
#include "secd/sec_err.h"
#include "secd/sec_log.h"
#include "secd/sec_net_util.h"
#include "secd/sec_req.h"

#define SECLOG_FILE "secd_reqApi/sec_req_clnt"

namespace {

struct SecClient {
  int pid = -1;
  int fd = -1;
  std::string name = "unknown";
  std::string path;  // device path of the client socket
  sockaddr_un clientAddr{};
  socklen_t clientLen = 0;
  sockaddr_un serverAddr{};
  socklen_t serverLen = 0;
  int seq = 0;
};

SecClient g_client;
SecReq g_req;

int g_serverTests = 8;
int g_serverStepMs = 200;
int g_busyTries = 200;

// The program's wake descriptor, watched during every wait of a request.
int g_wakeFd = -1;
void (*g_onWake)(void*) = nullptr;
void* g_wakeArg = nullptr;

thread_local int t_limitMs = kSecReqOwnWaits;
thread_local const hs::Deadline* t_call = nullptr;

// The earlier of two poll() time-outs (-1: none).
int earlierMs(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

enum class Wait { kReady, kTimeout, kError };

// Waits until fd (none for -1) is readable or the deadline, or the running
// operation's, passes. When the wake descriptor becomes readable its hook
// runs and the wait goes on.
Wait waitFor(int fd, const hs::Deadline& deadline) {
  for (;;) {
    const int ms = earlierMs(deadline.pollMs(), t_call ? t_call->pollMs() : -1);
    pollfd p[2];
    nfds_t n = 0;
    if (fd >= 0) p[n++] = {fd, POLLIN, 0};
    const nfds_t wakeAt = n;
    if (g_wakeFd >= 0 && g_onWake) p[n++] = {g_wakeFd, POLLIN, 0};
    int r = poll(n ? p : nullptr, n, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Wait::kError;
    if (r == 0) return Wait::kTimeout;
    if (wakeAt < n && p[wakeAt].revents) {
      g_onWake(g_wakeArg);
      continue;
    }
    if (fd >= 0 && p[0].revents) return Wait::kReady;
  }
}

void pauseMs(int ms) {
  waitFor(-1, hs::Deadline(ms));
}

bool fillAddr(const std::string& devicePath, sockaddr_un* addr, socklen_t* len) {
  return hs::unixAddress(hs::resolvePath(devicePath), *addr, *len);
}

bool serverSocketExists() {
  struct stat st {};
  return stat(hs::resolvePath(kSecServerPath).c_str(), &st) == 0;
}

// Writes a failure the client found itself into the reply header.
int failReq(SecReq* req, int code, int subcode, const char* desc) {
  hs::ByteWriter w(req->rep, kSecRepHdrSize);
  w.zeros(kSecRepHdrSize);
  w.u8At(kSecRepType, static_cast<uint8_t>(req->reqType));
  w.u32leAt(kSecRepId, req->reqId);
  w.u8At(kSecRepStatus, 1);
  w.u32leAt(kSecRepErrCode, static_cast<uint32_t>(code));
  w.u32leAt(kSecRepSubCode, static_cast<uint32_t>(subcode));
  w.fixedStringAt(kSecRepDesc, desc, kSecRepDescSize);
  req->repLen = kSecRepHdrSize;
  secErr_set(code, subcode, desc);
  return 1;
}

}  // namespace

SecReqTimeLimit::SecReqTimeLimit(int ms) : previous_(t_limitMs) {
  t_limitMs = ms < 0 ? kSecReqOwnWaits : ms;
}
SecReqTimeLimit::~SecReqTimeLimit() {
  t_limitMs = previous_;
}
int secReq_timeLimitMs() {
  return t_limitMs;
}

SecReqCall::SecReqCall() : deadline_(t_limitMs), outer_(t_call == nullptr) {
  if (outer_) t_call = &deadline_;
}
SecReqCall::~SecReqCall() {
  if (outer_) t_call = nullptr;
}
const hs::Deadline* secReq_callDeadline() {
  return t_call;
}
bool secReq_callExpired() {
  return t_call && t_call->passed();
}

int secReq_failBusy(const char* file, int line, const char* function) {
  if (secLog_begin(SECLOG_EROR, file, line, function))
    secLog_print("** resource busy, last request pending");
  secErr_set(SEC_ERR_INTERNAL, SEC_INT_RESOURCE_BUSY, "resource busy");
  return 1;
}

int secReq_failArg(const char* desc) {
  secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, desc);
  return 1;
}

int secReq_failShortReply(const char* file, int line, const char* function) {
  if (secLog_begin(SECLOG_EROR, file, line, function)) secLog_print("rcvd bad sized reply");
  secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_REP, "bad reply size");
  return 1;
}

int secReq_headerOnly(int type, int maxSec, const char* file, const char* function) {
  SecReqCall call;
  secErr_clear();
  SecReqHold req;
  if (!req) return secReq_failBusy(file, __LINE__, function);
  req->reqLen = kSecReqHdrSize;
  return secReq_exchange(req.get(), type, maxSec);
}

void secReq_setWaitsForTest(int serverTests, int serverStepMs, int busyTries) {
  g_serverTests = serverTests;
  g_serverStepMs = serverStepMs;
  g_busyTries = busyTries;
}

void secReq_setWaitHook(int fd, void (*hook)(void*), void* arg) {
  g_wakeFd = fd;
  g_onWake = hook;
  g_wakeArg = arg;
}

void secReq_setProgName(const char* name) {
  secLog_storeProgName(name);
}
const char* secReq_getProgName() {
  return secLog_progName().c_str();
}

int secReq_initClient() {
  if (g_client.fd >= 0) return 0;
  pid_t pid = getpid();
  if (pid <= 0) {
    SECLOG(SECLOG_EROR, "getpid() failed, errno %d", errno);
    secReq_closeClient();
    return 1;
  }
  g_client.pid = pid;
  g_client.name = secLog_progName().empty() ? "pid_" + std::to_string(pid) : secLog_progName();
  g_client.path = std::string(kSecClientPrefix) + "_" + g_client.name;
  if (!fillAddr(g_client.path, &g_client.clientAddr, &g_client.clientLen) ||
      !fillAddr(kSecServerPath, &g_client.serverAddr, &g_client.serverLen)) {
    SECLOG(SECLOG_EROR, "** clnt bind() failed, errno %d", ENAMETOOLONG);
    secReq_closeClient();
    return 1;
  }
  unlink(g_client.clientAddr.sun_path);
  g_client.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (g_client.fd < 0) {
    SECLOG(SECLOG_EROR, "** clnt socket() failed, errno %d", errno);
    secReq_closeClient();
    return 1;
  }
  if (bind(g_client.fd, reinterpret_cast<sockaddr*>(&g_client.clientAddr), g_client.clientLen) !=
      0) {
    SECLOG(SECLOG_EROR, "** clnt bind() failed, errno %d", errno);
    secReq_closeClient();
    return 1;
  }
  // Only the owner may send to the client socket.
  chmod(g_client.clientAddr.sun_path, 0600);
  g_req.reqCap = kSecDatagramMax;
  g_req.repCap = kSecDatagramMax;
  g_req.maxSec = 0;
  g_req.reqId = 0;
  // The busy flag stays: the request that opens the socket holds the buffer,
  // and clearing it here would let a second thread take it.
  return 0;
}

void secReq_closeClient() {
  if (g_client.fd >= 0) {
    close(g_client.fd);
    g_client.fd = -1;
  }
  if (!g_client.path.empty()) {
    std::string p = hs::resolvePath(g_client.path);
    struct stat st {};
    if (lstat(p.c_str(), &st) == 0) unlink(p.c_str());
  }
}

SecReq* getSecReq() {
  int expected = 0;
  int tries = 0;
  while (!g_req.busy.compare_exchange_strong(expected, 1)) {
    expected = 0;
    if (++tries > g_busyTries || secReq_callExpired()) return nullptr;
    pauseMs(100);
  }
  g_req.reqLen = 0;
  g_req.repLen = 0;
  std::memset(g_req.req, 0, sizeof g_req.req);
  std::memset(g_req.rep, 0, sizeof g_req.rep);
  return &g_req;
}

void freeSecReq(SecReq* req) {
  if (req) req->busy.store(0);
}

int sendSecReq(SecReq* req, int type, int maxSec) {
  if (!req) {
    SECLOG(SECLOG_EROR, "null req arg");
    return 1;
  }
  req->reqType = type;
  bool present = false;
  for (int i = 0; i < g_serverTests; ++i) {
    if (serverSocketExists()) {
      present = true;
      break;
    }
    if (secReq_callExpired()) break;
    if (i + 1 < g_serverTests) pauseMs(g_serverStepMs);
  }
  if (!present) {
    SECLOG(SECLOG_EROR, "** secd not running ?! no srvr sock <%s>", kSecServerPath);
    return failReq(req, SEC_ERR_INTERNAL, SEC_INT_NO_SERVICE, "secd not running");
  }
  // A request the caller can no longer wait for is not sent.
  if (secReq_callExpired()) {
    SECLOG(SECLOG_EROR, "no time left for the request");
    return failReq(req, SEC_ERR_INTERNAL, SEC_INT_TIMEOUT, "req to secd timeout");
  }
  if (req->reqLen <= 0 || req->reqLen > req->reqCap) {
    SECLOG(SECLOG_EROR, "invalid req");
    return failReq(req, SEC_ERR_INTERNAL, SEC_INT_BAD_REQ, "invalid req");
  }
  if (secReq_initClient() != 0) {
    SECLOG(SECLOG_EROR, "secReq_initClient failed");
    return failReq(req, SEC_ERR_INTERNAL, SEC_INT_ERR_INIT, "initialization err");
  }
  if (maxSec < 0) maxSec = 0;
  if (maxSec > kSecNormalMaxSec)
    SECLOG(SECLOG_WARN, "requested timeout %d (> normal max %d)", maxSec, kSecNormalMaxSec);
  if (g_client.seq >= 9999) g_client.seq = 0;
  ++g_client.seq;
  uint32_t id =
      ((static_cast<uint32_t>(g_client.pid) & 0xFFFF) << 14) + static_cast<uint32_t>(g_client.seq);
  req->reqId = id;
  req->maxSec = maxSec;
  hs::ByteWriter w(req->req, kSecReqHdrSize);
  w.u8(static_cast<uint8_t>(type));
  w.zeros(3);
  w.u32le(id);
  w.i32le(g_client.pid);
  w.i32le(maxSec);
  if (secLog_getDebug() || secLog_getVerbose())
    secReq_dumpReq(req->req, req->reqLen, secLog_getVerbose());

  if (connect(g_client.fd, reinterpret_cast<sockaddr*>(&g_client.serverAddr), g_client.serverLen) !=
      0) {
    int e = errno;
    SECLOG(SECLOG_EROR, "** failed to connect() to secd, errno %d\n", e);
    if (e == ENOENT)
      return failReq(req, SEC_ERR_INTERNAL, SEC_INT_NO_SERVICE, "srvr not running?!");
    return failReq(req, SEC_ERR_SYS, e, "connect to secd failed");
  }
  for (int attempt = 1;; ++attempt) {
    ssize_t n = send(g_client.fd, req->req, static_cast<size_t>(req->reqLen), MSG_NOSIGNAL);
    if (n == req->reqLen) return 0;
    int e = errno;
    if (n < 0 && (e == EINTR || e == EAGAIN) && attempt < 10) {
      SECLOG(SECLOG_EROR, "send() to secd got %s, will retry", e == EINTR ? "EINTR" : "EAGAIN");
      pauseMs(10);
      continue;
    }
    if (n >= 0) e = EMSGSIZE;
    SECLOG(SECLOG_EROR, "** failed to send() to secd, errno %d", e);
    return failReq(req, SEC_ERR_SYS, e, "send to secd failed");
  }
}

int secReq_exchange(SecReq* req, int type, int maxSec) {
  if (sendSecReq(req, type, maxSec) != 0) return secReq_repStatus(req);
  return recvSecRep(req);
}

int secReq_repStatus(const SecReq* req) {
  return req ? req->rep[kSecRepStatus] : 1;
}

uint32_t secReq_repWord(const SecReq* req, int offset) {
  if (!req || offset < 0 || offset + 4 > req->repLen) return 0;
  return hs::loadU32le(req->rep + offset);
}

int recvSecRep(SecReq* req) {
  if (!req) {
    SECLOG(SECLOG_EROR, "null req arg");
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, "null req");
    return 1;
  }
  if (g_client.fd < 0) {
    SECLOG(SECLOG_EROR, "bad clnt sock fd %d\n", g_client.fd);
    return failReq(req, SEC_ERR_INTERNAL, SEC_INT_ERR_INIT, "bad client sock");
  }
  bool wasBlocking = isBlocking(g_client.fd) == 1;
  if (wasBlocking && setNonBlocking(g_client.fd) != 0) {
    SECLOG(SECLOG_EROR, "failed to set tmp non-blocking on clnt sock fd %d", g_client.fd);
    return failReq(req, SEC_ERR_SYS, errno, "failed sock non-blocking");
  }

  int code = 0, subcode = 0;
  const char* desc = nullptr;
  bool own = false;  // outcome taken from a reply of the daemon
  int status = 1;
  int wrong = 0;
  // The limit counts from the request's send; each wrong reply starts it
  // again. Without a limit the wait ends only with a reply or an error.
  auto freshDeadline = [req] {
    return req->maxSec > 0 ? hs::Deadline((int64_t{req->maxSec} + 2) * 1000)
                           : hs::Deadline::never();
  };
  if (!serverSocketExists()) {
    SECLOG(SECLOG_EROR, "** secd not running ?! no srvr sock <%s>", kSecServerPath);
    code = SEC_ERR_INTERNAL, subcode = SEC_INT_NO_SERVICE, desc = "secd exited?!";
  } else {
    hs::Deadline deadline = freshDeadline();
    int eintr = 0;
    for (;;) {
      ssize_t n = recv(g_client.fd, req->rep, static_cast<size_t>(req->repCap),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR && eintr < 10) {
        ++eintr;
        SECLOG(SECLOG_WARN, "recvfrom() got EINTR, will retry");
        pauseMs(20);
        continue;
      }
      eintr = 0;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        Wait w = waitFor(g_client.fd, deadline);
        if (w == Wait::kReady) continue;
        if (w == Wait::kTimeout) {
          code = SEC_ERR_INTERNAL, subcode = SEC_INT_TIMEOUT, desc = "req to secd timeout";
          break;
        }
      }
      if (n < 0) {
        int e = errno;
        SECLOG(SECLOG_EROR, "failed to recvfrom() secd, errno %d", e);
        if (!serverSocketExists()) {
          SECLOG(SECLOG_EROR, "** secd not running ?! no srvr sock <%s>", kSecServerPath);
          code = SEC_ERR_INTERNAL, subcode = SEC_INT_ERR_EXIT, desc = "secd exited?!";
        } else {
          code = SEC_ERR_SYS, subcode = e, desc = "recvfrom secd failed";
        }
        break;
      }
      req->repLen = static_cast<int>(n);
      if (n < kSecRepHdrSize) {
        SECLOG(SECLOG_EROR, "rcvd bad sized reply");
        if (secLog_getDebug() || secLog_getVerbose())
          secReq_dumpRep(req->rep, req->repLen, secLog_getVerbose());
        code = SEC_ERR_INTERNAL, subcode = SEC_INT_BAD_REP, desc = "bad reply size";
        break;
      }
      if (secLog_getDebug() || secLog_getVerbose())
        secReq_dumpRep(req->rep, req->repLen, secLog_getVerbose());
      hs::ByteReader r(req->rep, static_cast<size_t>(n));
      uint32_t id = r.u32leAt(kSecRepId);
      int type = r.u8At(kSecRepType);
      if (id == req->reqId && type == req->reqType) {
        status = r.u8At(kSecRepStatus);
        code = r.i32leAt(kSecRepErrCode);
        subcode = r.i32leAt(kSecRepSubCode);
        own = true;
        break;
      }
      SECLOG(SECLOG_WARN, "rcvd req_id %d (need %d) req_type %d (need %d)", static_cast<int>(id),
             static_cast<int>(req->reqId), type, req->reqType);
      if (++wrong > 3) {
        SECLOG(SECLOG_EROR, "rcvd 3 wrong replies");
        code = SEC_ERR_INTERNAL, subcode = SEC_INT_WRONG_REP, desc = "wrong reply";
        break;
      }
      SECLOG(SECLOG_WARN, "wrong reply, ignoring and trying again...");
      deadline = freshDeadline();
    }
  }
  if (wasBlocking && setBlocking(g_client.fd) != 0)
    SECLOG(SECLOG_EROR, "** failed to restore blocking on clnt sock fd %d", g_client.fd);

  if (!own) return failReq(req, code, subcode, desc);
  hs::ByteReader r(req->rep, static_cast<size_t>(req->repLen));
  secErr_set(code, subcode, r.fixedStringAt(kSecRepDesc, kSecRepDescSize).c_str());
  if (status == 1) req->repLen = kSecRepHdrSize;
  return status;
}
