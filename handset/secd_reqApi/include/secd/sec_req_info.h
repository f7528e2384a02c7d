// Trust-list summary and items and the device certificates. Each operation
// ends within the calling thread's time limit (SecReqTimeLimit, sec_req.h)
// and returns 0 with the record filled, the reply's status, or 1 for a
// failure the client found itself (a reply too short for its record among
// them). The record is preset (nothing present) before the request.
#pragma once

#include "secd/sec_req_records.h"

constexpr int kSecCtlMaxIndex = 100;

int secReq_getCTLInfo(CtlInfo* info);
// index 0 to kSecCtlMaxIndex.
int secReq_getCTLItem(int index, CtlItem* item);
// certType 0 (MIC) or 1 (LSC).
int secReq_getCertInfo(int certType, CertInfo* info);
