// Polling the barcode reader's result file.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "hs/path.h"
#include "lib5347/gui_msg.h"

namespace {

std::atomic<bool> scanning{false};
// Each start gets a new generation, so a thread of an earlier scan that is
// still sleeping ends instead of running beside the new one.
std::atomic<unsigned> scanGeneration{0};

bool readResult(char* code, size_t size) {
  std::string path = hs::resolvePath(hs::gui::kScanResultPath);
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::memset(code, 0, size);
  ssize_t n;
  do {
    n = read(fd, code, size - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  return n > 0 && code[0] != '\0';
}

void scanThread(void (*callback)(const char*), unsigned generation) {
  SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUIMSG_SCAN_STARTED, nullptr);
  char code[41];
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (readResult(code, sizeof code)) break;
    if (!scanning.load() || scanGeneration.load() != generation) return;
  }
  if (char* cr = std::strchr(code, '\r')) *cr = '\0';
  if (callback != nullptr) callback(code);
}

}  // namespace

L5347_API void GUI_StartScan(void (*callback)(const char* code)) {
  std::string path = hs::resolvePath(hs::gui::kScanResultPath);
  unlink(path.c_str());
  unsigned generation = ++scanGeneration;
  scanning.store(true);
  std::thread(scanThread, callback, generation).detach();
}

L5347_API void GUI_StopScan(void) {
  SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUIMSG_SCAN_STOPPED, nullptr);
  scanning.store(false);
}
