// The 552-byte TFTP request record of the socket "/var/tmp/xferagentSock",
// 32-bit little-endian integers, sent and returned whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kTftpMsgSize = 552;
constexpr char kXferAgentSock[] = "/var/tmp/xferagentSock";

enum TftpMsgType : int32_t { TC_REQUEST = 1, TC_SERVER = 2 };

// Statuses of the record.
enum TftpStatus : int32_t {
  TFTP_OK = 0,
  TFTP_DISFULL = 4,  // interim answer while a transfer retries (see below)
  TFTP_NO_SERVER_TRIED = 5,
  TFTP_EXEC_FAILED = 8,
  TFTP_RETRIES_EXCEEDED = 11,
  TFTP_FORK_FAILED = 13,
  TFTP_NOT_IN_CTL = 18,
  TFTP_NO_SECURE_SERVER = 20,
  TFTP_DNS_NOT_FOUND = 22,
  TFTP_DNS_FAILED = 23,
  TFTP_DAEMON_EXIT = 100,
  TFTP_VERIFY_BASE = 256,
};

// Field offsets and sizes.
constexpr size_t kTftpOffType = 0;
constexpr size_t kTftpOffWantReply = 4;
constexpr size_t kTftpOffStatus = 8;
constexpr size_t kTftpOffOption = 12;
constexpr size_t kTftpOffSecure = 16;
constexpr size_t kTftpOffPriority = 20;
constexpr size_t kTftpOffServer = 24;
constexpr size_t kTftpServerSize = 16;
constexpr size_t kTftpOffRemote = 40;
constexpr size_t kTftpRemoteSize = 255;
constexpr size_t kTftpOffLocal = 295;
constexpr size_t kTftpLocalSize = 257;

struct TftpRequestMsg {
  int32_t type = 0;
  int32_t wantReply = 0;
  int32_t status = 0;
  int32_t option = 0;
  int32_t secure = 0;
  int32_t priority = 0;
  std::string server;      // at most 16 bytes, no NUL needed when it fills all
  std::string remoteFile;  // at most 254 characters
  std::string localFile;   // at most 256 characters

  // Decodes a received datagram (shorter datagrams read as zero-filled).
  static TftpRequestMsg decode(const uint8_t* data, size_t length);
  // Encodes the whole record into out[kTftpMsgSize].
  void encode(uint8_t* out) const;
};

// Status texts of the statuses 0 to 23 (null for other values).
const char* tftpStatusText(int status);
