#include "http_fixture.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "ui/appmgr.h"
#include "ui/dict.h"
#include "ui/guiqueue.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/http_message.h"

namespace hs::xml::testing {
namespace {

std::mutex gMu;
std::condition_variable gCv;
std::map<uint32_t, Ended> gEnded;
std::map<uint32_t, std::string> gStreamed;

void record(HttpRequest* r) {
  std::lock_guard<std::mutex> lock(gMu);
  if (!HTTP_RequestFinal(r)) {
    gStreamed[r->handle].append(reinterpret_cast<const char*>(r->body), r->length);
    return;
  }
  Ended& e = gEnded[r->handle];
  e.state = r->state;
  e.status = r->status;
  e.body = r->ownsBody && r->body != nullptr
               ? std::string(reinterpret_cast<const char*>(r->body), r->length)
               : gStreamed[r->handle];
  e.url = r->url;
  e.refresh = r->refreshSeconds;
  e.expired = r->expired;
  e.contentType = r->contentType;
  e.verdict = r->verdict;
  ++e.calls;
  gCv.notify_all();
}

}  // namespace

std::string greyBmp(int width, int height, const std::function<int(int, int)>& level, int bits,
                    const char* magic) {
  const int rowBytes = (width * bits / 8 + 3) & ~3;
  std::string b(54 + 1024 + static_cast<size_t>(rowBytes) * height, '\0');
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = magic[0];
  b[1] = magic[1];
  put(2, static_cast<uint32_t>(b.size()), 4);
  put(10, 54 + 1024, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, static_cast<uint32_t>(bits), 2);
  put(46, 256, 4);
  for (int i = 0; i < 256; ++i) put(54 + 4 * i, static_cast<uint32_t>(i * 0x010101), 4);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width && bits == 8; ++c)
      b[54 + 1024 + static_cast<size_t>(height - 1 - r) * rowBytes + c] =
          static_cast<char>(level(c, r));
  return b;
}

void startHttpThreads() {
  static bool started = [] {
    HTTP_InitRequests();
    DNS_CacheReset();
    std::thread([] { HTTP_ConnectLoop(); }).detach();
    std::thread([] { HTTP_ReceiveThread(nullptr); }).detach();
    return true;
  }();
  (void)started;
}

void HttpTest::SetUp() {
  DxXml_RegisterHooks();
  startHttpThreads();
  Cookie_ClearAll();
  DNS_CacheReset();
  posted();
}

void HttpTest::TearDown() {
  for (uint32_t h : opened_) HTTP_ReleaseHandle(h);
  opened_.clear();
  HTTP_SetIdleLimit(300);
  HTTP_SetResolver(nullptr);
}

uint32_t HttpTest::get(const std::string& url, uint32_t capacity) {
  std::string copy = url;
  HttpRequest* r = capacity > 0 ? OpenURLBuffered(copy.data(), capacity, record, 0)
                                : OpenURL(copy.data(), nullptr, 0, record, HTTP_GET, 2);
  uint32_t h = HTTP_RequestHandle(r);
  opened_.push_back(h);
  return h;
}

uint32_t HttpTest::post(const std::string& url, const std::string& form) {
  std::string copy = url;
  std::string body = form;
  HttpRequest* r = OpenURL(copy.data(), body.data(), static_cast<uint32_t>(body.size() + 1), record,
                           HTTP_POST, 0);
  uint32_t h = HTTP_RequestHandle(r);
  opened_.push_back(h);
  return h;
}

bool HttpTest::wait(uint32_t handle, int timeoutMs) {
  std::unique_lock<std::mutex> lock(gMu);
  return gCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return gEnded.count(handle) > 0; });
}

Ended HttpTest::ended(uint32_t handle) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gEnded.find(handle);
  return it != gEnded.end() ? it->second : Ended{};
}

std::string HttpTest::fetch(const std::string& url, uint32_t capacity) {
  uint32_t h = get(url, capacity);
  EXPECT_TRUE(wait(h)) << url;
  return ended(h).body;
}

bool HttpTest::runGuiTask(const std::function<bool()>& done, const std::function<void()>& draw,
                          int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 2) {
    while (queuePending(GUI_Queue()) > 0) {
      int type = 0;
      void* payload = nullptr;
      if (!readQueueMsg(GUI_Queue(), &type, &payload)) break;
      if (type == GUIMSG_PICTURE_DATA)
        GUI_HandleMessage(type, payload);
      else if (type == GUIMSG_PARAMS)
        Dict_Destroy(static_cast<Dict*>(payload));
    }
    draw();
    if (done()) return true;
    usleep(2000);
  }
  return false;
}

std::vector<std::string> HttpTest::posted() {
  std::vector<std::string> out;
  keys_.clear();
  while (queuePending(GUI_Queue()) > 0) {
    int type = 0;
    void* payload = nullptr;
    if (!readQueueMsg(GUI_Queue(), &type, &payload)) break;
    if (type == 35 || type == 34) {
      keys_.push_back((type == 35 ? "down " : "up ") +
                      std::to_string(reinterpret_cast<uintptr_t>(payload)));
      continue;
    }
    if (type != GUIMSG_PARAMS || payload == nullptr) continue;
    auto* d = static_cast<Dict*>(payload);
    std::set<std::string> pairs;
    DictIter* it = Dict_IterBegin(d);
    for (; !Dict_IterDone(it); Dict_IterNext(it))
      pairs.insert(std::string(static_cast<const char*>(Dict_IterKey(it))) + "=" +
                   static_cast<const char*>(Dict_IterValue(it)));
    Dict_IterEnd(it);
    Dict_Destroy(d);
    std::string s;
    for (const std::string& p : pairs) s += (s.empty() ? "" : "&") + p;
    out.push_back(s);
  }
  return out;
}

}  // namespace hs::xml::testing
