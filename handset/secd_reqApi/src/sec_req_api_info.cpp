#include "hs/bytes.h"
#include "sec_req_call.h"
#include "secd/sec_err.h"
#include "secd/sec_log.h"
#include "secd/sec_req.h"
#include "secd/sec_req_info.h"

#define SECLOG_FILE "secd_reqApi/sec_req_api_info"

namespace b = secrec::body;

namespace {

// Sends the request in the buffer and decodes the record of size bytes that
// its reply carries: 0, the reply's status, or 1 for a reply too short.
template <class Rec>
int exchangeFor(SecReq* req, int type, size_t size, Rec* out, const char* function) {
  const int rc = secReq_exchange(req, type, kSecNormalMaxSec);
  if (rc != 0) return rc;
  if (req->repLen < static_cast<int>(b::kRep + size))
    return secReq_failShortReply(SECLOG_FILE, __LINE__, function);
  secRec_decode(req->rep + b::kRep, size, out);
  return 0;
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
  return exchangeFor(req.get(), SEC_REQ_CTL_INFO, secrec::ctlinfo::kSize, info, __func__);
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
  return exchangeFor(req.get(), SEC_REQ_CTL_ITEM, secrec::ctlitem::kSize, item, __func__);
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
  return exchangeFor(req.get(), SEC_REQ_CERT_INFO, secrec::certinfo::kSize, info, __func__);
}
