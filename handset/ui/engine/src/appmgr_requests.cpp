// Request posting: the one decoding of a request's pairs, the saved and
// masked parameters merged in, the queueing for the GUI task.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "appmgr_shared.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/nu.h"
#include "lib5347/signalling.h"
#include "lib5347/util.h"
#include "ui/appmgr.h"
#include "ui/engine_state.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"
#include "ui/markup.h"
#include "ui/request.h"
#include "upcalls.h"

namespace hs::ui::appmgr {

// The masked names merged into each queued parameter dictionary, until the
// GUI task has handled it (under the GUI lock).
std::map<const Dict*, std::set<std::string>> gMaskedIn;

// The request comes from selecting a list row: the saved parameters of a URL
// request are merged whole (the list view sets it, the soft keys clear it).
int gListRowMark = 0;

}  // namespace hs::ui::appmgr

using namespace hs::ui::appmgr;

namespace {

using hs::ui::GuiLockGuard;
using hs::ui::Request;

std::mutex gPostMutex;
char* gDecodeBuffer = nullptr;  // under the posting mutex

char* copyText(const char* s, size_t n) {
  char* c = static_cast<char*>(GUI_malloc(n + 1));
  if (c != nullptr) std::memcpy(c, s, n);
  return c;
}

// Protects data characters before the post's one decoding: a bare "&"
// becomes 0x1F, "<" 0x1E and ">" 0x1D.
void protect(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == '&' && IsInvalidEscapeSeq(p) != 0 && p[1] != '#') {
      *p = '\x1F';
    } else if (*p == '<') {
      *p = '\x1E';
    } else if (*p == '>') {
      *p = '\x1D';
    }
  }
}

void split(const char* decoded, Dict* d) {
  const char* s = decoded;
  while (*s != '\0') {
    const char* eq = std::strchr(s, '=');
    if (eq == nullptr) break;
    size_t nameLen = static_cast<size_t>(eq - s);
    if (nameLen > GUI_REQUEST_NAME_MAX) nameLen = GUI_REQUEST_NAME_MAX;
    const char* amp = std::strchr(eq + 1, '&');
    size_t valueLen = amp != nullptr ? static_cast<size_t>(amp - eq - 1) : std::strlen(eq + 1);
    char* name = copyText(s, nameLen);
    char* value = copyText(eq + 1, valueLen);
    if (name == nullptr || value == nullptr) {
      GUI_free(name);
      GUI_free(value);
      break;
    }
    Dict_Put(d, name, value);
    if (amp == nullptr) break;
    s = amp + 1;
  }
}

// The messages key: whether voice mail is dialled or the messages page opens.
std::string rewriteCallVm(const char* text) {
  const GuiTaskState* st = GUI_TaskState();
  if (st->callUp) {
    SK_handleEvent("CALLVM", nullptr);
    return text;
  }
  const int mode = hs::ui::upcall::xmlServicesMode();
  int e = mode == 1 ? 0 : hs::ui::upcall::xmlServicesActiveRows();
  bool h = std::strncmp(st->messagesUrl, "http://", 7) == 0;
  bool s = mode == 0 || (mode == 2 && !h);
  const std::string head =
      Request(hs::ui::APP_REQUEST, "&amp;simple=true&amp;xml=msg&amp;target=dxxml://").str();
  const char* first = hs::ui::upcall::xmlServicesFirstActive();
  if ((e == 1 && std::strcmp(first, "Application:Zorva/Voicemail") == 0 && s) || (e == 0 && !h)) {
    SK_handleEvent("CALLVM", nullptr);
    return text;
  }
  if (e != 0 && s) {
    SK_handleEvent("TIMEOUT", nullptr);
    return std::string(head) + "MENU";
  }
  if (!h) {
    SK_handleEvent("CALLVM", nullptr);
    return text;
  }
  std::string url = st->messagesUrl + 7;
  std::string out = head + hs::ui::requestValue(url);
  out += url.find('?') != std::string::npos ? ";name=" : "?name=";
  out += hs::ui::requestValue(st->deviceName);
  SK_handleEvent("TIMEOUT", nullptr);
  return out;
}

void mergeSaved(GuiApp* app, Dict* d) {
  const char* event = param(d, "event");
  bool urlEvent = event != nullptr && std::strcmp(event, "URL") == 0;
  DictIter* it = Dict_IterBegin(app->saved);
  for (; !Dict_IterDone(it); Dict_IterNext(it)) {
    auto* key = static_cast<const char*>(Dict_IterKey(it));
    auto* value = static_cast<const char*>(Dict_IterValue(it));
    const bool masked = GUI_IsMaskedParam(app, key);
    if (!urlEvent) {
      Dict_SetString(d, key, value);
      if (masked) gMaskedIn[d].insert(key);
      continue;
    }
    // A "URL" merge ends up in a page address.
    if (masked) continue;
    if (std::strcmp(key, "url") == 0 && std::strncmp(value, "http:", 5) == 0) {
      Dict_SetString(d, key, value);
      continue;
    }
    if (std::strcmp(key, "href") != 0 && !gListRowMark) continue;
    char* encoded = GUI_UrlEncode(value);
    if (encoded != nullptr) {
      Dict_SetString(d, key, encoded);
      GUI_free(encoded);
    }
  }
  Dict_IterEnd(it);
}

}  // namespace

namespace hs::ui::appmgr {

bool maskedIn(const Dict* d, const char* key) {
  auto found = gMaskedIn.find(d);
  return found != gMaskedIn.end() && found->second.count(key) != 0;
}

Dict* savedForOutsideCard(GuiApp* app) {
  if (app == nullptr) return nullptr;
  Dict* copy = Dict_CreateStrings();
  if (copy == nullptr) return nullptr;
  DictIter* it = Dict_IterBegin(app->saved);
  for (; !Dict_IterDone(it); Dict_IterNext(it)) {
    auto* key = static_cast<const char*>(Dict_IterKey(it));
    if (!GUI_IsMaskedParam(app, key))
      Dict_SetString(copy, key, static_cast<const char*>(Dict_IterValue(it)));
  }
  Dict_IterEnd(it);
  return copy;
}

}  // namespace hs::ui::appmgr

extern "C" {

int GUI_PostRequest(GuiApp* app, const char* text, const char* name, const char* value,
                    Dict* extra) {
  if (text == nullptr) text = "";
  GuiLockGuard guiLock;
  std::lock_guard<std::mutex> postLock(gPostMutex);
  ensureLists();
  if (app != nullptr && !GUI_IsAppAlive(app)) {
    syslog(LOG_ERR, "Invalid Post: app=%p cur=%p %s\n", static_cast<void*>(app),
           static_cast<void*>(gCurrent), text);
    return -1;
  }
  std::string rewritten;
  if (std::strcmp(text, "event=CALLVM") == 0) {
    rewritten = rewriteCallVm(text);
    text = rewritten.c_str();
  }
  size_t length = std::strlen(text);
  if (std::strstr(text, "<card") != nullptr) {
    char* card = copyText(text, length);
    if (card == nullptr) {
      nprintf("##out of memory\n");
      return -1;
    }
    return sendQueueMsg(GUI_Queue(), GUIMSG_CARD, card);
  }
  if (length >= GUI_REQUEST_BUFFER) {
    syslog(LOG_ERR, "request of %zu bytes refused", length);
    return -1;
  }
  if (gDecodeBuffer == nullptr) gDecodeBuffer = static_cast<char*>(GUI_malloc(GUI_REQUEST_BUFFER));
  Dict* d = Dict_CreateStrings();
  if (gDecodeBuffer == nullptr || d == nullptr) {
    Dict_Destroy(d);
    return -1;
  }
  if (length > 0) {
    std::string work(text, length);
    protect(work.data());
    const char* pos = work.c_str();
    XML_DecodeText(&pos, gDecodeBuffer, GUI_REQUEST_BUFFER, 1, d);
    if (std::strlen(gDecodeBuffer) >= GUI_REQUEST_BUFFER - 1) {
      syslog(LOG_ERR, "request refused: it decodes past %d bytes", GUI_REQUEST_BUFFER);
      Dict_Destroy(d);
      return -1;
    }
    split(gDecodeBuffer, d);
  }
  if (extra != nullptr) {
    DictIter* it = Dict_IterBegin(extra);
    for (; !Dict_IterDone(it); Dict_IterNext(it)) {
      Dict_SetString(d, static_cast<const char*>(Dict_IterKey(it)),
                     static_cast<const char*>(Dict_IterValue(it)));
    }
    Dict_IterEnd(it);
  }
  if (app != nullptr) {
    if (name != nullptr && *name != '\0') {
      if (value != nullptr && *value != '\0') {
        Dict_SetString(app->saved, name, value);
      } else {
        Dict_Remove(app->saved, name);
      }
    }
    mergeSaved(app, d);
  }
  return sendQueueMsg(GUI_Queue(), GUIMSG_PARAMS, d);
}

void GUI_HandleRequest(Dict* params) {
  if (params == nullptr) return;
  if (Dict_Get(params, "event") != nullptr) {
    GUI_DispatchEvent(params);
  } else {
    GUI_Navigate(params);
  }
  {
    GuiLockGuard lock;
    gMaskedIn.erase(params);
  }
  Dict_Destroy(params);
}

void GUI_SetListRowMark(int on) {
  gListRowMark = on != 0 ? 1 : 0;
}

char* GUI_UrlEncode(const char* text) {
  auto* out = static_cast<char*>(GUI_malloc(256));
  if (out == nullptr) return nullptr;
  if (text == nullptr) return out;
  char utf8[256];
  if (hs::ui::upcall::xmlUrlEncodeUtf8()) {
    ConvertString2UTF8(text, utf8, sizeof utf8);
    text = utf8;
  }
  static const char special[] = " <>\"#%{}|+&$@=?!;:,\\^~[]`";
  size_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80 || std::strchr(special, c) != nullptr) {
      if (n + 3 > 255) break;
      std::snprintf(out + n, 4, "%%%02x", c);
      n += 3;
    } else {
      if (n + 1 > 255) break;
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = '\0';
  return out;
}

}  // extern "C"

extern "C" void postSettingsHref(const char* text) {
  GUI_PostRequest(GUI_CurrentApp(), text, nullptr, nullptr, nullptr);
}
