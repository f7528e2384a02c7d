// Exit codes of the one-shot tftp program. The TFTP request daemon runs it
// and maps these codes into the statuses of its request record, so both
// programs read them from here.
#pragma once

namespace tftp {

enum ExitCode : int {
  kDone = 0,
  // 1 + n: the server sent an ERROR packet with code n (RFC 1350, 0..7).
  kServerError = 1,
  kServerFileNotFound = kServerError + 1,
  kServerDiskFull = kServerError + 3,
  kServerErrorLast = kServerError + 7,
  kUsage = 9,
  kLocalError = 10,
  kNoAnswer = 11,
  kShortData = 14,
  kWriteError = 15,
  kOversized = 16,
  kUnresolvable = 17,
};

}  // namespace tftp
