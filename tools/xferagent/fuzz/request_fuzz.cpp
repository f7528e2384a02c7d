// libFuzzer entry: a request datagram on xferagent's socket, of any length, as
// the daemon decodes it; what it decodes must encode back to the same record
// (the daemon returns the record whole to the requester).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "secd/tftp_request_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4 * kTftpMsgSize) return 0;
  const TftpRequestMsg m = TftpRequestMsg::decode(data, size);
  if (m.server.size() > kTftpServerSize || m.remoteFile.size() > kTftpRemoteSize - 1 ||
      m.localFile.size() > kTftpLocalSize - 1)
    __builtin_trap();
  if (m.remoteFile.find('\0') != std::string::npos || m.localFile.find('\0') != std::string::npos)
    __builtin_trap();
  uint8_t out[kTftpMsgSize];
  m.encode(out);
  const TftpRequestMsg again = TftpRequestMsg::decode(out, sizeof out);
  if (again.type != m.type || again.wantReply != m.wantReply || again.status != m.status ||
      again.option != m.option || again.secure != m.secure || again.priority != m.priority ||
      again.server != m.server || again.remoteFile != m.remoteFile ||
      again.localFile != m.localFile)
    __builtin_trap();
  tftpStatusText(m.status);
  return 0;
}
