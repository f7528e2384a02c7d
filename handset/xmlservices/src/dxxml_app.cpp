// The XML services application: its state, the soft keys and hook-key
// bindings at the end of every object, the services settings, release and
// the answers to the other applications.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dxxml_internal.h"
#include "dxxml_verbs.h"
#include "lib5347/audio_commands.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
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

char gStoreName[64];
char gStoreNumber[64];

namespace {

App* gApp = nullptr;
void (*gObserver)(const char*) = nullptr;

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
  const bool directory = std::strcmp(card, deck::keysdir.request) == 0;
  ListItem* onhook = GUI_NewItem(dxApp());
  ListItem* offhook = GUI_NewItem(dxApp());
  if (onhook != nullptr && offhook != nullptr) {
    onhook->id.assign("ONHOOK");
    onhook->onpick.assign(a.endKey.empty() ? hs::ui::APP_RELEASE_ALL.request : a.endKey.c_str());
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
      save->label.assign(GUI_lookupPhraseByIndex(PH_STORE, phrase));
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

void DxXml_Release(void) {
  App& a = app();
  if (GUI_FindApp("dxxml") != nullptr)
    postNone(hs::ui::Request("href=dxxml").constant(hs::ui::APP_RELEASE.request).c_str());
  stopStreams();
  a.suspended = false;
  // Nothing is held under the basic application any longer.
  GUI_SetSuspendedApp(nullptr);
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
