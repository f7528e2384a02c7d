// The internal URI commands of links and Execute items, tried in a fixed
// order; the first that matches is carried out at once on the GUI task.
#include <strings.h>
#include <syslog.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "apps/snapshot.h"
#include "images_internal.h"
#include "lib5347/audio.h"
#include "lib5347/audio_commands.h"
#include "lib5347/calllog.h"
#include "lib5347/callstate.h"
#include "lib5347/evmgr.h"
#include "lib5347/init.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "lib5347/signalling.h"
#include "ui/appmgr.h"
#include "ui/guistring.h"
#include "ui/request.h"
#include "ui/runtime.h"
#include "ui/services.h"
#include "ui/xml_device.h"
#include "uri_internal.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/uri.h"

namespace {

using hs::ui::Request;

// The vibration countdown: the GUI task counts it down on the 100-ms tick
// and ends it early on a silencing key; the engine reads it (through its
// hooks) to keep that tick running, the GUI task to keep the display as it is.
int gVibrateTicks = 0;
int gDisplayOnSeconds = 0;
int gDisplayOffSeconds = 0;
int gRestartTicks = 0;

constexpr const char* kDialPrefix = "href=basic&amp;event=DO_AUTODIAL&amp;dial=";
constexpr const char* kEditPrefix = "event=DO_DIAL&amp;reason=edit&amp;call=";

// The 100-ms tick counts the armed restart down; other handlers see the tick
// too.
int tickHook(void*, int code, void*) {
  if (code == GUIMSG_TICK_100MS) DxXml_RestartTick();
  return 0;
}

bool isDialChar(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' || c == '+';
}

// A decimal field as the commands read it: malformed text reads as 0.
long number(std::string_view text) {
  long v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    if (v < 1000000000L) v = v * 10 + (c - '0');
  }
  return v;
}

GuiApp* dispatching() {
  return GUI_CurrentApp();
}

bool dispatchingIsBasic() {
  GuiApp* app = dispatching();
  return app == nullptr || std::strcmp(app->name.text(), "basic") == 0;
}

void post(GuiApp* app, const Request& r) {
  GUI_PostRequest(app, r.c_str(), nullptr, nullptr, nullptr);
}

// A dial or edit request that would not fit its 79 characters is not posted.
bool postBounded(GuiApp* app, const Request& r) {
  if (r.str().size() > DXURI_REQUEST_MAX) {
    syslog(LOG_WARNING, "URI request of %zu characters not posted\n", r.str().size());
    return false;
  }
  post(app, r);
  return true;
}

bool postDial(std::string_view number) {
  Request r("href=basic");
  r.constant("event=DO_AUTODIAL").add("dial", number);
  if (std::strlen(kDialPrefix) + number.size() > DXURI_REQUEST_MAX) return false;
  return postBounded(nullptr, r);
}

void softKey(std::string_view name) {
  const char* request = nullptr;
  bool dial = false;
  if (startsNoCase(name, "Cancel") || startsNoCase(name, "Exit") || startsNoCase(name, "Back") ||
      startsNoCase(name, "Search")) {
    request = "event=BACK";
  } else if (startsNoCase(name, "Select") || startsNoCase(name, "Submit")) {
    request = "event=KEY_ACCEPT";
  } else if (name.size() >= 2 && (name[0] == '<' || name[0] == 30) &&
             (name[1] == '<' || name[1] == 30)) {
    request = "event=KEY_DELETE";
  } else if (startsNoCase(name, "Dial")) {
    request = "event=KEY_ACCEPT&amp;reason=dial";
    dial = true;
  } else if (startsNoCase(name, "EditDial")) {
    request = "event=KEY_ACCEPT&amp;reason=edit";
  } else if (startsNoCase(name, "Update") || startsNoCase(name, "Next")) {
    request = "event=UPDATE";
  }
  if (request == nullptr) return;
  if (dial && hs::dxxml::appActive()) DxXml_MarkCallFromXml();
  GUI_PostRequest(hs::dxxml::currentApp(), request, nullptr, nullptr, nullptr);
}

// The fields of a "User" command: n ':'-separated fields, then the data.
// False when a ':' the form needs is missing (the command is then ignored).
bool splitFields(std::string_view text, int n, std::string_view* fields, std::string_view* data) {
  for (int i = 0; i < n; i++) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    fields[i] = text.substr(0, colon);
    text.remove_prefix(colon + 1);
  }
  // The data is what follows the last ':'.
  size_t last = text.rfind(':');
  *data = last == std::string_view::npos ? text : text.substr(last + 1);
  return true;
}

void sendUserData(long a, long b, long c, long d, std::string_view data) {
  uint8_t block[64] = {};
  std::memcpy(block, data.data(), std::min(data.size(), sizeof block - 1));
  const uint32_t ids[4] = {static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                           static_cast<uint32_t>(c), static_cast<uint32_t>(d)};
  GUI_SendUserData(ids, block);
}

bool isReleasing(std::string_view data) {
  return data == "Dial" || data == "EditDial" || data == "Exit" || data == "Cancel" ||
         data == "Back";
}

void releaseFromCallData(std::string_view data) {
  if (dispatchingIsBasic()) return;
  if ((data == "Dial" || data == "EditDial") && hs::dxxml::appActive()) DxXml_MarkCallFromXml();
  GUI_PostRequest(dispatching(), hs::ui::APP_RELEASE_ALL.request, nullptr, nullptr, nullptr);
}

void user(std::string_view rest) {
  std::string_view f[5], data;
  if (startsNoCase(rest, "Data:")) {
    if (splitFields(rest.substr(5), 1, f, &data)) sendUserData(number(f[0]), 0, 0, 0, data);
  } else if (startsNoCase(rest, "DataSoftKey:")) {
    if (!splitFields(rest.substr(12), 2, f, &data)) return;
    DxXml_PressSoftKey(std::string(f[0]).c_str());
    sendUserData(number(f[1]), 0, 0, 0, data);
  } else if (startsNoCase(rest, "CallDataSoftKey:")) {
    if (!splitFields(rest.substr(16), 5, f, &data)) return;
    bool keyReleases = f[0] == "Exit" || f[0] == "Cancel";
    if (!keyReleases) DxXml_PressSoftKey(std::string(f[0]).c_str());
    sendUserData(number(f[1]), number(f[2]), number(f[3]), number(f[4]), data);
    if (isReleasing(data) || keyReleases) releaseFromCallData(keyReleases ? f[0] : data);
  } else if (startsNoCase(rest, "CallData:")) {
    if (!splitFields(rest.substr(9), 4, f, &data)) return;
    sendUserData(number(f[0]), number(f[1]), number(f[2]), number(f[3]), data);
    if (isReleasing(data)) releaseFromCallData(data);
  }
}

void init(std::string_view what) {
  if (startsNoCase(what, "Services")) {
    DxXml_Release();
  } else if (startsNoCase(what, "CallHistory")) {
    SIG3GUI_clearCidList(0);
    SIG3GUI_clearCidList(1);
    SIG3GUI_clearCidList(2);
    SK_handleEvent("CLEAR_NEW_MISSED_CALLS", nullptr);
  } else if (startsNoCase(what, "Restart")) {
    if (settingsAutomationMode()) {
      gRestartTicks = 2;
      GUI_AddMessageHook(tickHook, nullptr);
      GUI_TickerOn(GUIMSG_TICK_100MS);
    }
  }
}

void editDial(std::string_view number) {
  if (hs::dxxml::currentApp() != nullptr) {
    if (std::strlen(kEditPrefix) + number.size() > DXURI_REQUEST_MAX) return;
    Request r("event=DO_DIAL");
    r.constant("reason=edit").add("call", number);
    postBounded(hs::dxxml::currentApp(), r);
    return;
  }
  if (settingsAppActive())
    GUI_PostRequest(dispatching(), hs::ui::APP_RELEASE.request, nullptr, nullptr, nullptr);
  SK_handleEvent("TIMEOUT", nullptr);
  // The idle screen collects the digits; only dial characters become keys.
  for (char c : number) {
    if (!isDialChar(c)) continue;
    char key[8] = {'K', 'E', 'Y', '_', c, 0};
    SK_handleEvent(key, nullptr);
  }
}

bool callActive() {
  int s = getCurrentCallState();
  return s == 3 || s == 5 || s == 12;
}

bool vibrate(std::string_view args) {
  if (GUI_IsDocked() || gVibrateTicks > 0) return false;
  long on = 1000, off = 500, count = 3;
  size_t a = args.find(':');
  size_t b = a == std::string_view::npos ? a : args.find(':', a + 1);
  if (b != std::string_view::npos && !args.empty() &&
      std::isdigit(static_cast<unsigned char>(args[0]))) {
    on = number(args);
    off = number(args.substr(a + 1));
    count = number(args.substr(b + 1));
    if (on < 500 || on > 65535) on = 500;
    if (off < 500 || off > 65535) off = 500;
    if (count < 1 || count > 255) count = 3;
  }
  gVibrateTicks = static_cast<int>(count * (on + off) / 110);
  vibratorCtrl(1, static_cast<int>(on), static_cast<int>(off));
  GUI_TickerOn(GUIMSG_TICK_100MS);
  return true;
}

void display(std::string_view args) {
  args = args.substr(0, std::min<size_t>(args.size(), 79));
  size_t colon = args.find(':');
  std::string_view state = args.substr(0, colon);
  long minutes = colon == std::string_view::npos ? 0 : number(args.substr(colon + 1));
  if (minutes > 1440) minutes = 1440;
  int seconds = static_cast<int>(minutes * 60);
  if (strncasecmp(state.data(), "On", 2) == 0 && state.size() == 2) {
    GUI_SetLcdState(0);
    gDisplayOnSeconds = seconds;
  } else if (strncasecmp(state.data(), "Off", 3) == 0 && state.size() == 3) {
    GUI_SetLcdState(3);
    gDisplayOffSeconds = seconds;
  }
}

void speaker() {
  UISettings ui;
  if (getUISettings(&ui) == 1 && l5347::get(ui, l5347::ui::speakerDisabled) != 0) return;
  if (getCurrentCallState() == 4) return;
  int path = AUD_getAudioPath();
  bool docked = GUI_IsDocked() != 0;
  if ((!docked && path == 2) || (docked && path == 6)) {
    GUI_AudioPathToHandset();
    postStatusPhrase(PH_SPEAKER_DISABLED);
  } else {
    if (!docked) {
      AUD_setAudioPath(2);
      GUI_SetAudioIcon(2);
    } else if (GUI_HeadsetPlugged()) {
      AUD_setAudioPath(6);
      GUI_SetAudioIcon(6);
    }
    postStatusPhrase(PH_SPEAKER_ENABLED);
  }
  GUI_NotifyRefresh();
}

int key(std::string_view name) {
  if ((name == "Info" || name == "Services") && hs::dxxml::appActive()) {
    DxXml_Release();
    return DXURI_HANDLED;
  }
  if (name == "Speaker") {
    speaker();
    return DXURI_HANDLED;
  }
  if (settingsAppActive() && !settingsAutomationMode()) return DXURI_HANDLED;
  DxXml_PressSoftKey(std::string(name).c_str());
  return DXURI_HANDLED;
}

}  // namespace

extern "C" {

int DxXml_HandleUri(const char* uri, void*) {
  if (uri == nullptr) return DXURI_NOT_INTERNAL;
  std::string_view t(uri);

  if (startsNoCase(t, "Softkey:")) {
    softKey(t.substr(8));
    return DXURI_HANDLED;
  }
  if (startsNoCase(t, "User")) {
    user(t.substr(4));
    return DXURI_HANDLED;
  }
  if (startsNoCase(t, "AppEnable") || startsNoCase(t, "AppDisable")) return DXURI_HANDLED;
  if (startsNoCase(t, "Init:")) {
    std::string_view what = t.substr(5);
    if (startsNoCase(what, "AppStatus") || startsNoCase(what, "Services") ||
        startsNoCase(what, "CallHistory") || startsNoCase(what, "Restart")) {
      init(what);
      return DXURI_HANDLED;
    }
  }
  if (startsNoCase(t, "DialLine:")) {
    if (t.size() >= 11) postDial(t.substr(11));
    return DXURI_DIALLED;
  }
  if (startsNoCase(t, "Dial:")) {
    std::string_view rest = t.substr(5);
    size_t i = 0;
    while (i < rest.size() && !isDialChar(rest[i])) i++;
    if (i == rest.size()) return DXURI_HANDLED;
    postDial(rest.substr(i));
    if (hs::dxxml::appActive()) DxXml_MarkCallFromXml();
    return DXURI_DIALLED;
  }
  if (startsNoCase(t, "EditDial:")) {
    editDial(t.substr(9));
    return DXURI_HANDLED;
  }
  if (!startsNoCase(t, "Key:")) {
    if (startsNoCase(t, "Play:Stop")) {
      syslog(LOG_INFO, "Play:Stop\n");
      AUD_Ring_Stop();
      return DXURI_HANDLED;
    }
    if (startsNoCase(t, "Play:")) {
      if (callActive()) {
        AUD_QVRcallWaitTone();
      } else {
        hs::dxxml::playName(t.substr(5));
      }
      return DXURI_HANDLED;
    }
    if (startsNoCase(t, "Vibrate:") && vibrate(t.substr(8))) return DXURI_HANDLED;
    if (startsNoCase(t, "Display:")) {
      display(t.substr(8));
      return DXURI_HANDLED;
    }
    if (!startsNoCase(t, "Device:")) return DXURI_NOT_INTERNAL;
    if (GUI_KeypadIsLocked() && startsNoCase(t.substr(7), "Unlock")) {
      GUI_PostRequest(dispatching(), "event=KEYPAD_CONFIRM", nullptr, nullptr, nullptr);
      GUI_RestoreKeypadLockState();
    }
    return DXURI_HANDLED;
  }
  return key(t.substr(4));
}

int DxXml_VibrateTicks(void) {
  return gVibrateTicks;
}

int DxXml_VibrateTick(void) {
  return gVibrateTicks > 0 && --gVibrateTicks == 0 ? 1 : 0;
}

void DxXml_VibrateStop(void) {
  gVibrateTicks = 0;
}

int DxXml_DisplayOnSeconds(void) {
  return gDisplayOnSeconds;
}
int DxXml_DisplayOffSeconds(void) {
  return gDisplayOffSeconds;
}
int DxXml_RestartTicks(void) {
  return gRestartTicks;
}

void DxXml_RestartTick(void) {
  if (gRestartTicks <= 0) return;
  if (--gRestartTicks == 0) SendRestartEventToInit();
}

void DxXml_ResetUriState(void) {
  gVibrateTicks = gDisplayOnSeconds = gDisplayOffSeconds = gRestartTicks = 0;
  ClearQVRRingerList();
}

}  // extern "C"
