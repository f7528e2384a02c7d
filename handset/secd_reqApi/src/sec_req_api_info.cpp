#include "hs/bytes.h"
#include "sec_req_call.h"
#include "secd/sec_err.h"
#include "secd/sec_log.h"
#include "secd/sec_req.h"
#include "secd/sec_req_info.h"

#define SECLOG_FILE "secd_reqApi/sec_req_api_info"

namespace b = secrec::body;

namespace {

// The reply body of a successful exchange, or null when the reply is too
// short to carry one of size bytes.
const uint8_t* replyBody(const SecReq* req, size_t size) {
  if (req->repLen < static_cast<int>(b::kRep + size)) return nullptr;
  return req->rep + b::kRep;
}

}  // namespace

int secReq_getCTLInfo(CtlInfo* info) {
  SecReqCall call;
  secErr_clear();
  if (!info) return secReq_failArg("NULL arg");
  *info = CtlInfo{};
  SecReqHold req;
  if (!req) return SECREQ_FAIL_BUSY();
  req->reqLen = kSecReqHdrSize;
  const int rc = secReq_exchange(req.get(), SEC_REQ_CTL_INFO, kSecNormalMaxSec);
  if (rc != 0) return rc;
  const uint8_t* body = replyBody(req.get(), secrec::ctlinfo::kSize);
  if (!body) return SECREQ_FAIL_SHORT();
  secRec_decode(body, secrec::ctlinfo::kSize, info);
  return 0;
}

int secReq_getCTLItem(int index, CtlItem* item) {
  SecReqCall call;
  secErr_clear();
  if (!item) return secReq_failArg("NULL arg");
  if (static_cast<unsigned>(index) > kSecCtlMaxIndex) return secReq_failArg("invalid index");
  *item = CtlItem{};
  SecReqHold req;
  if (!req) return SECREQ_FAIL_BUSY();
  hs::ByteWriter w(req->req, b::kCtlItemReqLen);
  w.u32leAt(b::ctlItemReqIndex.offset, static_cast<uint32_t>(index));
  req->reqLen = b::kCtlItemReqLen;
  const int rc = secReq_exchange(req.get(), SEC_REQ_CTL_ITEM, kSecNormalMaxSec);
  if (rc != 0) return rc;
  const uint8_t* body = replyBody(req.get(), secrec::ctlitem::kSize);
  if (!body) return SECREQ_FAIL_SHORT();
  secRec_decode(body, secrec::ctlitem::kSize, item);
  return 0;
}

int secReq_getCertInfo(int certType, CertInfo* info) {
  SecReqCall call;
  secErr_clear();
  if (!info) return secReq_failArg("NULL arg");
  *info = CertInfo{};
  info->type = certType;
  if (certType != 0 && certType != 1) return secReq_failArg("invalid cert type");
  SecReqHold req;
  if (!req) return SECREQ_FAIL_BUSY();
  hs::ByteWriter w(req->req, b::kCertInfoReqLen);
  w.u32leAt(b::certInfoReqType.offset, static_cast<uint32_t>(certType));
  req->reqLen = b::kCertInfoReqLen;
  const int rc = secReq_exchange(req.get(), SEC_REQ_CERT_INFO, kSecNormalMaxSec);
  if (rc != 0) return rc;
  const uint8_t* body = replyBody(req.get(), secrec::certinfo::kSize);
  if (!body) return SECREQ_FAIL_SHORT();
  secRec_decode(body, secrec::certinfo::kSize, info);
  return 0;
}
