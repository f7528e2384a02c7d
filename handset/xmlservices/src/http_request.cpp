// The request record and the list of requests in flight: OpenURL, closing
// and releasing, cancelling, the request sets of the applications and the
// request state machine the two HTTP threads drive.
#include <strings.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "hs/handle_table.h"
#include "http_internal.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/nu.h"
#include "lib5347/settings.h"
#include "libwlan/wlan_api.h"
#include "ui/appmgr.h"
#include "ui/engine_state.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"
#include "ui/listview.h"
#include "xmlservices/http.h"
#include "xmlservices/http_message.h"

struct ReqSet {
  std::vector<uint32_t> handles;
};

namespace hs::xml {
namespace {

using hs::ui::GuiLockGuard;

hs::HandleTable<HttpRequest> gLive;
HttpRequest* gHead = nullptr;
std::atomic<int> gListed{0};
std::atomic<int> gIdleLimit{300};
std::atomic<int> gPageDeadline{HTTP_PAGE_DEADLINE_MS};
std::atomic<int> gDownloadDeadline{HTTP_DOWNLOAD_DEADLINE_MS};

bool live(const HttpRequest* r) {
  return r != nullptr && r->handle != 0 && gLive.find(r->handle) == r;
}

bool listedLocked(const HttpRequest* r) {
  for (HttpRequest* it = gHead; it != nullptr; it = it->next)
    if (it == r) return true;
  return false;
}

void freeRecord(HttpRequest* r) {
  gLive.take(r->handle);
  if (r->head != nullptr) GUI_free(r->head);
  if (r->ownsBody && r->body != nullptr) GUI_free(r->body);
  GUI_free(r);
}

// A proxy setting "host[:port]", with or without "http://". False when the
// host or port does not fit.
bool parseProxy(const char* text, char* host, uint16_t* port) {
  if (strncasecmp(text, "http://", 7) == 0) text += 7;
  int n = HTTP_ParseHostPort(text, host, HTTP_HOST_SIZE, port);
  if (n <= 0) return false;
  const char* rest = text + n;
  return *rest == '\0' || *rest == '/';
}

void proxySetting(char* out, size_t size) {
  out[0] = '\0';
  URLSettings s;
  if (getURLSettings(&s) != 1) return;
  std::string proxy = l5347::get(s, l5347::url::proxy);
  size_t b = proxy.find_first_not_of(" \t");
  size_t e = proxy.find_last_not_of(" \t\r\n");
  proxy = b == std::string::npos ? std::string() : proxy.substr(b, e - b + 1);
  if (proxy.size() < size) std::memcpy(out, proxy.c_str(), proxy.size() + 1);
}

HttpRequest* refuse(HttpRequest* r, const char* why) {
  syslog(LOG_WARNING, "OpenURL: %s, not sent\n", why);
  r->state = HTTP_FAILED;
  return r;
}

}  // namespace

int connectQueue() {
  static int q = [] {
    int h = -1;
    createQueue(&h, "/var/tmp/HTTP2MSG");
    return h;
  }();
  return q;
}

int receiveQueue() {
  static int q = [] {
    int h = -1;
    createQueue(&h, "/var/tmp/HTTPMSG");
    return h;
  }();
  return q;
}

HttpRequest* listHead() {
  return gHead;
}

int idleLimit() {
  return gIdleLimit.load();
}

int64_t monotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool pastDeadline(const HttpRequest* r, int64_t now) {
  // A server that trickles bytes, or streams without end, would keep a
  // request (and the radio) busy for ever; silence alone is not enough.
  const bool download = (r->body == nullptr && r->method == HTTP_GET) || r->purpose != 0;
  const int limit = download ? gDownloadDeadline.load() : gPageDeadline.load();
  return now - r->openedMs > limit;
}

std::string loggableUrl(const char* url) {
  std::string s = url != nullptr ? url : "";
  size_t cut = s.find_first_of("?#");
  if (cut != std::string::npos) s.resize(cut);
  return s;
}

void finishRequest(HttpRequest* r) {
  GuiLockGuard lock;
  if (!live(r)) return;
  HTTP_CloseRequest(r);
  if (r->callback != nullptr) {
    r->callback(r);
  } else {
    HTTP_ReleaseRequest(r);
  }
}

void failRequest(HttpRequest* r, const char* why) {
  GuiLockGuard lock;
  if (!live(r)) return;
  if (why != nullptr) syslog(LOG_WARNING, "HTTP %s: %s\n", why, loggableUrl(r->url).c_str());
  r->state = HTTP_FAILED;
  finishRequest(r);
}

void postToCurrent(const char* request) {
  GUI_PostRequest(GUI_CurrentApp(), request, nullptr, nullptr, nullptr);
}

void postToNone(const char* request) {
  GUI_PostRequest(nullptr, request, nullptr, nullptr, nullptr);
}

void showStatusPhrase(int phraseId) {
  char phrase[256] = "";
  GUI_lookupPhraseByIndex(phraseId, phrase);
  syslog(LOG_INFO, "status: %s", phrase);
  postConnectStatus(phrase);
}

}  // namespace hs::xml

using namespace hs::xml;
using hs::ui::GuiLockGuard;

extern "C" {

void HTTP_InitRequests(void) {
  // The list starts empty; a second call (the receive thread's) must not
  // drop requests the GUI task queued meanwhile.
  Cookie_InitJar();
  connectQueue();
  receiveQueue();
}

int HTTP_ParseHostPort(const char* text, char* host, size_t size, uint16_t* port) {
  if (text == nullptr || host == nullptr || size == 0) return -1;
  size_t n = 0;
  while ((text[n] >= 'a' && text[n] <= 'z') || (text[n] >= 'A' && text[n] <= 'Z') ||
         (text[n] >= '0' && text[n] <= '9') || text[n] == '-' || text[n] == '.' || text[n] == '_')
    ++n;
  // A host that does not fit is refused, never cut.
  if (n == 0 || n >= size || n >= HTTP_HOST_SIZE) return -1;
  std::memcpy(host, text, n);
  host[n] = '\0';
  size_t used = n;
  if (text[used] == ':') {
    ++used;
    long value = 0;
    size_t digits = 0;
    while (text[used] >= '0' && text[used] <= '9') {
      if (value <= 65535) value = value * 10 + (text[used] - '0');
      ++used;
      ++digits;
    }
    if (digits == 0 || value < 1 || value > 65535) return -1;
    if (port != nullptr) *port = static_cast<uint16_t>(value);
  }
  return static_cast<int>(used);
}

namespace {

// owns: the record frees the buffer, once it holds it (a URL that is not
// sent leaves the buffer with the caller).
HttpRequest* openRequest(char* url, void* buffer, uint32_t capacity, HttpCallback callback,
                         int method, int purpose, bool owns) {
  if (url == nullptr) return nullptr;
  auto* r = static_cast<HttpRequest*>(GUI_malloc(sizeof(HttpRequest)));
  if (r == nullptr) return nullptr;
  for (char* p = url; *p != '\0'; ++p) {
    if (*p == 29) *p = '>';
    if (*p == 30) *p = '<';
    if (*p == 31) *p = '&';
  }
  syslog(LOG_INFO, "OpenURL: %s", loggableUrl(url).c_str());
  r->purpose = static_cast<uint8_t>(purpose);
  r->state = HTTP_IDLE;
  r->date = r->expires = INT_MAX;
  r->status = 404;
  r->handle = gLive.add(r);
  if (strncasecmp(url, "http://", 7) != 0) return r;

  size_t urlLength = std::strlen(url);
  if (urlLength >= HTTP_URL_SIZE) return refuse(r, "URL too long");
  std::memcpy(r->url, url, urlLength + 1);
  r->port = 80;
  int used = HTTP_ParseHostPort(r->url + 7, r->host, sizeof r->host, &r->port);
  if (used < 0) return refuse(r, "host or port does not fit");
  const char* after = r->url + 7 + used;
  r->path = *after == '/' ? after + 1 : after;

  char proxy[300];
  proxySetting(proxy, sizeof proxy);
  if (proxy[0] != '\0') {
    char proxyHost[HTTP_HOST_SIZE];
    uint16_t proxyPort = r->port;
    if (!parseProxy(proxy, proxyHost, &proxyPort)) return refuse(r, "proxy does not fit");
    std::memcpy(r->originHost, r->host, sizeof r->host);
    r->originPort = r->port;
    std::memcpy(r->host, proxyHost, sizeof r->host);
    r->port = proxyPort;
  }

  r->address = 0;
  if (r->host[0] >= '0' && r->host[0] <= '9') {
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (StringToIpAddr(bytes, r->host) != 0)
      r->address = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                   (uint32_t{bytes[2]} << 8) | bytes[3];
  }

  r->idleTicks = 0;
  r->openedMs = monotonicMs();
  r->socket = 0;
  r->contentRemaining = -1;
  r->callback = callback;
  r->method = static_cast<uint8_t>(method);
  r->length = 0;
  r->body = r->writePtr = static_cast<uint8_t*>(buffer);
  r->ownsBody = owns && buffer != nullptr ? 1 : 0;
  // One byte of the buffer stays free for the NUL after the answer.
  r->capacity = buffer != nullptr && capacity > 0 ? capacity - 1 : 0;
  if (method == HTTP_POST) {
    const char* form = static_cast<const char*>(buffer);
    size_t n = form != nullptr ? strnlen(form, capacity) : 0;
    if (n >= sizeof r->postBody) return refuse(r, "form body too long");
    if (n > 0) std::memcpy(r->postBody, form, n);
    r->postBody[n] = '\0';
    // The form is copied; the answer is not kept, so the caller's buffer is
    // not held on to.
    r->body = r->writePtr = nullptr;
    r->capacity = 0;
  }
  r->state = HTTP_QUEUED;
  wlanAPI_make_wlan_active();
  HTTP_Link(r);
  if (sendQueueWord(connectQueue(), 0, r->handle) != 0) {
    GuiLockGuard lock;
    HTTP_Unlink(r);
    r->state = HTTP_FAILED;
  }
  return r;
}

}  // namespace

HttpRequest* OpenURL(char* url, void* buffer, uint32_t capacity, HttpCallback callback, int method,
                     int purpose) {
  return openRequest(url, buffer, capacity, callback, method, purpose, false);
}

HttpRequest* OpenURLBuffered(char* url, uint32_t capacity, HttpCallback callback, int purpose) {
  if (capacity == 0) return nullptr;
  auto* buffer = static_cast<uint8_t*>(GUI_malloc(capacity));
  if (buffer == nullptr) return nullptr;
  // The record owns the buffer before it is queued, so no thread sees it
  // without; a request refused before it took the buffer leaves it here.
  HttpRequest* r = openRequest(url, buffer, capacity, callback, HTTP_GET, purpose, true);
  if (r == nullptr) {
    GUI_free(buffer);
    return nullptr;
  }
  GuiLockGuard lock;
  if (live(r) && r->body != buffer) GUI_free(buffer);
  return r;
}

HttpRequest* HTTP_FindRequest(uint32_t handle) {
  GuiLockGuard lock;
  HttpRequest* r = gLive.find(handle);
  return r != nullptr && listedLocked(r) ? r : nullptr;
}

HttpRequest* HTTP_FindRequestAny(uint32_t handle) {
  return handle != 0 ? gLive.find(handle) : nullptr;
}

int HTTP_IsListed(const HttpRequest* request) {
  GuiLockGuard lock;
  return listedLocked(request) ? 1 : 0;
}

int HTTP_ListedCount(void) {
  return gListed.load();
}

void HTTP_Link(HttpRequest* r) {
  GuiLockGuard lock;
  if (r == nullptr || listedLocked(r)) return;
  r->prev = nullptr;
  r->next = gHead;
  if (gHead != nullptr) gHead->prev = r;
  gHead = r;
  ++gListed;
}

void HTTP_Unlink(HttpRequest* r) {
  GuiLockGuard lock;
  if (r == nullptr || !listedLocked(r)) return;
  if (r->prev != nullptr) r->prev->next = r->next;
  if (r->next != nullptr) r->next->prev = r->prev;
  if (gHead == r) gHead = r->next;
  r->next = r->prev = nullptr;
  --gListed;
}

void HTTP_CloseRequest(HttpRequest* r) {
  GuiLockGuard lock;
  if (!live(r)) return;
  if (r->socket > 0) {
    HTTP_CloseSocket(r->socket);
    r->socket = 0;
  }
  if (r->head != nullptr) {
    GUI_free(r->head);
    r->head = nullptr;
    r->headUsed = 0;
  }
  bool wasListed = listedLocked(r);
  HTTP_Unlink(r);
  // The radio may idle once nothing is in flight and no stream runs.
  if (wasListed && gHead == nullptr && GUI_TaskState()->streamFlags == 0)
    wlanAPI_make_wlan_not_active();
}

void HTTP_ReleaseRequest(HttpRequest* r) {
  if (r == nullptr) return;
  GuiLockGuard lock;
  if (!live(r)) return;
  // Every thread reaches a record only through its handle under this lock,
  // so once closed it can go at once, finished or not.
  r->cancelled = 1;
  r->releaseWhenDone = 1;
  HTTP_CloseRequest(r);
  freeRecord(r);
}

void HTTP_ReleaseHandle(uint32_t handle) {
  GuiLockGuard lock;
  HTTP_ReleaseRequest(gLive.find(handle));
}

void HTTP_CancelAll(void) {
  GuiLockGuard lock;
  if (gHead == nullptr) return;
  HTTP_CloseRequest(gHead);
  if (gHead != nullptr) sendQueueWord(receiveQueue(), 1, gHead->handle);
}

void HTTP_AbortAll(void) {
  GuiLockGuard lock;
  std::vector<uint32_t> handles;
  for (HttpRequest* r = gHead; r != nullptr; r = r->next) handles.push_back(r->handle);
  for (uint32_t h : handles) {
    HttpRequest* r = gLive.find(h);
    if (r == nullptr || !listedLocked(r)) continue;
    r->state = HTTP_FAILED;
    finishRequest(r);
  }
}

int HTTP_HandleEvent(uint32_t handle, int event, size_t length, const char* data) {
  GuiLockGuard lock;
  HttpRequest* r = gLive.find(handle);
  if (r == nullptr || event < 0 || event > 4) return 0;
  switch (event) {
    case 0:
      r->state = HTTP_FAILED;
      finishRequest(r);
      return 0;
    case 1:
    case 2:
      if (r->state != HTTP_QUEUED) return 0;
      r->contentType = 0;
      r->address = 0;
      r->state = HTTP_SENT;
      if (r->method == HTTP_GET) {
        HTTP_BuildGet(r);
      } else if (r->method == HTTP_POST && HTTP_BuildPost(r) != 0) {
        r->verdict = HTTP_VERDICT_REFUSED;
        return -1;
      }
      return 0;
    case 3:
      // An answer that ends before its announced length is no page.
      if (r->state == HTTP_BODY && r->method == HTTP_GET && r->contentRemaining > 0) {
        failRequest(r, "answer shorter than announced");
        return 0;
      }
      if (r->state == HTTP_SENT || r->state == HTTP_BODY || r->state == HTTP_QUEUED) {
        bool headless = r->state != HTTP_BODY;
        r->state = HTTP_DONE;
        // A POST that never got its answer is refused.
        if (r->method == HTTP_POST && r->verdict == HTTP_VERDICT_PENDING && headless)
          r->verdict = HTTP_VERDICT_REFUSED;
      }
      HTTP_ParseResponse(r->socket, 0, "", r);
      return 0;
    default:
      HTTP_ParseResponse(r->socket, length, data != nullptr ? data : "", r);
      return 0;
  }
}

void HTTP_SetIdleLimit(int ticks) {
  gIdleLimit = ticks > 0 ? ticks : 300;
}

void HTTP_SetDeadlines(int pageMs, int downloadMs) {
  gPageDeadline = pageMs > 0 ? pageMs : HTTP_PAGE_DEADLINE_MS;
  gDownloadDeadline = downloadMs > 0 ? downloadMs : HTTP_DOWNLOAD_DEADLINE_MS;
}

void ReqSet_Create(ReqSet** set) {
  if (set == nullptr) return;
  *set = new ReqSet();
}

void ReqSet_ReleaseMember(HttpRequest* request) {
  GuiLockGuard lock;
  HTTP_CloseRequest(request);
  HTTP_ReleaseRequest(request);
}

void ReqSet_Destroy(ReqSet** set) {
  if (set == nullptr || *set == nullptr) return;
  std::vector<uint32_t> handles;
  {
    GuiLockGuard lock;
    handles.swap((*set)->handles);
    delete *set;
    *set = nullptr;
    for (uint32_t h : handles) ReqSet_ReleaseMember(gLive.find(h));
  }
}

void ReqSet_Clear(ReqSet** set) {
  if (set == nullptr) return;
  ReqSet_Destroy(set);
  ReqSet_Create(set);
}

void ReqSet_Add(ReqSet* set, HttpRequest* request) {
  if (set == nullptr || request == nullptr) return;
  GuiLockGuard lock;
  if (!live(request)) return;
  auto& h = set->handles;
  if (std::find(h.begin(), h.end(), request->handle) == h.end()) h.push_back(request->handle);
}

void ReqSet_Remove(ReqSet* set, HttpRequest* request) {
  if (request == nullptr) return;
  GuiLockGuard lock;
  if (set != nullptr) {
    auto& h = set->handles;
    h.erase(std::remove(h.begin(), h.end(), request->handle), h.end());
  }
  ReqSet_ReleaseMember(request);
}

int ReqSet_Count(const ReqSet* set) {
  GuiLockGuard lock;
  return set != nullptr ? static_cast<int>(set->handles.size()) : 0;
}

int ReqSet_Holds(const ReqSet* set, const HttpRequest* request) {
  GuiLockGuard lock;
  if (set == nullptr || !live(request)) return 0;
  const auto& h = set->handles;
  return std::find(h.begin(), h.end(), request->handle) != h.end() ? 1 : 0;
}

const char* HTTP_RequestUrl(const HttpRequest* r) {
  return r != nullptr ? r->url : nullptr;
}

int HTTP_RequestState(const HttpRequest* r) {
  return r != nullptr ? static_cast<int>(r->state) : static_cast<int>(HTTP_FAILED);
}

int HTTP_RequestFinal(const HttpRequest* r) {
  return r == nullptr || r->state == HTTP_DONE || r->state == HTTP_FAILED ? 1 : 0;
}

const uint8_t* HTTP_RequestPiece(const HttpRequest* r, size_t* length) {
  if (length != nullptr) *length = r != nullptr ? r->length : 0;
  return r != nullptr ? r->body : nullptr;
}

const char* HTTP_RequestText(HttpRequest* r) {
  if (r == nullptr || r->body == nullptr) return "";
  r->body[r->length] = '\0';
  return reinterpret_cast<const char*>(r->body);
}

uint32_t HTTP_RequestHandle(const HttpRequest* r) {
  return r != nullptr ? r->handle : 0;
}

}  // extern "C"
