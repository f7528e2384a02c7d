#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "secd/sec_err.h"
#include "secd/sec_log.h"
#include "secd/sec_req.h"

namespace {

const char* srvrTypeName(int t) {
  switch (t) {
    case 1:
      return "TFTP";
    case 2:
      return "DVX";
    case 3:
      return "FLBK";
    case 4:
      return "ENRP";
    case 5:
      return "HTTPS";
    default:
      return "unknown";
  }
}

const char* vfyName(int v) {
  return (v >= 12 && v <= 17) ? secReq_resultName(v) : "FAILED";
}

void dumpReqBody(const hs::ByteReader& r, int type) {
  size_t n = r.size();
  switch (type) {
    case SEC_REQ_LOOKUP_SRVR:
      if (n < 84) return;
      secLog_raw("  LOOKUP REQ:\n");
      secLog_raw("   srvr name     : %s\n", r.fixedStringAt(20, 64).c_str());
      secLog_raw("   srvr type     : %d (%s)\n", r.i32leAt(16), srvrTypeName(r.i32leAt(16)));
      return;
    case SEC_REQ_VERIFY_FILE:
      if (n < 276) return;
      secLog_raw("  VERIFY REQ:\n");
      secLog_raw("   file path     : %s\n", r.fixedStringAt(16, 128).c_str());
      secLog_raw("   expected name : %s\n", r.fixedStringAt(144, 128).c_str());
      secLog_raw("   expect encr   : %s\n", r.i32leAt(272) == 1 ? "yes" : "don't know");
      return;
    case SEC_REQ_MIDLET_VERIFY:
      if (n < 20) return;
      secLog_raw("  Midlet Verify REQ:\n");
      secLog_raw("   filename : %s\n", r.fixedStringAt(16, 128).c_str());
      secLog_raw("   signature : %s\n", n >= 660 ? "(present)" : "(short)");
      return;
    default:
      return;
  }
}

void dumpRepBody(const hs::ByteReader& r, int type) {
  size_t n = r.size();
  switch (type) {
    case SEC_REQ_LOOKUP_SRVR:
      if (n < 156) return;
      secLog_raw("  LOOKUP REP:\n");
      secLog_raw("   srvr name     : %s\n", r.fixedStringAt(88, 64).c_str());
      secLog_raw("   srvr type     : %d (%s)\n", r.i32leAt(84), srvrTypeName(r.i32leAt(84)));
      secLog_raw("   lookup result : %d (%s)\n", r.i32leAt(152), secReq_resultName(r.i32leAt(152)));
      return;
    case SEC_REQ_VERIFY_FILE:
      if (n < 344) return;
      secLog_raw("  VERIFY REP:\n");
      secLog_raw("   file path     : %s\n", r.fixedStringAt(84, 128).c_str());
      secLog_raw("   expected name : %s\n", r.fixedStringAt(212, 128).c_str());
      secLog_raw("   vfy result    : %d (%s)\n", r.i32leAt(340), vfyName(r.i32leAt(340)));
      return;
    default:
      return;
  }
}

}  // namespace

const char* secReq_typeName(int type) {
  static const char* const names[] = {"UNKNOWN",
                                      "SET_MODE",
                                      "CTL_UPDATE",
                                      "CTL_DELETE",
                                      "LOOKUP_SRVR",
                                      "VERIFY_FILE",
                                      "CTL_INFO",
                                      "CERT_INFO",
                                      "ADD_ENTITY",
                                      "DEL_ENTITY",
                                      "CTL_ITEM",
                                      "ENRP_CLEAR",
                                      "ENRP_SET",
                                      "ENRP_GET",
                                      "ENRP_START",
                                      "ENRP_CANCEL",
                                      "ENRP_STATUS",
                                      "RAND_BYTES",
                                      "SERVER_SOCKET_LISTEN",
                                      "SEC_REQ_SERVER_SOCKET_CLOSE"};
  if (type >= 1 && type <= 19) return names[type];
  if (type == 21) return "MIDLET_VERIFY";
  return "UNKNOWN";
}

const char* secReq_resultName(int value) {
  static const char* const names[] = {"OK",
                                      "FAILED",
                                      "WAITING",
                                      "ABORTED",
                                      "FAILED_NO_CTL",
                                      "FAILED",
                                      "OK_INITIAL",
                                      "OK",
                                      "UPDATED",
                                      "SECURE",
                                      "NONSECURE",
                                      "NOT_FOUND",
                                      "VFY_SUCCESS",
                                      "VFY_FAILED",
                                      "VFY_DECR_SUCCESS",
                                      "FILE_NOT_ENCR",
                                      "PKEY_MISMATCH",
                                      "DECR_FAILED"};
  if (value < 0 || value > 17) return "???";
  return names[value];
}

void secReq_dumpReq(const uint8_t* data, int length, int hex) {
  secLog_raw("BEGIN SEC REQ:\n");
  if (!data || length < kSecReqHdrSize) {
    secLog_raw("   *** null/bad req ***\n");
  } else {
    hs::ByteReader r(data, static_cast<size_t>(length));
    int type = r.u8At(0);
    uint32_t id = r.u32leAt(4);
    int maxSec = r.i32leAt(12);
    secLog_raw("   req-type     : %d (%s)\n", type, secReq_typeName(type));
    secLog_raw("   req-id       : %d (pid:%d/seq:%d) \n", static_cast<int>(id),
               static_cast<int>((id >> 14) & 0xFFFF), static_cast<int>(id & 0x3FFF));
    secLog_raw("   clnt-pid     : %d \n", r.i32leAt(8));
    secLog_raw("   max-sec      : %d (%s)\n", maxSec, maxSec ? "timeout" : "no timeout");
    if (type == 0 || type == 18 || type == 19 || (type >= 20 && type != 21))
      secLog_raw("   *** unknown req type *** \n");
    else
      dumpReqBody(r, type);
  }
  if (hex && data && length > 0) {
    secLog_raw("  REQ DUMP (%d b):\n", length);
    secLog_hexDump(data, static_cast<size_t>(length));
  }
  secLog_raw("END SEC REQ\n");
}

void secReq_dumpRep(const uint8_t* data, int length, int hex) {
  secLog_raw("BEGIN SEC REP:\n");
  if (!data || length < kSecRepHdrSize) {
    secLog_raw("   *** null/bad rep ***\n");
  } else {
    hs::ByteReader r(data, static_cast<size_t>(length));
    int type = r.u8At(0);
    uint32_t id = r.u32leAt(4);
    int status = r.u8At(8);
    int code = r.i32leAt(12);
    int sub = r.i32leAt(16);
    secLog_raw("   req-type     : %d (%s)\n", type, secReq_typeName(type));
    secLog_raw("   req-id       : %d (pid:%d/seq:%d) \n", static_cast<int>(id),
               static_cast<int>((id >> 14) & 0xFFFF), static_cast<int>(id & 0x3FFF));
    secLog_raw("   status       : %d (%s) \n", status, secReq_resultName(status));
    secLog_raw("   errcode      : %d (%s)\n", code, secErr_codeName(code));
    secLog_raw("   sub-errcode  : %d (%s)\n", sub, secErr_subcodeName(code, sub).c_str());
    secLog_raw("   err-desc     : <%s>\n", r.fixedStringAt(20, 64).c_str());
    if (type == 0 || type > 17)
      secLog_raw("   *** unknown rep type *** \n");
    else
      dumpRepBody(r, type);
  }
  if (hex && data && length > 0) {
    secLog_raw("  REP DUMP (%d b):\n", length);
    secLog_hexDump(data, static_cast<size_t>(length));
  }
  secLog_raw("END SEC REP\n");
}
