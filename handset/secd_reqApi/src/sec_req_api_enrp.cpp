#include <string.h>
#include <syslog.h>

#include <cstring>
#include <mutex>

#include "hs/bytes.h"
#include "sec_req_call.h"
#include "secd/sec_err.h"
#include "secd/sec_log.h"
#include "secd/sec_req.h"
#include "secd/sec_req_enrp.h"

#define SECLOG_FILE "secd_reqApi/sec_req_api_enrp"

namespace b = secrec::body;

namespace {

constexpr int kEnrpMaxSec = 20;
// Busy polls after which the remembered status is given up.
constexpr int kBusyPollsKept = 10;

EnrpStatusInfo emptyStatus() {
  return EnrpStatusInfo{};
}

// The status last reported for this process. A poll that finds the request
// buffer busy reads it while another thread holds the buffer, so it has a
// lock of its own.
struct Remembered {
  std::mutex mu;
  EnrpStatusInfo status = emptyStatus();
  int busyPolls = 0;
};
Remembered g_remembered;

// Clears the request's authentication string from the request buffer once
// the request is over, whichever way.
class AuthWipe {
 public:
  explicit AuthWipe(SecReq* req) : req_(req) {}
  ~AuthWipe() { explicit_bzero(req_->req + b::enrpStartAuth.offset, b::enrpStartAuth.size); }
  AuthWipe(const AuthWipe&) = delete;
  AuthWipe& operator=(const AuthWipe&) = delete;

 private:
  SecReq* req_;
};

}  // namespace

const char* secReq_enrpStatusText(int status) {
  static const char* const texts[] = {"NONE",
                                      "LSC operation started",
                                      "Connecting to ENRP server",
                                      "Failed conn to ENRP server",
                                      "Connected to ENRP server",
                                      "Authenticating with ENRP",
                                      "LSC  authentication error",
                                      "Generating key for LSC",
                                      "LSC Key Gen failed",
                                      "LSC operation in progress",
                                      "Retrying...Please wait",
                                      "LSC operation cancelled",
                                      "LSC operation aborted",
                                      "LSC operation timed out",
                                      "LSC operation failed",
                                      "Success",
                                      "LSC installed",
                                      "LSC updated",
                                      "LSC deleted"};
  if (status < 0 || status > 18) return "UNKNOWN";
  return texts[status];
}

int secReq_clearEnrp() {
  return secReq_headerOnly(SEC_REQ_ENRP_CLEAR, kEnrpMaxSec, SECLOG_FILE, __func__);
}

int secReq_cancelEnrp() {
  return secReq_headerOnly(SEC_REQ_ENRP_CANCEL, kEnrpMaxSec, SECLOG_FILE, __func__);
}

int secReq_setEnrp(const EnrpServerInfo* info) {
  SecReqCall call;
  secErr_clear();
  if (!info) return secReq_failArg("null info arg");
  if (info->port < 0 || info->priority < 0) return secReq_failArg("bad port/prio arg");
  SecReqHold req;
  if (!req) return SECREQ_FAIL_BUSY();
  secRec_encode(*info, req->req + b::kReq);
  req->reqLen = b::kEnrpSetReqLen;
  return secReq_exchange(req.get(), SEC_REQ_ENRP_SET, kEnrpMaxSec);
}

int secReq_getEnrp(int index, EnrpServerInfo* info) {
  SecReqCall call;
  secErr_clear();
  if (!info) return secReq_failArg("null info arg");
  if (index < 0) return secReq_failArg("bad index arg");
  SecReqHold req;
  if (!req) return SECREQ_FAIL_BUSY();
  hs::ByteWriter w(req->req, b::kEnrpGetReqLen);
  w.u32leAt(b::enrpGetReqIndex.offset, static_cast<uint32_t>(index));
  req->reqLen = b::kEnrpGetReqLen;
  const int rc = secReq_exchange(req.get(), SEC_REQ_ENRP_GET, kEnrpMaxSec);
  // The entry is handed out whatever came (zeros when nothing did).
  const size_t got = req->repLen > static_cast<int>(b::kEnrpGetRepServer)
                         ? static_cast<size_t>(req->repLen) - b::kEnrpGetRepServer
                         : 0;
  secRec_decode(req->rep + b::kEnrpGetRepServer, got, info);
  if (rc != 0) return rc;
  if (req->repLen < static_cast<int>(b::kEnrpGetRepLen)) return SECREQ_FAIL_SHORT();
  const int echoed = static_cast<int>(secReq_repWord(req.get(), b::enrpGetRepIndex.offset));
  if (echoed != index) {
    SECLOG(SECLOG_EROR, "requested index %d, got index %d, ignoring", index, echoed);
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_WRONG_REP, "wrong reply");
    return 1;
  }
  return 0;
}

int secReq_startEnrp(int mode, const char* authString) {
  SecReqCall call;
  const bool manual = authString && *authString;
  SECLOG(SECLOG_WARN, "assuming ENRP_REASON_%s", manual ? "MANUAL" : "AUTO");
  return secReq_initiateEnrp(mode, manual ? ENRP_REASON_MANUAL : ENRP_REASON_AUTO, authString);
}

int secReq_initiateEnrp(int mode, int reason, const char* authString) {
  SecReqCall call;
  secErr_clear();
  syslog(LOG_DEBUG, "secReq_initiateEnrp initReason=%d,mode=%d\n", reason, mode);
  SecReqHold req;
  if (!req) return SECREQ_FAIL_BUSY();
  AuthWipe wipe(req.get());
  hs::ByteWriter w(req->req, b::kEnrpStartReqLen);
  w.u32leAt(b::enrpStartMode.offset, static_cast<uint32_t>(mode));
  w.u32leAt(b::enrpStartReason.offset, static_cast<uint32_t>(reason));
  if (authString) {
    size_t n = std::strlen(authString);
    if (n > static_cast<size_t>(kEnrpAuthMax)) {
      SECLOG(SECLOG_WARN, "auth string is too big");
      n = kEnrpAuthMax;
    }
    w.bytesAt(b::enrpStartAuth.offset, authString, n);  // the rest of the field stays NUL
  }
  req->reqLen = b::kEnrpStartReqLen;
  const int rc = secReq_exchange(req.get(), SEC_REQ_ENRP_START, kEnrpMaxSec);
  if (rc == 0) {
    std::lock_guard<std::mutex> lock(g_remembered.mu);
    g_remembered.status = emptyStatus();
    g_remembered.status.status = 1;
    g_remembered.busyPolls = 0;
  }
  return rc;
}

int secReq_getEnrpStatus(EnrpStatusInfo* status) {
  SecReqCall call;
  secErr_clear();
  if (!status) return secReq_failArg("null status arg");
  *status = emptyStatus();
  {
    SecReqHold req;
    if (!req) {
      SECREQ_FAIL_BUSY();
    } else {
      req->reqLen = kSecReqHdrSize;
      const int rc = secReq_exchange(req.get(), SEC_REQ_ENRP_STATUS, kEnrpMaxSec);
      if (rc == 0 && req->repLen >= static_cast<int>(b::kEnrpStatusRepLen)) {
        secRec_decode(req->rep + b::kRep, secrec::enrpstatus::kSize, status);
        std::lock_guard<std::mutex> lock(g_remembered.mu);
        g_remembered.status = *status;
        g_remembered.busyPolls = 0;
        return 0;
      }
      if (rc == 0) SECREQ_FAIL_SHORT();
      if (rc != 0 && rc != 1) return rc;
    }
  }
  // No fresh status: the remembered one, marked as such.
  const SecLastError e = secErr_getLast();
  std::lock_guard<std::mutex> lock(g_remembered.mu);
  if (e.code == SEC_ERR_INTERNAL && e.subcode == SEC_INT_RESOURCE_BUSY) {
    if (++g_remembered.busyPolls > kBusyPollsKept) {
      g_remembered.busyPolls = 0;
      g_remembered.status = emptyStatus();
      *status = emptyStatus();
      status->endReason = kEnrpEndUnexpected;
      status->remembered = 1;
      return 0;
    }
  } else if (g_remembered.status.status >= 0) {
    g_remembered.status.endReason = kEnrpEndUnexpected;
  }
  *status = g_remembered.status;
  status->remembered = 1;
  return 0;
}
