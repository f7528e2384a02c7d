// GUI memory: every block of the user interface comes from here, under one
// process-wide lock.
#include <syslog.h>

#include <cstdlib>
#include <mutex>

#include "lib5347/gui_msg.h"

namespace {
std::mutex malloc_mutex;
}

L5347_API void* GUI_malloc(size_t size) {
  std::lock_guard<std::mutex> lock(malloc_mutex);
  void* p = std::calloc(1, size ? size : 1);
  if (p == nullptr) syslog(LOG_ERR, "GUI_malloc failed: %d", static_cast<int>(size));
  return p;
}

L5347_API void GUI_free(void* pointer) {
  std::lock_guard<std::mutex> lock(malloc_mutex);
  if (pointer == nullptr) {
    syslog(LOG_WARNING, "Free NULL pointer!");
    return;
  }
  std::free(pointer);
}

L5347_API void* GUI_realloc(void* pointer, size_t size) {
  std::lock_guard<std::mutex> lock(malloc_mutex);
  void* p = std::realloc(pointer, size ? size : 1);
  if (p == nullptr) syslog(LOG_ERR, "Realloc failed: %d", static_cast<int>(size));
  return p;
}
