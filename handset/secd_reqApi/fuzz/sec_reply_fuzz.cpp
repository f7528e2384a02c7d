// The reply side of the security-daemon client over arbitrary datagrams: the
// dumps of every reply (and request) type and the record decoders.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "secd/sec_req.h"
#include "secd/sec_req_records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The dumps print; only their reading of the bytes is under test.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(kSecDatagramMax)) size = kSecDatagramMax;
  // An exact-sized copy, so that a read past the datagram is caught.
  std::vector<uint8_t> d(data, data + size);
  const int n = static_cast<int>(size);
  secReq_dumpRep(d.data(), n, 1);
  secReq_dumpReq(d.data(), n, 1);

  const uint8_t* body = size > secrec::body::kRep ? d.data() + secrec::body::kRep : nullptr;
  const size_t left = body ? size - secrec::body::kRep : 0;
  CtlInfo info;
  secRec_decode(body, left, &info);
  CtlItem item;
  secRec_decode(body, left, &item);
  CertInfo cert;
  secRec_decode(body, left, &cert);
  EnrpServerInfo server;
  secRec_decode(body, left, &server);
  EnrpStatusInfo status;
  secRec_decode(body, left, &status);
  if (item.ipAddress.size() > secrec::ctlitem::ipAddress.size ||
      item.name.size() > secrec::ctlitem::name.size ||
      status.serverIp.size() > secrec::enrpstatus::serverIp.size)
    __builtin_trap();
  return 0;
}
