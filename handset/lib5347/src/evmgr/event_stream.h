// Reading events from the event manager's stream socket.
#pragma once

#include "lib5347/fifo.h"

namespace lib5347::evmgr {

enum RecvResult { kRecvOk = 0, kRecvFailed = -2, kRecvDropped = -3, kRecvNoEvent = -4 };

// Receives one event into a fresh block (*out, freed with evqMsgFree). An event
// whose count is negative or beyond the transport's bound is dropped (its words
// are read past, nothing is allocated) and kRecvDropped returned. A socket that
// closes or fails before an event began gives kRecvNoEvent, one that fails
// inside an event kRecvFailed.
int msgRecv(int fd, FifoMsg** out);

// For tests: what the registration handshake's back-off sleeps with (seconds).
void setBackoffSleepForTest(void (*sleeper)(unsigned seconds));

}  // namespace lib5347::evmgr
