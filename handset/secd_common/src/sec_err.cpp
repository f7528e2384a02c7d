#include "secd/sec_err.h"

#include <cstring>
#include <iterator>

#include "secd/sec_log.h"

#define SECLOG_FILE "secd_common/sec_err"

namespace {

SecLastError g_last;

template <size_t N>
const char* pick(const char* const (&names)[N], int index) {
  if (index < 0 || static_cast<size_t>(index) >= N) return names[N - 1];
  return names[index];
}

const char* const kCodeNames[] = {"NONE",          "INTERNAL",  "SYS",     "CERT",
                                  "SSL_HANDSHAKE", "SSL_ALERT", "SSL_LIB", "CTL",
                                  "VERIFY",        "TFTP",      "ENRP",    "UNKNOWN_ERR"};
const char* const kInternal[] = {
    "NONE",      "BAD_ARG",    "RESOURCE_BUSY", "ERR_INIT",    "BAD_REQ",     "BAD_REP",
    "WRONG_REP", "TIMEOUT",    "TOO_SMALL",     "TOO_BIG",     "BAD_ADDR",    "UNSUPPORTED",
    "ERR_EXIT",  "NO_SERVICE", "NOT_ALLOWED",   "NO_RESOURCE", "UNKNOWN_ERR", "INVALID_ERR"};
const char* const kCert[] = {
    "NONE",          "NO_CLNT_CERT",     "BAD_CLNT_CERT_PKEY", "NO_SRVR_CERT",  "CHAIN_TOO_LONG",
    "NO_CTL",        "NOT_IN_CTL",       "BAD_SRVR_CERT",      "NO_PRIVILEGE",  "UNKNOWN_CERT",
    "PUBKEY_FAILED", "SIGNATURE_FAILED", "HASHCHECK_FAILED",   "VERIFY_FAILED", "UNKNOWN_ERR",
    "INVALID_ERR"};
const char* const kCtl[] = {
    "NONE",           "NOT_FOUND",     "RESOURCE_BUSY",     "TIMESTAMP_MISMATCH",
    "CORRUPT",        "NO_MEMORY",     "HASH_FAILED",       "INVALID_ARG",
    "BAD_SIGNER",     "BAD_TIMESTAMP", "VALIDATION_FAILED", "UPDATE_FAILED",
    "FILE_TOO_SMALL", "SOCK_ERR",      "FILE_UPDATE_ERR",   "VERIFY_ERR",
    "FILE_IO_ERR",    "PATH_TOO_LONG", "PARSE_ERR",         "NAME_TOO_LONG",
    "UNKNOWN_ERR",    "INVALID_ERR"};
const char* const kVerify[] = {"NONE",
                               "NO_CTL",
                               "CTL_BUSY",
                               "RESOURCE_BUSY",
                               "INVALID_PARAM",
                               "BUFFER_TOO_SMALL",
                               "FILE_NOT_FOUND",
                               "FILE_IO_ERR",
                               "FILE_TOO_SMALL",
                               "FILE_FMT_ERR",
                               "FILE_DATA_ERR",
                               "BAD_SIGNER",
                               "BAD_DGST_ALG",
                               "BAD_SIGN_ALG",
                               "BAD_MOD_LEN",
                               "SIGNATURE_FAILED",
                               "TIMESTAMP_FAILED",
                               "BAD_FILENAME",
                               "MISC_ERR",
                               "SIGNER_NOT_IN_CTL",
                               "BAD_ENC_ALG",
                               "BAD_ENC_PADLEN",
                               "BAD_ENC_KEY_USAGE",
                               "BAD_ENC_KEY_SIZE",
                               "BAD_ENC_KEY_SOURCE",
                               "BAD_ENC_KEY",
                               "BAD_ENC_IV",
                               "BAD_CONTENT_HASH",
                               "PUBKEY_MISMATCH",
                               "DECR_FAILURE",
                               "UNKNOWN_ERR",
                               "INVALID_ERR"};
const char* const kEnrp[] = {"NONE",          "NO_CTL",       "NOT_IN_CTL",      "NO_ENRP_CERT",
                             "BAD_AUTH_MODE", "BAD_AUTH_STR", "RESOURCE_BUSY",   "TABLE_FULL",
                             "NO_MEMORY",     "NO_ENRP",      "BAD_INIT_REASON", "UNKNOWN_ERR",
                             "INVALID_ERR"};

}  // namespace

void secErr_clear() {
  g_last.code = 0;
  g_last.subcode = 0;
  g_last.desc.clear();
}

void secErr_set(int code, int subcode, const char* desc) {
  g_last.code = code;
  g_last.subcode = subcode;
  g_last.desc = desc ? std::string(desc).substr(0, kSecErrDescMax) : std::string();
}

SecLastError secErr_getLast() {
  return g_last;
}

void secErr_dumpLast(const char* function) {
  if (g_last.code == 0) return;
  const char* fn = function ? function : "secErr_dumpLast";
  SECLOG_FN(SECLOG_EROR, fn, "** SEC-ERR: code:%d(%s) subcode:%d(%s)", g_last.code,
            secErr_codeName(g_last.code), g_last.subcode,
            secErr_subcodeName(g_last.code, g_last.subcode).c_str());
  if (g_last.subcode > 199) {
    unsigned s = static_cast<unsigned>(g_last.subcode);
    SECLOG_FN(SECLOG_EROR, fn, "** SSL-LIB-ERR: lib:%d/func:%d/reason:%d",
              static_cast<int>(s >> 24), static_cast<int>((s >> 12) & 0xFFF),
              static_cast<int>(s & 0xFFF));
  }
  SECLOG_FN(SECLOG_EROR, fn, "** SEC-ERR: desc <%s>", g_last.desc.c_str());
}

const char* secErr_codeName(int code) {
  if (code < 0 || code > 11) return "INVALID_ERR";
  return kCodeNames[code];
}

const char* secErr_alertName(int alert) {
  switch (alert) {
    case 0:
      return "CLOSE_NOTIFY";
    case 10:
      return "UNEXPECTED_MSG";
    case 20:
      return "BAD_MAC";
    case 21:
      return "DECRYPTION_FAILED";
    case 22:
      return "RECORD_OVERFLOW";
    case 30:
      return "DECOMPRESS_FAIL";
    case 40:
      return "HANDSHAKE_FAIL";
    case 41:
      return "NO_CERT";
    case 42:
      return "BAD_CERT";
    case 43:
      return "UNSUPPORTED_CERT";
    case 44:
      return "REVOKED_CERT";
    case 45:
      return "EXPIRED_CERT";
    case 46:
      return "UNKNOWN_CERT";
    case 47:
      return "ILLEGAL_PARAM";
    case 48:
      return "UNKNOWN_CA";
    case 49:
      return "ACCESS_DENIED";
    case 50:
      return "DECODE_ERROR";
    case 51:
      return "DECRYPT_ERROR";
    case 60:
      return "EXPORT_RESTRICTION";
    case 70:
      return "PROTOCOL_VERSION";
    case 71:
      return "INSUFFICIENT_SECURITY";
    case 80:
      return "INTERNAL_ERROR";
    case 90:
      return "USER_CANCELED";
    case 100:
      return "NO_RENEGOTIATION";
    default:
      return "UNKNOWN_ERR";
  }
}

std::string secErr_subcodeName(int code, int subcode) {
  switch (code) {
    case SEC_ERR_INTERNAL:
      return pick(kInternal, subcode);
    case SEC_ERR_SYS:
      return std::strerror(subcode);
    case SEC_ERR_CERT:
      return pick(kCert, subcode);
    case SEC_ERR_SSL_HANDSHAKE:
    case SEC_ERR_SSL_ALERT:
      return subcode < 200 ? secErr_alertName(subcode) : "SSL_LIB_ERR";
    case SEC_ERR_SSL_LIB:
      return "SSL_LIB_ERR";
    case SEC_ERR_CTL:
      return pick(kCtl, subcode);
    case SEC_ERR_VERIFY:
      return pick(kVerify, subcode);
    case SEC_ERR_ENRP:
      return pick(kEnrp, subcode);
    default:
      return "N/A";
  }
}
