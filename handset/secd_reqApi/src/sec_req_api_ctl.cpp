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
  SecReq* req = getSecReq();
  if (!req) {
    SECLOG(SECLOG_EROR, "** resource busy, last request pending");
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_RESOURCE_BUSY, "resource busy");
    return 1;
  }
  if (!serverName || !*serverName) {
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, "bad srvr name");
    freeSecReq(req);
    return 1;
  }
  hs::ByteWriter w(req->req, kLookupReqLen);
  w.u32leAt(16, static_cast<uint32_t>(serverType));
  size_t n = std::strlen(serverName);
  w.bytesAt(20, serverName, n < 64 ? n : 64);
  req->reqLen = kLookupReqLen;
  if (sendSecReq(req, SEC_REQ_LOOKUP_SRVR, kSecNormalMaxSec) != 0) {
    freeSecReq(req);
    return 1;
  }
  int result = SRVR_NOT_FOUND;
  if (recvSecRep(req) == 0 && secReq_repStatus(req) == 0 && req->repLen >= kLookupResult + 4)
    result = static_cast<int>(secReq_repWord(req, kLookupResult));
  freeSecReq(req);
  return result;
}
