// The key-pad thread. Records are assembled from whatever the device gives
// (a record may arrive split); when the last writer goes, the device is
// opened again, which waits for the next writer. A device that fails its
// reads is opened again after a pause that doubles up to a second, and the
// failure is logged once until a read succeeds.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hs/device_paths.h"
#include "hs/path.h"
#include "ui/keypad.h"
#include "ui/runtime.h"

namespace {

constexpr int kFirstPauseMs = 10;
constexpr int kLongestPauseMs = 1000;

void sleepMs(int ms) {
  usleep(static_cast<useconds_t>(ms) * 1000);
}

void (*gPause)(int ms) = sleepMs;

}  // namespace

extern "C" {

// Tests replace the pause after a failed read.
void Keypad_SetErrorPause(void (*pause)(int ms)) {
  gPause = pause ? pause : sleepMs;
}

void* keypad_report(void*) {
  GUI_RegisterThread("Keypad");
  const std::string path = hs::resolvePath(HS_DEV_KEYPAD);
  int fd = -1;
  uint8_t record[KEY_EVENT_SIZE];
  size_t have = 0;
  int pauseMs = kFirstPauseMs;
  bool reported = false;
  for (;;) {
    if (fd < 0) {
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        std::fprintf(stderr, "%s%d: open() return error!! (%s)\n", "libkeypad", 62,
                     std::strerror(errno));
        sleep(1);
        continue;
      }
    }
    ssize_t n = read(fd, record + have, sizeof record - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!reported)
        std::fprintf(stderr, "%s%d: read() return error!! (%s)\n", "libkeypad", 62,
                     std::strerror(errno));
      reported = true;
      close(fd);
      fd = -1;
      have = 0;
      gPause(pauseMs);
      pauseMs = pauseMs * 2 > kLongestPauseMs ? kLongestPauseMs : pauseMs * 2;
      continue;
    }
    reported = false;
    pauseMs = kFirstPauseMs;
    if (n == 0) {
      close(fd);
      fd = -1;
      continue;
    }
    have += static_cast<size_t>(n);
    if (have < sizeof record) continue;
    have = 0;
    KeyEvent e;
    if (Keypad_DecodeEvent(record, sizeof record, &e) != 0) continue;
    if (Keypad_HandleEvent(&e)) {
      close(fd);
      syslog(LOG_INFO, "KEYPAD DEBUG: exiting keypad_report thread\n");
      return nullptr;
    }
  }
}

int Keypad_Start(void) {
  pthread_t t;
  if (pthread_create(&t, nullptr, keypad_report, nullptr) != 0) return -1;
  pthread_detach(t);
  return 0;
}

}  // extern "C"
