// The status-message history: a short list of time-stamped lines that any
// process may add to, newest first, kept under an fcntl lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hs/path.h"
#include "lib5347/gui.h"
#include "lib5347/util.h"

namespace {

using hs::gui::kStatusRecords;
using hs::gui::kStatusRecordSize;

bool lockWhole(int fd, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  while (fcntl(fd, F_SETLKW, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool writeAll(int fd, const uint8_t* p, size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

size_t readUpTo(int fd, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, p + got, n - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

}  // namespace

L5347_API void GUI_AddStatusMessage(int phraseId, const char* text) {
  if (phraseId == 0 && (text == nullptr || text[0] == '\0')) return;
  // The system clock, which the status screen converts to wall-clock time.
  long now = lib_getSystemClock(nullptr);
  char phrase[GUI_PHRASE_MAX] = "";
  std::string message;
  if (phraseId != 0)
    message = GUI_lookupPhraseByIndex(phraseId, phrase);
  else
    message = text;
  if (message.size() > 95) message.resize(95);

  std::string path = hs::resolvePath(hs::gui::kStatusMsgPath);
  int fd =
      open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (!lockWhole(fd, F_WRLCK)) {
    close(fd);
    return;
  }
  std::vector<uint8_t> file(kStatusRecordSize * kStatusRecords, 0);
  // Only whole records are kept; the newest goes in front of at most 29.
  size_t old =
      readUpTo(fd, file.data() + kStatusRecordSize, kStatusRecordSize * (kStatusRecords - 1)) /
      kStatusRecordSize;
  std::snprintf(reinterpret_cast<char*>(file.data()), kStatusRecordSize, "%ld %s", now,
                message.c_str());
  size_t total = kStatusRecordSize * (old + 1);
  if (writeAll(fd, file.data(), total, 0)) {
    // Drops whatever lay behind the kept records (a part record, a longer list).
    if (ftruncate(fd, static_cast<off_t>(total)) != 0)
      syslog(LOG_DEBUG, "StatusMsg truncate: %s", std::strerror(errno));
  }
  lockWhole(fd, F_UNLCK);
  close(fd);
}
