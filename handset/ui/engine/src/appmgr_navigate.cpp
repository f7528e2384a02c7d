// Where a request leads: the built-in applications and cards, the dxxml://
// targets, and pages fetched by HTTP or TFTP.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "appmgr_shared.h"
#include "hs/path.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/nu.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/signalling.h"
#include "lib5347/util.h"
#include "ui/appmgr.h"
#include "ui/card_elements.h"
#include "ui/card_view.h"
#include "ui/deckstore.h"
#include "ui/engine_state.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"
#include "ui/markup.h"
#include "ui/request.h"
#include "ui/text.h"
#include "upcalls.h"

namespace hs::ui::appmgr {

// Set while the "ethernet" application runs.
int gWiredMode = 0;

}  // namespace hs::ui::appmgr

using namespace hs::ui::appmgr;

namespace {

using hs::ui::GuiLockGuard;
using hs::ui::Request;

void navigateDxxml(const char* target, Dict* d) {
  const GuiTaskState* st = GUI_TaskState();
  const char* rest = target + 8;
  const char* xml = param(d, "xml");
  if (hs::ui::upcall::xmlViewHeld()) {
    if (xml != nullptr) {
      postEvent(GUI_FindApp("dxxml"), hs::ui::APP_RESUME.request);
      hs::ui::upcall::xmlSetReturnFlag();
    } else {
      std::string object = "<ZorvaIPPhoneExecute><ExecuteItem Priority=\"0\"URL=\"http://" +
                           hs::ui::markupText(rest) + "\"/></ZorvaIPPhoneExecute>";
      hs::ui::upcall::xmlHandleExecute(object.c_str(), 0);
    }
    return;
  }
  const char* pttColon = std::strchr(st->pttUrl, ':');
  const char* targetColon = std::strchr(target, ':');
  bool ptt =
      pttColon != nullptr && targetColon != nullptr && std::strcmp(pttColon, targetColon) == 0;
  char phrase[GUI_PHRASE_MAX];
  if (!st->registered && !(st->registrationState == 2 && ptt)) {
    postStatusText(0x60001, 3, GUI_lookupPhraseByIndex(PH_THAT_KEY_IS_NOT_ACTIVE_HERE, phrase));
    return;
  }
  if (*rest == '\0' || std::strncmp(rest, "?name=", 6) == 0) {
    postStatusText(0x60001, 3, GUI_lookupPhraseByIndex(PH_SERVICE_NOT_AVAILABLE, phrase));
    return;
  }
  if (xml != nullptr) hs::ui::upcall::xmlSelectServices(xml);
  const int mode = hs::ui::upcall::xmlServicesMode();
  std::string request;
  if (GUI_IsJadUrl(rest)) {
    std::string from = targetColon != nullptr ? targetColon : "";
    size_t name = from.find("name=");
    if (name != std::string::npos && from.find(";locale=") != std::string::npos) from.resize(name);
    request = Request(hs::ui::APP_REQUEST, "&amp;target=dxxml").add("url", "http" + from).str();
  } else if ((xml != nullptr && mode == 0) || (mode == 2 && std::strcmp(rest, "MENU") == 0)) {
    request = Request(hs::ui::APP_REQUEST, "&amp;target=dxxml&amp;url=MENU").str();
  } else {
    std::string url = std::string("http://") + rest;
    if (url.size() > 383 - 40) url.resize(383 - 40);
    Request r(hs::ui::APP_REQUEST, "&amp;target=dxxml");
    r.add("url", url);
    if (const char* title = param(d, "title")) r.add("title", title);
    request = r.str();
    hs::ui::upcall::xmlSetPttTarget(ptt ? 1 : 0);
  }
  GUI_PostRequest(nullptr, request.c_str(), nullptr, nullptr, nullptr);
}

void percentEncode(std::string& out, const char* text) {
  static const char hex[] = "0123456789ABCDEF";
  for (const char* p = text; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    // Protected data characters go to the server as what they stand for.
    if (c == 0x1F) c = '&';
    if (c == 0x1E) c = '<';
    if (c == 0x1D) c = '>';
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
}

}  // namespace

extern "C" {

int GUI_Navigate(Dict* d) {
  const char* event = param(d, "event");
  if (event != nullptr && std::strcmp(event, hs::ui::APP_REQUEST.name) == 0) {
    const char* target = param(d, "target");
    if (target == nullptr) return 1;
    if (GUI_StrNCaseCmp(target, "dxxml://", 8) != 0) {
      char name[320];
      copyBounded(name, target, sizeof name);
      GUI_AppRequest(name, d);
    } else {
      navigateDxxml(target, d);
    }
    return 1;
  }
  if (event != nullptr && std::strcmp(event, hs::ui::APP_TRANSFER.name) == 0) {
    if (const char* target = param(d, "target")) {
      std::string t = target;
      const char* action = param(d, "action");
      std::string a = action != nullptr ? action : "";
      GUI_AppTransfer(t.c_str(), action != nullptr ? a.c_str() : nullptr);
    }
    return 1;
  }
  if (event != nullptr && std::strcmp(event, hs::ui::APP_RELEASE.name) == 0) {
    const char* href = param(d, "href");
    if (href != nullptr) GUI_AppExit(GUI_FindApp(startsNoCase(href, "dxxml://") ? "dxxml" : href));
    return 1;
  }
  const char* card = param(d, "card");
  const char* href = param(d, "href");
  if (card != nullptr && href != nullptr) {
    if (const char* text = DeckStore_Find(href, card)) {
      GUI_ShowCard(text, d);
      return 1;
    }
  }
  if (href == nullptr) return 1;
  if (startsNoCase(href, "http://")) {
    nprintf("HTTP off board app %s\n", href);
    GUI_FetchHttp(d, href, card);
  } else if (startsNoCase(href, "btxml://")) {
    nprintf("HTTP off board app %s, c=%s\n", href, card != nullptr ? card : "");
    std::string url = std::string("http://") + (href + 8);
    if (url.size() > 383) url.resize(383);
    GUI_FetchHttp(d, url.c_str(), card);
  } else if (startsNoCase(href, "TFTP://")) {
    GUI_FetchTftp(d, href, card);
  }
  return 1;
}

void GUI_ShowCard(const char* text, Dict* params) {
  if (text == nullptr || !XML_BuffersReady()) return;
  XML_SetKeepWhitespace(0);
  GUI_SetCardOrigin(text);
  const char* pos = text;
  if (!XML_Parse(&pos, 2, params)) {
    for (GuiLayer& l : gLayers) {
      if (l.reset != nullptr) l.reset(&l);
    }
    XML_ClearKeepNewlines(nullptr);
  }
  GUI_RefreshLayers();
}

int GUI_BuildFetchUrl(Dict* params, const char* url, char* out, int size) {
  if (url == nullptr || out == nullptr || size < 1) return -1;
  std::string text = url;
  bool first = true;
  DictIter* it = Dict_IterBegin(params);
  for (; params != nullptr && !Dict_IterDone(it); Dict_IterNext(it)) {
    auto* key = static_cast<const char*>(Dict_IterKey(it));
    if (std::strcmp(key, "href") == 0) continue;
    if (GuiLockGuard lock; maskedIn(params, key)) continue;
    text += first ? '?' : '&';
    first = false;
    percentEncode(text, key);
    text += '=';
    percentEncode(text, static_cast<const char*>(Dict_IterValue(it)));
  }
  Dict_IterEnd(it);
  if (text.size() >= static_cast<size_t>(size)) {
    syslog(LOG_ERR, "URL of %zu bytes refused", text.size());
    out[0] = '\0';
    return -1;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

void GUI_FetchHttp(Dict* params, const char* url, const char* /*card*/) {
  if (gCurrent != nullptr) hs::ui::upcall::setClear(&gCurrent->pending);
  auto* buffer = static_cast<char*>(GUI_malloc(GUI_FETCH_BUFFER));
  if (buffer == nullptr) return;
  int built = GUI_BuildFetchUrl(params, url, buffer, GUI_FETCH_BUFFER);
  HttpRequest* request =
      built < 0 ? nullptr
                : hs::ui::upcall::httpOpenBuffered(buffer, GUI_FETCH_BUFFER, GUI_HttpCallback, 0);
  GUI_free(buffer);
  if (request != nullptr && gCurrent != nullptr) hs::ui::upcall::setAdd(gCurrent->pending, request);
}

void GUI_HttpCallback(HttpRequest* request) {
  if (request == nullptr) return;
  // In the HTTP thread only the GUI task is told; it releases the request.
  if (hs::ui::upcall::httpRequestFinal(request))
    sendQueueWord(GUI_Queue(), GUIMSG_PAGE, hs::ui::upcall::httpRequestHandle(request));
}

int GUI_PageTextReceived(const char* text, const char* url) {
  const char* lt = text != nullptr ? std::strchr(text, '<') : nullptr;
  if (lt == nullptr || lt[1] == '?') return 1;
  if (std::strncmp(lt, "<card", 5) == 0) {
    Dict* saved = savedForOutsideCard(gCurrent);
    GUI_ShowCard(lt, saved);
    Dict_Destroy(saved);
  } else if (std::strncmp(lt, "<ZorvaIPPhone", 13) == 0) {
    Request r(hs::ui::APP_REQUEST, "&amp;target=dxxml&amp;action=accept");
    r.add("url", url != nullptr ? url : "");
    GUI_PostRequest(nullptr, r.c_str(), nullptr, nullptr, nullptr);
    return 0;
  } else {
    XML_ClearKeepNewlines(nullptr);
  }
  return 1;
}

void GUI_PageReceived(HttpRequest* request) {
  if (request == nullptr) return;
  bool keep = !hs::ui::upcall::httpRequestFailed(request) &&
              GUI_PageTextReceived(hs::ui::upcall::httpRequestText(request),
                                   hs::ui::upcall::httpRequestUrl(request)) == 0;
  if (keep) return;
  GuiLockGuard lock;
  GuiApp* owner = gCurrent != nullptr && hs::ui::upcall::setHolds(gCurrent->pending, request)
                      ? gCurrent
                      : nullptr;
  DictIter* it = Dict_IterBegin(gApps);
  for (; gApps != nullptr && !Dict_IterDone(it) && owner == nullptr; Dict_IterNext(it)) {
    auto* app = static_cast<GuiApp*>(Dict_IterValue(it));
    if (hs::ui::upcall::setHolds(app->pending, request)) owner = app;
  }
  Dict_IterEnd(it);
  if (owner != nullptr) {
    hs::ui::upcall::setRemove(owner->pending, request);
  } else {
    hs::ui::upcall::httpReleaseRequest(request);
  }
}

}  // extern "C"

namespace {

int libTftpSetSource(const uint8_t*, uint16_t, uint8_t*, uint8_t*) {
  return tftpSetSource();
}
int libTftpGet(int, const char*, char*, int) {
  return tftpGet();
}
void libTftpCloseSource(int) {
  tftpCloseSource();
}
constexpr GuiTftpClient kLibTftp = {libTftpSetSource, libTftpGet, libTftpCloseSource};
GuiTftpClient gTftp = kLibTftp;

}  // namespace

extern "C" {

void GUI_SetTftpClient(const GuiTftpClient* client) {
  gTftp = client != nullptr ? *client : kLibTftp;
}

void GUI_FetchTftp(Dict*, const char* url, const char*) {
  if (url == nullptr || !startsNoCase(url, "TFTP://")) return;
  const char* rest = url + 7;
  char host[64] = {0};
  uint16_t port = 69;
  const int used = hs::ui::upcall::httpParseHostPort(rest, host, sizeof host, &port);
  if (used <= 0) return;
  uint8_t address[4] = {0};
  if (URL2Ip(host, address) != 1) return;
  auto* data = static_cast<char*>(GUI_malloc(GUI_TFTP_BUFFER + 1));
  auto* work = static_cast<uint8_t*>(GUI_malloc(GUI_TFTP_WORK));
  auto* work2 = static_cast<uint8_t*>(GUI_malloc(GUI_TFTP_WORK));
  if (data != nullptr && work != nullptr && work2 != nullptr) {
    std::memset(data, 0, GUI_TFTP_BUFFER + 1);
    if (const int source = gTftp.setSource(address, port, work, work2)) {
      const int n = gTftp.get(source, rest + used, data, GUI_TFTP_BUFFER);
      gTftp.closeSource(source);
      if (n > 0) {
        data[n < GUI_TFTP_BUFFER ? n : GUI_TFTP_BUFFER] = '\0';
        GUI_PageTextReceived(data, url);
      }
    }
  }
  for (void* block :
       {static_cast<void*>(data), static_cast<void*>(work), static_cast<void*>(work2)})
    if (block != nullptr) GUI_free(block);
}

int GUI_WiredMode(void) {
  return gWiredMode;
}

int Ethernet_HandleEvent(Dict* d) {
  const char* href = param(d, "href");
  const char* event = param(d, "event");
  if (href == nullptr || event == nullptr || std::strcmp(href, "ethernet") != 0) return 0;
  if (std::strcmp(event, hs::ui::APP_INIT.name) == 0 ||
      std::strcmp(event, hs::ui::APP_RESUME.name) == 0) {
    gWiredMode = 1;
    postEvent(gCurrent, "card=disconnect");
    return 1;
  }
  if (std::strcmp(event, hs::ui::APP_SUSPEND.name) == 0 ||
      std::strcmp(event, hs::ui::APP_EXIT.name) == 0) {
    gWiredMode = 0;
    return 1;
  }
  return 0;
}

int GUI_IsJadUrl(const char* text) {
  return text != nullptr && std::strstr(text, ".jad") != nullptr;
}

}  // extern "C"
