// The digits dialled during each call, for the echo on the prompt line: a
// grid of 6 lines by 24 calls, created on first use. The key-pad thread
// appends and the GUI task frees, hence the mutex.
#include <cstring>
#include <mutex>

#include "lib5347/gui_msg.h"
#include "ui/runtime.h"

namespace {
std::mutex gLock;
char* gBuffers[GUI_DIGIT_LINES][GUI_DIGIT_CALLS] = {};
}  // namespace

extern "C" {

int GUI_DigitBufferAppend(int line, int call, char c, char* out, int size) {
  if (line < 0 || line >= GUI_DIGIT_LINES || call < 0 || call >= GUI_DIGIT_CALLS || !out ||
      size < 1)
    return -1;
  std::lock_guard<std::mutex> g(gLock);
  char*& b = gBuffers[line][call];
  if (!b) {
    b = static_cast<char*>(GUI_malloc(GUI_DIGIT_VISIBLE + 1));
    if (!b) return -1;
    b[0] = 0;
  }
  size_t n = std::strlen(b);
  if (n >= GUI_DIGIT_VISIBLE) {
    std::memmove(b, b + 1, n);
    --n;
  }
  b[n] = c;
  b[n + 1] = 0;
  std::strncpy(out, b, static_cast<size_t>(size) - 1);
  out[size - 1] = 0;
  return static_cast<int>(n + 1);
}

void GUI_FreeDigitBuffer(int line, int call) {
  if (line < 0 || line >= GUI_DIGIT_LINES || call < 0 || call >= GUI_DIGIT_CALLS) return;
  std::lock_guard<std::mutex> g(gLock);
  GUI_free(gBuffers[line][call]);
  gBuffers[line][call] = nullptr;
}

void GUI_FreeDigitBuffers(void) {
  std::lock_guard<std::mutex> g(gLock);
  for (auto& row : gBuffers)
    for (char*& b : row) {
      GUI_free(b);
      b = nullptr;
    }
}

}  // extern "C"
