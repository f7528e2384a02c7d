// The application frame: registration, life-cycle events, the event table of
// the call history and the screen code that decides where to return.
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "lib5347/calllog.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/signalling.h"
#include "skclog_internal.h"
#include "ui/app_events.h"
#include "ui/surface.h"
#include "xmlservices/dxxml.h"

namespace hs::apps::skclog {

namespace {

Observer gObserver;
AppState gState;

struct ListInfo {
  const char* prefix;  // entry event prefix
  int title;
  const char* clear;
  const char* menuEvent;  // the line menu's event
};
constexpr ListInfo kLists[4] = {{"CID_MISSED", PH_MISSED_CALLS, "CLR_MISSED", "MISSED"},
                                {"CID_PLACED", PH_PLACED_CALLS, "CLR_PLACED", "PLACED"},
                                {"CID_RECVED", PH_RECEIVED_CALLS, "CLR_RECVED", "RECVED"},
                                {"CID_INTCOM", PH_INTERCOM_HISTORY, "CLR_INTCOM", "INTCOM"}};

void seen(int kind, const std::string& text) {
  if (gObserver.seen) gObserver.seen(kind, text);
}

// Decimal digits only, at most four of them (line and slot numbers).
bool digitsValue(const char* text, int* out) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 4) return false;
  int v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
  }
  *out = v;
  return true;
}

int listScreenBase(int list) {
  return list == 0 ? kMissedList : list == 1 ? kPlacedList : kRecvedList;
}

int lineMenuScreen(int list) {
  return list == 0 ? kMissedLines : list == 1 ? kPlacedLines : kRecvedLines;
}

void showListOf(int list, int line) {
  if (list == 3) {
    gState.screen = kIntercom;
    showCallList(3, 0);
    return;
  }
  if (line > 6 || line < 0) line = 0;
  gState.screen = listScreenBase(list) + line;
  showCallList(list, line);
}

void showLines(int list) {
  static const char* const kBlf[3] = {"REQ_BLF0", "REQ_BLF1", "REQ_BLF2"};
  SK_handleEvent(kBlf[list], nullptr);
  gState.screen = lineMenuScreen(list);
  showLineMenu(list);
}

// A row event: the entry prefix, one digit of line filter and the slot.
void rowAction(const std::string& event, int list, const char* tail, Dict* params) {
  int line = 0, slot = 0;
  if (tail[0] < '0' || tail[0] > '6' || !digitsValue(tail + 1, &slot) || slot >= CID_SLOTS) {
    syslog(LOG_WARNING, "skclog: row event %s out of range\n", event.c_str());
    return;
  }
  line = tail[0] - '0';
  CidEntry entry{};
  if (SIG3GUI_getCidFromCidList(list, &entry, slot) != 1) return;
  hs::ByteReader r(entry.bytes, sizeof entry.bytes);
  namespace cl = l5347::calllog;
  std::string number = r.fixedStringAt(cl::phone.offset, cl::phone.size);
  std::string name = r.fixedStringAt(cl::name.offset, cl::name.size);
  const char* reason = param(params, "reason");
  std::string why = reason != nullptr ? reason : "";
  if (why == "edit") {
    post(cardRequest(deck::editdial).add("phone", atol(number.c_str()) > 0 ? number : "").str());
    menuPosSave();
  } else if (why == "del") {
    SIG3GUI_removeFromCidList(list, nullptr, slot);
    if (list < 3 && gState.screen == lineMenuScreen(list)) {
      showLineMenu(list);
    } else {
      showListOf(list, line);
    }
    menuPosRestore();
  } else if (why == "store") {
    DirState& d = gState.dir;
    clearContact();
    pdirSplitName(name, d.contact);
    d.numberToSave = cutText(number, 31);
    d.storeState = 3;
    d.lastListKind = list < 3 ? list : d.lastListKind;
    menuPosSave();
    pdirStoreSelect();
  } else {
    if (number.empty()) return;
    GUI_Basic()->setDialPending(1);
    if (atol(number.c_str()) > 0) GUI_Basic()->setDialString(cutText(number, 63).c_str());
    callLogsRelease();
    SK_handleEvent(event.c_str(), GUI_Basic()->dialString());
  }
}

// "MISSED", "PLACED", "RECVED", alone or with a line number.
bool lineEvent(const std::string& event) {
  for (int list = 0; list < 3; ++list) {
    const std::string name = kLists[list].menuEvent;
    if (event.compare(0, name.size(), name) != 0) continue;
    const char* tail = event.c_str() + name.size();
    if (*tail == '\0') {
      showLines(list);
      return true;
    }
    int n = 0;
    if (!digitsValue(tail, &n)) return false;
    showListOf(list, n);
    return true;
  }
  return false;
}

bool clearEvent(const std::string& event) {
  for (int list = 0; list < 4; ++list) {
    const std::string name = kLists[list].clear;
    if (event.compare(0, name.size(), name) != 0) continue;
    if (list == 3) {
      SIG3GUI_clearCidLineList(3, 0);
      showListOf(3, 0);
      menuPosRestore();
      return true;
    }
    int n = 0;
    if (!digitsValue(event.c_str() + name.size(), &n) || n > 6) return false;
    SIG3GUI_clearCidLineList(list, n);
    showListOf(list, n);
    menuPosRestore();
    return true;
  }
  return false;
}

bool entryEvent(const std::string& event, Dict* params) {
  for (int list = 0; list < 4; ++list) {
    const std::string prefix = kLists[list].prefix;
    if (event.compare(0, prefix.size(), prefix) == 0) {
      rowAction(event, list, event.c_str() + prefix.size(), params);
      return true;
    }
  }
  return false;
}

void returnToScreen() {
  const int code = gState.screen;
  if (code == kMissedLines || code == kRecvedLines || code == kPlacedLines) {
    gState.returning = true;
    showLineMenu(code == kMissedLines ? 0 : code == kPlacedLines ? 1 : 2);
  } else if (code == kPdirList || code == kContactView || code == kSpeedDials) {
    restoreDirScreen(code);
    menuPosRestore();
  } else if (code >= kMissedList && code <= kRecvedList + 6 && code % 100 <= 6) {
    gState.returning = true;
    int list = code / 100 == 1 ? 0 : code / 100 == 2 ? 1 : 2;
    showCallList(list, code % 100);
  } else {
    gState.returning = true;
    gState.screen = kPlacedLines;
    showLineMenu(1);
  }
}

void resumeScreen() {
  const int code = gState.screen;
  if (code == kDirMenu) {
    showDirMenu(gState.fromIdle);
    menuPosRestore();
  } else if (code == kMissedLines || code == kRecvedLines || code == kPlacedLines) {
    gState.returning = true;
    showLineMenu(code == kMissedLines ? 0 : code == kPlacedLines ? 1 : 2);
  } else if (code == kIntercom) {
    gState.returning = true;
    showCallList(3, 0);
  } else if (code >= kPdirList && code <= kSpeedDials) {
    restoreDirScreen(code);
  } else if (code >= kMissedList && code <= kRecvedList + 6 && code % 100 <= 6) {
    gState.returning = true;
    int list = code / 100 == 1 ? 0 : code / 100 == 2 ? 1 : 2;
    showCallList(list, code % 100);
  } else {
    showDirMenu(gState.fromIdle);
  }
}

bool pendingStore() {
  char name[64], number[64];
  return DxXml_GetPendingStore(name, number) != 0;
}

void handleEvent(std::string event, Dict* params);

void appInit(Dict* params) {
  gState.app = GUI_FindApp("skclog");
  menuPosReset();
  gState.active = true;
  gState.fromIdle = paramIs(params, "src", "basic");
  std::string action;
  const char* a = param(params, "action");
  const char* sp = param(params, "sp");
  const char* store = param(params, "store");
  const char* contact = param(params, "contact");
  if (pendingStore()) {
    action = "STORE_DIR";
  } else if (a != nullptr && *a != '\0') {
    action = a;
  } else if (sp != nullptr && *sp != '\0') {
    int n = paramInt(params, "sp", 1, 127, 0);
    if (n == 0) {
      action = "ALL_LOGS";
    } else {
      gState.dir.speedDial = n;
      action = "CONFIRM_ASSIGN_SP";
    }
  } else if (store != nullptr && *store != '\0') {
    gState.dir.numberToSave = cutText(store, 31);
    action = "SAVE_NUM";
  } else if (contact != nullptr && *contact != '\0') {
    action = "PDIR";
  } else {
    action = "ALL_LOGS";
  }
  if (action == hs::ui::APP_INIT.name) action = "ALL_LOGS";
  handleEvent(action, params);
}

void handleEvent(std::string event, Dict* params) {
  if (event == hs::ui::APP_INIT.name) {
    appInit(params);
  } else if (event == hs::ui::APP_RELEASE_ALL.name) {
    if (!gState.active) return;
    gState.active = false;
    gState.releasePending = true;
    SK_handleEvent("CLOG_BLF_CANCEL", nullptr);
    post(hs::ui::APP_RELEASE.request);
  } else if (event == hs::ui::APP_SUSPEND.name) {
    menuPosSave();
    gState.active = false;
  } else if (event == hs::ui::APP_EXIT.name) {
    menuPosReset();
    gState.active = false;
  } else if (event == hs::ui::APP_RESUME.name) {
    if (gState.releasePending) {
      gState.releasePending = false;
      SK_handleEvent("CLOG_BLF_CANCEL", nullptr);
      post(hs::ui::APP_RELEASE.request);
    } else if (pendingStore()) {
      post("event=STORE_DIR");
    } else {
      gState.active = true;
      resumeScreen();
    }
  } else if (event == "ALL_LOGS") {
    SK_handleEvent("CLOG_BLF_CANCEL", nullptr);
    gState.screen = kDirMenu;
    showDirMenu(gState.fromIdle);
    menuPosRestore();
  } else if (event == "INTCOM") {
    showListOf(3, 0);
  } else if (event == "DIAL_EDITDIAL") {
    const char* dial = param(params, "dial");
    if (dial == nullptr) return;
    std::string text = cutText(dial, 63);
    GUI_Basic()->setDialString(text.c_str());
    callLogsRelease();
    SK_handleEvent(event.c_str(), text.c_str());
  } else if (event == "EXIT_EDITDIAL") {
    returnToScreen();
  } else if (event == "CLEARCLOG") {
    post(card(deck::clearconfirm));
    GUI_RequestRedraw(3);
  } else if (event == "CLEAR_YES") {
    for (int list = 0; list < 4; ++list) SIG3GUI_clearCidList(list);
    statusPhrase(PH_CALL_HISTORY_CLEARED);
    showDirMenu(gState.fromIdle);
  } else if (event == "CLEAR_NO") {
    showDirMenu(gState.fromIdle);
  } else if (event == "BACK") {
    post(hs::ui::APP_RELEASE.request);
  } else if (event == "URL") {
    DxXml_HandleJavaUri(param(params, "url"), params);
  } else if (event == "IGNORE_CALL") {
    GUI_NotifyRefresh();
    GUI_SetJavaDisplayMode(1);
    showDirMenu(gState.fromIdle);
    GUI_SetJavaAnswerFlag(0);
  } else if (event == "ANSWER_CALL") {
    if (!paramIs(params, "ignore", "1")) {
      uint16_t index = 0;
      SIG3GUI_getCurrCallIndex(&index);
      char name[16];
      snprintf(name, sizeof name, "DXSK_Answer%02u", static_cast<unsigned>(index % 100));
      SK_handleEvent(name, nullptr);
    }
    post(hs::ui::APP_RELEASE.request);
    GUI_SetJavaAnswerFlag(2);
    JwcGuiPauseMidlet();
  } else if (event == "SELECT_AP") {
    GUI_SelectAudioPath(paramInt(params, "ap", 0, 2, 0));
    post(hs::ui::APP_RESUME.request);
  } else if (event == "UPDATE_AP") {
    showSelectApCard();
  } else if (event == "KEY_HEADHOOK") {
    SK_handleEvent(event.c_str(), nullptr);
  } else if (event == "KEY_OFFHOOK") {
    post(hs::ui::APP_RELEASE.request);
  } else if (event.compare(0, 4, "KEY_") == 0 && event != "KEY_DELETE") {
    // The other keys are the list view's.
  } else if (event == hs::ui::APP_RELEASE.name) {
  } else if (lineEvent(event) || clearEvent(event) || entryEvent(event, params) ||
             handleDirEvent(event, params)) {
  } else {
    SK_handleEvent(event.c_str(), nullptr);
  }
}

}  // namespace

AppState& state() {
  return gState;
}

void setObserver(Observer observer) {
  gObserver = std::move(observer);
}

void resetForTests() {
  char* buffer = gState.cardBuffer;
  gState = AppState{};
  gState.cardBuffer = buffer;
  resetDir();
}

void post(const std::string& request) {
  if (request.size() >= SKCLOG_CARD_BUFFER) {
    syslog(LOG_ERR, "skclog: request of %zu bytes left out\n", request.size());
    return;
  }
  // Every request is built in the card buffer, as the manager expects.
  char* buffer = gState.cardBuffer;
  const char* text = request.c_str();
  if (buffer != nullptr) {
    memcpy(buffer, request.c_str(), request.size() + 1);
    text = buffer;
  }
  seen(0, request);
  GUI_PostRequest(gState.app, text, nullptr, nullptr, nullptr);
}

void postInlineCard(const std::string& card) {
  char* block = static_cast<char*>(GUI_malloc(SKCLOG_INLINE_CARD));
  if (block == nullptr || card.size() >= SKCLOG_INLINE_CARD) {
    if (block != nullptr) GUI_free(block);
    syslog(LOG_ERR, "skclog: no room for the directories card\n");
    return;
  }
  memcpy(block, card.c_str(), card.size() + 1);
  seen(3, card);
  // The GUI task frees the block.
  GUI_HandleMessage(GUIMSG_CARD, block);
}

void statusPhrase(int id) {
  seen(1, phrase(id));
  postStatusPhrase(id);
}

void statusText(int kind, int duration, const std::string& text) {
  seen(1, text);
  postStatusText(kind, duration, text.c_str());
}

void prompt(int id) {
  seen(2, phrase(id));
  showStatusPrompt(id);
}

std::string phrase(int id) {
  char out[GUI_PHRASE_MAX];
  out[0] = '\0';
  GUI_lookupPhraseByIndex(id, out);
  return out;
}

std::string phraseNumber(int id, long n) {
  std::string text = phrase(id);
  size_t at = text.find("%d");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + std::to_string(n) + text.substr(at + 2);
}

std::string cutText(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  size_t end = max;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

bool paramIs(Dict* params, const char* name, const char* value) {
  const char* v = param(params, name);
  return v != nullptr && strcmp(v, value) == 0;
}

int paramInt(Dict* params, const char* name, int low, int high, int fallback) {
  const char* v = param(params, name);
  if (v == nullptr || *v == '\0' || strlen(v) > 6) return fallback;
  char* end = nullptr;
  long n = strtol(v, &end, 10);
  if (*end != '\0' || n < low || n > high) return fallback;
  return static_cast<int>(n);
}

int lineCount() {
  int n = 0;
  for (int i = 0; i < 6; ++i) {
    gState.lines[i].clear();
    if (getMultiLineButtonDef(i) != 9) continue;
    char number[64] = {};
    getMultiLineNumber(i, number);
    number[sizeof number - 1] = '\0';
    gState.lines[i] = cutText(number, 24);
    if (!gState.lines[i].empty()) ++n;
  }
  return n < 1 ? 1 : n;
}

}  // namespace hs::apps::skclog

using namespace hs::apps::skclog;

extern "C" {

void callLogsAppInit(void) {
  if (gState.cardBuffer == nullptr)
    gState.cardBuffer = static_cast<char*>(GUI_malloc(SKCLOG_CARD_BUFFER));
  GUI_RegisterApp(callLogsAppHandler);
  GuiDirectoryHooks directory{};
  directory.getPage = pdirGetPage;
  directory.setPage = pdirSetPage;
  directory.showList = pdirShowList;
  directory.setSearchText = pdirSetSearchText;
  directory.showPage = [](int mode) {
    if (callLogsScreenCode() == SKCLOG_SCREEN_PDIR_LIST)
      pdirShowList(mode);
    else
      spddialShowList(mode);
  };
  GUI_SetDirectoryHooks(&directory);
}

int callLogsAppHandler(Dict* params) {
  if (!paramIs(params, "href", "skclog")) return 0;
  const char* event = param(params, "event");
  if (event == nullptr) return 0;
  // Keys other than its own and the directory paging are the list view's,
  // and a release is the application manager's: declining them lets those
  // handlers see them.
  const std::string e = event;
  if ((e.compare(0, 4, "KEY_") == 0 && e != "KEY_HEADHOOK" && e != "KEY_OFFHOOK" &&
       e != "KEY_DELETE") ||
      e == hs::ui::APP_RELEASE.name || e == "NEXT_CON" || e == "PREV_CON" || e == "NEXT_TYPE" ||
      e == "PREV_TYPE")
    return 0;
  gState.params = params;
  handleEvent(event, params);
  gState.params = nullptr;
  return 1;
}

void callLogsRelease(void) {
  SK_handleEvent("CLOG_BLF_CANCEL", nullptr);
  post(hs::ui::APP_RELEASE_ALL.request);
}

int callLogsAppActive(void) {
  return gState.active && gState.app != nullptr && GUI_CurrentApp() == gState.app;
}

}  // extern "C"
