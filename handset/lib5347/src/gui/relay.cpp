// Relaying a pushed HTTP request to the push handler of the user interface.
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "gui/dict_record.h"
#include "gui/queue_send.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/fifo.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"

namespace {

using Clock = std::chrono::steady_clock;

// An exclusive lock on the relay's lock file: the reply queue has one fixed
// name, so relays of all threads and processes take turns.
class RelayLock {
 public:
  explicit RelayLock(Clock::time_point deadline) {
    std::string path = hs::resolvePath(hs::gui::kRelayLockPath);
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    for (;;) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~RelayLock() {
    if (fd_ >= 0) close(fd_);  // also gives the lock back
  }
  RelayLock(const RelayLock&) = delete;
  RelayLock& operator=(const RelayLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// The push handler authorises the request with these; they stay in the
// shared record only for the relay's life.
void storeCredentials(const char* userId, const char* password) {
  hs::gui::dict::Lock lock;
  if (!lock.ok()) return;
  hs::ByteWriter w(lock.rec(), GUI_SHM_SIZE);
  w.fixedStringAt(GUIVAR_PUSH_USER, userId ? userId : "", GUIVAR_PUSH_CRED_SIZE);
  w.fixedStringAt(GUIVAR_PUSH_PASSWORD, password ? password : "", GUIVAR_PUSH_CRED_SIZE);
}

void wipePassword() {
  hs::gui::dict::Lock lock;
  if (!lock.ok()) return;
  volatile uint8_t* p = lock.rec() + GUIVAR_PUSH_PASSWORD;
  for (int i = 0; i < GUIVAR_PUSH_CRED_SIZE; ++i) p[i] = 0;
}

// Reads the screenshot the push handler wrote, then removes it. Only that one
// file is ever read or removed: a reply naming another path is not trusted.
void takeScreenshot(const std::string& named, char* reply) {
  if (named != hs::gui::kScreenshotPath) {
    syslog(LOG_WARNING, "HTTP POST: reply names an unexpected file");
    return;
  }
  std::string path = hs::resolvePath(named);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return;
  }
  size_t got = 0;
  while (reply != nullptr && got < GUI_POST_REPLY_SIZE) {
    ssize_t n = read(fd, reply + got, GUI_POST_REPLY_SIZE - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  unlink(path.c_str());
}

}  // namespace

namespace hs::gui {

int relayHttpPost(const char* body, const char* userId, const char* password, char* reply,
                  std::chrono::milliseconds wait) {
  if (body == nullptr) return GUI_POST_UNKNOWN;
  int kind;
  const char* payload;
  if (strncasecmp(body, "XML=", 4) == 0) {
    kind = 0;
    payload = body + 4;
  } else if (std::strcmp(body, "Screenshot") == 0) {
    kind = 1;
    payload = body;
  } else if (strncasecmp(body, "Change?", 7) == 0) {
    kind = 2;
    payload = body + 7;
  } else {
    return GUI_POST_UNKNOWN;
  }
  syslog(LOG_INFO, "HTTP POST: msg=%d\n", kind);

  const Clock::time_point deadline = Clock::now() + wait;
  RelayLock relayLock(deadline);
  if (!relayLock.held()) {
    syslog(LOG_ERR, "HTTP POST: another relay is still running");
    syslog(LOG_INFO, "HTTP POST: ret=%d\n", GUI_POST_FAILED);
    return GUI_POST_FAILED;
  }
  storeCredentials(userId, password);

  int result = GUI_POST_FAILED;
  int fd = fifoCreate(GUI_REPLY_QUEUE_PATH, 0);
  if (fd >= 0 && SendMsgToGuiNamedQ(GUI_POST_QUEUE_PATH, kind, payload) == 0) {
    const Clock::time_point answerBy = Clock::now() + wait;
    FifoMsg* msg = nullptr;
    while (fifoRead(fd, &msg, FIFO_READ_POLL) != FIFO_READ_OK || msg == nullptr) {
      msg = nullptr;
      if (Clock::now() >= answerBy) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (msg != nullptr) {
      result = msg->type;
      const char* text = reinterpret_cast<const char*>(msg->words);
      std::string answer(text, strnlen(text, static_cast<size_t>(msg->count) * 4));
      if (kind == 0) {
        if (reply != nullptr) {
          size_t n =
              answer.size() < GUI_POST_REPLY_SIZE - 1 ? answer.size() : GUI_POST_REPLY_SIZE - 1;
          std::memcpy(reply, answer.data(), n);
          reply[n] = '\0';
        }
      } else if (kind == 1 && result == 0) {
        takeScreenshot(answer, reply);
      }
      evqMsgFree(msg);
    }
  }
  if (fd >= 0) fifoClose(fd);
  fifoDelete(GUI_REPLY_QUEUE_PATH);
  wipePassword();
  syslog(LOG_INFO, "HTTP POST: ret=%d\n", result);
  return result;
}

}  // namespace hs::gui

L5347_API int GUI_Handle_HTTP_Post(const char* body, const char* userId, const char* password,
                                   char* reply) {
  return hs::gui::relayHttpPost(body, userId, password, reply, std::chrono::seconds(10));
}
