// The XML services application: its state, the verb table, start, suspension
// around calls, resumption, release and exit, dialling, the hook-key bindings
// at the end of every object, and the answer to a pushed object.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dxxml_internal.h"
#include "lib5347/audio_commands.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "lib5347/signalling.h"
#include "ui/card_elements.h"
#include "ui/dict.h"
#include "ui/engine_state.h"
#include "ui/markup.h"
#include "ui/request.h"
#include "ui/services.h"
#include "ui/text.h"
#include "ui/xml_device.h"
#include "xmlservices/directory_urls.h"
#include "xmlservices/http.h"
#include "xmlservices/http_message.h"
#include "xmlservices/images.h"
#include "xmlservices/uri.h"

namespace hs::dxxml {
namespace {

App* gApp = nullptr;
void (*gObserver)(const char*) = nullptr;
// The contact the call-history application is asked to store.
char gStoreName[64];
char gStoreNumber[64];

// The services settings, read once per use (the group is large).
struct Services {
  ServicesSettings group{};
  bool ok = false;
  Services() { ok = getServicesSettings(&group) == 1; }
};

std::string urlSetting(l5347::TextField<URLSettings> field) {
  URLSettings s{};
  if (getURLSettings(&s) != 1) return "";
  return l5347::get(s, field);
}

// --- verbs ------------------------------------------------------------------

int appInit(Dict* d) {
  App& a = app();
  DNS_CacheReset();
  a.active = true;
  a.app = GUI_FindApp("dxxml");
  if (a.app != nullptr) GUI_SetCurrentApp(a.app);
  if (a.page == nullptr) a.page = static_cast<char*>(GUI_malloc(DXXML_PAGE_BUFFER));
  if (a.text == nullptr)
    a.text = static_cast<GuiLine*>(GUI_malloc(sizeof(GuiLine) * DXXML_TEXT_LINES));
  const char* title = param(d, "title");
  const char* url = param(d, "url");
  // The loading screen for a page to fetch (a menu built here or a pushed
  // object shows at once, and the card would come after it and cover it).
  if (url != nullptr && *url != '\0' && std::strcmp(url, "MENU") != 0) {
    hs::ui::Request init("card=init");
    init.add("hlogin", "1").add("title", title != nullptr && *title ? title : "XML Services");
    showCard(init.c_str());
  }
  if (a.history == nullptr) {
    a.history = static_cast<DxXmlHistory*>(GUI_malloc(sizeof(DxXmlHistory)));
    if (a.history == nullptr) {
      releaseApp();
      return 1;
    }
    copyBounded(a.history->title[0], title != nullptr && *title ? title : "XML Services",
                DXXML_TITLE_SIZE);
  }
  a.history->depth = 0;
  a.history->noCache = 0;
  if (url != nullptr && *url != '\0') {
    if (std::strcmp(url, "MENU") == 0) {
      DxXml_ShowServicesMenu();
    } else {
      std::string link = url;
      DxXml_HandleHref(d, link.c_str(), 1);
    }
  } else if (!showPushed()) {
    releaseApp();
  }
  a.pushWaiting = false;
  return 1;
}

int appResume(Dict* d) {
  App& a = app();
  a.pushWaiting = false;
  const char* url = param(d, "url");
  if (a.suspended) {
    post("event=RESUME_XML");
    return 1;
  }
  if (url != nullptr && *url != '\0' && a.history != nullptr) {
    a.history->depth = 0;
    a.history->noCache = 0;
    std::string link = url;
    DxXml_HandleHref(d, link.c_str(), 1);
  }
  a.suspended = false;
  a.active = true;
  if (url == nullptr || *url == '\0') showPushed();
  a.app = GUI_FindApp("dxxml");
  if (a.app != nullptr) GUI_SetCurrentApp(a.app);
  return 1;
}

void saveView() {
  App& a = app();
  SavedView& s = a.saved;
  ListView* v = view();
  SoftKeyView* k = softKeys();
  if (v == nullptr) return;
  GUI_EngineState()->dxHold = 1;
  s.title = v->title.text();
  s.prompt = v->prompt.text();
  s.background = v->background.text();
  s.onhilite = v->onhilite.text();
  for (int i = 0; i < LIST_ITEMS_MAX; ++i) {
    s.items[i] = v->items[i];
    v->items[i] = nullptr;
  }
  s.itemCount = v->itemCount;
  s.lines = v->lines;
  s.lineCount = v->lineCount;
  s.lineCapacity = v->lineCapacity;
  s.flags = v->flags;
  s.cursor = v->cursor;
  v->lines = nullptr;
  v->lineCapacity = 0;
  v->lineCount = 0;
  v->itemCount = 0;
  v->title.clear();
  v->prompt.clear();
  v->background.clear();
  if (k != nullptr) {
    for (int i = 0; i < SOFTKEY_SLOTS; ++i) {
      s.softKeys[i] = k->items[i];
      k->items[i] = nullptr;
    }
    s.softKeyCount = k->count;
    k->count = 0;
  }
  for (int i = 0; i < KEY_BINDINGS; ++i) {
    KeyBinding* b = GUI_KeyBinding(i);
    s.bindings[i] = SavedView::Binding{};
    if (b != nullptr && b->app == a.app) {
      s.bindings[i].set = true;
      s.bindings[i].request = b->request.text();
      s.bindings[i].id = b->id.text();
      s.bindings[i].flags = b->flags;
    }
  }
  GUI_DropAppBindings(a.app);
}

void restoreView() {
  App& a = app();
  SavedView& s = a.saved;
  ListView* v = view();
  SoftKeyView* k = softKeys();
  if (!GUI_EngineState()->dxHold || v == nullptr) return;
  if (GuiLayer* l = GUI_Layer(3); l != nullptr && l->reset != nullptr) l->reset(l);
  if (GuiLayer* l = GUI_Layer(1); l != nullptr && l->reset != nullptr) l->reset(l);
  GUI_DropAppBindings(a.app);
  for (int i = 0; i < LIST_ITEMS_MAX; ++i) {
    v->items[i] = s.items[i];
    s.items[i] = nullptr;
  }
  v->itemCount = static_cast<uint16_t>(s.itemCount);
  v->lines = s.lines;
  v->lineCount = static_cast<uint16_t>(s.lineCount);
  v->lineCapacity = static_cast<uint16_t>(s.lineCapacity);
  v->flags = s.flags;
  v->cursor = s.cursor;
  v->title.assign(s.title.c_str());
  v->prompt.assign(s.prompt.c_str());
  v->background.assign(s.background.c_str());
  v->onhilite.assign(s.onhilite.c_str());
  s.lines = nullptr;
  if (k != nullptr) {
    for (int i = 0; i < SOFTKEY_SLOTS; ++i) {
      k->items[i] = s.softKeys[i];
      s.softKeys[i] = nullptr;
    }
    k->count = static_cast<uint16_t>(s.softKeyCount);
  }
  for (int i = 0; i < KEY_BINDINGS; ++i) {
    if (!s.bindings[i].set) continue;
    ListItem* item = GUI_NewItem(a.app);
    if (item == nullptr) continue;
    item->onpick.assign(s.bindings[i].request.c_str());
    item->id.assign(s.bindings[i].id.c_str());
    item->flags = s.bindings[i].flags;
    GUI_SoftKeyFromItem(i, item);
    GUI_FreeItem(item);
  }
  GUI_EngineState()->dxHold = 0;
  for (int i : {1, 3}) {
    if (GuiLayer* l = GUI_Layer(i)) {
      l->changed = 1;
      l->owner = a.app;
    }
  }
}

void dropSavedView() {
  SavedView& s = app().saved;
  for (auto*& item : s.items) {
    GUI_FreeItem(item);
    item = nullptr;
  }
  for (auto*& item : s.softKeys) {
    GUI_FreeItem(item);
    item = nullptr;
  }
  if (s.lines != nullptr && !DxXml_IsSharedLineBuffer(s.lines)) GUI_free(s.lines);
  s.lines = nullptr;
  GUI_EngineState()->dxHold = 0;
}

int appSuspend(Dict*) {
  App& a = app();
  if (!a.active || a.suspended) return 1;
  a.suspended = true;
  a.active = false;
  saveView();
  // The streams stop for the call and start again when the view returns.
  const int flags = GUI_StreamFlags();
  if (flags != 0) {
    GUI_StreamEndpoints(&a.heldTx, &a.heldTxPort, &a.heldRx, &a.heldRxPort);
    if ((flags & (STREAM_RX_UNICAST | STREAM_RX_MULTICAST)) == 0) a.heldRx = 0, a.heldRxPort = 0;
    if ((flags & (STREAM_TX_UNICAST | STREAM_TX_MULTICAST)) == 0) a.heldTx = 0, a.heldTxPort = 0;
    a.streamsHeld = true;
    StopStreaming(0);
  }
  return 1;
}

int resumeXml(Dict*) {
  App& a = app();
  if (a.active || !a.suspended) return 1;
  restoreView();
  a.active = true;
  a.suspended = false;
  a.pushWaiting = false;
  a.app = GUI_FindApp("dxxml");
  if (a.app != nullptr) GUI_SetCurrentApp(a.app);
  GUI_RefreshLayers();
  if (a.streamsHeld) {
    a.streamsHeld = false;
    if (a.heldRxPort != 0 || a.heldRx != 0) {
      syslog(LOG_INFO, "Resume RTP Rx: %x %d\n", a.heldRx, a.heldRxPort);
      DoStreamingEx(0, a.heldRx, a.heldRxPort, 2);
    }
    if (a.heldTxPort != 0 || a.heldTx != 0) {
      syslog(LOG_INFO, "Resume RTP Tx: %x %d\n", a.heldTx, a.heldTxPort);
      DoStreamingEx(1, a.heldTx, a.heldTxPort, 2);
    }
  }
  // A page held while the view was away replaces it now.
  showPushed();
  return 1;
}

int appExit(Dict*) {
  App& a = app();
  // No idle page is on screen once the services are left.
  const uint8_t zero = 0;
  setGGuiVarVal(SHREC_MODE_U8, 1, &zero);
  a.titleMode = kTitleIconServices;
  stopStreams();
  clearStatus();
  clearKeys();
  GUI_free(a.history);
  a.history = nullptr;
  a.active = false;
  a.suspended = false;
  a.refreshSeconds = 0;
  a.refreshRequest.clear();
  GUI_SetCardTimer(2, 0, nullptr, nullptr);
  dropSavedView();
  dropSavedSoftKeys();
  Cookie_ClearAll();
  a.app = nullptr;
  a.pushed.clear();
  a.pushWaiting = a.activeAtPush = a.answerOwed = a.callFromXml = a.streamsHeld = false;
  a.atServicesMenu = a.fromServicesMenu = a.midletFailure = false;
  a.midletPaused = false;
  return 1;
}

int update(Dict*) {
  App& a = app();
  if (!a.refreshRequest.empty()) post(a.refreshRequest.c_str());
  return 1;
}

int cancel(Dict*) {
  App& a = app();
  stopStreams();
  if (a.history != nullptr && a.history->depth > 1 && a.history->depth != 255) {
    HTTP_CancelAll();
    if (GuiApp* owner = dxApp()) ReqSet_Clear(&owner->pending);
    --a.history->depth;
    a.history->url[a.history->depth][0] = '\0';
    clearStatus();
    restoreSoftKeys();
    showPhrase(452);
  } else {
    releaseApp();
  }
  return 1;
}

int connectFail(Dict*) {
  if (app().active) {
    clearStatus();
    showCard("card=httpfail");
  }
  return 1;
}

int displayEmpty(Dict*) {
  if (app().active) showCard("card=empty");
  return 1;
}

int doDial(Dict* d) {
  const char* reason = param(d, "reason");
  const char* call = param(d, "call");
  std::string number;
  for (const char* p = call != nullptr ? call : ""; *p != '\0'; ++p) {
    if ((*p >= '0' && *p <= '9') || *p == '*' || *p == '#' || *p == '+') number += *p;
  }
  const bool dial =
      reason == nullptr || std::strcmp(reason, "dial") == 0 || std::strcmp(reason, "offhook") == 0;
  if (!dial && std::strcmp(reason, "save") == 0) {
    const char* name = param(d, "name");
    copyBounded(gStoreName, name != nullptr ? name : "", 63);
    copyBounded(gStoreNumber, call != nullptr ? call : "", 63);
    releaseApp();
    return 1;
  }
  // A number longer than the device's request can carry is not dialled.
  if (!dial) {
    if (number.size() > 55) return 1;
    hs::ui::Request r("card=editdial");
    r.add("phone", number);
    post(r.c_str());
    return 1;
  }
  if (number.empty() || number.size() > 41) return 1;
  hs::ui::Request r("href=basic&amp;event=DO_DIAL");
  r.add("dial", number);
  postNone(r.c_str());
  return 1;
}

int doCallVm(Dict*) {
  releaseApp();
  SK_handleEvent("CALLVM", nullptr);
  return 0;
}

int releaseAll(Dict*) {
  App& a = app();
  a.fromServicesMenu = false;
  if (!a.active) return 1;
  clearKeys();
  HTTP_CancelAll();
  if (a.app != nullptr) ReqSet_Clear(&a.app->pending);
  a.active = false;
  post("event=APP_RELEASE");
  stopStreams();
  return 1;
}

int keyOffhook(Dict*) {
  App& a = app();
  a.fromServicesMenu = false;
  // An idle page lifted off-hook with no call stays as it is.
  uint8_t idlePage = 0;
  getGGuiVarVal(SHREC_MODE_U8, 1, &idlePage);
  if (idlePage != 0 && GUI_IsCallIdle()) return 1;
  if (getCurrentCallState() == 4) {
    appSuspend(nullptr);
    postNone("href=basic&amp;event=APP_RESUME");
  } else {
    releaseApp();
  }
  SK_handleEvent("KEY_OFFHOOK", nullptr);
  return 1;
}

int unlockConfirm(Dict*) {
  showCard("card=keyunlockconfirm");
  return 0;
}

int keypadConfirm(Dict*) {
  GUI_Basic()->lockKeypad(0);
  GUI_RestoreListItems();
  DxXml_RestoreViewText();
  GUI_RestoreKeypadLockState();
  GUI_SetCardTimer(1, 0, nullptr, nullptr);
  return 0;
}

int keypadCancel(Dict*) {
  GUI_RestoreKeypadLockState();
  GUI_SetCardTimer(1, 0, nullptr, nullptr);
  showCard("card=keyunlock");
  return 0;
}

// Back to the view after the audio-path card, shown as an Info page for
// that step.
int audioPathDone() {
  App& a = app();
  const int mode = a.titleMode;
  if (mode != kTitleIconInfo) a.savedTitleMode = mode;
  a.titleMode = kTitleIconInfo;
  resumeXml(nullptr);
  a.titleMode = mode;
  return 1;
}

int selectAp(Dict* d) {
  const char* ap = param(d, "ap");
  if (ap != nullptr && *ap >= '0' && *ap <= '2' && ap[1] == '\0') GUI_SelectAudioPath(*ap - '0');
  return audioPathDone();
}

int cancelAp(Dict*) {
  return audioPathDone();
}

int updateAp(Dict*) {
  showSelectApCard();
  return 1;
}

int ignoreCall(Dict*) {
  resumeXml(nullptr);
  // The MIDlet logic no longer answers this call, and it rings no more.
  GUI_SetJavaAnswerFlag(0);
  AUD_Ring_Stop();
  return 1;
}

int answerCall(Dict* d) {
  const char* ignore = param(d, "ignore");
  if (ignore == nullptr || std::strcmp(ignore, "1") != 0) {
    // The ringing call's line, as two digits.
    uint16_t line = 0;
    if (SIG3GUI_getCurrLineIndex(&line) != 0) line = 0;
    char name[24];
    std::snprintf(name, sizeof name, "DXSK_Answer%02u", static_cast<unsigned>(line % 100));
    SK_handleEvent(name, nullptr);
  }
  postNone("href=basic&amp;event=APP_RESUME");
  GUI_SetJavaAnswerFlag(2);
  JwcGuiPauseMidlet();
  return 1;
}

struct Verb {
  const char* name;
  int (*handler)(Dict*);
};

const Verb kVerbs[] = {
    {"APP_INIT", appInit},
    {"APP_RESUME", appResume},
    {"RESUME_XML", resumeXml},
    {"APP_SUSPEND", appSuspend},
    {"APP_EXIT", appExit},
    {"UPDATE", update},
    {"BACK", backVerb},
    {"CANCEL", cancel},
    {"URL", urlVerb},
    {"CONNECTFAIL", connectFail},
    {"DISPLAYEMPTY", displayEmpty},
    {"DO_DIAL", doDial},
    {"DO_CALLVM", doCallVm},
    {"APP_RELEASE_ALL", releaseAll},
    {"KEY_OFFHOOK", keyOffhook},
    {"UNLOCK_CONFIRM", unlockConfirm},
    {"KEYPAD_CONFIRM", keypadConfirm},
    {"KEYPAD_CANCEL", keypadCancel},
    {"SELECT_AP", selectAp},
    {"CANCEL_AP", cancelAp},
    {"UPDATE_AP", updateAp},
    {"IGNORE_CALL", ignoreCall},
    {"ANSWER_CALL", answerCall},
};

}  // namespace

App& app() {
  // The push thread may ask for the answer before the GUI task made the state.
  static std::mutex creation;
  std::lock_guard<std::mutex> lock(creation);
  if (gApp == nullptr) gApp = new App();
  return *gApp;
}

GuiApp* dxApp() {
  App& a = app();
  if (a.app == nullptr || !GUI_IsAppAlive(a.app)) a.app = GUI_FindApp("dxxml");
  return a.app;
}

ListView* view() {
  return GUI_ListView();
}

SoftKeyView* softKeys() {
  GuiLayer* l = GUI_Layer(1);
  return l != nullptr ? static_cast<SoftKeyView*>(l->view) : nullptr;
}

void post(const char* request) {
  if (gObserver != nullptr) gObserver(request);
  GuiApp* a = dxApp();
  if (a != nullptr) GUI_PostRequest(a, request, nullptr, nullptr, nullptr);
}

void postNone(const char* request) {
  GUI_PostRequest(nullptr, request, nullptr, nullptr, nullptr);
}

void showCard(const char* card) {
  post(card);
}

void showPhrase(int id) {
  char phrase[GUI_PHRASE_MAX];
  postStatusText(1, 3, GUI_lookupPhraseByIndex(id, phrase));
}

void clearStatus() {
  postConnectStatusEmpty();
}

void stopStreams() {
  // Nothing while an Execute object's streams are to outlive the page.
  StopStreaming(0);
}

void saveSoftKeys() {
  dropSavedSoftKeys();
  SoftKeyView* k = softKeys();
  for (int i = 0; k != nullptr && i < k->count; ++i) {
    if (k->items[i] == nullptr) continue;
    ListItem* copy = GUI_NewItem(k->items[i]->app);
    if (copy == nullptr) continue;
    GUI_CopyItem(copy, k->items[i]);
    app().linkKeys.push_back(copy);
  }
}

void restoreSoftKeys() {
  App& a = app();
  SoftKeyView* k = softKeys();
  GuiLayer* layer = GUI_Layer(1);
  if (k == nullptr || layer == nullptr) return;
  if (layer->reset != nullptr) layer->reset(layer);
  for (ListItem* item : a.linkKeys) {
    if (k->count < SOFTKEY_SLOTS) {
      k->items[k->count++] = item;
    } else {
      GUI_FreeItem(item);
    }
  }
  a.linkKeys.clear();
  layer->owner = dxApp();
  layer->changed = 1;
}

void dropSavedSoftKeys() {
  for (ListItem* item : app().linkKeys) GUI_FreeItem(item);
  app().linkKeys.clear();
}

void releaseApp() {
  DxXml_Release();
}

void clearParams() {
  GuiApp* a = dxApp();
  if (a == nullptr || a->saved == nullptr) return;
  std::vector<std::string> names;
  DictIter* it = Dict_IterBegin(a->saved);
  for (; !Dict_IterDone(it); Dict_IterNext(it)) {
    std::string key = static_cast<const char*>(Dict_IterKey(it));
    if (key != "href" && key != "event") names.push_back(key);
  }
  Dict_IterEnd(it);
  for (const auto& n : names) Dict_Remove(a->saved, n.c_str());
}

void clearKeys() {
  App& a = app();
  a.textObject = false;
  for (int i : {1, 3, 4}) {
    GuiLayer* l = GUI_Layer(i);
    if (l != nullptr && l->reset != nullptr) l->reset(l);
  }
  GuiApp* owner = dxApp();
  if (owner != nullptr) GUI_DropAppBindings(owner);
  if (a.ptt != nullptr) {
    GUI_FreeItem(a.ptt);
    a.ptt = nullptr;
  }
  freeSoftKeysGathered();
}

void beginObject() {
  App& a = app();
  clearStatus();
  resetItemState();
  if (a.item != nullptr && a.history != nullptr && a.history->depth <= 1)
    copyBounded(a.item->title, a.history->title[0], sizeof a.item->title);
  clearKeys();
  clearParams();
  a.endKey.clear();
  a.keysSeen = 0;
  a.inputs = 0;
  // The last object's pictures and their downloads go with it.
  DxXml_ReleaseImages();
  if (GuiLayer* l = GUI_Layer(3)) l->owner = dxApp();
  if (GuiLayer* l = GUI_Layer(1)) l->owner = dxApp();
}

int finishKeys(const char* card) {
  App& a = app();
  SoftKeyView* k = softKeys();
  if ((k == nullptr || k->count == 0) && a.ptt == nullptr) {
    showCard(card);
    return 0;
  }
  const bool directory = std::strcmp(card, "card=keysdir") == 0;
  ListItem* onhook = GUI_NewItem(dxApp());
  ListItem* offhook = GUI_NewItem(dxApp());
  if (onhook != nullptr && offhook != nullptr) {
    onhook->id.assign("ONHOOK");
    onhook->onpick.assign(a.endKey.empty() ? "event=APP_RELEASE_ALL" : a.endKey.c_str());
    offhook->id.assign("OFFHOOK");
    offhook->onpick.assign(directory ? "event=KEY_ACCEPT&amp;reason=offhook" : "event=KEY_OFFHOOK");
    GUI_SoftKeyFromItem(GUI_KeyNameToIndex("KEY_ONHOOK"), onhook);
    GUI_SoftKeyFromItem(GUI_KeyNameToIndex("KEY_OFFHOOK"), offhook);
  }
  GUI_FreeItem(onhook);
  GUI_FreeItem(offhook);
  if (directory && k != nullptr) {
    ListItem* save = GUI_NewItem(dxApp());
    if (save != nullptr) {
      char phrase[GUI_PHRASE_MAX];
      save->label.assign(GUI_lookupPhraseByIndex(6064, phrase));
      save->onpick.assign("event=KEY_ACCEPT&amp;reason=save");
      SoftKeys_Add(k, save);
    }
  }
  if (GuiLayer* l = GUI_Layer(1)) l->changed = 1;
  return 1;
}

std::string servicesUrl() {
  return urlSetting(l5347::url::services);
}
std::string directoriesUrl() {
  return urlSetting(l5347::url::directories);
}
std::string messagesUrl() {
  return urlSetting(l5347::url::messages);
}

int provisioningMode() {
  Services s;
  if (!s.ok) return 1;
  if (l5347::get(s.group, l5347::services::count) <= 0) return 1;
  return l5347::get(s.group, l5347::services::provisioning);
}

int serviceRows() {
  Services s;
  if (!s.ok) return 0;
  int n = l5347::get(s.group, l5347::services::count);
  return n < 0 ? 0 : n > SERVICES_MAX ? SERVICES_MAX : n;
}

int serviceRowMenu(int row) {
  Services s;
  return s.ok ? l5347::get(s.group, l5347::services::type(row)) : -1;
}

bool serviceRowIsMidlet(int row) {
  Services s;
  return s.ok &&
         l5347::get(s.group, l5347::services::category(row)) == l5347::services::kMidletCategory;
}

std::string serviceRowLabel(int row) {
  Services s;
  if (!s.ok) return "";
  std::string label = l5347::get(s.group, l5347::services::displayName(row));
  return label.empty() ? l5347::get(s.group, l5347::services::name(row)) : label;
}

std::string serviceRowUrl(int row) {
  Services s;
  return s.ok ? l5347::get(s.group, l5347::services::serviceUrl(row)) : "";
}

std::string serviceRowSuite(int row) {
  Services s;
  return s.ok ? l5347::get(s.group, l5347::services::suiteId(row)) : "";
}

std::string directoryLink(const char* text) {
  char url[DIR_URL_SIZE] = "";
  if (std::strcmp(text, "Application:Zorva/PersonalDirectory") == 0) {
    dirPersonalLoginUrl(url, sizeof url);
  } else if (std::strcmp(text, "Application:Zorva/CorporateDirectory") == 0) {
    dirCorporateInputUrl(url, sizeof url);
  } else {
    return "";
  }
  return url[0] != '\0' ? std::string("http://") + url : "";
}

void pauseMidletForXml() {
  App& a = app();
  if (a.midletPaused || GUI_JavaDisplayMode() != 3) return;
  JwcGuiPauseMidlet();
  a.midletPaused = true;
}

bool callHistoryInFront() {
  GuiApp* history = GUI_FindApp("skclog");
  return history != nullptr && GUI_CurrentApp() == history;
}

std::string midletKeysRequest(const std::string& suite) {
  const std::string card = std::string("card=") + getJWCCardFromSuiteID(suite.c_str());
  hs::ui::Request r(card.c_str());
  r.add("url", suite);
  return r.str();
}

}  // namespace hs::dxxml

using namespace hs::dxxml;

extern "C" {

int DxXml_DispatchEvent(struct DictNode* params) {
  const char* href = param(params, "href");
  const char* event = param(params, "event");
  if (href == nullptr || event == nullptr || std::strcmp(href, "dxxml") != 0) return 0;
  if (std::strcmp(event, "KEY_HEADHOOK") == 0) {
    SK_handleEvent("KEY_HEADHOOK", nullptr);
    return 1;
  }
  for (const Verb& v : kVerbs) {
    if (std::strcmp(v.name, event) == 0) return v.handler(params);
  }
  return 0;
}

void DxXml_Release(void) {
  App& a = app();
  if (GUI_FindApp("dxxml") != nullptr) postNone("href=dxxml&amp;event=APP_RELEASE");
  stopStreams();
  a.suspended = false;
  // Nothing is held under the basic application any longer.
  GUI_SetSuspendedApp(nullptr);
}

int DxXml_AppSuspend(void) {
  App& a = app();
  if (!a.active || a.suspended) return 1;
  return appSuspend(nullptr);
}

void DxXml_RefreshJavaItems(void) {
  ListView* v = view();
  // A MIDlet that changed state gets the keys of its new state.
  static const char kJava[] = "event=URL&amp;url=JAVA:";
  for (int i = 0; v != nullptr && i < v->itemCount && i < LIST_ITEMS_MAX; ++i) {
    ListItem* item = v->items[i];
    if (item == nullptr || std::strncmp(item->onpick.text(), kJava, sizeof kJava - 1) != 0)
      continue;
    std::string suite = std::string(item->onpick.text()).substr(sizeof kJava - 1);
    suite = suite.substr(0, suite.find("&amp;"));
    bool known = false;
    for (int row = 0; row < serviceRows() && !known; ++row)
      known = serviceRowIsMidlet(row) && serviceRowSuite(row) == suite;
    if (known) item->onhilite.assign(midletKeysRequest(suite).c_str());
  }
  GUI_PostMenuPos(v != nullptr && v->cursor > 0 ? v->cursor : 1);
}

int DxXml_PttKey(int action) {
  App& a = app();
  if (!a.active || a.ptt == nullptr) return 0;
  static const char kEmptyLink[] = "event=URL&amp;url=";
  const std::string pick = a.ptt->onpick.text();
  const std::string down = a.ptt->onhilite.text();
  const bool hasDown = !down.empty() && down != kEmptyLink;
  if (action == 1) {
    const std::string& press = hasDown ? down : pick;
    if (!press.empty() && press != kEmptyLink) post(press.c_str());
  } else if (action == 0 && hasDown && pick != kEmptyLink) {
    post(pick.c_str());
  }
  return 1;
}

int DxXml_SaveViewText(void) {
  ListView* v = view();
  app().savedViewText = v != nullptr ? v->prompt.text() : "";
  return 0;
}

void DxXml_RestoreViewText(void) {
  App& a = app();
  if (ListView* v = view()) v->prompt.assign(a.savedViewText.c_str());
  a.savedViewText.clear();
  if (GuiLayer* l = GUI_Layer(3)) l->changed = 1;
}

const char* DxXml_EntryLabel(int row) {
  static std::string label;
  label = serviceRowLabel(row);
  return label.c_str();
}

void DxXml_ReleaseViewHold(struct SoftKeyView* keys) {
  if (keys == nullptr || keys->hold == 0 || SoftKeys_PendingRequest() != nullptr) return;
  if (--keys->hold != 0) return;
  keys->more = 0;
  for (int i : {1, 3}) {
    if (GuiLayer* l = GUI_Layer(i)) l->changed = 1;
  }
}

int DxXml_IsSharedLineBuffer(const void* lines) {
  return gApp != nullptr && lines != nullptr && lines == gApp->text;
}

const char* DxXml_PendingStoreName(void) {
  return gStoreName;
}
const char* DxXml_PendingStoreNumber(void) {
  return gStoreNumber;
}
void DxXml_ClearPendingStore(void) {
  gStoreName[0] = gStoreNumber[0] = '\0';
}
int DxXml_GetPendingStore(char* name, char* number) {
  if (gStoreName[0] == '\0' && gStoreNumber[0] == '\0') return 0;
  std::snprintf(name, 64, "%s", gStoreName);
  std::snprintf(number, 64, "%s", gStoreNumber);
  return 1;
}
void DxXml_SetPendingStore(const char* name, const char* number) {
  std::snprintf(gStoreName, sizeof gStoreName, "%.62s", name != nullptr ? name : "");
  std::snprintf(gStoreNumber, sizeof gStoreNumber, "%.62s", number != nullptr ? number : "");
}

const DxXmlHistory* DxXml_History(void) {
  return gApp != nullptr ? gApp->history : nullptr;
}
int DxXml_IsActive(void) {
  return gApp != nullptr && gApp->active;
}
int DxXml_MenuKind(void) {
  return gApp != nullptr ? gApp->menuKind : DXXML_MENU_OTHER;
}
int DxXml_RefreshSeconds(void) {
  return gApp != nullptr ? gApp->refreshSeconds : 0;
}
const char* DxXml_EndKeyRequest(void) {
  return gApp != nullptr ? gApp->endKey.c_str() : "";
}

void DxXml_SetPostObserver(void (*observer)(const char*)) {
  gObserver = observer;
}

void DxXml_ResetForTests(void) {
  DxXml_ReleaseImages();
  if (gApp == nullptr) return;
  if (ListView* v = view(); v != nullptr && v->lines == gApp->text) {
    v->lines = nullptr;
    v->lineCapacity = 0;
    v->lineCount = 0;
  }
  GUI_free(gApp->page);
  GUI_free(gApp->text);
  GUI_free(gApp->history);
  GUI_free(gApp->item);
  GUI_free(gApp->formUrl);
  GUI_FreeItem(gApp->ptt);
  for (ListItem* item : gApp->linkKeys) GUI_FreeItem(item);
  for (int i = 0; i < gApp->keyCount; ++i) GUI_FreeItem(gApp->keys[i]);
  delete gApp;
  gApp = nullptr;
}

}  // extern "C"
