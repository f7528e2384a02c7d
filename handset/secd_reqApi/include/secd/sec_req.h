// Security-daemon request protocol and client transport: one client socket
// and one request buffer per process.
#pragma once

#include <atomic>
#include <cstdint>

// Request types (byte 0 of request and reply).
enum SecReqType {
  SEC_REQ_SET_MODE = 1,
  SEC_REQ_CTL_UPDATE = 2,
  SEC_REQ_CTL_DELETE = 3,
  SEC_REQ_LOOKUP_SRVR = 4,
  SEC_REQ_VERIFY_FILE = 5,
  SEC_REQ_CTL_INFO = 6,
  SEC_REQ_CERT_INFO = 7,
  SEC_REQ_ADD_ENTITY = 8,
  SEC_REQ_DEL_ENTITY = 9,
  SEC_REQ_CTL_ITEM = 10,
  SEC_REQ_ENRP_CLEAR = 11,
  SEC_REQ_ENRP_SET = 12,
  SEC_REQ_ENRP_GET = 13,
  SEC_REQ_ENRP_START = 14,
  SEC_REQ_ENRP_CANCEL = 15,
  SEC_REQ_ENRP_STATUS = 16,
  SEC_REQ_RAND_BYTES = 17,
  SEC_REQ_SERVER_SOCKET_LISTEN = 18,
  SEC_REQ_SERVER_SOCKET_CLOSE = 19,
  SEC_REQ_MIDLET_VERIFY = 21,
};

// Result values (reply status byte and result words).
enum SecResult {
  SEC_RES_OK = 0,
  SEC_RES_FAILED = 1,
  SEC_RES_WAITING = 2,
  SEC_RES_ABORTED = 3,
  SEC_RES_FAILED_NO_CTL = 4,
  SEC_RES_FAILED_KEEP = 5,
  SEC_RES_OK_INITIAL = 6,
  SEC_RES_OK_SAME = 7,
  SEC_RES_UPDATED = 8,
  SRVR_SECURE = 9,
  SRVR_NONSECURE = 10,
  SRVR_NOT_FOUND = 11,
  VFY_SUCCESS = 12,
  VFY_FAILED = 13,
  VFY_DECR_SUCCESS = 14,
  FILE_NOT_ENCR = 15,
  PKEY_MISMATCH = 16,
  DECR_FAILED = 17,
};

// Server types of a lookup.
enum SecSrvrType {
  SEC_SRVR_TFTP = 1,
  SEC_SRVR_DVX = 2,
  SEC_SRVR_FLBK = 3,
  SEC_SRVR_ENRP = 4,
  SEC_SRVR_HTTPS = 5
};

constexpr int kSecReqHdrSize = 16;
constexpr int kSecRepHdrSize = 84;
constexpr int kSecDatagramMax = 1024;
constexpr int kSecNormalMaxSec = 120;
constexpr char kSecServerPath[] = "/tmp/secSrvrSock";
constexpr char kSecClientPrefix[] = "/tmp/secClnt";

// Reply header offsets.
constexpr int kSecRepType = 0;
constexpr int kSecRepId = 4;
constexpr int kSecRepStatus = 8;
constexpr int kSecRepErrCode = 12;
constexpr int kSecRepSubCode = 16;
constexpr int kSecRepDesc = 20;
constexpr int kSecRepDescSize = 64;

struct SecReq {
  std::atomic<int> busy{0};
  uint32_t reqId = 0;
  int reqType = 0;
  uint8_t req[kSecDatagramMax] = {};
  int reqCap = kSecDatagramMax;
  int reqLen = 0;
  uint8_t rep[kSecDatagramMax] = {};
  int repCap = kSecDatagramMax;
  int repLen = 0;
  int maxSec = 0;
};

int secReq_initClient();
void secReq_closeClient();
SecReq* getSecReq();
void freeSecReq(SecReq* req);
int sendSecReq(SecReq* req, int type, int maxSec);
int recvSecRep(SecReq* req);
void secReq_setProgName(const char* name);
const char* secReq_getProgName();

// Sends the request in the buffer and waits for its reply: 0 with the reply in
// the buffer, otherwise the reply status (1 for every failure the client
// found itself, with the last error set).
int secReq_exchange(SecReq* req, int type, int maxSec);

// Holds the request buffer for one request operation and gives it back on
// every way out. Empty when the buffer stayed busy.
class SecReqHold {
 public:
  SecReqHold() : req_(getSecReq()) {}
  ~SecReqHold() { freeSecReq(req_); }
  SecReqHold(const SecReqHold&) = delete;
  SecReqHold& operator=(const SecReqHold&) = delete;
  explicit operator bool() const { return req_ != nullptr; }
  SecReq* get() const { return req_; }
  SecReq* operator->() const { return req_; }

 private:
  SecReq* req_;
};

// Time limit of a request operation. Every request operation (each secReq_
// call that asks the daemon something) ends within the calling thread's
// limit, counted from its start and covering all of its waits together: for
// the request buffer, for the daemon's socket, a CTL update's file fetch and
// the reply. An operation that reaches the limit fails as a reply that did not
// come in time (INTERNAL / 7 "req to secd timeout"; "resource busy" when the
// buffer was still taken). The request header still carries the request's own
// maximum seconds. The limit belongs to the thread. A thread starts without
// one of its own (kSecReqOwnWaits): no watchdog watches threads and programs,
// so each request waits as long as its type allows (120 s, 20 s), and a CTL
// update, which has no limit of its own, at most kSecReqCtlUpdateLimitMs, so a
// dead daemon cannot hold its caller for ever. The GUI task, which its
// watchdog ends after 10 s, sets kSecReqGuiLimitMs for itself; a screen that
// raises the watchdog limit for a long operation raises this one for its
// scope with SecReqTimeLimit (the settings screens: 15 s, watchdog at 20 s).
constexpr int kSecReqGuiLimitMs = 8000;
// No limit of the caller's: only the request's own waits.
constexpr int kSecReqOwnWaits = -1;
constexpr int kSecReqCtlUpdateLimitMs = 10 * 60 * 1000;

// Sets the calling thread's limit for the life of the object, then restores
// the one before.
class SecReqTimeLimit {
 public:
  explicit SecReqTimeLimit(int ms);
  ~SecReqTimeLimit();
  SecReqTimeLimit(const SecReqTimeLimit&) = delete;
  SecReqTimeLimit& operator=(const SecReqTimeLimit&) = delete;

 private:
  int previous_;
};
// The calling thread's limit in ms (kSecReqOwnWaits: none).
int secReq_timeLimitMs();

// Reply-header accessors for request operations.
int secReq_repStatus(const SecReq* req);  // low byte of the status
uint32_t secReq_repWord(const SecReq* req, int offset);

const char* secReq_typeName(int type);
const char* secReq_resultName(int value);
void secReq_dumpReq(const uint8_t* data, int length, int hex);
void secReq_dumpRep(const uint8_t* data, int length, int hex);

// While a request waits (for the buffer, the daemon's socket or the reply),
// fd is watched too: when it is readable, hook runs and the wait goes on. The
// hook must drain fd; a program that must stop at once ends there. -1 clears.
void secReq_setWaitHook(int fd, void (*hook)(void*), void* arg);

// For tests: how long the client waits for the daemon's socket and in which
// steps (defaults 8 tests 200 ms apart), and the buffer wait (200 x 100 ms).
void secReq_setWaitsForTest(int serverTests, int serverStepMs, int busyTries);
// For tests: the CTL update's bound (kSecReqCtlUpdateLimitMs unless set).
void secReq_setCtlUpdateLimitForTest(int ms);
