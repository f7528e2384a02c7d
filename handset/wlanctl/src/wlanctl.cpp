#include "wlanctl/wlanctl.h"

#include <map>
#include <mutex>

namespace {

// The adapters this layer created, with how often: the adapter library's own
// check accepts any non-null pointer, so a freed or foreign handle is refused
// here.
std::mutex g_mutex;
std::map<WL_HANDLE, int>& registry() {
  static std::map<WL_HANDLE, int> created;
  return created;
}

bool held(WL_HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return handle && registry().count(handle) && WL_IsValidHandle(handle);
}

}  // namespace

WL_HANDLE WL_AdapterCreate(const char* interfaceName) {
  WL_HANDLE a = WL_AdapterAcquire(interfaceName, 0);
  if (a) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++registry()[a];
  }
  return a;
}

int WL_AdapterFree(WL_HANDLE handle) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = registry().find(handle);
    if (!handle || it == registry().end() || !WL_IsValidHandle(handle)) return -1;
    if (--it->second == 0) registry().erase(it);
  }
  WL_AdapterRelease(handle, 0);
  return 0;
}

#define WLCTL_DEFINE(slot, name, shape, code, a, b)                       \
  WLCTL_IF_WRAPPED(slot)(int32_t WL_##name(WL_HANDLE handle WLCTL_AFTER(shape)) { \
    return held(handle) ? handle->name(WL_ARGS_##shape) : -1;               \
  })
WL_ADAPTER_OPERATIONS(WLCTL_DEFINE)
#undef WLCTL_DEFINE

#define WLCTL_COUNT(slot, name, shape, code, a, b) WLCTL_IF_WRAPPED(slot)(+1)
int WL_OperationFunctionCount(void) { return 0 WL_ADAPTER_OPERATIONS(WLCTL_COUNT); }
#undef WLCTL_COUNT
