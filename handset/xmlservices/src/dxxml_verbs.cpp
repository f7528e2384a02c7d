// The XML services client's verbs: start, suspension around calls,
// resumption, release and exit, dialling, the key and audio-path answers and
// the answer to an incoming call, and their dispatch.
#include "dxxml_verbs.h"

#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "client_state_internal.h"
#include "dxxml_internal.h"
#include "lib5347/audio_commands.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "lib5347/signalling.h"
#include "ui/card_elements.h"
#include "ui/dict.h"
#include "ui/markup.h"
#include "ui/request.h"
#include "ui/services.h"
#include "ui/text.h"
#include "ui/xml_device.h"
#include "xmlservices/client_state.h"
#include "xmlservices/directory_urls.h"
#include "xmlservices/http.h"
#include "xmlservices/http_message.h"
#include "xmlservices/images.h"
#include "xmlservices/uri.h"

namespace hs::dxxml {
namespace {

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
    hs::ui::Request init(deck::init.request);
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
  hs::dxxml::setViewHeld(true);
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
  if (!DxXml_ViewHeld() || v == nullptr) return;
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
  hs::dxxml::setViewHeld(false);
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
  hs::dxxml::setViewHeld(false);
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
    showPhrase(PH_HTTP_REQUEST_CANCELLED);
  } else {
    releaseApp();
  }
  return 1;
}

int connectFail(Dict*) {
  if (app().active) {
    clearStatus();
    showCard(deck::httpfail.request);
  }
  return 1;
}

int displayEmpty(Dict*) {
  if (app().active) showCard(deck::empty.request);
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
    hs::ui::Request r(deck::editdial.request);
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
  post(hs::ui::APP_RELEASE.request);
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
    postNone(hs::ui::Request("href=basic").constant(hs::ui::APP_RESUME.request).c_str());
  } else {
    releaseApp();
  }
  SK_handleEvent("KEY_OFFHOOK", nullptr);
  return 1;
}

int unlockConfirm(Dict*) {
  showCard(deck::keyunlockconfirm.request);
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
  showCard(deck::keyunlock.request);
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
  postNone(hs::ui::Request("href=basic").constant(hs::ui::APP_RESUME.request).c_str());
  GUI_SetJavaAnswerFlag(2);
  JwcGuiPauseMidlet();
  return 1;
}

struct Verb {
  const char* name;
  int (*handler)(Dict*);
};

const Verb kVerbs[] = {
    {hs::ui::APP_INIT.name, appInit},
    {hs::ui::APP_RESUME.name, appResume},
    {"RESUME_XML", resumeXml},
    {hs::ui::APP_SUSPEND.name, appSuspend},
    {hs::ui::APP_EXIT.name, appExit},
    {"UPDATE", update},
    {"BACK", backVerb},
    {"CANCEL", cancel},
    {"URL", urlVerb},
    {"CONNECTFAIL", connectFail},
    {"DISPLAYEMPTY", displayEmpty},
    {"DO_DIAL", doDial},
    {"DO_CALLVM", doCallVm},
    {hs::ui::APP_RELEASE_ALL.name, releaseAll},
    {"KEY_OFFHOOK", keyOffhook},
    {"UNLOCK_CONFIRM", unlockConfirm},
    {"KEYPAD_CONFIRM", keypadConfirm},
    {"KEYPAD_CANCEL", keypadCancel},
    {"SELECT_AP", selectAp},
    {"CANCEL_AP", cancelAp},
    {"UPDATE_AP", updateAp},
    {"IGNORE_CALL", ignoreCall},
    {"ANSWER_CALL", answerCall},
    {nullptr, nullptr},
};

}  // namespace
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
  const Verb* v = findEventEntry(kVerbs, event);
  return v != nullptr ? v->handler(params) : 0;
}

int DxXml_AppSuspend(void) {
  App& a = app();
  if (!a.active || a.suspended) return 1;
  return appSuspend(nullptr);
}

}  // extern "C"
