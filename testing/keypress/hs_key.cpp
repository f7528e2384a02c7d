// Sandbox tool: presses keys by name into the key-pad device
// $HANDSET_ROOT/dev/input/event0, as the key-pad driver would.
//   hs_key [--hold S] NAME...   (names: 0-9 STAR POUND UP DOWN LEFT RIGHT
//   VOL_UP VOL_DOWN SOFT1 SOFT2 EXECUTE SPEAKER MUTE ONHOOK OFFHOOK PTT HEADHOOK)
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hs/device_paths.h"
#include "hs/path.h"
#include "ui/keypad.h"

namespace {

bool put(int fd, uint16_t type, uint16_t code, int32_t value) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  KeyEvent e{static_cast<uint32_t>(now.tv_sec), static_cast<uint32_t>(now.tv_usec), type, code,
             value};
  uint8_t bytes[KEY_EVENT_SIZE];
  Keypad_EncodeEvent(&e, bytes);
  return write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
}

void pause(int ms) {
  usleep(static_cast<useconds_t>(ms) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  double hold = 0;
  int first = 1;
  if (argc > 2 && !std::strcmp(argv[1], "--hold")) {
    hold = std::atof(argv[2]);
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: hs_key [--hold S] NAME...\n");
    return 9;
  }
  for (int i = first; i < argc; ++i)
    if (Keypad_CodeOfName(argv[i]) < 0) {
      std::fprintf(stderr, "hs_key: unknown key %s\n", argv[i]);
      return 9;
    }
  const std::string path = hs::resolvePath(HS_DEV_KEYPAD);
  // Between two writers the key-pad thread closes the device and opens it
  // again; a writer coming in that gap finds no reader for a moment.
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  for (int tries = 0; fd < 0 && errno == ENXIO && tries < 200; ++tries) {
    pause(10);
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) {
    std::fprintf(stderr, "hs_key: %s: %s (is handsetui running?)\n", path.c_str(),
                 errno == ENXIO ? "no reader" : std::strerror(errno));
    return 1;
  }
  fcntl(fd, F_SETFL, 0);
  for (int i = first; i < argc; ++i) {
    const int code = Keypad_CodeOfName(argv[i]);
    bool ok;
    if (code == KEY_HEADHOOK) {
      ok = put(fd, KEY_EVENT_TYPE_SWITCH, KEY_EVENT_CODE_HOOK, 1);
    } else {
      const int32_t bit = static_cast<int32_t>(1u << (Keypad_IndexOfCode(code) - 1));
      ok = put(fd, KEY_EVENT_TYPE_KEY, 1, bit);
      // The driver repeats a held key every 100 ms.
      for (int t = 100; ok && t <= hold * 1000; t += 100) {
        pause(100);
        ok = put(fd, KEY_EVENT_TYPE_KEY, 2, bit);
      }
      pause(80);
      ok = ok && put(fd, KEY_EVENT_TYPE_KEY, 0, -bit);
    }
    if (!ok) {
      std::fprintf(stderr, "hs_key: write failed: %s\n", std::strerror(errno));
      return 1;
    }
    if (i + 1 < argc) pause(150);
  }
  close(fd);
  return 0;
}
