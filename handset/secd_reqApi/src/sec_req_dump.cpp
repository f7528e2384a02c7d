#include <string.h>

#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "secd/sec_err.h"
#include "secd/sec_log.h"
#include "secd/sec_req.h"
#include "secd/sec_req_enrp.h"
#include "secd/sec_req_records.h"

namespace b = secrec::body;
using secrec::Span;

namespace {

const char* srvrTypeName(int t) {
  static const char* const names[] = {"TFTP", "DVX", "FLBK", "ENRP", "HTTPS"};
  return t >= 1 && t <= 5 ? names[t - 1] : "unknown";
}

const char* ctlItemTypeName(int t) {
  switch (t) {
    case 0:
      return "SAST";
    case 1:
      return "DVX";
    case 2:
      return "DVX-TFTP";
    case 3:
      return "TFTP";
    case 4:
      return "ENRP";
    case 7:
      return "HTTPS";
    default:
      return "unknown/invalid";
  }
}

const char* certTypeName(int t) {
  return t == 0 ? "MIC" : t == 1 ? "LSC" : "unknown";
}

const char* secModeName(int m) {
  static const char* const names[] = {"NONE", "AUTH", "ENCR"};
  return m >= 0 && m <= 2 ? names[m] : "unknown";
}

const char* entityTypeName(int t) {
  static const char* const names[] = {"FLBK", "HTTPS_ROOT", "HTTPS_SRVR", "HTTPS_CLNT"};
  return t >= 1 && t <= 4 ? names[t - 1] : "unknown";
}

const char* authModeName(int m) {
  static const char* const names[] = {"AUTH_DEFAULT", "AUTH_LSC_PRECED", "AUTH_MIC_PRECED"};
  return m >= 1 && m <= 3 ? names[m - 1] : "UNKNOWN";
}

const char* startReasonName(int r) {
  static const char* const names[] = {"MANUAL", "AUTO", "PKEY_MISMATCH", "DECR_FAILURE"};
  return r >= 1 && r <= 4 ? names[r - 1] : "UNKNOWN";
}

const char* endReasonName(int r) {
  switch (r) {
    case -1:
      return "END_NA";
    case 0:
      return "END_NO_ACTION";
    case 1:
      return "END_CERT_UPDATE";
    default:
      return "END_UNEXPECTED";
  }
}

const char* yesNo(int v) {
  return v == 1 ? "YES" : "NO";
}

const char* vfyName(int v) {
  return (v >= 12 && v <= 17) ? secReq_resultName(v) : "FAILED";
}

const char* updateName(int v) {
  return (v >= 4 && v <= 8) ? secReq_resultName(v) : "unknown";
}

const char* orNa(const std::string& s, const char* na) {
  return s.empty() ? na : s.c_str();
}

// Texts of a datagram always end inside their field.
std::string text(const hs::ByteReader& r, Span s) {
  return r.fixedStringAt(s.offset, s.size);
}
int i32(const hs::ByteReader& r, Span s) {
  return r.i32leAt(s.offset);
}

// A binary value and its length word: "<label> len : n", then the value as a
// hex dump when the length lies in 1..max, else "n/a".
void lengthAndValue(const hs::ByteReader& r, size_t base, Span value, Span length, size_t max,
                    const char* lenLabel, const char* valLabel, const char* valLabelNa) {
  const int32_t n = r.i32leAt(base + length.offset);
  secLog_raw("   %s : %d\n", lenLabel, n);
  const size_t used = secrec::validLength(n, max < value.size ? max : value.size);
  if (!used || !r.has(base + value.offset, used)) {
    secLog_raw("   %s : n/a\n", valLabelNa);
    return;
  }
  secLog_raw("   %s : \n", valLabel);
  secLog_hexDump(r.data() + base + value.offset, used);
}

void dumpCtlInfo(const hs::ByteReader& r) {
  namespace f = secrec::ctlinfo;
  const size_t o = b::kRep;
  secLog_raw("  CTL INFO REP:\n");
  secLog_raw("   has ctl    : %d (%s)\n", r.i32leAt(o + f::hasCtl.offset),
             yesNo(r.i32leAt(o + f::hasCtl.offset)));
  secLog_raw("   is valid   : %d (%s)\n", r.i32leAt(o + f::valid.offset),
             yesNo(r.i32leAt(o + f::valid.offset)));
  secLog_raw("   entries    : %d\n", r.i32leAt(o + f::entries.offset));
  lengthAndValue(r, o, f::hash, f::hashLen, 20, "hash len  ", "hash val  ", "hash val  ");
  lengthAndValue(r, o, f::signer, f::signerLen, 80, "signer len", "signer val", "signer val");
  lengthAndValue(r, o, f::issuer, f::issuerLen, 64, "issuer len", "issuer val", "issuer val");
  lengthAndValue(r, o, f::serial, f::serialLen, 32, "serial len", "serail val", "serial val");
  secLog_raw("   timestamp  : %u\n", r.u32leAt(o + f::timestamp.offset));
}

void dumpCertInfo(const hs::ByteReader& r) {
  namespace f = secrec::certinfo;
  const size_t o = b::kRep;
  const int type = r.i32leAt(o + f::type.offset);
  secLog_raw("  CERT INFO REP:\n");
  secLog_raw("   cert type  : %d (%s)\n", type, certTypeName(type));
  secLog_raw("   has cert   : %d (%s)\n", r.i32leAt(o + f::present.offset),
             yesNo(r.i32leAt(o + f::present.offset)));
  secLog_raw("   is valid   : %d (%s)\n", r.i32leAt(o + f::valid.offset),
             yesNo(r.i32leAt(o + f::valid.offset)));
  lengthAndValue(r, o, f::hash, f::hashLen, 20, "hash len  ", "hash val  ", "hash val  ");
  lengthAndValue(r, o, f::subject, f::subjectLen, 80, "subj len  ", "subj val  ", "subj val  ");
  lengthAndValue(r, o, f::issuer, f::issuerLen, 80, "issuer len", "issuer val", "issuer val");
  lengthAndValue(r, o, f::serial, f::serialLen, 32, "serial len", "serail val", "serial val");
  secLog_raw("   not before : %u (seconds, gmtime)\n", r.u32leAt(o + f::notBefore.offset));
  secLog_raw("   not after  : %u (seconds, gmtime)\n", r.u32leAt(o + f::notAfter.offset));
}

void dumpCtlItem(const hs::ByteReader& r) {
  namespace f = secrec::ctlitem;
  const size_t o = b::kRep;
  const int type = r.i32leAt(o + f::type.offset);
  secLog_raw("  CTL ITEM REP:\n");
  secLog_raw("   item index  : %d\n", r.i32leAt(o + f::index.offset));
  secLog_raw("   has item    : %d (%s)\n", r.i32leAt(o + f::present.offset),
             yesNo(r.i32leAt(o + f::present.offset)));
  secLog_raw("   item type   : %d (%s)\n", type, ctlItemTypeName(type));
  secLog_raw("   ip address  : %s\n",
             orNa(r.fixedStringAt(o + f::ipAddress.offset, f::ipAddress.size), "(n/a)"));
  secLog_raw("   dns name    : %s\n",
             orNa(r.fixedStringAt(o + f::dnsName.offset, f::dnsName.size), "(n/a)"));
  secLog_raw("   has cert    : %d (%s)\n", r.i32leAt(o + f::hasCert.offset),
             yesNo(r.i32leAt(o + f::hasCert.offset)));
}

// The ENRP server entry at base: address, name, port and priority.
void dumpEnrpServer(const hs::ByteReader& r, size_t base) {
  namespace f = secrec::enrpserver;
  secLog_raw("   ip       : %s\n",
             orNa(r.fixedStringAt(base + f::ipAddress.offset, f::ipAddress.size), "n/a"));
  secLog_raw("   dns      : %s\n",
             orNa(r.fixedStringAt(base + f::dnsName.offset, f::dnsName.size), "n/a"));
  secLog_raw("   port     : %d\n", r.i32leAt(base + f::port.offset));
  secLog_raw("   priority : %d\n", r.i32leAt(base + f::priority.offset));
}

// The MIDlet's signature as hex: it is binary, never a text.
void dumpSignature(const hs::ByteReader& r) {
  const size_t n = r.size();
  if (n < b::kMidletReqLen) {
    secLog_raw("   signature : n/a\n");
    return;
  }
  const size_t used = secrec::validLength(i32(r, b::midletSigLen), b::midletSignature.size);
  if (!used) {
    secLog_raw("   signature : n/a\n");
    return;
  }
  secLog_raw("   signature : \n");
  secLog_hexDump(r.data() + b::midletSignature.offset, used);
}

void dumpReqBody(const hs::ByteReader& r, int type) {
  const size_t n = r.size();
  switch (type) {
    case SEC_REQ_SET_MODE:
      if (n < b::kSetModeReqLen) return;
      secLog_raw("  SEC MODE REQ:\n");
      secLog_raw("   requested mode : %d (%s)\n", i32(r, b::setModeMode),
                 secModeName(i32(r, b::setModeMode)));
      return;
    case SEC_REQ_LOOKUP_SRVR:
      if (n < b::kLookupReqLen) return;
      secLog_raw("  LOOKUP REQ:\n");
      secLog_raw("   srvr name     : %s\n", text(r, b::lookupReqName).c_str());
      secLog_raw("   srvr type     : %d (%s)\n", i32(r, b::lookupReqType),
                 srvrTypeName(i32(r, b::lookupReqType)));
      return;
    case SEC_REQ_VERIFY_FILE:
      if (n < b::kVerifyReqLen) return;
      secLog_raw("  VERIFY REQ:\n");
      secLog_raw("   file path     : %s\n", text(r, b::verifyReqPath).c_str());
      secLog_raw("   expected name : %s\n", text(r, b::verifyReqName).c_str());
      secLog_raw("   expect encr   : %s\n",
                 i32(r, b::verifyReqEncrypted) == 1 ? "yes" : "don't know");
      return;
    case SEC_REQ_CERT_INFO:
      if (n < b::kCertInfoReqLen) return;
      secLog_raw("  CERT INFO REQ:\n");
      secLog_raw("   cert type : %d (%s)\n", i32(r, b::certInfoReqType),
                 certTypeName(i32(r, b::certInfoReqType)));
      return;
    case SEC_REQ_ADD_ENTITY: {
      if (n < b::kAddEntityReqLen) return;
      secLog_raw("  ADD ENTITY REQ:\n");
      secLog_raw("   type       : %d (%s)\n", i32(r, b::addEntityType),
                 entityTypeName(i32(r, b::addEntityType)));
      secLog_raw("   ipAddr     : %s\n", orNa(text(r, b::addEntityIp), "n/a"));
      secLog_raw("   dnsName    : %s\n", orNa(text(r, b::addEntityDns), "n/a"));
      secLog_raw("   certFile   : %s\n", orNa(text(r, b::addEntityCertFile), "n/a"));
      if (i32(r, b::addEntityHasHash) == 1) {
        secLog_raw("   certHash   : %s\n", "");
        secLog_hexDump(r.data() + b::addEntityHash.offset, b::addEntityHash.size);
      } else {
        secLog_raw("   certHash   : %s\n", "n/a");
      }
      secLog_raw("   persist    : %s\n", i32(r, b::addEntityPersist) == 1 ? "yes" : "no");
      return;
    }
    case SEC_REQ_DEL_ENTITY:
      if (n < b::kDelEntityReqLen) return;
      secLog_raw("  DEL ENITYT REQ:\n");
      secLog_raw("   type       : %d (%s)\n", i32(r, b::delEntityType),
                 entityTypeName(i32(r, b::delEntityType)));
      secLog_raw("   ipAddr     : %s\n", orNa(text(r, b::delEntityIp), "(delete all)"));
      return;
    case SEC_REQ_CTL_ITEM:
      if (n < b::kCtlItemReqLen) return;
      secLog_raw("  CTL ITEM REQ:\n");
      secLog_raw("   item index : %d\n", i32(r, b::ctlItemReqIndex));
      return;
    case SEC_REQ_ENRP_SET:
      if (n < b::kEnrpSetReqLen) return;
      secLog_raw("  ENRP SET REQ:\n");
      dumpEnrpServer(r, b::kReq);
      return;
    case SEC_REQ_ENRP_GET:
      if (n < b::kEnrpGetReqLen) return;
      secLog_raw("  ENRP GET REQ:\n");
      secLog_raw("   index   : %d\n", i32(r, b::enrpGetReqIndex));
      return;
    case SEC_REQ_ENRP_START:
      if (n < b::kEnrpStartReqLen) return;
      secLog_raw("  ENRP START REQ:\n");
      secLog_raw("   auth mode   : %d (%s)\n", i32(r, b::enrpStartMode),
                 authModeName(i32(r, b::enrpStartMode)));
      secLog_raw("   init reason : %d (%s)\n", i32(r, b::enrpStartReason),
                 startReasonName(i32(r, b::enrpStartReason)));
      secLog_raw("   (to avoid exposure, auth string is not printed)\n");
      return;
    case SEC_REQ_RAND_BYTES:
      if (n < b::kRandReqLen) return;
      secLog_raw("  GET RAND BYTES REQ:\n");
      secLog_raw("   num bytes : %d\n", i32(r, b::randReqCount));
      return;
    case SEC_REQ_MIDLET_VERIFY:
      if (n < b::kSetModeReqLen) return;  // 20 bytes: the start of the path
      secLog_raw("  Midlet Verify REQ:\n");
      secLog_raw(
          "   filename : %s\n",
          r.fixedStringAt(b::midletPath.offset,
                          n < b::midletPath.end() ? n - b::midletPath.offset : b::midletPath.size)
              .c_str());
      dumpSignature(r);
      return;
    default:
      return;
  }
}

void dumpRepBody(const hs::ByteReader& r, int type) {
  const size_t n = r.size();
  switch (type) {
    case SEC_REQ_CTL_UPDATE:
      if (n < b::kCtlUpdateRepLen) return;
      secLog_raw("  CTL UPDATE REP:\n");
      secLog_raw("   update result  : %d (%s)\n", i32(r, b::ctlUpdateResult),
                 updateName(i32(r, b::ctlUpdateResult)));
      return;
    case SEC_REQ_LOOKUP_SRVR:
      if (n < b::kLookupRepLen) return;
      secLog_raw("  LOOKUP REP:\n");
      secLog_raw("   srvr name     : %s\n", text(r, b::lookupRepName).c_str());
      secLog_raw("   srvr type     : %d (%s)\n", i32(r, b::lookupRepType),
                 srvrTypeName(i32(r, b::lookupRepType)));
      secLog_raw("   lookup result : %d (%s)\n", i32(r, b::lookupRepResult),
                 secReq_resultName(i32(r, b::lookupRepResult)));
      return;
    case SEC_REQ_VERIFY_FILE:
      if (n < b::kVerifyRepLen) return;
      secLog_raw("  VERIFY REP:\n");
      secLog_raw("   file path     : %s\n", text(r, b::verifyRepPath).c_str());
      secLog_raw("   expected name : %s\n", text(r, b::verifyRepName).c_str());
      secLog_raw("   vfy result    : %d (%s)\n", i32(r, b::verifyRepResult),
                 vfyName(i32(r, b::verifyRepResult)));
      return;
    case SEC_REQ_CTL_INFO:
      if (n >= b::kCtlInfoRepLen) dumpCtlInfo(r);
      return;
    case SEC_REQ_CERT_INFO:
      if (n >= b::kCertInfoRepLen) dumpCertInfo(r);
      return;
    case SEC_REQ_CTL_ITEM:
      if (n >= b::kCtlItemRepLen) dumpCtlItem(r);
      return;
    case SEC_REQ_ENRP_GET:
      if (n < b::kEnrpGetRepLen) return;
      secLog_raw("  ENRP GET REP:\n");
      secLog_raw("   index    : %d\n", i32(r, b::enrpGetRepIndex));
      secLog_raw("   valid    : %d\n",
                 r.i32leAt(b::kEnrpGetRepServer + secrec::enrpserver::valid.offset));
      dumpEnrpServer(r, b::kEnrpGetRepServer);
      return;
    case SEC_REQ_ENRP_STATUS: {
      if (n < b::kEnrpStatusRepLen) return;
      namespace f = secrec::enrpstatus;
      const int status = r.i32leAt(b::kRep + f::status.offset);
      const int reason = r.i32leAt(b::kRep + f::endReason.offset);
      secLog_raw("  ENRP STATUS REP:\n");
      secLog_raw("   ip      : %s\n",
                 r.fixedStringAt(b::kRep + f::serverIp.offset, f::serverIp.size).c_str());
      secLog_raw("   status  : %d (%s)\n", status, secReq_enrpStatusText(status));
      secLog_raw("   reason  : %d (%s)\n", reason, endReasonName(reason));
      return;
    }
    case SEC_REQ_RAND_BYTES:
      if (n < b::kRandRepLen) return;
      secLog_raw("  GET RAND BYTES REP:\n");
      secLog_raw("   num bytes : %d\n", i32(r, b::randRepCount));
      secLog_raw("   (to avoid exposure, rand data is not printed)\n");
      return;
    default:
      return;
  }
}

// The hex dump of a whole datagram, with the field that carries a secret
// (the ENRP authentication string, the random bytes) blanked.
void hexDumpWithout(const uint8_t* data, int length, const Span* secret) {
  if (!secret || static_cast<size_t>(length) <= secret->offset) {
    secLog_hexDump(data, static_cast<size_t>(length));
    return;
  }
  uint8_t copy[kSecDatagramMax + 1] = {};
  const size_t n =
      static_cast<size_t>(length) < sizeof copy ? static_cast<size_t>(length) : sizeof copy;
  std::memcpy(copy, data, n);
  const size_t end = secret->end() < n ? secret->end() : n;
  std::memset(copy + secret->offset, 0, end - secret->offset);
  secLog_hexDump(copy, n);
  explicit_bzero(copy, n);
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
    const bool start = length >= 1 && data[0] == SEC_REQ_ENRP_START;
    hexDumpWithout(data, length, start ? &b::enrpStartAuth : nullptr);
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
    const bool rand = length >= 1 && data[0] == SEC_REQ_RAND_BYTES;
    hexDumpWithout(data, length, rand ? &b::randRepBytes : nullptr);
  }
  secLog_raw("END SEC REP\n");
}
