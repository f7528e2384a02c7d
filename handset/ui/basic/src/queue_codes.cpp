// The GUI task's handling of the queue codes that outside processes, the
// signalling process and the Java side send: cards and requests, certificate
// results, stream statistics, directory and settings shortcuts, calls and
// MIDlets, the scanner upgrade.
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/barcode.h"
#include "apps/settings.h"
#include "basic_state.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "lib5347/perdir.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/profiles.h"
#include "lib5347/signalling.h"
#include "ui/appmgr.h"
#include "ui/deck_cards.h"
#include "ui/guiqueue.h"
#include "ui/request.h"
#include "ui/runtime.h"
#include "ui/surface.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/uri.h"

using hs::ui::Request;

namespace {

constexpr int kCardVar = 1169, kKeyCardVar = 17553;
constexpr int kCardMax = 16383, kKeyCardMax = 4095;

uint8_t gCallStats[320];
bool gUpgrade = false;
bool gSettingsMode = false;
bool gUserListResetPending = false;
bool gReleaseOnConnect = false;

bool isApp(const GuiApp* app, const char* name) {
  return app != nullptr && std::strcmp(app->name.text(), name) == 0;
}

GuiApp* front() {
  return GUI_CurrentApp();
}

bool basicInFront() {
  return isApp(front(), "basic");
}

bool dxxmlActive() {
  return GUI_FindApp("dxxml") != nullptr;
}

// A basic application exists and another one is in front.
bool basicBehind() {
  return GUI_FindApp("basic") != nullptr && front() != nullptr && !basicInFront();
}

void post(GuiApp* app, const char* text) {
  GUI_PostRequest(app, text, nullptr, nullptr, nullptr);
}

void dynamicCard(int code) {
  Basic_ShowPrompt("", 0);
  uint8_t idleUrl = 0;
  if (getGGuiVarVal(1, 1, &idleUrl) == 0 && idleUrl && getCurrentCallState() != CALLSTATE_IDLE) {
    const uint8_t zero = 0;
    setGGuiVarVal(1, 1, &zero);
    DxXml_Release();
  }
  if (basicBehind()) return;
  const int max = code == GUIMSG_DYNAMIC_CARD ? kCardMax : kKeyCardMax;
  char* buffer = static_cast<char*>(GUI_malloc(static_cast<size_t>(max) + 1));
  if (!buffer) return;
  std::memset(buffer, 0, static_cast<size_t>(max) + 1);
  if (getGGuiVarVal(0, code == GUIMSG_DYNAMIC_CARD ? kCardVar : kKeyCardVar, buffer) != 0 ||
      GUI_JavaAnswerFlag() == 1) {
    GUI_free(buffer);
    return;
  }
  buffer[max] = 0;
  Basic_SetOwnScreen(0);
  GUI_HandleMessage(GUIMSG_CARD, buffer);
  GUI_NotifyRefresh();
}

void requestOrCard(const char* text) {
  if (basicBehind()) {
    const char* back = hs::ui::cards::basic::back.href;
    if (std::strncmp(text, back, std::strlen(back)) == 0) Basic_PostCard(text);
    return;
  }
  if (std::strncmp(text, "<card", 5) == 0) {
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(GUI_malloc(n + 1));
    if (!copy) return;
    std::memcpy(copy, text, n + 1);
    Basic_SetOwnScreen(0);
    GUI_HandleMessage(GUIMSG_CARD, copy);
    return;
  }
  Basic_PostCard(text);
  Basic_HandleRequest(text);
  if (std::strcmp(text, hs::ui::cards::basic::init.request) == 0 && Basic_KeyLockIcon())
    Basic_ShowUnlockCard(0);
}

void javaCallCode(int code, const char* text) {
  GUI_SetCallIndex(std::atoi(text));
  const int mode = GUI_JavaDisplayMode();
  if (mode == 3 && !GUI_MidletMinimised()) {
    if (code == GUIMSG_JAVA_CALL_ANSWER) post(front(), hs::ui::cards::basic::answer.request);
    DxXml_AppSuspend();
    if (code == GUIMSG_JAVA_CALL_ANSWER) GUI_SetJavaAnswerFlag(1);
    GUI_SetJavaDisplayMode(0);
    JwcGuiMinimizeMidlet();
    GUI_SetMidletMinimised(1);
  } else if (mode == 0) {
    if (code == GUIMSG_JAVA_CALL_NOTICE && GUI_JavaAnswerFlag() == 1)
      post(front(), "event=ANSWER_CALL&amp;ignore=1");
    pauseMinimizedMidletsWithRes();
  }
}

}  // namespace

extern "C" {

const uint8_t* GUI_CallStatistics(void) {
  return gCallStats;
}
int GUI_ScannerUpgrade(void) {
  return gUpgrade ? 1 : 0;
}
int GUI_SettingsModeFlag(void) {
  return gSettingsMode ? 1 : 0;
}
void GUI_SetUserListResetPending(int v) {
  gUserListResetPending = v != 0;
}
void GUI_SetReleaseOnConnect(int v) {
  gReleaseOnConnect = v != 0;
}

int Basic_HandleQueueCode(int code, const char* text, const FifoMsg* named) {
  switch (code) {
    case GUIMSG_SUSPENDED_REQUEST: {
      GuiApp* app = GUI_SuspendedApp();
      if (app != nullptr && GUI_IsAppAlive(app) && !GUI_PendingXmlRequest()) post(app, text);
      return 1;
    }
    case GUIMSG_REQUEST:
      requestOrCard(text);
      return 1;
    case GUIMSG_DYNAMIC_CARD:
    case GUIMSG_DYNAMIC_KEYCARD:
      dynamicCard(code);
      return 1;
    case GUIMSG_RELEASE_FRONT:
      if (!basicInFront() && front() != nullptr)
        post(front(),
             dxxmlActive() ? hs::ui::APP_RELEASE_ALL.request : hs::ui::APP_RELEASE.request);
      return 1;
    case GUIMSG_MFG_CERT_RESULT:
      // The security screen reads the one store of these results, the settings application's.
      settingsCertResult(GUIMSG_MFG_CERT_RESULT, text);
      post(front(), "event=SECCONFIG");
      return 1;
    case GUIMSG_LSC_RESULT:
      settingsCertResult(GUIMSG_LSC_RESULT, text);
      post(front(), "event=SECCONFIG&amp;repeat=1");
      return 1;
    case GUIMSG_STREAM_STATISTICS:
      // The queue admits this code only with its full 80 words.
      if (named && named->count * 4 >= static_cast<int>(sizeof gCallStats))
        std::memcpy(gCallStats, named->words, sizeof gCallStats);
      return 1;
    case GUIMSG_CALL_VOICEMAIL:
      if (basicInFront() && SIG3_getRegisterOk() > 0) {
        SK_handleEvent("TIMEOUT", nullptr);
        post(nullptr, "event=CALLVM");
      }
      return 1;
    case GUIMSG_DIRECTORY_SEARCH:
      if (perdir_get_count_sorted_item(0) > 0) {
        Request r(hs::ui::APP_REQUEST, "&amp;target=skclog&amp;init=1");
        r.add("sp", text);
        post(front(), r.c_str());
      } else {
        Basic_ShowPhrase(PH_NO_CONTACTS);
      }
      return 1;
    case GUIMSG_DIRECTORY_STORE: {
      Request r(hs::ui::APP_REQUEST, "&amp;target=skclog&amp;init=1");
      const char* stored = Basic_PredialNumber();
      r.add("store", stored[0] ? stored : text);
      post(front(), r.c_str());
      return 1;
    }
    case GUIMSG_SETTINGS_PROFILE: {
      Request r(hs::ui::APP_REQUEST, "&amp;target=settings");
      r.add("profile", text);
      post(front(), r.c_str());
      return 1;
    }
    case GUIMSG_WLAN_CONNECTED:
      if (gUserListResetPending) {
        setUserList("");
        gUserListResetPending = false;
      }
      if (gReleaseOnConnect) {
        gReleaseOnConnect = false;
        post(front(), hs::ui::APP_RELEASE.request);
      }
      return 1;
    case GUIMSG_STOP_RTP:
      StopStreaming(1);
      syslog(LOG_INFO, "Stop RTP\n");
      return 1;
    case GUIMSG_MIDLET_SHOWN:
      GUI_SetJavaDisplayMode(1);
      GUI_RequestRedraw(3);
      return 1;
    case GUIMSG_CALL_RELEASED: {
      GUI_FreeDigitBuffers();
      GuiApp* under = GUI_SuspendedApp();
      GuiApp* basic = GUI_FindApp("basic");
      if (basicInFront() && under != nullptr && GUI_IsAppAlive(under) && !GUI_SuspendedResumed()) {
        post(basic, hs::ui::APP_SUSPEND.request);
        post(under, hs::ui::APP_RESUME.request);
        GUI_SetSuspendedResumed(1);
      }
      if (GUI_JavaAnswerFlag() == 1 || GUI_MidletMinimised()) post(front(), "event=IGNORE_CALL");
      return 1;
    }
    case GUIMSG_FREE_DIGITS: {
      char* end = nullptr;
      const long v = std::strtol(text, &end, 10);
      if (end == text || v < 0) return 1;
      const int line = static_cast<int>(v / 256), call = static_cast<int>(v % 256);
      if (line < GUI_DIGIT_LINES && call < GUI_DIGIT_CALLS) GUI_FreeDigitBuffer(line, call);
      return 1;
    }
    case GUIMSG_LOGIN:
      post(front(),
           hs::ui::Request(hs::ui::APP_REQUEST, "&amp;target=settings&amp;login=1").c_str());
      GUI_SetLoggedIn(0);
      return 1;
    case GUIMSG_JAVA_CALL_ANSWER:
    case GUIMSG_JAVA_CALL_NOTICE:
      javaCallCode(code, text);
      return 1;
    case GUIMSG_JAVA_PAUSE_MIDLETS:
      if (GUI_JavaDisplayMode() == 0) pauseMinimizedMidletsWithRes();
      return 1;
    case GUIMSG_JAVA_ITEMS_CHANGED:
      DxXml_RefreshJavaItems();
      return 1;
    case GUIMSG_RELEASE_XML:
      if (!basicInFront() && dxxmlActive()) DxXml_Release();
      return 1;
    case GUIMSG_SCANNER_UPGRADE_BEGIN:
      syslog(LOG_INFO, "Begin EA15 upgrade");
      GUI_SetLcdState(0);
      gUpgrade = true;
      return 1;
    case GUIMSG_SCANNER_UPGRADE_END:
      bcStartSetup(0, 1);
      syslog(LOG_INFO, "Done EA15 upgrade");
      gUpgrade = false;
      return 1;
    case GUIMSG_SCANNER_FOCUS:
      bcFocusLog();
      return 1;
    case GUIMSG_SETTINGS_MODE_ON:
    case GUIMSG_SETTINGS_MODE_OFF:
      gSettingsMode = code == GUIMSG_SETTINGS_MODE_ON;
      return 1;
    default:
      return 0;
  }
}

}  // extern "C"
