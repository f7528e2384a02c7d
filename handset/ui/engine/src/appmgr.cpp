// Request posting, the GUI task's message handling, navigation and the
// application stack.
#include "ui/appmgr.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hs/path.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/nu.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/signalling.h"
#include "lib5347/util.h"
#include "ui/card_elements.h"
#include "ui/card_view.h"
#include "ui/deckstore.h"
#include "ui/engine_state.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"
#include "ui/inline.h"
#include "ui/listview.h"
#include "ui/markup.h"
#include "ui/request.h"
#include "ui/skin.h"
#include "ui/softkeys.h"
#include "ui/surface.h"
#include "ui/text.h"
#include "upcalls.h"

namespace {

using hs::ui::GuiLockGuard;
using hs::ui::Request;

std::mutex gPostMutex;
char* gDecodeBuffer = nullptr;  // under the posting mutex

Dict* gApps = nullptr;  // newest first
GuiApp* gCurrent = nullptr;
Dict* gHandlers = nullptr;  // latest registered first
struct Hook {
  GuiMessageHook hook;
  void* user;
};
Dict* gHooks = nullptr;
GuiLayer gLayers[GUI_LAYERS];
// The masked names merged into each queued parameter dictionary, until the
// GUI task has handled it (under the GUI lock).
std::map<const Dict*, std::set<std::string>> gMaskedIn;
int gTickCount = 0;
bool gTenSeconds = false;
// The application left under the basic one, and whether the basic one has
// handed the screen back to it since.
GuiApp* gSuspended = nullptr;
int gSuspendedResumed = 0;
bool gInitDone = false;
// Set while the "ethernet" application runs.
int gWiredMode = 0;
// The request comes from selecting a list row: the saved parameters of a URL
// request are merged whole (the list view sets it, the soft keys clear it).
int gListRowMark = 0;

Dict* pointerList() {
  return Dict_Create(Dict_ComparePointers, nullptr, nullptr);
}

void freeApp(void* p) {
  auto* app = static_cast<GuiApp*>(p);
  Dict_Destroy(app->saved);
  Dict_Destroy(app->masked);
  hs::ui::upcall::setDestroy(&app->pending);
  app->name.clear();
  GUI_free(app);
}

void ensureLists() {
  GuiLockGuard lock;
  if (gApps == nullptr) gApps = Dict_Create(Dict_ComparePointers, nullptr, freeApp);
  if (gHandlers == nullptr) gHandlers = pointerList();
  if (gHooks == nullptr) gHooks = Dict_Create(Dict_ComparePointers, nullptr, GUI_free);
}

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

bool maskedIn(const Dict* d, const char* key) {
  auto found = gMaskedIn.find(d);
  return found != gMaskedIn.end() && found->second.count(key) != 0;
}

// The saved parameters a fetched or pushed card may name in its entities:
// all but the masked ones. Null without an application; the caller frees it.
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

GuiApp* createApp(const char* name) {
  auto* app = static_cast<GuiApp*>(GUI_malloc(sizeof(GuiApp)));
  if (app == nullptr) return nullptr;
  app->name.assign(name);
  app->saved = Dict_CreateStrings();
  app->masked = Dict_CreateStrings();
  hs::ui::upcall::setCreate(&app->pending);
  ensureLists();
  List_Push(gApps, app);
  return app;
}

void postEvent(GuiApp* app, const char* pairs) {
  GUI_PostRequest(app, pairs, nullptr, nullptr, nullptr);
}

// The remaining pairs of a request, re-posted as data.
Request repost(Dict* d) {
  Request r;
  if (d == nullptr) return r;
  for (const char* k : {"href", "target", "event", "simple"}) Dict_Remove(d, k);
  GuiLockGuard lock;
  DictIter* it = Dict_IterBegin(d);
  for (; !Dict_IterDone(it); Dict_IterNext(it)) {
    auto* key = static_cast<const char*>(Dict_IterKey(it));
    // A masked value stays with the application that holds it.
    if (maskedIn(d, key)) continue;
    r.add(key, static_cast<const char*>(Dict_IterValue(it)));
  }
  Dict_IterEnd(it);
  return r;
}

const char* keyName(int value) {
  static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  if (value >= 0 && value <= 9) return digits[value];
  switch (value) {
    case 10:
      return "STAR";
    case 11:
      return "POUND";
    case 18:
      return "UP";
    case 19:
      return "DOWN";
    case 20:
      return "LEFT";
    case 21:
      return "RIGHT";
    case 22:
      return "VOL_UP";
    case 23:
      return "VOL_DOWN";
    case 28:
      return "HEADHOOK";
    case 29:
      return "EXECUTE";
    case 30:
      return "HEADSET";
    case 31:
      return "SPEAKER";
    case 32:
      return "MUTE";
    case 40:
      return "ONHOOK";
    case 41:
      return "OFFHOOK";
    case 42:
      return "FLASH";
    case 43:
      return "HALFHOOK";
    default:
      return nullptr;
  }
}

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

void GUI_SetMaskedParam(GuiApp* app, const char* name) {
  if (name == nullptr || *name == '\0' || !GUI_IsAppAlive(app)) return;
  GuiLockGuard lock;
  if (app->masked == nullptr) app->masked = Dict_CreateStrings();
  Dict_SetString(app->masked, name, "");
}

int GUI_IsMaskedParam(const GuiApp* app, const char* name) {
  if (app == nullptr || app->masked == nullptr || name == nullptr) return 0;
  GuiLockGuard lock;
  return Dict_Get(app->masked, name) != nullptr;
}

int GUI_DispatchEvent(Dict* params) {
  ensureLists();
  // A handler may register or remove handlers: walk a copy.
  std::vector<GuiEventHandler> handlers;
  DictIter* it = Dict_IterBegin(gHandlers);
  for (; !Dict_IterDone(it); Dict_IterNext(it)) {
    handlers.push_back(reinterpret_cast<GuiEventHandler>(Dict_IterValue(it)));
  }
  Dict_IterEnd(it);
  for (GuiEventHandler h : handlers) {
    if (h(params)) return 1;
  }
  return 0;
}

void GUI_RegisterApp(GuiEventHandler handler) {
  ensureLists();
  void* p = reinterpret_cast<void*>(handler);
  GuiLockGuard lock;
  DictIter* it = Dict_IterBegin(gHandlers);
  bool present = false;
  for (; !Dict_IterDone(it); Dict_IterNext(it)) present |= Dict_IterValue(it) == p;
  Dict_IterEnd(it);
  if (!present) List_Push(gHandlers, p);
}

void GUI_UnregisterApp(GuiEventHandler handler) {
  ensureLists();
  List_RemoveElement(gHandlers, reinterpret_cast<void*>(handler));
}

void* GUI_AddMessageHook(GuiMessageHook hook, void* user) {
  ensureLists();
  GuiLockGuard lock;
  DictIter* it = Dict_IterBegin(gHooks);
  for (; !Dict_IterDone(it); Dict_IterNext(it)) {
    auto* h = static_cast<Hook*>(Dict_IterValue(it));
    if (h->hook == hook) {
      Dict_IterEnd(it);
      return h;
    }
  }
  Dict_IterEnd(it);
  auto* h = static_cast<Hook*>(GUI_malloc(sizeof(Hook)));
  if (h == nullptr) return nullptr;
  h->hook = hook;
  h->user = user;
  List_AppendTo(gHooks, h);
  return h;
}

void GUI_KeyToRequest(int value) {
  const char* name = keyName(value);
  if (name == nullptr) return;
  std::string text = std::string("KEY_") + name;
  if (KeyBinding* b = GUI_KeyBinding(GUI_KeyNameToIndex(text.c_str()))) {
    GUI_PostRequest(b->app, b->request.text(), nullptr, nullptr, nullptr);
    return;
  }
  text = "event=" + text;
  GUI_PostRequest(gCurrent, text.c_str(), nullptr, nullptr, nullptr);
}

void GUI_HandleMessage(int code, void* word) {
  GUI_NoteEngineMessage(code);
  switch (code) {
    case GUIMSG_CARD: {
      auto* text = static_cast<char*>(word);
      GuiApp* basic = GUI_FindApp("basic");
      if (basic != nullptr) {
        Dict* saved = savedForOutsideCard(basic);
        GUI_ShowCard(text, saved);
        Dict_Destroy(saved);
      }
      GUI_free(text);
      return;
    }
    case GUIMSG_PARAMS:
      GUI_HandleRequest(static_cast<Dict*>(word));
      return;
    case GUIMSG_PAGE:
      // The word is the request's handle: a request released meanwhile is
      // not found.
      GUI_PageReceived(hs::ui::upcall::httpFindRequestAny(
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word))));
      return;
    case GUIMSG_DXPAGE:
      hs::ui::upcall::xmlProcessPage(word);
      return;
    default:
      break;
  }
  ensureLists();
  std::vector<Hook> hooks;
  DictIter* it = Dict_IterBegin(gHooks);
  for (; !Dict_IterDone(it); Dict_IterNext(it))
    hooks.push_back(*static_cast<Hook*>(Dict_IterValue(it)));
  Dict_IterEnd(it);
  for (const Hook& h : hooks) {
    if (h.hook(h.user, code, word)) return;
  }
  int value = code;
  switch (code) {
    case GUIMSG_TICK_SECOND:
      if (++gTickCount >= 10) {
        gTenSeconds = true;
        gTickCount = 0;
      }
      break;
    case GUIMSG_REDRAW:
      if (gLayers[3].key != nullptr) gLayers[3].key(&gLayers[3], GUIMSG_REDRAW, 0);
      GUI_RedrawMessage();
      return;
    case GUIMSG_KEY_REPEAT: {
      int key = static_cast<int>(reinterpret_cast<uintptr_t>(word));
      if (key != 18 && key != 19 && key != 22 && key != 23) {
        if (const char* pending = SoftKeys_PendingRequest()) {
          std::string text = pending;
          GUI_PostRequest(gCurrent, text.c_str(), nullptr, nullptr, nullptr);
        }
        return;
      }
      value = key;
      break;
    }
    case GUIMSG_KEY_PRESS:
      value = static_cast<int>(reinterpret_cast<uintptr_t>(word));
      break;
    default:
      break;
  }
  for (int i = GUI_LAYERS - 1; i >= 0; --i) {
    GuiLayer& l = gLayers[i];
    if (l.key != nullptr &&
        l.key(&l, value, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word)))) {
      return;
    }
  }
  GUI_KeyToRequest(value);
}

int GUI_RunPendingMessages(void) {
  int handled = 0;
  int q = GUI_Queue();
  while (queuePending(q) > 0) {
    int type = 0;
    void* word = nullptr;
    if (readQueueMsg(q, &type, &word) == 0) break;
    GUI_HandleMessage(type, word);
    ++handled;
  }
  return handled;
}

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

void GUI_AppRequest(const char* name, Dict* params) {
  if (name == nullptr) return;
  Request r = repost(params);
  GuiApp* app = GUI_FindApp(name);
  if (app != nullptr) {
    if (app != gCurrent) {
      if (gCurrent != nullptr) postEvent(gCurrent, hs::ui::APP_SUSPEND.request);
      gCurrent = app;
    }
    r.constant(hs::ui::APP_RESUME.request);
    GUI_PostRequest(app, r.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  if (gCurrent != nullptr) postEvent(gCurrent, hs::ui::APP_SUSPEND.request);
  app = createApp(name);
  if (app == nullptr) return;
  gCurrent = app;
  r.constant(hs::ui::APP_INIT.request);
  GUI_PostRequest(app, r.c_str(), "href", name, nullptr);
}

void GUI_AppTransfer(const char* name, const char* action) {
  if (name == nullptr) return;
  std::string target = name;
  if (gCurrent != nullptr) {
    GuiApp* old = gCurrent;
    postEvent(old, hs::ui::APP_EXIT.request);
    GUI_AppCleanup(old);
  }
  GUI_StopCardTimers();
  Request r;
  r.add("action", action != nullptr ? action : "");
  GuiApp* app = GUI_FindApp(target.c_str());
  if (app != nullptr) {
    gCurrent = app;
    r.constant(hs::ui::APP_RESUME.request);
    GUI_PostRequest(app, r.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  app = createApp(target.c_str());
  if (app == nullptr) return;
  gCurrent = app;
  r.constant(hs::ui::APP_INIT.request);
  GUI_PostRequest(app, r.c_str(), "href", target.c_str(), nullptr);
}

void GUI_AppExit(GuiApp* app) {
  if (app == nullptr || !GUI_IsAppAlive(app)) return;
  postEvent(app, hs::ui::APP_EXIT.request);
  std::string exiting = app->name.text();
  bool wasCurrent = app == gCurrent;
  GUI_AppCleanup(app);
  GUI_StopCardTimers();
  if (wasCurrent) {
    gCurrent = static_cast<GuiApp*>(List_PeekFront(gApps));
    if (gCurrent != nullptr && std::strcmp(gCurrent->name.text(), "dxxml") == 0 &&
        hs::ui::upcall::xmlViewHeld()) {
      hs::ui::upcall::xmlSetReturnFlag();
      if (exiting == "settings" || exiting == "skclog") {
        if (auto* second = static_cast<GuiApp*>(List_PeekSecond(gApps))) gCurrent = second;
      }
    }
  }
  if (gCurrent != nullptr) postEvent(gCurrent, hs::ui::APP_RESUME.request);
}

void GUI_AppCleanup(GuiApp* app) {
  if (app == nullptr || !GUI_IsAppAlive(app)) return;
  hs::ui::upcall::setDestroy(&app->pending);
  for (GuiLayer& l : gLayers) {
    if (l.owner != app) continue;
    if (l.reset != nullptr) l.reset(&l);
    l.owner = nullptr;
  }
  GUI_DropAppBindings(app);
  if (app == gCurrent) gCurrent = nullptr;
  if (app == gSuspended) {
    gSuspended = nullptr;
    gSuspendedResumed = 0;
  }
  GuiLockGuard lock;
  List_RemoveElement(gApps, app);
  freeApp(app);
}

GuiApp* GUI_FindApp(const char* name) {
  if (name == nullptr) return nullptr;
  ensureLists();
  GuiLockGuard lock;
  GuiApp* found = nullptr;
  DictIter* it = Dict_IterBegin(gApps);
  for (; !Dict_IterDone(it) && found == nullptr; Dict_IterNext(it)) {
    auto* app = static_cast<GuiApp*>(Dict_IterValue(it));
    if (std::strcmp(app->name.text(), name) == 0) found = app;
  }
  Dict_IterEnd(it);
  return found;
}

int GUI_IsAppAlive(const GuiApp* app) {
  if (app == nullptr) return 0;
  ensureLists();
  GuiLockGuard lock;
  int alive = 0;
  DictIter* it = Dict_IterBegin(gApps);
  for (; !Dict_IterDone(it) && !alive; Dict_IterNext(it)) alive = Dict_IterValue(it) == app;
  Dict_IterEnd(it);
  return alive;
}

GuiApp* GUI_CurrentApp(void) {
  return gCurrent;
}
GuiApp* GUI_SuspendedApp(void) {
  return gSuspended;
}
void GUI_SetSuspendedApp(GuiApp* app) {
  gSuspended = app;
  gSuspendedResumed = 0;
}
int GUI_SuspendedResumed(void) {
  return gSuspendedResumed;
}
void GUI_SetSuspendedResumed(int resumed) {
  gSuspendedResumed = resumed ? 1 : 0;
}
void GUI_SetCurrentApp(GuiApp* app) {
  gCurrent = app;
}
ReqSet* GUI_CurrentReqSet(void) {
  return gCurrent != nullptr ? gCurrent->pending : nullptr;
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
  for (void* block : {static_cast<void*>(data), static_cast<void*>(work), static_cast<void*>(work2)})
    if (block != nullptr) GUI_free(block);
}

int GUI_WiredMode(void) {
  return gWiredMode;
}

void GUI_SetListRowMark(int on) {
  gListRowMark = on != 0 ? 1 : 0;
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

int GUI_IsJadUrl(const char* text) {
  return text != nullptr && std::strstr(text, ".jad") != nullptr;
}

GuiLayer* GUI_Layer(int index) {
  return index >= 0 && index < GUI_LAYERS ? &gLayers[index] : nullptr;
}

void GUI_RefreshLayers(void) {
  for (int i = 0; i < GUI_LAYERS; ++i) {
    GuiLayer& l = gLayers[i];
    if (l.update != nullptr) l.update(&l);
    if (l.changed) {
      GUI_RequestRedraw(i);
      l.changed = 0;
    }
  }
}

// The system clock starts from the power chip's clock (the RTC keeps time
// while the handset is off).
static void setClockFromRtc() {
  struct tm rtc {};
  if (getRTCTime(&rtc) != 0) return;
  time_t t;
  if (rtc.tm_year > 2000) {
    struct tm local = rtc;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    t = mktime(&local);
  } else {
    t = time(nullptr);
  }
  if (t > 0) lib_setCurrentTime(&t);
}

void GUI_Init(void) {
  if (gInitDone) return;
  gInitDone = true;
  XML_InitBuffers();
  XML_SetHandler(0, DeckStore_IndexHandler);
  GUI_InstallCardHandlers();
  GUI_InstallSoftKeyHandlers();
  GUI_ClearKeyBindings(0);
  GUI_StopCardTimers();
  ensureLists();
  DeckStore_Load();
  hs::ui::upcall::httpInitRequests();
  gCurrent = nullptr;
  GUI_RegisterApp(GUI_Navigate);
  GUI_RegisterApp(Ethernet_HandleEvent);
  GUI_RegisterApp(hs::ui::upcall::xmlDispatchEvent);
  Background_Init(&gLayers[0]);
  SoftKeys_Init(&gLayers[1]);
  StickyKeys_Init(&gLayers[2]);
  ListView_Init(&gLayers[3]);
  Overlay_Init(&gLayers[4]);
  GUI_AddMessageHook(Inline_Message, nullptr);
  GUI_InstallLayerDraws();
  Skin_SetTalkChangeHook([] { sendQueueWord(GUI_Queue(), GUIMSG_REFRESH, 0); });
  for (int i = 0; i < GUI_LAYERS; ++i) {
    gLayers[i].skin = static_cast<uint8_t>(15 + i);
    gLayers[i].changed = 1;
  }
  GUI_StartTickTasks();
  // The clock chip keeps local time: the zone comes first.
  setenv("TZ", "NULL", 1);
  tzset();
  setenv("TZ", hs::resolvePath("/etc/localtime").c_str(), 1);
  tzset();
  setClockFromRtc();
}

void GUI_ResetForTests(void) {
  GuiLockGuard lock;
  while (GuiApp* app = static_cast<GuiApp*>(List_PeekFront(gApps))) {
    List_RemoveElement(gApps, app);
    freeApp(app);
  }
  gCurrent = nullptr;
  gSuspended = nullptr;
  gSuspendedResumed = 0;
  gWiredMode = 0;
  gListRowMark = 0;
  Dict_Destroy(gHandlers);
  gHandlers = nullptr;
  Dict_Destroy(gHooks);
  gHooks = nullptr;
  if (gLayers[1].view != nullptr) SoftKeys_Reset(&gLayers[1]);
  SoftKeys_ResetForTests();
  GUI_DropSavedListItems();
  GUI_ClearKeyBindings(0);
  if (auto* sticky = static_cast<StickyKeyView*>(gLayers[2].view)) {
    for (ListItem*& item : sticky->items) {
      GUI_FreeItem(item);
      item = nullptr;
    }
  }
  if (gLayers[3].view != nullptr) GUI_ClearListView(&gLayers[3]);
  Inline_ResetForTests();
  GUI_CardEnd();
  for (GuiLayer& l : gLayers) {
    GUI_free(l.view);
    l = GuiLayer{};
  }
  GUI_StopCardTimers();
  gMaskedIn.clear();
  while (queuePending(GUI_Queue()) > 0) {
    int type = 0;
    void* word = nullptr;
    if (readQueueMsg(GUI_Queue(), &type, &word) == 0) break;
    if (type == GUIMSG_PARAMS) Dict_Destroy(static_cast<Dict*>(word));
    if (type == GUIMSG_CARD) GUI_free(word);
  }
  gInitDone = false;
}

}  // extern "C"

extern "C" void postSettingsHref(const char* text) {
  GUI_PostRequest(GUI_CurrentApp(), text, nullptr, nullptr, nullptr);
}
