#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "secd/sec_err.h"
#include "secd/sec_log.h"
#include "secd/sec_req.h"
#include "secd/sec_req_fauth.h"

#define SECLOG_FILE "secd_reqApi/sec_req_api_fauth"

namespace {

constexpr int kVerifyReqLen = 276;
constexpr int kVerifyResult = 84 + 256;
constexpr int kMidletReqLen = 660;
constexpr int kMidletResult = 84 + 644;
constexpr int kMaxSignature = 512;
// While the daemon works on a file it is the owner's alone.
constexpr mode_t kWorkMode = 0600;

void copyField(hs::ByteWriter& w, size_t offset, const char* text, size_t size) {
  size_t n = std::strlen(text);
  w.bytesAt(offset, text, n < size ? n : size);
}

int busy(const char* fn) {
  SECLOG_FN(SECLOG_EROR, fn, "** resource busy, last request pending");
  secErr_set(SEC_ERR_INTERNAL, SEC_INT_RESOURCE_BUSY, "resource busy");
  return 1;
}

}  // namespace

int secReq_Auth_N_Decr(const char* path, const char* expectedName, int isEncrypted) {
  static const char kFn[] = "secReq_Auth_N_Decr";
  secErr_clear();
  SecReq* req = getSecReq();
  if (!req) return busy(kFn);
  if (!path || !*path) {
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, "bad filepath");
    freeSecReq(req);
    return 1;
  }
  if (!expectedName || !*expectedName) {
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, "bad expected filename");
    freeSecReq(req);
    return 1;
  }
  std::string host = hs::resolvePath(path);
  errno = 0;
  if (access(host.c_str(), F_OK) != 0) {
    SECLOG_FN(SECLOG_EROR, kFn, "File not exists %s\n", path);
    secErr_set(SEC_ERR_SYS, errno, "specified file not found");
    freeSecReq(req);
    return 1;
  }
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) {
    secErr_set(SEC_ERR_SYS, errno, "stat() on file failed");
    freeSecReq(req);
    return 1;
  }
  mode_t kept = st.st_mode & 07777;
  if (chmod(host.c_str(), kWorkMode) != 0) {
    secErr_set(SEC_ERR_SYS, errno, "chmod() on file failed");
    freeSecReq(req);
    return 1;
  }
  hs::ByteWriter w(req->req, kVerifyReqLen);
  copyField(w, 16, path, 128);
  copyField(w, 144, expectedName, 128);
  w.u32leAt(272, isEncrypted == 1 ? 1 : 0);
  req->reqLen = kVerifyReqLen;

  int answer;
  if (sendSecReq(req, SEC_REQ_VERIFY_FILE, kSecNormalMaxSec) != 0) {
    answer = secReq_repStatus(req);
  } else {
    int rc = recvSecRep(req);
    if (rc != 0)
      answer = rc;
    else if (secReq_repStatus(req) != 0)
      answer = secReq_repStatus(req);
    else
      answer = static_cast<int>(secReq_repWord(req, kVerifyResult));
    // A reply without the result word is no verification.
    if (rc == 0 && secReq_repStatus(req) == 0 && req->repLen < kVerifyResult + 4) answer = 1;
  }
  freeSecReq(req);
  if (chmod(host.c_str(), kept) != 0)
    SECLOG_FN(SECLOG_WARN, kFn, "failed to restore original permission of file <%s>, errno %d",
              path, errno);
  return answer;
}

int secReq_VerifyFileByName(const char* path, const char* expectedName, int* ok) {
  bool encrypted =
      expectedName && *expectedName &&
      (std::strstr(expectedName, ".encr.sgn") || std::strstr(expectedName, ".ENCR.SGN"));
  int r = secReq_Auth_N_Decr(path, expectedName, encrypted ? 1 : 0);
  if (r == VFY_SUCCESS || r == VFY_DECR_SUCCESS)
    r = VFY_SUCCESS;
  else if (r == VFY_FAILED || r == FILE_NOT_ENCR || r == PKEY_MISMATCH || r == DECR_FAILED)
    r = VFY_FAILED;
  if (ok) *ok = r == VFY_SUCCESS ? 0 : -1;
  return r;
}

int secReq_VerifyMidlet(const char* path, const unsigned char* signature, int length) {
  static const char kFn[] = "secReq_VerifyMidlet";
  SECLOG_FN(SECLOG_DBUG, kFn, "path %s, signature length %d", path ? path : "(null)", length);
  secErr_clear();
  SecReq* req = getSecReq();
  if (!req) return busy(kFn);
  if (!path || !*path) {
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, "bad filepath");
    freeSecReq(req);
    SECLOG_FN(SECLOG_EROR, kFn, "** bad filepath");
    return 1;
  }
  if (!signature || length <= 0 || length > kMaxSignature) {
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG,
               "bad signature data OR invalid signature length ");
    SECLOG_FN(SECLOG_EROR, kFn, "bad signature data OR invalid signature length ");
    freeSecReq(req);
    return 1;
  }
  std::string host = hs::resolvePath(path);
  errno = 0;
  if (access(host.c_str(), F_OK) != 0) {
    SECLOG_FN(SECLOG_EROR, kFn, "File not exists %s\n", path);
    secErr_set(SEC_ERR_SYS, errno, "specified file not found");
    freeSecReq(req);
    return 1;
  }
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) {
    secErr_set(SEC_ERR_SYS, errno, "stat() on file failed");
    SECLOG_FN(SECLOG_EROR, kFn, "stat() on file failed");
    freeSecReq(req);
    return 1;
  }
  hs::ByteWriter w(req->req, kMidletReqLen);
  copyField(w, 16, path, 128);
  w.bytesAt(144, signature, static_cast<size_t>(length));
  w.u32leAt(656, static_cast<uint32_t>(length));
  req->reqLen = kMidletReqLen;
  if (sendSecReq(req, SEC_REQ_MIDLET_VERIFY, kSecNormalMaxSec) != 0) {
    int answer = secReq_repStatus(req);
    freeSecReq(req);
    chmod(host.c_str(), st.st_mode & 07777);
    SECLOG_FN(SECLOG_EROR, kFn, "Error while sending sec request to secd");
    return answer;
  }
  int rc = recvSecRep(req);
  SECLOG_FN(SECLOG_DBUG, kFn, "sec req response ret=%d", rc);
  int answer =
      rc != 0 ? rc
      : secReq_repStatus(req) != 0
          ? secReq_repStatus(req)
          : (req->repLen >= kMidletResult + 4 ? static_cast<int>(secReq_repWord(req, kMidletResult))
                                              : 1);
  freeSecReq(req);
  SECLOG_FN(SECLOG_DBUG, kFn, "secReq_VerifyMidlet ret=%d", answer);
  return answer;
}

void secLog_setProgName(const char* name) {
  if (name) secReq_setProgName(name);
}
void secLog_enableDebug(int value) {
  secLog_setDebug(value == 1);
}
void secLog_enableVerbose(int value) {
  secLog_setVerbose(value == 1);
}
void secLog_useSyslog(int value) {
  secLog_setSyslog(value == 1);
}
