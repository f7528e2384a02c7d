// ExeThread and the authentication of pushed requests.
#include "xmlservices/push.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hs/path.h"
#include "http_internal.h"
#include "lib5347/callstate.h"
#include "lib5347/fifo.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "ui/appmgr.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"
#include "ui/image.h"
#include "ui/runtime.h"
#include "ui/services.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/http.h"
#include "xmlservices/images.h"

namespace {

using hs::ui::GuiLockGuard;

constexpr int kCacheEntries = 5;
constexpr size_t kCredMax = 31;
constexpr int kAnswerBy = 9500;  // inside the relay's 10 s

struct AuthEntry {
  uint32_t lastUse;
  char user[32];
  uint8_t digest[32];
};

std::mutex gAuthMutex;
AuthEntry* gCache = nullptr;
uint8_t gKey[32];
bool gKeyMade = false;
std::atomic<int> gVerdictWait{8000};
std::atomic<int> gPushDone{1};

// The request the verdict is waited for; a redirect moves it. Guarded by the
// GUI lock, which the receive thread holds around the callback.
uint32_t gAskHandle = 0;
std::vector<uint32_t> gAskHandles;
std::string gAskBody;

int64_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t tick() {
  uint32_t t = static_cast<uint32_t>(GUI_GetTickMs());
  return t != 0 ? t : 1;
}

// HMAC-SHA-256 of the password (its first 31 characters) under a key made
// at start-up: the cache never holds a password, and its digests are worth
// nothing after a restart.
bool digestOf(const char* password, uint8_t out[32]) {
  if (!gKeyMade) {
    if (RAND_bytes(gKey, sizeof gKey) != 1) return false;
    gKeyMade = true;
  }
  size_t n = strnlen(password, kCredMax);
  unsigned int len = 0;
  return HMAC(EVP_sha256(), gKey, sizeof gKey, reinterpret_cast<const uint8_t*>(password), n, out,
              &len) != nullptr &&
         len == 32;
}

void answer(int status, const char* text) {
  SendMsgToGuiNamedQ(GUI_REPLY_QUEUE_PATH, status, text);
}

void readCredentials(char* user, char* password) {
  user[0] = password[0] = '\0';
  getGGuiVarVal(0, GUIVAR_PUSH_USER, user);
  getGGuiVarVal(0, GUIVAR_PUSH_PASSWORD, password);
  user[GUIVAR_PUSH_CRED_SIZE - 1] = password[GUIVAR_PUSH_CRED_SIZE - 1] = '\0';
}

std::string authUrl() {
  URLSettings s;
  if (getURLSettings(&s) != 1) return "";
  return l5347::get(s, l5347::url::authentication);
}

std::string encoded(const char* text) {
  char* e = GUI_UrlEncode(text);
  std::string s = e != nullptr ? e : "";
  GUI_free(e);
  return s;
}

bool sameServer(const char* a, const char* b) {
  auto origin = [](const char* url, std::string* host, uint16_t* port) {
    if (url == nullptr || strncasecmp(url, "http://", 7) != 0) return false;
    char h[HTTP_HOST_SIZE];
    *port = 80;
    if (HTTP_ParseHostPort(url + 7, h, sizeof h, port) < 0) return false;
    *host = h;
    return true;
  };
  std::string ha, hb;
  uint16_t pa = 0, pb = 0;
  return origin(a, &ha, &pa) && origin(b, &hb, &pb) && strcasecmp(ha.c_str(), hb.c_str()) == 0 &&
         pa == pb;
}

HttpRequest* openAsk(const std::string& url, std::string body);

// On the receive thread: a redirected verdict is asked again at the new
// place with the same form, when that place is the same server.
void askCallback(HttpRequest* r) {
  if (!HTTP_RequestFinal(r)) return;
  const int s = r->status;
  if (r->state != HTTP_DONE || (s != 301 && s != 302 && s != 303 && s != 307)) return;
  GuiLockGuard lock;
  if (r->handle != gAskHandle) return;
  std::string asked = authUrl();
  if (!sameServer(asked.c_str(), r->url)) {
    syslog(LOG_WARNING, "authentication redirect to another server refused\n");
    return;
  }
  if (gAskHandles.size() >= 5) return;
  HttpRequest* next = openAsk(r->url, gAskBody);
  if (next != nullptr) gAskHandle = next->handle;
}

// Under the GUI lock.
HttpRequest* openAsk(const std::string& url, std::string body) {
  std::string u = url;
  HttpRequest* r = OpenURL(u.data(), body.data(), static_cast<uint32_t>(body.size() + 1),
                           askCallback, HTTP_POST, 0);
  OPENSSL_cleanse(body.data(), body.size());
  if (r != nullptr) gAskHandles.push_back(r->handle);
  return r;
}

int verdictOf(uint32_t handle) {
  GuiLockGuard lock;
  HttpRequest* r = HTTP_FindRequestAny(handle);
  if (r == nullptr) return HTTP_VERDICT_REFUSED;
  // A request that ended without the word is refused, unless a redirect is
  // being asked again (its callback moved the handle on).
  if (r->verdict == HTTP_VERDICT_PENDING && HTTP_RequestFinal(r)) return HTTP_VERDICT_REFUSED;
  return r->verdict;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The root element's name of an object, for the log ("?" when none).
std::string objectKind(const char* text) {
  const char* p = text;
  for (;;) {
    p = std::strchr(p, '<');
    if (p == nullptr) return "?";
    if (p[1] != '?' && p[1] != '!') break;
    ++p;
  }
  size_t n = 1;
  while (n < 64 && (std::isalnum(static_cast<unsigned char>(p[n])) || p[n] == '_')) ++n;
  return n > 1 ? std::string(p + 1, n - 1) : "?";
}

void handleXml(const char* text, int64_t deadline) {
  // A pushed object may carry what the user types or a server's secrets:
  // its kind and size go to the log, never its text.
  syslog(LOG_NOTICE, "#HTTP_POST received: %s, %zu bytes\n", objectKind(text).c_str(),
         std::strlen(text));
  if (SIG3GUI_IsGetDeviceCaps(text)) {
    char caps[2048] = "";
    SIG3GUI_GetDeviceCaps(caps);
    answer(PUSH_STATUS_OK, caps);
    return;
  }
  if (std::strlen(text) > PUSH_OBJECT_MAX) {
    answer(PUSH_STATUS_OK,
           "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<ZorvaIPPhoneError "
           "Number=\"1\"></ZorvaIPPhoneError>\r\n");
    return;
  }
  // The object runs on the GUI task; this thread only waits for it.
  GUI_AddMessageHook(Push_MessageHook, nullptr);
  size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(GUI_malloc(n + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, text, n + 1);
  gPushDone = 0;
  if (sendQueueMsg(GUI_Queue(), GUIMSG_PUSHED_OBJECT, copy) != 0) {
    GUI_free(copy);
    gPushDone = 1;
  }
  // The answer tells how the object went: a command's download is part of it.
  while ((!gPushDone || DxXml_SharedDownloadBusy()) && nowMs() < deadline) usleep(10000);
  char* reply = DxXml_ResponseText();
  answer(PUSH_STATUS_OK, reply != nullptr ? reply : "");
  GUI_free(reply);
}

}  // namespace

extern "C" {

int Auth_CacheReset(void) {
  std::lock_guard<std::mutex> lock(gAuthMutex);
  if (gCache == nullptr) {
    gCache = static_cast<AuthEntry*>(GUI_malloc(sizeof(AuthEntry) * kCacheEntries));
    return gCache != nullptr ? 1 : 0;
  }
  OPENSSL_cleanse(gCache, sizeof(AuthEntry) * kCacheEntries);
  return 1;
}

int Auth_CacheLookup(const char* user, const char* password) {
  if (user == nullptr || password == nullptr) return 0;
  std::lock_guard<std::mutex> lock(gAuthMutex);
  uint8_t d[32];
  if (gCache == nullptr || !digestOf(password, d)) return 0;
  for (int i = 0; i < kCacheEntries; ++i) {
    AuthEntry& e = gCache[i];
    if (e.lastUse != 0 && strncmp(e.user, user, kCredMax) == 0 &&
        strnlen(user, kCredMax + 1) <= kCredMax && CRYPTO_memcmp(e.digest, d, sizeof d) == 0) {
      e.lastUse = tick();
      return 1;
    }
  }
  return 0;
}

void Auth_CacheStore(const char* user, const char* password) {
  if (user == nullptr || password == nullptr) return;
  std::lock_guard<std::mutex> lock(gAuthMutex);
  if (gCache == nullptr) return;
  int oldest = 0;
  for (int i = 1; i < kCacheEntries; ++i)
    if (gCache[i].lastUse < gCache[oldest].lastUse) oldest = i;
  AuthEntry& e = gCache[oldest];
  if (!digestOf(password, e.digest)) return;
  std::memset(e.user, 0, sizeof e.user);
  std::memcpy(e.user, user, strnlen(user, kCredMax));
  e.lastUse = tick();
}

void Push_SetDone(void) {
  gPushDone = 1;
}

void Push_SetVerdictWait(int ms) {
  gVerdictWait = ms > 0 ? ms : 8000;
}

int Auth_AskServer(const char* user, const char* password) {
  std::string url = authUrl();
  if (url.empty()) {
    syslog(LOG_WARNING, "no authentication URL: push refused\n");
    return 0;
  }
  std::string body = "UserID=" + encoded(user) + "&Password=" + encoded(password) +
                     "&devicename=" + encoded(GUI_GetDeviceName());
  {
    GuiLockGuard lock;
    gAskHandles.clear();
    gAskBody = body;
    HttpRequest* r = openAsk(url, body);
    gAskHandle = r != nullptr ? r->handle : 0;
  }
  OPENSSL_cleanse(body.data(), body.size());
  int verdict = HTTP_VERDICT_PENDING;
  const int64_t end = nowMs() + gVerdictWait.load();
  while (nowMs() < end) {
    uint32_t h;
    {
      GuiLockGuard lock;
      h = gAskHandle;
    }
    verdict = h != 0 ? verdictOf(h) : HTTP_VERDICT_REFUSED;
    if (verdict != HTTP_VERDICT_PENDING) break;
    usleep(20000);
  }
  // The wait is over: whatever answers later counts for nothing.
  GuiLockGuard lock;
  for (uint32_t h : gAskHandles) HTTP_ReleaseHandle(h);
  gAskHandles.clear();
  gAskHandle = 0;
  OPENSSL_cleanse(gAskBody.data(), gAskBody.size());
  gAskBody.clear();
  return verdict == HTTP_VERDICT_ACCEPTED ? 1 : 0;
}

int Push_MessageHook(void*, int code, void* word) {
  if (code != GUIMSG_PUSHED_OBJECT) return 0;
  auto* text = static_cast<char*>(word);
  // Every way out of the object sets push-done; one that waits for the
  // application sets it once the application has run it.
  if (text != nullptr) {
    DxXml_HandleExecute(text, 0);
  } else {
    gPushDone = 1;
  }
  GUI_free(text);
  return 1;
}

int Push_WriteScreenshot(void) {
  uint8_t* bmp = BMP_CaptureScreen();
  if (bmp == nullptr) return -1;
  const std::string path = hs::resolvePath(hs::gui::kScreenshotPath);
  const std::string tmp = path + ".tmp";
  // A name left behind (or planted) is removed, never followed.
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && writeAll(fd, bmp, BMP_CAPTURE_SIZE) && fsync(fd) == 0;
  if (fd >= 0) ok = close(fd) == 0 && ok;
  GUI_free(bmp);
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return 0;
  unlink(tmp.c_str());
  return -1;
}

int DxXml_SetNetworkProfiles(const char* change) {
  if (change == nullptr || std::strncmp(change, "NetworkProfiles", 15) != 0) return 1;
  const char* eq = std::strchr(change, '=');
  if (eq == nullptr || eq[1] == '\0') return 1;
  const char* v = eq + 1;
  for (int i = 0; i < 4 && v[i] != '\0'; ++i) {
    if (v[i] != '0' && v[i] != '1') continue;
    WlanProfile p;
    if (getWlanProfileNew(&p, nullptr, i) != 1) continue;
    l5347::set(p, l5347::wlan::enabled, static_cast<uint8_t>(v[i] == '1'));
    setWlanProfileNew(&p, nullptr, i);
  }
  return 1;
}

void* ExeThread(void*) {
  GUI_RegisterThread("EXE");
  Auth_CacheReset();
  int fd = fifoCreate(GUI_POST_QUEUE_PATH, 0);
  for (;;) {
    FifoMsg* m = nullptr;
    const timeval second{1, 0};
    if (fd < 0 || fifoTimedRead(fd, &m, FIFO_READ_POLL, &second) != FIFO_READ_OK || m == nullptr) {
      evqMsgFree(m);
      // A queue whose name was removed can never be reached: make it anew.
      if (fd < 0 || access(hs::resolvePath(GUI_POST_QUEUE_PATH).c_str(), F_OK) != 0) {
        if (fd >= 0) fifoClose(fd);
        fd = fifoCreate(GUI_POST_QUEUE_PATH, 0);
        if (fd < 0) usleep(100000);
      }
      continue;
    }
    const int64_t deadline = nowMs() + kAnswerBy;
    const int kind = m->type;
    syslog(LOG_NOTICE, "ExeThread: %d", kind);
    if (kind == PUSH_KIND_CLEAR_AUTH) {
      Auth_CacheReset();
      evqMsgFree(m);
      syslog(LOG_INFO, "Auth cache cleared\n");
      {
        // The idle MIDlet's minimised state starts over with the next idle URL.
        hs::ui::GuiLockGuard lock;
        GUI_TakeJavaIdlePending();
        GUI_SetMidletMinimised(0);
      }
      continue;
    }
    std::string text(
        reinterpret_cast<const char*>(m->words),
        strnlen(reinterpret_cast<const char*>(m->words), static_cast<size_t>(m->count) * 4));
    evqMsgFree(m);
    char user[GUIVAR_PUSH_CRED_SIZE], password[GUIVAR_PUSH_CRED_SIZE];
    readCredentials(user, password);
    bool accepted = Auth_CacheLookup(user, password) == 1;
    if (!accepted && Auth_AskServer(user, password)) {
      Auth_CacheStore(user, password);
      accepted = true;
    }
    OPENSSL_cleanse(password, sizeof password);
    if (!accepted) {
      answer(PUSH_STATUS_REFUSED, "020\r\n<ZorvaIPPhoneError Number=\"4\" />");
      continue;
    }
    switch (kind) {
      case PUSH_KIND_XML:
        handleXml(text.c_str(), deadline);
        break;
      case PUSH_KIND_SCREENSHOT:
        if (Push_WriteScreenshot() == 0) {
          answer(PUSH_STATUS_OK, hs::gui::kScreenshotPath);
        } else {
          answer(PUSH_STATUS_FAILED, "");
        }
        break;
      case PUSH_KIND_CHANGE:
        DxXml_SetNetworkProfiles(text.c_str());
        answer(PUSH_STATUS_OK, "ok");
        break;
      default:
        break;
    }
  }
  return nullptr;
}

}  // extern "C"
