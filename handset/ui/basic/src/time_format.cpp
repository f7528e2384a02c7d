// The time and date forms of the status bar's clock: the signalling
// client's templates, or, before registration on a clock that survived a
// restart, the forms remembered from the last registration (else the file's).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "hs/path.h"
#include "lib5347/callstate.h"
#include "lib5347/util.h"
#include "ui/basic.h"
#include "ui/runtime.h"

namespace {

constexpr const char* kDefaultTime = "h:ia";
constexpr const char* kDefaultDate = "m/d/y";
// The templates are short; anything longer in the file is not a form.
constexpr size_t kFormMax = 31;
constexpr size_t kFileMax = 256;

struct Forms {
  std::string time, date;
  bool set = false;
};
Forms gRemembered;
// The templates as last taken, for the seconds a call's media runs.
Forms gTaken;

// Two words: the time form and the date form.
bool readFormFile(Forms& out) {
  const std::string path = hs::resolvePath(BASIC_TIME_FORMAT_FILE);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  char buf[kFileMax + 1] = {0};
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = read(fd, buf, kFileMax);
  close(fd);
  if (n <= 0) return false;
  std::istringstream words(std::string(buf, static_cast<size_t>(n)));
  std::string t, d;
  if (!(words >> t >> d) || t.size() > kFormMax || d.size() > kFormMax) return false;
  out.time = t;
  out.date = d;
  out.set = true;
  return true;
}

}  // namespace

extern "C" {

void Basic_TimeFormat(int registered, char* out, int size) {
  if (!out || size <= 0) return;
  if (!GUI_CallMediaActive()) {
    char t[4 * CALLSTATE_TEMPLATE_CHARS] = {0}, d[4 * CALLSTATE_TEMPLATE_CHARS] = {0};
    SIG3GUI_getTimeTemplate(t);
    SIG3GUI_getDateTemplate(d);
    gTaken.time = t;
    gTaken.date = d;
    gTaken.set = true;
  }
  Forms use = gTaken;
  struct tm rtc {};
  if (!registered && GUI_FileExists(VALIDITY_TIME_PATH) && getRTCTime(&rtc) == 0) {
    if (!gRemembered.set && !readFormFile(gRemembered)) {
      gRemembered.time = kDefaultTime;
      gRemembered.date = kDefaultDate;
      gRemembered.set = true;
    }
    use = gRemembered;
  } else if (registered && gTaken.set) {
    gRemembered = gTaken;
  }
  if (!use.set) {
    use.time = kDefaultTime;
    use.date = kDefaultDate;
  }
  std::snprintf(out, static_cast<size_t>(size), "%s %s", use.time.c_str(), use.date.c_str());
}

void Basic_ResetTimeFormat(void) {
  gRemembered = Forms{};
  gTaken = Forms{};
}

}  // extern "C"
