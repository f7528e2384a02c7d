// Moving between pages: links with their query and the sixteen-level
// history, the completion of a fetch with Refresh and Expires, showing a
// fetched or pushed page, BACK, and the menus built from the services
// settings. Everything but DxXml_PageCallback runs on the GUI task.
#include <strings.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "apps/snapshot.h"
#include "dxxml_internal.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/signalling.h"
#include "ui/card_elements.h"
#include "ui/dict.h"
#include "ui/engine_state.h"
#include "ui/guiqueue.h"
#include "ui/guistring.h"
#include "ui/markup.h"
#include "ui/request.h"
#include "ui/services.h"
#include "xmlservices/http.h"
#include "xmlservices/images.h"
#include "xmlservices/push.h"
#include "xmlservices/uri.h"

namespace hs::dxxml {
namespace {

// 100-ms steps a link waits for a fetch in flight (5 s).
int gLinkWaitSteps = 50;
// Tries of a launch command to a minimised MIDlet, 0.5 s apart.
int gMidletRetries = 20;
constexpr uint16_t GUIMSG_MIDLET_SHOWN = 78;

bool startsWith(const std::string& text, const std::string& prefix) {
  return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// From "http://" on, whether the URL begins with the configured one.
bool urlIn(const char* url, const std::string& configured) {
  const char* h = std::strstr(url, "http://");
  return h != nullptr && startsWith(h, configured);
}

void releaseRecord(HttpRequest* r) {
  GuiApp* a = dxApp();
  if (a != nullptr && ReqSet_Holds(a->pending, r)) {
    ReqSet_Remove(a->pending, r);
  } else {
    HTTP_ReleaseRequest(r);
  }
}

// Pushes or replaces the history level for a followed link.
void pushHistory(const char* link, int mode) {
  DxXmlHistory* h = app().history;
  if (h == nullptr || mode == 0) return;
  if (h->depth == 255) h->depth = 0;
  auto dropOldest = [&]() {
    if (h->depth < DXXML_HISTORY_LEVELS) return;
    // Level 0 keeps the application's title; the URLs and expiries move.
    for (int i = 1; i < DXXML_HISTORY_LEVELS; ++i) {
      std::memcpy(h->url[i - 1], h->url[i], DXXML_URL_SIZE);
      if (i > 1) std::memcpy(h->title[i - 1], h->title[i], DXXML_TITLE_SIZE);
      h->expiry[i - 1] = h->expiry[i];
    }
    h->depth = DXXML_HISTORY_LEVELS - 1;
  };
  if (mode == 1) {
    dropOldest();
    h->expiry[h->depth] = 0;
    copyBounded(h->url[h->depth], link, DXXML_URL_SIZE);
    ++h->depth;
    return;
  }
  const bool same = h->depth > 0 && std::strcmp(h->url[h->depth - 1], link) == 0;
  if (same || startsNoCase(link, "Softkey:")) return;
  if (h->noCache && h->depth > 0) {
    --h->depth;
  } else {
    dropOldest();
  }
  if (h->depth > 0) h->title[h->depth][0] = '\0';
  h->expiry[h->depth] = 0;
  copyBounded(h->url[h->depth], link, DXXML_URL_SIZE);
  ++h->depth;
  h->noCache = 0;
}

// The link with ';' in its query as '&' and the parameters appended.
bool buildQuery(Dict* d, const char* link, char* out, size_t size) {
  if (std::strlen(link) >= size) return false;
  std::strcpy(out, link);
  char* q = std::strchr(out, '?');
  for (char* p = q; p != nullptr && *p != '\0'; ++p) {
    if (*p == ';') *p = '&';
  }
  GuiApp* owner = dxApp();
  // The link's parameters, then the application's saved ones.
  std::vector<std::pair<std::string, std::string>> pairs;
  auto gather = [&](Dict* from) {
    DictIter* it = Dict_IterBegin(from);
    for (; from != nullptr && !Dict_IterDone(it); Dict_IterNext(it)) {
      std::string key = static_cast<const char*>(Dict_IterKey(it));
      auto* value = static_cast<const char*>(Dict_IterValue(it));
      if (value == nullptr || *value == '\0') continue;
      bool seen = false;
      for (const auto& p : pairs) seen = seen || p.first == key;
      if (!seen) pairs.emplace_back(key, value);
    }
    Dict_IterEnd(it);
  };
  gather(d);
  if (owner != nullptr && owner->saved != d) gather(owner->saved);
  // A masked entry's value goes only to the form that asked for it.
  const std::string& form = app().lastFormUrl;
  const bool toForm = !form.empty() && std::strncmp(link, form.c_str(), form.size()) == 0;
  for (const auto& [key, value] : pairs) {
    if (key == "href" || key == "url" || key == "event") continue;
    if (owner != nullptr && GUI_IsMaskedParam(owner, key.c_str()) && !toForm) continue;
    // A name the link already carries is not added twice.
    const std::string pair = key + "=";
    const char* query = std::strchr(out, '?');
    bool present = false;
    for (const char* p = query; p != nullptr && (p = std::strstr(p, pair.c_str())) != nullptr;
         ++p) {
      if (p[-1] == '?' || p[-1] == '&') present = true;
    }
    if (present) continue;
    const size_t before = std::strlen(out);
    std::string head = std::string(query == nullptr ? "?" : "&") + key + "=";
    if (before + head.size() >= size) return false;
    std::strcat(out, head.c_str());
    if (!DxXml_AppendQueryValue(out, size, value.c_str())) {
      out[before] = '\0';
      return false;
    }
  }
  return true;
}

void rtpLink(const char* link) {
  const char* colon = std::strchr(link, ':');
  const char* rest = colon + 1;
  while (*rest == '/') ++rest;
  const bool rx = startsNoCase(link, "RTPRx:") || startsNoCase(link, "RTPMRx:");
  if (std::strcmp(rest, "Stop") == 0) {
    postNone(rx ? "href=basic&amp;event=STOP_RX" : "href=basic&amp;event=STOP_TX");
    return;
  }
  // The device's request holds 41 characters of address after its prefix.
  if (std::strlen(rest) > 41) return;
  hs::ui::Request r(rx ? "href=basic&amp;event=DO_RTPRX" : "href=basic&amp;event=DO_RTPTX");
  r.add("url", rest);
  postNone(r.c_str());
}

// A MIDlet descriptor link: the MIDlet row of the services settings with
// this URL names the suite to show.
void midletLink(const char* link) {
  App& a = app();
  std::string suite;
  bool found = false;
  for (int row = 0; row < serviceRows() && !found; ++row) {
    if (!serviceRowIsMidlet(row) || serviceRowUrl(row) != link) continue;
    found = true;
    suite = serviceRowSuite(row);
  }
  // A suite id holding the command delimiter would add fields of its own.
  if (!found || suite.empty() || suite.find(JWC_CMD_DELIMITER) != std::string::npos) {
    showPhrase(PH_ERROR_CONTACT_ADMINISTRATOR);
    releaseApp();
    return;
  }
  const bool minimised = GUI_MidletMinimised() != 0;
  int result = -1;
  if (minimised) {
    char command[JWC_CMD_SIZE] = {};
    std::snprintf(command, sizeof command, "launch%c%s%c", JWC_CMD_DELIMITER, suite.c_str(),
                  JWC_CMD_DELIMITER);
    for (int attempt = 0; attempt < gMidletRetries; ++attempt) {
      result = JwcGuiSendCmdToJVM(command, JWC_CMD_SIZE);
      if (result >= 0) break;
      usleep(500000);
    }
  } else {
    result = JwcGuiRequestDisplayMidlet(suite.c_str());
  }
  if (result < 0) {
    syslog(LOG_ERR, "JwcGuiRequestDisplayMidlet(%s) failed:", suite.c_str());
    a.midletFailure = true;
    if (result != -2) {
      showPhrase(PH_SERVICE_IS_NOT_ACTIVE);
      releaseApp();
    }
    return;
  }
  if (!minimised) sendQueueWord(GUI_Queue(), GUIMSG_MIDLET_SHOWN, 0);
  releaseApp();
}

// The page as a text object: the body's text laid out as a Text's.
void showPlainText(const char* body) {
  DxXml_InstallObjectHandlers();
  XmlHandler text = XML_SetHandler(36, nullptr);
  XML_SetHandler(36, text);
  XmlHandler bodyHandler = XML_SetHandler(67, nullptr);
  XML_SetHandler(67, bodyHandler);
  if (text == nullptr || bodyHandler == nullptr) return;
  text(XML_ELEMENT_START, nullptr);
  bodyHandler(XML_ELEMENT_START, nullptr);
  bodyHandler(XML_TEXT, const_cast<char*>(body));
  bodyHandler(XML_ELEMENT_END, nullptr);
  text(XML_ELEMENT_END, nullptr);
  // The text replaced the list view in place: it must be drawn now.
  if (GuiLayer* l = GUI_Layer(3)) l->changed = 1;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307;
}

// The history and refresh updates of a finished fetch (on the GUI task).
void noteResponse(HttpRequest* r) {
  App& a = app();
  DxXmlHistory* h = a.history;
  a.refreshSeconds = r->refreshSeconds;
  a.refreshRequest.clear();
  if (r->refreshSeconds > 0 && r->url[0] != '\0') {
    char request[DXXML_URL_SIZE * 2];
    DxXml_UrlEvent(request, sizeof request, r->url);
    a.refreshRequest = request;
  }
  GUI_SetCardTimer(2, a.refreshSeconds,
                   a.refreshRequest.empty() ? nullptr : a.refreshRequest.c_str(), dxApp());
  if (h == nullptr || h->depth == 255) return;
  if ((r->expired && h->depth > 0) || r->refreshSeconds > 0) h->noCache = 1;
  // INT_MAX marks a header the answer did not carry.
  if (h->depth > 0 && !r->expired && r->date != INT_MAX && r->expires != INT_MAX &&
      r->expires > r->date && std::strcmp(r->url, h->url[h->depth - 1]) == 0) {
    const int64_t until = static_cast<int64_t>(std::time(nullptr)) + (r->expires - r->date);
    h->expiry[h->depth - 1] = static_cast<int32_t>(until > INT32_MAX ? INT32_MAX : until);
  }
}

}  // namespace

void resetTop() {
  if (ListView* v = view()) {
    v->firstVisible = 0;
    v->cursor = 0;
  }
}

void failParse() {
  for (int i : {0, 1, 2, 4}) {
    GuiLayer* l = GUI_Layer(i);
    if (l != nullptr && l->reset != nullptr) l->reset(l);
  }
  if (ListView* v = view()) v->prompt.clear();
  freeSoftKeysGathered();
  XML_SetKeepNewlines(0);
  XML_SetKeepWhitespace(0);
  showCard(deck::parseError.request);
}

// Shows a ZorvaIPPhone object of text (a fetched page, or a pushed or
// locally built one with url empty).
void showObject(const char* text, const char* url) {
  App& a = app();
  resetTop();
  clearStatus();
  a.textObject = false;
  if (!XML_BuffersReady()) return;
  if (std::strstr(url, "http://") != nullptr) {
    const int mode = provisioningMode();
    const int depth = a.history != nullptr ? a.history->depth : 0;
    const bool depthOk = mode == 0 ? depth == 0 : depth == 1;
    if (urlIn(url, messagesUrl()) && depthOk) {
      a.menuKind = DXXML_MENU_MESSAGES;
    } else if (urlIn(url, servicesUrl()) && depthOk) {
      a.menuKind = DXXML_MENU_SERVICES;
    } else if (urlIn(url, directoriesUrl()) && depth == 1) {
      a.menuKind = DXXML_MENU_DIRECTORIES;
    } else {
      a.menuKind = DXXML_MENU_OTHER;
    }
    if (a.menuKind != DXXML_MENU_OTHER) a.lastMenuKind = a.menuKind;
  }
  if (parsePage(text, true)) {
    // The object's handlers rebuilt the list view in place.
    if (GuiLayer* l = GUI_Layer(3)) l->changed = 1;
    GUI_RefreshLayers();
    // Under the lock prompt: this page's keys and text come back at unlock.
    if (GUI_getKeypadLockStatus() > 0) {
      GUI_SaveListItems();
      DxXml_SaveViewText();
      GUI_NotifyRefresh();
    }
  } else {
    failParse();
  }
}

bool showPushed() {
  App& a = app();
  a.pushWaiting = false;
  if (a.pushed.empty()) return false;
  const std::string text = a.pushed;
  a.pushed.clear();
  a.fromServicesMenu = false;
  const char* start = std::strchr(text.c_str(), '<');
  if (start != nullptr) processObject(start, "", nullptr);
  return true;
}

void processObject(const char* start, const char* url, const HttpRequest* record) {
  App& a = app();
  if (DxXml_CommandKind(start) != 0) {
    a.execCount = 0;
    a.execList = false;
    // Personalisation off refuses fetched command objects as pushed ones.
    if (!personalisationAllowed()) {
      a.errorState = 1;
      Push_SetDone();
      return;
    }
    parsePage(start, false);
    // The push waits for this answer (a preview's download goes on).
    Push_SetDone();
    return;
  }
  if (std::strncmp(start, "<ZorvaIPPhone", 13) == 0 && strncasecmp(start + 13, "Execute", 7) == 0) {
    // A fetched object brings back the keys its link put aside.
    if (record != nullptr) restoreSoftKeys();
    clearStatus();
    DxXml_ParseExecute(start);
    const int ran = runExecuteItems(record);
    if (a.answerOwed) {
      a.answerOwed = false;
      char* answer = DxXml_ResponseText();
      GUI_SendUserDataResponse(answer != nullptr ? answer : "");
      GUI_free(answer);
    }
    ListView* v = view();
    const bool empty = v == nullptr || v->itemCount == 0;
    if ((ran == 1 && empty) || settingsAppSuspended() || callHistoryInFront() || a.activeAtPush) {
      GUI_SetStopHold(1);
      releaseApp();
    }
    return;
  }
  if (std::strncmp(start, "<ZorvaIPPhone", 13) == 0) showObject(start, url);
}

bool parsePage(const char* text, bool withParams) {
  App& a = app();
  DxXml_InstallObjectHandlers();
  a.overflow = false;
  XML_ClearError();
  const char* pos = text;
  GuiApp* owner = dxApp();
  const bool ok = XML_Parse(&pos, 2, withParams && owner != nullptr ? owner->saved : nullptr) != 0;
  XML_SetKeepNewlines(0);
  XML_SetKeepWhitespace(0);
  return ok && !a.overflow;
}

int urlVerb(Dict* d) {
  App& a = app();
  const char* url = param(d, "url");
  if (url == nullptr || *url == '\0') return 1;
  if (std::strcmp(url, "MENU") == 0) {
    DxXml_ShowServicesMenu();
    return 1;
  }
  if (std::strcmp(url, "DO_CALLVM") == 0) {
    SK_handleEvent("CALLVM", nullptr);
    releaseApp();
    return 1;
  }
  std::string link = url;
  if (DxXml_HandleJavaUri(link.c_str(), d)) return 1;
  if (a.fromServicesMenu) a.atServicesMenu = false;
  // Another fetch still in flight: wait for it a while, else drop the link.
  int steps = 0;
  while ((HTTP_Connecting() || HTTP_ListedCount() > 0) && steps < gLinkWaitSteps) {
    usleep(100000);
    ++steps;
  }
  if (HTTP_Connecting() || HTTP_ListedCount() > 0) {
    syslog(LOG_INFO, "link dropped: a fetch is still in flight\n");
    return 1;
  }
  HTTP_CancelAll();
  DxXml_HandleHref(d, link.c_str(), 2);
  return 1;
}

int backVerb(Dict*) {
  App& a = app();
  DxXmlHistory* h = a.history;
  a.fromServicesMenu = false;
  if (h == nullptr || h->depth == 255) {
    releaseApp();
    return 1;
  }
  const bool info = a.titleMode == kTitleIconInfo;
  for (;;) {
    if (h->depth > 1) {
      if (info) break;
      --h->depth;
      h->url[h->depth][0] = '\0';
      h->expiry[h->depth] = 0;
      h->noCache = 0;
      const int32_t until = h->expiry[h->depth - 1];
      if (until != 0 && until < static_cast<int32_t>(std::time(nullptr)) && h->depth > 1) continue;
      break;
    }
    if (h->depth == 1 && info) break;
    const int mode = provisioningMode();
    if ((mode == 0 || (mode == 2 && h->depth == 1)) && serviceRows() > 0 &&
        (h->depth == 1 || (info && !a.midletFailure)) && !a.atServicesMenu &&
        !callHistoryInFront() && a.titleMode != kTitleIconHelp) {
      if (h->depth > 0) --h->depth;
      h->noCache = 0;
      a.menuKind = a.lastMenuKind;
      if (info) a.titleMode = a.savedTitleMode;
      DxXml_ShowServicesMenu();
      return 1;
    }
    releaseApp();
    return 1;
  }
  clearParams();
  std::string top = h->url[h->depth - 1];
  DxXml_HandleHref(nullptr, top.c_str(), 0);
  return 1;
}

}  // namespace hs::dxxml

using namespace hs::dxxml;

extern "C" {

void DxXml_SetMidletRetries(int tries) {
  gMidletRetries = tries < 1 ? 1 : tries;
}

void DxXml_SetLinkWait(int steps) {
  gLinkWaitSteps = steps < 0 ? 0 : steps;
}

void DxXml_UrlEvent(char* out, size_t size, const char* url) {
  if (out == nullptr || size == 0) return;
  // 295 characters of URL at most, an '&' counting five as its escape does.
  std::string taken;
  int budget = 295;
  for (const char* p = url != nullptr ? url : ""; *p != '\0'; ++p) {
    const int cost = *p == '&' ? 5 : 1;
    if (budget < cost) break;
    budget -= cost;
    taken += *p;
  }
  hs::ui::Request r("event=URL");
  r.add("url", taken);
  copyBounded(out, r.c_str(), size);
}

int DxXml_AppendQueryValue(char* out, size_t size, const char* value) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t used = std::strlen(out);
  for (const auto* p = reinterpret_cast<const unsigned char*>(value); *p != 0; ++p) {
    const unsigned char c = *p;
    const bool plain = c > 0x20 && c < 0x7F && c != '&' && c != '=' && c != '+' && c != '#' &&
                       c != '%' && c != '?' && c != ';';
    const size_t need = plain ? 1 : 3;
    if (used + need >= size) return 0;
    if (plain) {
      out[used++] = static_cast<char>(c);
    } else {
      out[used++] = '%';
      out[used++] = kHex[c >> 4];
      out[used++] = kHex[c & 15];
    }
  }
  out[used] = '\0';
  return 1;
}

const char* DxXml_SkipProlog(const char* text, int skip) {
  App& a = app();
  a.utf8 = false;
  if (text == nullptr || std::strncmp(text, "<?xml", 5) != 0) return text;
  const char* enc = std::strstr(text, "encoding=");
  if (enc != nullptr) {
    const char* start = enc + 9;
    const char quote = *start == '\'' ? '\'' : '"';
    if (*start == '"' || *start == '\'') ++start;
    const char* end = std::strchr(start, quote);
    if (end != nullptr && end - start < 40) {
      std::string name(start, end);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name.find("utf-8") != std::string::npos) a.utf8 = true;
    }
  }
  if (!skip) return text;
  const char* next = std::strchr(text + 1, '<');
  return next != nullptr ? next : text + std::strlen(text);
}

int DxXml_CommandKind(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  static const struct {
    const char* name;
    int kind;
  } kKinds[] = {{"<setRingTonePreview", 1},
                {"<setRingTone", 2},
                {"<setBackgroundPreview", 4},
                {"<setBackground", 3},
                {"<cancelBackgroundPreview", 5}};
  for (const auto& k : kKinds) {
    if (std::strncmp(text, k.name, std::strlen(k.name)) == 0) return k.kind;
  }
  return 0;
}

void DxXml_HandleHref(struct DictNode* d, const char* link, int mode) {
  App& a = app();
  if (link == nullptr) return;
  if (startsNoCase(link, "RTPRx:") || startsNoCase(link, "RTPMRx:") ||
      startsNoCase(link, "RTPTx:") || startsNoCase(link, "RTPMTx:")) {
    rtpLink(link);
    return;
  }
  if (DxXml_HandleUri(link, nullptr) != 0) return;
  if (GUI_IsJadUrl(link)) {
    midletLink(link);
    return;
  }
  if (!startsNoCase(link, "http://")) {
    syslog(LOG_INFO, "CAN'T HANDLE href=%s\n", link);
    return;
  }
  GuiApp* owner = dxApp();
  if (owner != nullptr) ReqSet_Clear(&owner->pending);
  if (a.page == nullptr) a.page = static_cast<char*>(GUI_malloc(DXXML_PAGE_BUFFER));
  if (a.page == nullptr) return;
  std::memset(a.page, 0, DXXML_PAGE_BUFFER);
  char url[HTTP_URL_SIZE];
  if (!buildQuery(d, link, url, sizeof url)) {
    syslog(LOG_ERR, "link with its query does not fit: not followed\n");
    return;
  }
  pushHistory(url, mode);
  saveSoftKeys();
  showCard(deck::keyscancel.request);
  std::memcpy(a.page, url, std::strlen(url) + 1);
  HttpRequest* r = OpenURL(a.page, a.page, DXXML_PAGE_MAX, DxXml_PageCallback, HTTP_GET, 0);
  if (r != nullptr && owner != nullptr) {
    ReqSet_Add(owner->pending, r);
  } else if (r != nullptr) {
    HTTP_ReleaseRequest(r);
  }
}

void DxXml_PageCallback(HttpRequest* request) {
  // On an HTTP thread: only the GUI task touches the history and the view.
  if (request != nullptr && HTTP_RequestFinal(request))
    sendQueueWord(GUI_Queue(), GUIMSG_DXPAGE, HTTP_RequestHandle(request));
}

void DxXml_ProcessPage(void* word) {
  App& a = app();
  const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word));
  HttpRequest* r = HTTP_FindRequestAny(handle);
  if (r == nullptr) return;
  xmlPageHoldMark = static_cast<uint16_t>(r->purpose);
  if (r->cancelled || r->state == HTTP_FAILED || (!a.active && xmlPageHoldMark == 0)) {
    // A page that failed (too large, cut short, a head too long, no answer
    // in time) would leave the old page under the loading keys: say so.
    const bool failed = !r->cancelled && r->state == HTTP_FAILED && a.active;
    releaseRecord(r);
    if (failed) {
      a.redirects = 0;
      dropSavedSoftKeys();
      clearStatus();
      showCard(deck::httpfail.request);
    }
    return;
  }
  if (!a.active) {
    // A held page waits for the application's return.
    if (r->body != nullptr && r->state == HTTP_DONE && r->status == 200) {
      const uint32_t n = r->length < DXXML_PAGE_MAX ? r->length : DXXML_PAGE_MAX;
      a.pushed.assign(reinterpret_cast<const char*>(r->body), n);
      a.pushed = a.pushed.c_str();
    }
    releaseRecord(r);
    return;
  }
  noteResponse(r);
  pauseMidletForXml();
  const uint32_t length = r->length < DXXML_PAGE_MAX ? r->length : DXXML_PAGE_MAX;
  std::string body(reinterpret_cast<const char*>(
                       r->body != nullptr ? r->body : reinterpret_cast<const uint8_t*>("")),
                   r->body != nullptr ? length : 0);
  body = body.c_str();
  const std::string url = r->url;
  const int status = r->status;
  const size_t lt = body.find('<');
  if (!isRedirect(status) && lt != std::string::npos) {
    // A messages page that does not parse calls voice mail instead.
    if (urlIn(url.c_str(), messagesUrl()) && !messagesUrl().empty() &&
        !parsePage(body.c_str() + lt, true)) {
      SK_handleEvent("CALLVM", nullptr);
      releaseApp();
      releaseRecord(r);
      return;
    }
    for (size_t amp = body.find('&', lt); amp != std::string::npos; amp = body.find('&', amp + 1)) {
      if (IsInvalidEscapeSeq(body.c_str() + amp)) {
        clearStatus();
        XML_SetKeepNewlines(0);
        showCard(deck::parseError.request);
        releaseRecord(r);
        return;
      }
    }
  }
  GUI_SetStopHold(0);
  const char* text = DxXml_SkipProlog(body.c_str(), 1);
  if ((r->contentType & HTTP_TYPE_UTF8) != 0) a.utf8 = true;
  const char* start = std::strchr(text, '<');
  if (start != nullptr && !isRedirect(status) &&
      (DxXml_CommandKind(start) != 0 || std::strncmp(start, "<ZorvaIPPhone", 13) == 0)) {
    a.redirects = 0;
    processObject(start, url.c_str(), r);
    releaseRecord(r);
    return;
  }
  syslog(LOG_INFO, "#RC:%d URL:%s\n", status, url.c_str());
  resetTop();
  clearStatus();
  if (!isRedirect(status)) a.redirects = 0;
  if (status == 200) {
    if (body.find("<card") != std::string::npos || (r->contentType & HTTP_TYPE_XML) != 0) {
      showCard(deck::parseError.request);
    } else {
      showPlainText(body.c_str());
      GUI_RefreshLayers();
    }
  } else if (isRedirect(status) && ++a.redirects > GUI_REDIRECT_MAX) {
    // A server that redirects for ever is followed no further.
    syslog(LOG_WARNING, "too many redirects: %s\n", url.c_str());
    a.redirects = 0;
    clearParams();
    showCard(deck::error.request);
  } else if (isRedirect(status)) {
    if (a.history != nullptr && a.history->depth > 0 && a.history->depth != 255) --a.history->depth;
    hs::ui::Request go("event=URL");
    go.add("url", url);
    showPhrase(PH_REDIRECTING);
    post(go.c_str());
  } else if (status != 0) {
    clearParams();
    showCard(deck::error.request);
  }
  releaseRecord(r);
}

void DxXml_ShowServicesMenu(void) {
  App& a = app();
  char phrase[GUI_PHRASE_MAX];
  GUI_lookupPhraseByIndex(a.menuKind == DXXML_MENU_MESSAGES ? PH_MESSAGES : PH_SERVICES, phrase);
  const int kind = a.menuKind == DXXML_MENU_OTHER ? DXXML_MENU_SERVICES : a.menuKind;
  std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZorvaIPPhoneMenu><Title>" +
                     hs::ui::markupText(phrase) + "</Title><Prompt>__Select Service...;</Prompt>";
  const std::string tail = "</ZorvaIPPhoneMenu>";
  for (int r = 0; r < serviceRows(); ++r) {
    if (serviceRowMenu(r) != kind) continue;
    std::string row;
    const std::string label = hs::ui::markupText(serviceRowLabel(r));
    if (serviceRowIsMidlet(r)) {
      row = "<MenuItem><Name>" + label + "</Name><URL>" +
            hs::ui::markupText("JAVA:" + serviceRowSuite(r)) + "</URL><URLHilite>" +
            hs::ui::markupText(midletKeysRequest(serviceRowSuite(r))) + "</URLHilite></MenuItem>";
    } else {
      std::string url = serviceRowUrl(r);
      if (url == "Application:Zorva/Voicemail") {
        url = "DO_CALLVM";
      } else {
        char expanded[352];
        copyBounded(expanded, url.c_str(), sizeof expanded);
        if (DxXml_ExpandDeviceName(expanded, sizeof expanded, 0) == 0) continue;
        url = expanded;
      }
      row = "<MenuItem><Name>" + label + "</Name><URL>" + hs::ui::markupText(url) +
            "</URL><URLHilite>" + deck::keyssel.request + "</URLHilite></MenuItem>";
    }
    // Rows that do not fit the page are left out.
    if (page.size() + row.size() + tail.size() >= DXXML_MENU_PAGE) continue;
    page += row;
  }
  page += tail;
  a.menuKind = kind;
  const bool wasActive = a.active;
  a.active = true;
  a.atServicesMenu = true;
  const char* body = DxXml_SkipProlog(page.c_str(), 1);
  resetTop();
  a.localMenu = true;
  const bool ok = parsePage(body, false);
  a.localMenu = false;
  if (ok) {
    GUI_RefreshLayers();
  } else {
    failParse();
  }
  a.active = wasActive || a.active;
  a.fromServicesMenu = true;
  a.atServicesMenu = true;
}

}  // extern "C"
