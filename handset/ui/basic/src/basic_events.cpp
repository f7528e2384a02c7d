// The basic application's part in the deck engine: its event handler, the
// requests it posts (init card, status-bar background, key-lock cards, the
// audio-path choice), dialling and the audio-path rules.
#include <syslog.h>
#include <time.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/settings.h"
#include "basic_state.h"
#include "lib5347/audio.h"
#include "lib5347/calllog.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "lib5347/signalling.h"
#include "ui/appmgr.h"
#include "ui/deckstore.h"
#include "ui/guiqueue.h"
#include "ui/keypad.h"
#include "ui/listview.h"
#include "ui/request.h"
#include "ui/runtime.h"
#include "ui/services.h"
#include "ui/softkeys.h"
#include "ui/surface.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/uri.h"

using hs::ui::Request;
namespace cards = hs::ui::cards;

namespace {

// 1 until the first APP_INIT, 3 after.
int gBasicState = 1;
bool gBasicActive = false;

// Mirrored in the GUI record: the audio-path save and other processes ask it.
void setBasicActive(bool active) {
  gBasicActive = active;
  const uint8_t v = active ? 1 : 0;
  setGGuiVarVal(SHREC_MODE_U8, GUIVAR_APP_SUSPEND, &v);
}
bool gDialPending = false;
bool gCallKeyMark = false;
bool gDirectStats = false;
int gCallIndex = 0;
int64_t gLastExecuteMs = -100000;
int gExecuteCallState = 2;
std::string gDialString;
std::string gPredialNumber;
std::string gPredialName;
std::string gLastBack;
bool gLoggedIn = false;
bool gPttCall = false;

void closeMoreList() {
  GuiLayer* l = GUI_Layer(1);
  if (l != nullptr && l->view != nullptr) static_cast<SoftKeyView*>(l->view)->more = 0;
}

int64_t nowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool isBasic(const GuiApp* app) {
  return app != nullptr && std::strcmp(app->name.text(), "basic") == 0;
}

// A request for a card of the built-in decks, named through its reference.
Request cardRequest(const cards::CardRef& card) {
  Request r;
  r.add("href", card.deck);
  r.add("card", card.id);
  return r;
}

void sk(const char* event, const void* data = nullptr) {
  SK_handleEvent(event, data);
}

int callState() {
  return getCurrentCallState();
}

bool idleOr8() {
  const int s = callState();
  return s == CALLSTATE_IDLE || s == 8;
}

bool executeOpensStats() {
  const int64_t t = nowMs();
  const bool second = t - gLastExecuteMs <= 500;
  gLastExecuteMs = t;
  GuiApp* settings = GUI_FindApp("settings");
  if (second && getBasicView() == 1 && callState() != CALLSTATE_IDLE && gExecuteCallState != 2 &&
      settings == nullptr && !gDirectStats) {
    gDirectStats = true;
    // The settings application opens on its call statistics screen.
    settingsSetDirectStatistics(1);
    GUI_PostRequest(GUI_CurrentApp(),
                    hs::ui::Request(hs::ui::APP_REQUEST, "&amp;target=settings").c_str(), nullptr,
                    nullptr, nullptr);
    return true;
  }
  gExecuteCallState = callState();
  return false;
}

void releaseFront() {
  GuiApp* cur = GUI_CurrentApp();
  if (cur != nullptr && !isBasic(cur))
    GUI_PostRequest(cur, hs::ui::APP_RELEASE_ALL.request, nullptr, nullptr, nullptr);
}

void sendDigits(const std::string& number) {
  for (char c : number) {
    char ev[8] = "DIGIT";
    ev[5] = c;
    ev[6] = 0;
    sk(ev);
  }
}

}  // namespace

extern "C" {

int GUI_LoggedIn(void) {
  return gLoggedIn ? 1 : 0;
}
void GUI_SetLoggedIn(int in) {
  gLoggedIn = in != 0;
}
int GUI_PttCallActive(void) {
  return gPttCall ? 1 : 0;
}
void GUI_SetPttCallActive(int v) {
  gPttCall = v != 0;
}
int Basic_Active(void) {
  return gBasicActive ? 1 : 0;
}
int Basic_AppState(void) {
  return gBasicState;
}
const char* Basic_DialString(void) {
  return gDialString.c_str();
}

void Basic_SetDialString(const char* text) {
  gDialString = text != nullptr ? text : "";
  // At most 63 bytes, never half a UTF-8 character.
  if (gDialString.size() > 63) {
    size_t cut = 63;
    while (cut > 0 && (static_cast<unsigned char>(gDialString[cut]) & 0xC0) == 0x80) --cut;
    gDialString.resize(cut);
  }
}

void Basic_SetDialPending(int pending) {
  gDialPending = pending != 0;
}
const char* Basic_PredialNumber(void) {
  return gPredialNumber.c_str();
}
const char* Basic_LastBackRequest(void) {
  return gLastBack.c_str();
}
void GUI_SetCallIndex(int index) {
  gCallIndex = index;
}
void Basic_ClearDirectStats(void) {
  gDirectStats = false;
}
int Basic_TakeCallKeyMark(void) {
  const bool m = gCallKeyMark;
  gCallKeyMark = false;
  return m ? 1 : 0;
}

void Basic_ResetForTests(void) {
  gBasicState = 1;
  setBasicActive(false);
  gDialPending = gCallKeyMark = gDirectStats = false;
  GUI_SetJavaDisplayMode(0);
  GUI_SetJavaAnswerFlag(0);
  gLastExecuteMs = -100000;
  gExecuteCallState = 2;
  gDialString.clear();
  gPredialNumber.clear();
  gPredialName.clear();
}

int Basic_PostCard(const char* request) {
  GuiApp* basic = GUI_FindApp("basic");
  if (basic == nullptr) return GUI_PostRequest(nullptr, request, nullptr, nullptr, nullptr);
  return GUI_PostRequest(basic, request, nullptr, nullptr, nullptr);
}

void Basic_ShowInitCard(int hide) {
  URLSettings urls{};
  std::string url;
  if (getURLSettings(&urls) == 1) url = l5347::get(urls, l5347::url::services);
  const size_t colon = url.find(':');
  std::string rest;
  if (colon != std::string::npos) {
    const size_t scheme = url.find("://");
    rest = scheme != std::string::npos ? url.substr(scheme + 3) : url.substr(colon + 1);
  }
  Request r = cardRequest(cards::basic::init);
  if (hide) r.add("dis", " ");
  r.add("serviceurl", rest);
  if (colon != std::string::npos) {
    UISettings ui{};
    std::string locale;
    if (getUISettings(&ui) == 1) locale = l5347::get(ui, l5347::ui::userLocale);
    r.appendValue(url.find('?') != std::string::npos ? ";" : "?");
    r.appendValue("name=");
    r.appendValue(GUI_GetDeviceName());
    r.appendValue(";locale=");
    r.appendValue(locale);
  }
  if (!GUI_LoggedIn()) r.constant("hlogin=1");
  Basic_PostCard(r.c_str());
  Basic_SetOwnScreen(1);
  Basic_HandleRequest(cards::basic::init.request);
}

void Basic_PostBackRequest(const BasicBackIcons* ic) {
  Request r = cardRequest(cards::basic::back);
  r.add("font", 2L)
      .add("icsig", ic->signal)
      .add("icbat", ic->battery)
      .add("batfrm", static_cast<long>(ic->batteryFrames))
      .add("icap", ic->audio)
      .add("icmute", ic->mute)
      .add("icvib", ic->ringer)
      .add("iclock", ic->lock)
      .add("icptt", ic->ptt)
      .add("icjava", ic->java)
      .add("phone", ic->phone)
      .add("icstat", ic->stat)
      .add("nframe", static_cast<long>(ic->statFrames))
      .add("ndelay", static_cast<long>(ic->statDelay))
      .add("backimg", ic->background);
  if (ic->bt[0]) r.add("sp", kBluetoothSpace).add("icbt", ic->bt);
  if (ic->timeFormat[0]) r.add("tform", ic->timeFormat);
  gLastBack = r.str();
  Basic_PostCard(r.c_str());
  GUI_RequestRedraw(0);
  if (ic->lockShown) {
    GUI_PostRequest(GUI_CurrentApp(), cardRequest(cards::basic::keyunlock).c_str(), nullptr,
                    nullptr, nullptr);
  }
}

void Basic_Dial(const char* number) {
  const std::string n = number ? number : "";
  GuiApp* cur = GUI_CurrentApp();
  const bool released = cur != nullptr && !isBasic(cur);
  releaseFront();
  if (callState() == 1) {
    sendDigits(n);
    if (released) sk("CALLVIEW");
  } else {
    sk("DIAL_EDITDIAL", n.c_str());
  }
}

void Basic_AutoDial(const char* number) {
  const std::string n = number ? number : "";
  GuiApp* cur = GUI_CurrentApp();
  bool released = false;
  if (cur != nullptr && !isBasic(cur) && GUI_ListView() != nullptr &&
      GUI_ListView()->itemCount > 0) {
    GUI_PostRequest(cur, hs::ui::APP_RELEASE_ALL.request, nullptr, nullptr, nullptr);
    released = true;
  }
  if (callState() == 1) {
    sendDigits(n);
    if (released) sk("CALLVIEW");
  } else {
    sk("AUTODIAL", n.c_str());
  }
}

namespace {

// A row's answer for an event the signalling task takes next.
constexpr int kToSignalling = INT_MIN;

int onDoDial(Dict* d, const std::string&) {
  const char* dial = param(d, "dial");
  if (!dial) return kToSignalling;
  gDialPending = true;
  Basic_Dial(dial);
  return 1;
}

int onLogin(Dict*, const std::string&) {
  sendQueueWord(GUI_Queue(), GUIMSG_LOGIN, 0);
  return 1;
}

int onDoAutoDial(Dict* d, const std::string&) {
  const char* dial = param(d, "dial");
  if (!dial) return kToSignalling;
  gDialPending = true;
  Basic_AutoDial(dial);
  return 1;
}

int onDialPredial(Dict* d, const std::string&) {
  if (!param(d, "phone")) return kToSignalling;
  gDialString = param(d, "phone");
  sk("DIAL_PREDDIAL", gDialString.c_str());
  return 1;
}

int onSetPredial(Dict* d, const std::string&) {
  if (const char* phone = param(d, "phone")) {
    gPredialNumber = phone;
    const char* name = param(d, "name");
    gPredialName = name ? name : "";
  }
  return kToSignalling;
}

int onRtpTx(Dict* d, const std::string&) {
  const char* url = param(d, "url");
  if (!url) return kToSignalling;
  if (idleOr8() && !(GUI_StreamFlags() & (STREAM_TX_UNICAST | STREAM_TX_MULTICAST))) {
    uint32_t addr = 0;
    int port = 0, speaker = 0;
    GUI_ParseRtpAddress(url, &addr, &port, &speaker);
    DoStreamingEx(1, addr, port, speaker);
  }
  return 1;
}

int onRtpRx(Dict* d, const std::string&) {
  const char* url = param(d, "url");
  if (!url) return kToSignalling;
  if (!(GUI_StreamFlags() & (STREAM_RX_UNICAST | STREAM_RX_MULTICAST))) {
    uint32_t addr = 0;
    int port = 0, speaker = 0;
    const int volume = GUI_ParseRtpAddress(url, &addr, &port, &speaker);
    DoStreamingEx(0, addr, port, speaker);
    if (volume && idleOr8()) GUI_AdjustVolume(volume);
    GUI_NotifyRefresh();
  }
  return 1;
}

int onStopStream(Dict*, const std::string& ev) {
  GUI_CloseStreams(ev == "STOP_TX" ? 1 : 0);
  return 1;
}

int onAppInit(Dict*, const std::string&) {
  if (gBasicState == 1) {
    GUI_SetCurrentApp(GUI_FindApp("basic"));
    setBasicActive(true);
    gBasicState = 3;
    Basic_ShowInitCard(0);
    sk("SK_GUIREFRESH");
  }
  return 1;
}

int onAppSuspend(Dict*, const std::string&) {
  setBasicActive(false);
  // The idle screen was painted into the layers' planes past the engine:
  // the application taking the screen gets every layer drawn afresh.
  for (int layer = 0; layer < GUI_LAYERS; ++layer) GUI_RequestRedraw(layer);
  return 1;
}

int onAppResume(Dict*, const std::string&) {
  GuiApp* under = GUI_SuspendedApp();
  if (under != nullptr && GUI_IsAppAlive(under) && callState() == CALLSTATE_IDLE) {
    GUI_PostRequest(under, hs::ui::APP_RESUME.request, nullptr, nullptr, nullptr);
    return 1;
  }
  gCallKeyMark = false;
  GUI_SetCurrentApp(GUI_FindApp("basic"));
  setBasicActive(true);
  sk("SK_SKCHECKRESET");
  const int view = getBasicView();
  Basic_ShowInitCard(gDialPending || view == 1 || view == 2 ? 1 : 0);
  gDialPending = false;
  sk("SK_GUIREFRESH");
  if (SIG3GUI_getCountFromCidList(0) > 0)
    GUI_PostRequest(GUI_CurrentApp(), hs::ui::Request(hs::ui::APP_REQUEST, "&amp;target=skclog&amp;src=basic").c_str(), nullptr,
                    nullptr, nullptr);
  return 1;
}

int onUnlock(Dict*, const std::string&) {
  // The unlock key sequence: the keypad opens at once.
  GUI_LockKeypad(0);
  Basic_ShowInitCard(0);
  sk("SK_GUIREFRESH");
  Basic_ResetUnlock();
  return 1;
}

int onUnlockConfirm(Dict*, const std::string&) {
  Basic_ShowUnlockCard(1);
  return 1;
}

int onKeypadAnswer(Dict* d, const std::string& ev) {
  const bool confirm = ev == "KEYPAD_CONFIRM";
  if (confirm) GUI_LockKeypad(0);
  const bool timeout = !confirm && param(d, "timeout") != nullptr;
  if (timeout) {
    GlobalModeSettings gm{};
    const int saver =
        getGlobalModeSettings(&gm) == 1 ? l5347::get(gm, l5347::gmode::screenSaverTimeout) : 0;
    Keypad_MoveLastKeyBackIfLockedAtWake(saver * 1000);
    Basic_ShowUnlockCard(0);
  } else {
    if (!(SIG3_getRegisterOk() > 0 && getBasicView() == 2)) Basic_ShowInitCard(0);
    sk("SK_GUIREFRESH");
    Basic_ResetUnlock();
  }
  return 1;
}

int onIgnoreCall(Dict*, const std::string&) {
  GUI_NotifyRefresh();
  GUI_SetJavaDisplayMode(1);
  GUI_SetJavaAnswerFlag(0);
  if (gBasicActive) {
    Basic_ShowInitCard(0);
    sk("SK_GUIREFRESH");
  }
  return 1;
}

int onAnswerCall(Dict* d, const std::string&) {
  const char* ignore = param(d, "ignore");
  if (!(ignore && std::strcmp(ignore, "1") == 0)) {
    char name[32];
    std::snprintf(name, sizeof name, "DXSK_Answer%02d", gCallIndex % 100);
    sk(name);
  }
  GUI_SetJavaAnswerFlag(2);
  JwcGuiPauseMidlet();
  return 1;
}

int onCancel(Dict*, const std::string&) {
  Basic_ShowInitCard(0);
  sk("SK_GUIREFRESH");
  return 1;
}

int onOnHook(Dict*, const std::string&) {
  if (GUI_StreamFlags() != 0) {
    // The on-hook key ends the hold an Execute object put on the streams,
    // also when the release of the application in front stops them.
    GUI_SetStopHold(0);
    if (gBasicActive) {
      StopStreaming(0);
    } else {
      GUI_PostRequest(GUI_CurrentApp(), hs::ui::APP_RELEASE.request, nullptr, nullptr, nullptr);
    }
  }
  return kToSignalling;
}

int onCallKey(Dict*, const std::string& ev) {
  if (ev == "KEY_SPEAKER" && GUI_IsSpeakerOn()) return kToSignalling;
  if (!gBasicActive) {
    gCallKeyMark = true;
    GuiApp* cur = GUI_CurrentApp();
    GuiApp* under = GUI_SuspendedApp();
    GUI_PostRequest(cur, cur != nullptr && cur == under ? hs::ui::APP_SUSPEND.request : hs::ui::APP_RELEASE.request,
                    nullptr, nullptr, nullptr);
  }
  return kToSignalling;
}

int onKeyRight(Dict*, const std::string&) {
  if (SIG3_getRegisterOk() <= 0) {
    Basic_ShowPhrase(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  return kToSignalling;
}

int onHome(Dict*, const std::string&) {
  closeMoreList();
  return kToSignalling;
}

int onExecute(Dict*, const std::string&) {
  if (executeOpensStats()) return 1;
  return kToSignalling;
}

int onContacts(Dict*, const std::string& ev) {
  GUI_PostRequest(GUI_CurrentApp(),
                  hs::ui::Request(hs::ui::APP_REQUEST,
                                  ev == "CONTACT" ? "&amp;target=skclog&amp;init=1&amp;contact=1"
                                                  : "&amp;target=skclog&amp;init=1&amp;contact=2")
                      .c_str(),
                  nullptr, nullptr, nullptr);
  return 1;
}

int onUpdateAp(Dict*, const std::string&) {
  showSelectApCard();
  return 1;
}

int onSelectAp(Dict* d, const std::string&) {
  if (!param(d, "ap")) return kToSignalling;
  GUI_SelectAudioPath(std::atoi(param(d, "ap")));
  Basic_ShowInitCard(0);
  sk("SK_GUIREFRESH");
  return 1;
}

// A request for another application is its manager's.
int onAppRequest(Dict*, const std::string&) {
  return 0;
}

struct BasicRow {
  const char* name;
  int (*handle)(Dict* d, const std::string& ev);
  // Taken before the first APP_INIT too; every other event waits for it.
  bool beforeInit;
};

// clang-format off
const BasicRow kBasicRows[] = {
    {"DO_DIAL",         onDoDial,        true},
    {"LOGIN",           onLogin,         true},
    {"DO_AUTODIAL",     onDoAutoDial,    true},
    {"DIAL_PREDDIAL",   onDialPredial,   true},
    {"SET_PREDIAL",     onSetPredial,    true},
    {"DO_RTPTX",        onRtpTx,         true},
    {"DO_RTPRX",        onRtpRx,         true},
    {"STOP_RX",         onStopStream,    true},
    {"STOP_TX",         onStopStream,    true},
    {hs::ui::APP_INIT.name,    onAppInit,       true},
    {hs::ui::APP_SUSPEND.name, onAppSuspend,    false},
    {hs::ui::APP_RESUME.name,  onAppResume,     false},
    {"LDK_UNLOCK",      onUnlock,        false},
    {"UNLOCK_CONFIRM",  onUnlockConfirm, false},
    {"KEYPAD_CONFIRM",  onKeypadAnswer,  false},
    {"KEYPAD_CANCEL",   onKeypadAnswer,  false},
    {"IGNORE_CALL",     onIgnoreCall,    false},
    {"ANSWER_CALL",     onAnswerCall,    false},
    {"BASIC_CANCEL",    onCancel,        false},
    {"CANCEL_AP",       onCancel,        false},
    {"KEY_ONHOOK",      onOnHook,        false},
    {"KEY_OFFHOOK",     onCallKey,       false},
    {"KEY_FLASH",       onCallKey,       false},
    {"KEY_SPEAKER",     onCallKey,       false},
    {"BASIC_KEY_RIGHT", onKeyRight,      false},
    {"HOME",            onHome,          false},
    {"KEY_EXECUTE",     onExecute,       false},
    {"EXECUTE_NULL",    onExecute,       false},
    {"CONTACT",         onContacts,      false},
    {"PHBOOK",          onContacts,      false},
    {"UPDATE_AP",       onUpdateAp,      false},
    {"SELECT_AP",       onSelectAp,      false},
    {hs::ui::APP_REQUEST.name, onAppRequest,    false},
    {nullptr,           nullptr,         false},
};
// clang-format on

}  // namespace

int Basic_HandleEvent(Dict* d) {
  const char* href = param(d, "href");
  const char* event = param(d, "event");
  if (href == nullptr || event == nullptr || std::strcmp(href, "basic") != 0) return 0;
  const BasicRow* row = findEventEntry(kBasicRows, event);
  if (gBasicState == 1 && (row == nullptr || !row->beforeInit)) return 0;
  const std::string ev = event;
  const int answer = row != nullptr ? row->handle(d, ev) : kToSignalling;
  if (answer != kToSignalling) return answer;
  // The user-data events take a whole 80-byte record of their data.
  char data[SK_EVENT_DATA_SIZE + 1] = {};
  gDialString.copy(data, SK_EVENT_DATA_SIZE);
  return SK_handleEvent(ev.c_str(), data) & 0xFF;
}

void Basic_PostStartupCard(const char* signalIcon, const char* batteryIcon) {
  Request r = cardRequest(cards::basic::startup);
  r.add("icsig", signalIcon).add("icbat", batteryIcon);
  Basic_PostCard(r.c_str());
}

void Basic_ShowUnlockCard(int confirm) {
  if (confirm) {
    Basic_PostCard(cardRequest(cards::basic::keyunlockconfirm).c_str());
    Basic_HandleRequest(cards::basic::keyunlockconfirm.request);
  } else {
    GUI_PostRequest(GUI_CurrentApp(), cardRequest(cards::basic::keyunlock).c_str(), nullptr,
                    nullptr, nullptr);
    Basic_HandleRequest(cards::basic::keyunlock.request);
  }
}

namespace {
std::atomic<bool> gMidletSawDown{false};
}  // namespace

void minimizeMidletApp(void) {
  syslog(LOG_DEBUG, "minimizeMidletApp():yielding display control to Call UI");
  GUI_SetJavaDisplayMode(0);
  GUI_NotifyRefresh();
  JwcGuiMinimizeMidlet();
  GUI_FlushEngineScreen();
  if (anyMIDletOpen() > 0) Basic_ShowPhrase(PH_APPLICATION_MINIMIZED);
}

void GUI_JavaKeyFilterReset(void) {
  gMidletSawDown = false;
}

int GUI_JavaKeyFilter(int code, int action) {
  if (GUI_JavaDisplayMode() != 3) return 0;
  const bool down = action == 0x8000080;
  if (!down && !gMidletSawDown) return 0;
  switch (code) {
    case 32:
      syslog(LOG_ERR, "MUTE_BUTTON_MSG sent to GUI to process");
      break;
    case 22:
      syslog(LOG_ERR, "VOL_UP_BUTTON_MSG sent to GUI to process");
      break;
    case 23:
      syslog(LOG_ERR, "VOL_DWN_BUTTON_MSG  sent to GUI to process");
      break;
    case 31:
      syslog(LOG_ERR, "SPEAKER_BUTTON_MSG sent to GUI to process");
      break;
    case 40:
      if (!down) {
        syslog(LOG_CRIT,
               "On hook pressed while java is active!!. GUI will take the Display control");
        // The display goes back on the GUI task.
        sendQueueWord(GUI_Queue(), GUIMSG_MINIMIZE_MIDLET, 0);
      }
      break;
    default:
      if (down) gMidletSawDown = true;
      GUI_SendKeyToJvm(code, action);
      return 1;
  }
  if (down) gMidletSawDown = false;
  return 0;
}

void Basic_Create(void) {
  GUI_RegisterApp(Basic_HandleEvent);
  Basic_RegisterHooks();
  Basic_PublishTaskState();
}

void Basic_RegisterHooks(void) {
  GuiBasicHooks hooks{};
  hooks.screen = Basic_Screen;
  hooks.setOwnScreen = Basic_SetOwnScreen;
  hooks.showPrompt = Basic_ShowPrompt;
  hooks.resetUnlock = Basic_ResetUnlock;
  hooks.lockKeypad = GUI_LockKeypad;
  hooks.dialString = Basic_DialString;
  hooks.setDialString = Basic_SetDialString;
  hooks.setDialPending = Basic_SetDialPending;
  hooks.clearDirectStats = Basic_ClearDirectStats;
  GUI_SetBasicHooks(&hooks);
}

}  // extern "C"
