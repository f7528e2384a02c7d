// The connect loop, the receive thread, the non-blocking connect and the DNS
// cache.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "http_internal.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "ui/card_elements.h"
#include "ui/deck_cards.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"
#include "ui/runtime.h"
#include "xmlservices/http.h"

namespace {

using hs::ui::GuiLockGuard;
using namespace hs::xml;

constexpr int kDnsEntries = 10;
constexpr size_t kDnsNameMax = 31;

struct DnsEntry {
  uint32_t lastUse;
  char name[64];
  uint32_t address;
};

DnsEntry* gDns = nullptr;
std::mutex gDnsMutex;
std::atomic<int> gConnecting{0};
std::atomic<HttpResolver> gResolver{nullptr};

// The cache is there from the first look-up on, whoever resets it first.
void ensureDns() {
  if (gDns == nullptr) gDns = static_cast<DnsEntry*>(GUI_malloc(sizeof(DnsEntry) * kDnsEntries));
}

int64_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t tick() {
  uint32_t t = static_cast<uint32_t>(GUI_GetTickMs());
  return t != 0 ? t : 1;  // 0 marks a free entry
}

uint32_t resolve(const char* host) {
  if (HttpResolver r = gResolver.load()) return r(host);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return 0;
  uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(res);
  return a;
}

void connectFailed() {
  // A card timer's fetch tries again on its own period; anything else tells
  // the user the host was not found.
  if (GUI_CardTimerRetry()) {
    syslog(LOG_INFO, "Retry refresh\n");
    return;
  }
  showStatusPhrase(PH_HOST_NOT_FOUND);
  postToNone("href=dxxml&amp;event=CONNECTFAIL");
}

struct Polled {
  uint32_t handle;
  int socket;
};

}  // namespace

extern "C" {

int HTTP_Connecting(void) {
  return gConnecting.load();
}

void HTTP_SetResolver(HttpResolver resolver) {
  gResolver = resolver;
}

int DNS_CacheReset(void) {
  std::lock_guard<std::mutex> lock(gDnsMutex);
  if (gDns == nullptr) {
    gDns = static_cast<DnsEntry*>(GUI_malloc(sizeof(DnsEntry) * kDnsEntries));
    return 0;
  }
  std::memset(gDns, 0, sizeof(DnsEntry) * kDnsEntries);
  return 1;
}

uint32_t DNS_CacheLookup(const char* host) {
  std::lock_guard<std::mutex> lock(gDnsMutex);
  ensureDns();
  if (gDns == nullptr || host == nullptr) return 0;
  for (int i = 0; i < kDnsEntries; ++i) {
    DnsEntry& e = gDns[i];
    if (e.lastUse != 0 && std::strcmp(e.name, host) == 0) {
      e.lastUse = tick();
      syslog(LOG_DEBUG, "DNS cache found:%s %08x\n", host, e.address);
      return e.address;
    }
  }
  return 0;
}

void DNS_CacheStore(const char* host, uint32_t address) {
  if (host == nullptr) return;
  if (std::strlen(host) > kDnsNameMax) {
    syslog(LOG_DEBUG, "hostname too long\n");
    return;
  }
  std::lock_guard<std::mutex> lock(gDnsMutex);
  ensureDns();
  if (gDns == nullptr) return;
  int oldest = 0;
  for (int i = 1; i < kDnsEntries; ++i)
    if (gDns[i].lastUse < gDns[oldest].lastUse) oldest = i;
  DnsEntry& e = gDns[oldest];
  std::memset(e.name, 0, sizeof e.name);
  std::memcpy(e.name, host, std::strlen(host));
  e.address = address;
  e.lastUse = tick();
  syslog(LOG_DEBUG, "DNS cached: %s 0x%08x\n", host, address);
}

int HTTP_ConnectHost(uint32_t address, uint16_t port, const char* host) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  VRTQSettings q;
  if (getVRTQSettings(&q) == 1) {
    int dscp = l5347::get(q, l5347::vrtq::dscpServices);
    if (dscp >= 0 && dscp <= 255) NET_SetSockOpt(s, IPPROTO_IP, IP_TOS, &dscp, sizeof dscp);
  }
  int flags = fcntl(s, F_GETFL);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
    close(s);
    return -1;
  }
  if (address == 0) {
    syslog(LOG_DEBUG, "DNS query: %s\n", host != nullptr ? host : "");
    address = DNS_CacheLookup(host);
    if (address == 0) {
      address = host != nullptr ? resolve(host) : 0;
      if (address == 0) {
        close(s);
        return 0;
      }
      DNS_CacheStore(host, address);
    }
    syslog(LOG_DEBUG, "DNS answer: 0x%08x\n", address);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return s;
  if (errno != EINPROGRESS) {
    close(s);
    return -1;
  }
  const int64_t end = nowMs() + 10000;
  for (;;) {
    int left = static_cast<int>(end - nowMs());
    if (left <= 0) break;
    pollfd p{s, POLLOUT, 0};
    int n = poll(&p, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Writable is not yet connected: a refused connect is writable too.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return s;
    close(s);
    return -1;
  }
  syslog(LOG_ERR, "failed to connect to %s\n", host != nullptr ? host : "");
  close(s);
  return -1;
}

void HTTP_ConnectLoop(void) {
  const int q = connectQueue();
  for (;;) {
    int type = 0;
    void* word = nullptr;
    if (!readQueueMsg(q, &type, &word)) {
      usleep(100000);
      continue;
    }
    const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word));
    char host[HTTP_HOST_SIZE];
    uint32_t address = 0;
    uint16_t port = 0;
    {
      GuiLockGuard lock;
      HttpRequest* r = HTTP_FindRequest(handle);
      if (r == nullptr || r->state != HTTP_QUEUED) continue;
      gConnecting = 1;
      std::memcpy(host, r->host, sizeof host);
      address = r->address;
      port = r->port;
    }
    int s = HTTP_ConnectHost(address, port, host);
    {
      GuiLockGuard lock;
      HttpRequest* r = HTTP_FindRequest(handle);
      if (r == nullptr) {
        if (s > 0) close(s);
        gConnecting = 0;
        continue;
      }
      r->socket = static_cast<int16_t>(s > 0 ? s : 0);
      gConnecting = 0;
      if (s > 0) r->address = 0;
    }
    if (s <= 0) {
      syslog(LOG_WARNING, "Connection failed\n");
      // The request fails first, then the user is told.
      HTTP_HandleEvent(handle, 0, 0, nullptr);
      connectFailed();
      continue;
    }
    if (HTTP_HandleEvent(handle, 2, 0, nullptr) == -1) {
      HTTP_HandleEvent(handle, 3, 0, nullptr);
    } else {
      sendQueueWord(receiveQueue(), 0, handle);
    }
  }
}

void* HTTP_ReceiveThread(void*) {
  GUI_RegisterThread("HTTP");
  HTTP_InitRequests();
  const int q = receiveQueue();
  char buffer[HTTP_RECV_BLOCK + 1];
  for (;;) {
    int type = 0;
    void* word = nullptr;
    if (!readQueueMsg(q, &type, &word)) {
      usleep(100000);
      continue;
    }
    if (HTTP_ListedCount() == 0) continue;
    if (type == 1) {
      HTTP_AbortAll();
      continue;
    }
    int64_t lastTick = nowMs();
    while (HTTP_ListedCount() > 0) {
      // The sockets are copied under the lock and polled without it; each
      // is served only while its record still lives with that socket.
      std::vector<Polled> polled;
      {
        GuiLockGuard lock;
        for (HttpRequest* r = listHead(); r != nullptr; r = r->next)
          if (r->socket > 0) polled.push_back({r->handle, r->socket});
      }
      std::vector<pollfd> fds;
      for (const Polled& p : polled) fds.push_back({p.socket, POLLIN, 0});
      // The queue's read end is a descriptor too: an abort is served while
      // polling, not only once the list has emptied.
      fds.push_back({q, POLLIN, 0});
      int64_t wait = lastTick + 100 - nowMs();
      int n = poll(fds.data(), fds.size(), wait > 0 ? static_cast<int>(wait) : 0);
      if (n < 0 && errno != EINTR) usleep(10000);
      if (n > 0 && (fds.back().revents & POLLIN) != 0 && readQueueMsg(q, &type, &word) && type == 1)
        HTTP_AbortAll();
      fds.pop_back();
      std::vector<uint32_t> served;
      for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        GuiLockGuard lock;
        HttpRequest* r = HTTP_FindRequest(polled[i].handle);
        if (r == nullptr || r->socket != polled[i].socket) continue;
        ssize_t got = recv(r->socket, buffer, HTTP_RECV_BLOCK, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        served.push_back(r->handle);
        if (got > 0) {
          buffer[got] = '\0';
          r->idleTicks = 0;
          HTTP_HandleEvent(r->handle, 4, static_cast<size_t>(got), buffer);
        } else if (r->state != HTTP_QUEUED) {
          if (r->delivered == 0 && r->method == HTTP_GET) {
            syslog(LOG_WARNING, "No Data:%d %d", r->state, static_cast<int>(got));
            postToCurrent(hs::ui::cards::dxxml::error.request);
          }
          HTTP_HandleEvent(r->handle, 3, 0, nullptr);
        }
      }
      if (nowMs() - lastTick < 100) continue;
      lastTick = nowMs();
      GuiLockGuard lock;
      std::vector<uint32_t> silent;
      for (HttpRequest* r = listHead(); r != nullptr; r = r->next) {
        bool got = false;
        for (uint32_t h : served) got = got || h == r->handle;
        if (!got && ++r->idleTicks > idleLimit()) silent.push_back(r->handle);
      }
      const int64_t now = nowMs();
      std::vector<uint32_t> late;
      for (HttpRequest* r = listHead(); r != nullptr; r = r->next)
        if (pastDeadline(r, now)) late.push_back(r->handle);
      for (uint32_t h : late) {
        if (HttpRequest* r = HTTP_FindRequest(h)) {
          for (uint32_t& s : silent) s = s == h ? 0 : s;
          failRequest(r, "took too long");
        }
      }
      for (uint32_t h : silent) {
        if (h == 0) continue;
        HttpRequest* r = HTTP_FindRequest(h);
        if (r == nullptr) continue;
        if (r->delivered == 0) {
          syslog(LOG_WARNING, "HTTP failed");
          postToCurrent(hs::ui::cards::dxxml::httpfail.request);
        }
        HTTP_HandleEvent(h, 3, 0, nullptr);
      }
    }
  }
  return nullptr;
}

}  // extern "C"
