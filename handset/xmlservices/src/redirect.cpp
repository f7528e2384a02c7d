// Redirects of the push handler's requests: followed up to GUI_REDIRECT_MAX
// hops, to http:// only.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "xmlservices/http.h"
#include "xmlservices/push.h"

namespace {
std::mutex gRedirectMutex;
std::map<uint32_t, uint32_t> gRedirectHops;
uint32_t takeRedirectHops(uint32_t handle) {
  std::lock_guard<std::mutex> lock(gRedirectMutex);
  auto it = gRedirectHops.find(handle);
  if (it == gRedirectHops.end()) return 0;
  uint32_t hops = it->second;
  gRedirectHops.erase(it);
  return hops;
}
void putRedirectHops(uint32_t handle, uint32_t hops) {
  std::lock_guard<std::mutex> lock(gRedirectMutex);
  gRedirectHops[handle] = hops;
}
}  // namespace

extern "C" {

// Redirects are followed up to GUI_REDIRECT_MAX hops, to http:// only; the hop
// count of each request in flight is kept by its handle.
int GUI_RedirectFollowed(int status, const char* location, uint32_t hops) {
  if (status != 301 && status != 302 && status != 303 && status != 307) return 0;
  return hops < GUI_REDIRECT_MAX && location && std::strncmp(location, "http://", 7) == 0 ? 1 : 0;
}

void GUI_FollowRedirect(HttpRequest* request) {
  if (!request) return;
  const int status = request->status;
  uint32_t hops = takeRedirectHops(request->handle);
  // The client keeps the Location of a redirect as the record's URL.
  const char* location = request->url;
  if (GUI_RedirectFollowed(status, location, hops)) {
    char url[HTTP_URL_SIZE];
    std::snprintf(url, sizeof url, "%s", location);
    HttpRequest* next =
        OpenURLBuffered(url, request->capacity, GUI_FollowRedirect, request->purpose);
    if (next) putRedirectHops(next->handle, hops + 1);
  } else if (status / 100 == 3) {
    syslog(LOG_WARNING, "redirect not followed (%u hops)", hops);
  }
  HTTP_ReleaseRequest(request);
}

}  // extern "C"
