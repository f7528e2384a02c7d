#include <sys/resource.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/status.h"
#include "sec_req_call.h"
#include "secd/sec_err.h"
#include "secd/sec_log.h"
#include "secd/sec_req.h"
#include "secd/sec_req_ctl.h"
#include "secd/sec_req_records.h"
#include "secd/tftp_req.h"

#define SECLOG_FILE "secd_reqApi/sec_req_api_ctl"

namespace b = secrec::body;

namespace {

// Built on the first update and kept for the life of the process (touched only
// while the request buffer is held).
std::string g_ctlFileName;

constexpr int kTftpNetworkDown = 21;
constexpr size_t kMacDigits = 12;

bool ctlFileName() {
  if (!g_ctlFileName.empty()) return true;
  char mac[kMacDigits + 1] = {};
  getWLANMacAddress(mac);
  if (std::strlen(mac) != kMacDigits) {
    syslog(LOG_ERR, "Reading Manufactering info failed");
    return false;
  }
  syslog(LOG_DEBUG, "Read Manufactering info mac=%s", mac);
  g_ctlFileName = std::string("CTL") + "HDV" + mac + ".tlv";
  return true;
}

int g_ctlUpdateLimitMs = kSecReqCtlUpdateLimitMs;

// The fetch uses what is left of the operation's time; without a limit of the
// caller's it has the transfer client's own.
int fetchCtlFile(int* status) {
  errno = 0;
  const int priority = getpriority(PRIO_PROCESS, 0);
  const hs::Deadline* d = secReq_callDeadline();
  if (!d || d->endless())
    return GetFileUsingTFTPWithPriority(g_ctlFileName.c_str(), kSecCtlFilePath, 1, 0, 0, priority,
                                        status);
  return tftpReq_getFileBefore(*d, g_ctlFileName.c_str(), kSecCtlFilePath, 1, 0, 0, priority,
                               status);
}

}  // namespace

int secReq_CTLupdate(int* tftpStatus) {
  // The request itself has no limit; the caller's, if shorter, still holds.
  const int own = secReq_timeLimitMs();
  SecReqTimeLimit bound(own == kSecReqOwnWaits || own > g_ctlUpdateLimitMs ? g_ctlUpdateLimitMs
                                                                           : own);
  SecReqCall call;
  secErr_clear();
  int ignored = 0;
  if (!tftpStatus) tftpStatus = &ignored;
  SecReqHold req;
  if (!req) return SECREQ_FAIL_BUSY();
  *tftpStatus = 0;
  unlink(hs::resolvePath(kSecCtlFilePath).c_str());
  if (!ctlFileName()) {
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_RESOURCE_BUSY, "Error reading WLAN macaddress");
    *tftpStatus = kTftpNetworkDown;
    return 1;
  }
  int transfer = -1;
  fetchCtlFile(&transfer);
  syslog(LOG_DEBUG, "secReq_CTLupdate tftp file download st=%d", transfer);
  // The daemon judges the file, so a failed transfer still asks it; a fetch
  // that used up the caller's time does not (the transport sends nothing then).
  req->reqLen = kSecReqHdrSize;
  const int rc = secReq_exchange(req.get(), SEC_REQ_CTL_UPDATE, 0);
  const SecLastError e = secErr_getLast();
  syslog(LOG_DEBUG, " CTLUPdate Req response, st=%d,errcode=%d and errsubcode=%d\n", rc, e.code,
         e.subcode);
  if (e.code == SEC_ERR_TFTP) {
    syslog(LOG_WARNING, "TFTP operation failed during CTL Update, tftperr=%d", e.subcode);
    syslog(LOG_WARNING, "TFTP operation failed during CTL Update, tftperr=%d", transfer);
    *tftpStatus = transfer;
  }
  if (rc != 0) return 1;
  if (req->repLen < static_cast<int>(b::kCtlUpdateRepLen)) return SECREQ_FAIL_SHORT();
  return static_cast<int>(secReq_repWord(req.get(), b::ctlUpdateResult.offset));
}

void secReq_setCtlUpdateLimitForTest(int ms) {
  g_ctlUpdateLimitMs = ms;
}

int secReq_CTLdelete() {
  return secReq_headerOnly(SEC_REQ_CTL_DELETE, kSecNormalMaxSec, SECLOG_FILE, __func__);
}

int secReq_LookupSrvr(const char* serverName, int serverType) {
  SecReqCall call;
  secErr_clear();
  SecReqHold req;
  if (!req) return SECREQ_FAIL_BUSY();
  if (!serverName || !*serverName) return secReq_failArg("bad srvr name");
  hs::ByteWriter w(req->req, b::kLookupReqLen);
  w.u32leAt(b::lookupReqType.offset, static_cast<uint32_t>(serverType));
  const size_t n = std::strlen(serverName);
  w.bytesAt(b::lookupReqName.offset, serverName,
            n < b::lookupReqName.size ? n : b::lookupReqName.size);
  req->reqLen = b::kLookupReqLen;
  if (sendSecReq(req.get(), SEC_REQ_LOOKUP_SRVR, kSecNormalMaxSec) != 0) return 1;
  // Every failure after sending counts as a server that is not in the list.
  if (recvSecRep(req.get()) != 0 || req->repLen < static_cast<int>(b::kLookupRepLen))
    return SRVR_NOT_FOUND;
  return static_cast<int>(secReq_repWord(req.get(), b::lookupRepResult.offset));
}
