// The deadline of the request operation that runs on this thread, which every
// wait of the transport respects.
#pragma once

#include "hs/deadline.h"

// Held by a request operation from its start to its end; it opens the
// deadline from the thread's limit. A nested operation (one that calls
// another) keeps the outer one's deadline.
class SecReqCall {
 public:
  SecReqCall();
  ~SecReqCall();
  SecReqCall(const SecReqCall&) = delete;
  SecReqCall& operator=(const SecReqCall&) = delete;

 private:
  hs::Deadline deadline_;
  bool outer_;
};

// The running operation's deadline, or null outside an operation.
const hs::Deadline* secReq_callDeadline();
// True once the running operation's deadline has passed.
bool secReq_callExpired();

// The common ends of a request operation; each returns 1. Busy: the request
// buffer stayed taken (logged under the operation's file and function).
int secReq_failBusy(const char* file, int line, const char* function);
// A bad argument: INTERNAL / 1 with the operation's own text.
int secReq_failArg(const char* desc);
// A reply whose body is shorter than its type's: INTERNAL / 5.
int secReq_failShortReply(const char* file, int line, const char* function);

#define SECREQ_FAIL_BUSY() secReq_failBusy(SECLOG_FILE, __LINE__, __func__)
#define SECREQ_FAIL_SHORT() secReq_failShortReply(SECLOG_FILE, __LINE__, __func__)

struct SecReq;
// Sends a request of header only and returns the reply's status (1 for
// every failure the client found itself).
int secReq_headerOnly(int type, int maxSec, const char* file, const char* function);
