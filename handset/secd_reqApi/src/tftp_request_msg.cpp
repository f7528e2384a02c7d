#include "secd/tftp_request_msg.h"

#include <vector>

#include "hs/bytes.h"

TftpRequestMsg TftpRequestMsg::decode(const uint8_t* data, size_t length) {
  std::vector<uint8_t> whole(kTftpMsgSize, 0);
  for (size_t i = 0; i < length && i < kTftpMsgSize; ++i) whole[i] = data[i];
  hs::ByteReader r(whole);
  TftpRequestMsg m;
  m.type = r.i32leAt(kTftpOffType);
  m.wantReply = r.i32leAt(kTftpOffWantReply);
  m.status = r.i32leAt(kTftpOffStatus);
  m.option = r.i32leAt(kTftpOffOption);
  m.secure = r.i32leAt(kTftpOffSecure);
  m.priority = r.i32leAt(kTftpOffPriority);
  m.server = r.fixedStringAt(kTftpOffServer, kTftpServerSize);
  // The text fields need not carry a NUL; one byte is kept for it.
  m.remoteFile = r.fixedStringAt(kTftpOffRemote, kTftpRemoteSize - 1);
  m.localFile = r.fixedStringAt(kTftpOffLocal, kTftpLocalSize - 1);
  return m;
}

void TftpRequestMsg::encode(uint8_t* out) const {
  hs::ByteWriter w(out, kTftpMsgSize);
  w.zeros(kTftpMsgSize);
  w.u32leAt(kTftpOffType, static_cast<uint32_t>(type));
  w.u32leAt(kTftpOffWantReply, static_cast<uint32_t>(wantReply));
  w.u32leAt(kTftpOffStatus, static_cast<uint32_t>(status));
  w.u32leAt(kTftpOffOption, static_cast<uint32_t>(option));
  w.u32leAt(kTftpOffSecure, static_cast<uint32_t>(secure));
  w.u32leAt(kTftpOffPriority, static_cast<uint32_t>(priority));
  // The server text fills all 16 bytes without a NUL when it is that long.
  w.bytesAt(kTftpOffServer, server.data(),
            server.size() < kTftpServerSize ? server.size() : kTftpServerSize);
  w.fixedStringAt(kTftpOffRemote, remoteFile, kTftpRemoteSize);
  w.fixedStringAt(kTftpOffLocal, localFile, kTftpLocalSize);
}

const char* tftpStatusText(int status) {
  static const char* const texts[] = {
      "No Error",
      "See Enclosed text",
      "File not found",
      "Access violation",
      "Server has problem",
      "Illegal TFTP operation",
      "Unknown transfer ID",
      "File already exists",
      "No such user",
      "Incomplete list of arguements passed to tftp",
      "Kernel error",
      "Exceeded Max number of retries",
      "Exceeded max time waiting for a status return",
      "Attempt to fork tftp process failed",
      "Data block received from the TFTP server was too short",
      "Problem writing the file - see errno for more detail",
      "Data block received from the TFTP server was too long",
      "Don't have a server",
      "None of our TFTP servers were found in the CTL list",
      "Signed file was requested and TFTP'd, but file authentication failed",
      "Signed file was requested, but a secure server could not be found",
      "Tftp request was made, but the network is down",
      "DNS name for this server could not be resolved",
      "DNS Server Name is provided: Either failed to resolve the name or the Server is down",
  };
  if (status < 0 || status > 23) return nullptr;
  return texts[status];
}
