#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "sec_req_call.h"
#include "secd/sec_err.h"
#include "secd/sec_log.h"
#include "secd/sec_req.h"
#include "secd/sec_req_fauth.h"
#include "secd/sec_req_records.h"

#define SECLOG_FILE "secd_reqApi/sec_req_api_fauth"

namespace {

namespace b = secrec::body;
static_assert(b::verifyReqPath.size == kSecVerifyPathSize &&
                  b::midletPath.size == kSecVerifyPathSize,
              "one path field size");
constexpr int kMaxSignature = static_cast<int>(b::midletSignature.size);
// While the daemon works on a file it is the owner's alone.
constexpr mode_t kWorkMode = 0600;

void copyField(hs::ByteWriter& w, size_t offset, const char* text, size_t size) {
  size_t n = std::strlen(text);
  w.bytesAt(offset, text, n < size ? n : size);
}

// The file must exist and its status be readable; false with the last error
// set otherwise.
bool statFile(const char* fn, const char* path, const std::string& host, struct stat* st,
              bool logStatFailure) {
  errno = 0;
  if (access(host.c_str(), F_OK) != 0) {
    SECLOG_FN(SECLOG_EROR, fn, "File not exists %s\n", path);
    secErr_set(SEC_ERR_SYS, errno, "specified file not found");
    return false;
  }
  if (stat(host.c_str(), st) != 0) {
    secErr_set(SEC_ERR_SYS, errno, "stat() on file failed");
    if (logStatFailure) SECLOG_FN(SECLOG_EROR, fn, "stat() on file failed");
    return false;
  }
  return true;
}

// Gives the file its own mode back when the request ends, whichever way.
class ModeRestore {
 public:
  ModeRestore(const char* fn, const char* path, std::string host, mode_t kept)
      : fn_(fn), path_(path), host_(std::move(host)), kept_(kept) {}
  ~ModeRestore() {
    if (chmod(host_.c_str(), kept_) != 0)
      SECLOG_FN(SECLOG_WARN, fn_, "failed to restore original permission of file <%s>, errno %d",
                path_, errno);
  }
  ModeRestore(const ModeRestore&) = delete;
  ModeRestore& operator=(const ModeRestore&) = delete;

 private:
  const char* fn_;
  const char* path_;
  std::string host_;
  mode_t kept_;
};

// The answer of an exchange (rc) whose reply carries its result word at
// resultOffset.
int resultOf(const SecReq* req, int rc, secrec::Span result) {
  if (rc != 0) return rc;
  // A reply without the result word is no verification.
  if (req->repLen < static_cast<int>(result.end())) return 1;
  return static_cast<int>(secReq_repWord(req, static_cast<int>(result.offset)));
}

}  // namespace

int secReq_Auth_N_Decr(const char* path, const char* expectedName, int isEncrypted) {
  static const char kFn[] = "secReq_Auth_N_Decr";
  SecReqCall call;
  secErr_clear();
  SecReqHold req;
  if (!req) return secReq_failBusy(SECLOG_FILE, __LINE__, kFn);
  // A path cut to its field would have the daemon verify another file.
  if (!path || !*path || std::strlen(path) > kSecVerifyPathSize)
    return secReq_failArg("bad filepath");
  if (!expectedName || !*expectedName) return secReq_failArg("bad expected filename");
  std::string host = hs::resolvePath(path);
  struct stat st {};
  if (!statFile(kFn, path, host, &st, false)) return 1;
  if (chmod(host.c_str(), kWorkMode) != 0) {
    secErr_set(SEC_ERR_SYS, errno, "chmod() on file failed");
    return 1;
  }
  ModeRestore restore(kFn, path, host, st.st_mode & 07777);

  hs::ByteWriter w(req->req, b::kVerifyReqLen);
  copyField(w, b::verifyReqPath.offset, path, b::verifyReqPath.size);
  copyField(w, b::verifyReqName.offset, expectedName, b::verifyReqName.size);
  w.u32leAt(b::verifyReqEncrypted.offset, isEncrypted == 1 ? 1 : 0);
  req->reqLen = b::kVerifyReqLen;
  return resultOf(req.get(), secReq_exchange(req.get(), SEC_REQ_VERIFY_FILE, kSecNormalMaxSec),
                  b::verifyRepResult);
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
  SecReqCall call;
  secErr_clear();
  SecReqHold req;
  if (!req) return secReq_failBusy(SECLOG_FILE, __LINE__, kFn);
  if (!path || !*path || std::strlen(path) > kSecVerifyPathSize) {
    SECLOG_FN(SECLOG_EROR, kFn, "** bad filepath");
    return secReq_failArg("bad filepath");
  }
  if (!signature || length <= 0 || length > kMaxSignature) {
    SECLOG_FN(SECLOG_EROR, kFn, "bad signature data OR invalid signature length ");
    return secReq_failArg("bad signature data OR invalid signature length ");
  }
  std::string host = hs::resolvePath(path);
  struct stat st {};
  if (!statFile(kFn, path, host, &st, true)) return 1;
  hs::ByteWriter w(req->req, b::kMidletReqLen);
  copyField(w, b::midletPath.offset, path, b::midletPath.size);
  w.bytesAt(b::midletSignature.offset, signature, static_cast<size_t>(length));
  w.u32leAt(b::midletSigLen.offset, static_cast<uint32_t>(length));
  req->reqLen = b::kMidletReqLen;
  if (sendSecReq(req.get(), SEC_REQ_MIDLET_VERIFY, kSecNormalMaxSec) != 0) {
    SECLOG_FN(SECLOG_EROR, kFn, "Error while sending sec request to secd");
    return secReq_repStatus(req.get());
  }
  int rc = recvSecRep(req.get());
  SECLOG_FN(SECLOG_DBUG, kFn, "sec req response ret=%d", rc);
  int answer = resultOf(req.get(), rc, b::midletRepResult);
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
