// ENRP enrolment control of the security-daemon client. Each operation ends
// within the calling thread's time limit (SecReqTimeLimit, sec_req.h) and
// returns 0, the reply's status, or 1 for a failure the client found itself.
// An operation must not run in two threads of one process at once.
#pragma once

#include "secd/sec_req_records.h"

enum SecEnrpAuthMode { ENRP_AUTH_DEFAULT = 1, ENRP_AUTH_LSC_PRECED = 2, ENRP_AUTH_MIC_PRECED = 3 };
enum SecEnrpReason {
  ENRP_REASON_MANUAL = 1,
  ENRP_REASON_AUTO = 2,
  ENRP_REASON_PKEY_MISMATCH = 3,
  ENRP_REASON_DECR_FAILURE = 4
};
enum SecEnrpEnd { ENRP_END_NA = -1, ENRP_END_NO_ACTION = 0, ENRP_END_CERT_UPDATE = 1 };
// The end reason of a status whose enrolment ended without word from the daemon.
constexpr int kEnrpEndUnexpected = 2;
// The authentication string travels in a 64-byte field: at most 63 characters.
constexpr int kEnrpAuthMax = 63;

int secReq_clearEnrp();
// The port and the priority must not be negative.
int secReq_setEnrp(const EnrpServerInfo* info);
// Fills info from the reply in every case (zeros when none came); 1 when the
// reply names another index than the one asked for.
int secReq_getEnrp(int index, EnrpServerInfo* info);
// Start reason MANUAL with a non-empty authentication string, else AUTO.
int secReq_startEnrp(int mode, const char* authString);
// The authentication string is never logged or dumped; a longer one than
// kEnrpAuthMax is cut. A start the daemon accepts resets the remembered status
// to "LSC operation started".
int secReq_initiateEnrp(int mode, int reason, const char* authString);
int secReq_cancelEnrp();
// The enrolment's progress. 0 with the daemon's fresh status (remembered 0);
// when none can be had (buffer busy, no daemon, a failed reply) also 0, with
// the status last remembered and remembered 1: a remembered status that was
// under way ends with end reason 2 (unexpected), and after ten busy polls in a
// row the remembered status is dropped and status -1, end reason 2 handed out.
// A reply status other than 0 and 1 is returned as it is (record preset to no
// status); 1 for a missing record. The last error tells why no fresh status came.
int secReq_getEnrpStatus(EnrpStatusInfo* status);

// The progress status as shown to the user ("UNKNOWN" for values outside 0..18).
const char* secReq_enrpStatusText(int status);
