#include <cstring>

#include "hs/bytes.h"
#include "secd/sec_err.h"
#include "secd/sec_log.h"
#include "secd/sec_req.h"
#include "secd/sec_req_ctl.h"

#define SECLOG_FILE "secd_reqApi/sec_req_api_ctl"

namespace {
constexpr int kLookupReqLen = 84;
constexpr int kLookupResult = 152;
}  // namespace

int secReq_LookupSrvr(const char* serverName, int serverType) {
  secErr_clear();
  SecReqHold req;
  if (!req) {
    SECLOG(SECLOG_EROR, "** resource busy, last request pending");
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_RESOURCE_BUSY, "resource busy");
    return 1;
  }
  if (!serverName || !*serverName) {
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, "bad srvr name");
    return 1;
  }
  hs::ByteWriter w(req->req, kLookupReqLen);
  w.u32leAt(16, static_cast<uint32_t>(serverType));
  size_t n = std::strlen(serverName);
  w.bytesAt(20, serverName, n < 64 ? n : 64);
  req->reqLen = kLookupReqLen;
  if (sendSecReq(req.get(), SEC_REQ_LOOKUP_SRVR, kSecNormalMaxSec) != 0) return 1;
  // Every failure after sending counts as a server that is not in the list.
  if (recvSecRep(req.get()) != 0 || req->repLen < kLookupResult + 4) return SRVR_NOT_FOUND;
  return static_cast<int>(secReq_repWord(req.get(), kLookupResult));
}
