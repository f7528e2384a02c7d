// The GUI task's copy of what other processes and threads keep: each field of
// the task's state record (the call-state record, the basic application, the
// streams, the device name and the settings) is written here and nowhere
// else, before the task handles each message. The signalling
// process changes the call-state record without telling the task, so the
// copy is taken afresh every time; the settings are read again only after
// the event manager reported a change of their group.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib5347/callstate.h"
#include "lib5347/cfgstore.h"
#include "lib5347/settings.h"
#include "ui/basic.h"
#include "ui/engine_state.h"
#include "ui/runtime.h"
#include "xmlservices/client_state.h"

namespace {

void copyText(char* dst, size_t size, const std::string& text) {
  std::snprintf(dst, size, "%s", text.c_str());
}

std::atomic<bool> gUiStale{true};
std::atomic<bool> gUrlStale{true};
std::atomic<bool> gServicesStale{true};

// The record the engine, the drawing and the XML services read.
GuiTaskState gTask{};

}  // namespace

extern "C" {

int GUI_IsCallActive(int) {
  const int s = getCurrentCallState();
  return s == 3 || s == 5 || s == 12 ? 1 : 0;
}

void Basic_EngineSettingsChanged(int group) {
  if (group == CFGEV_UI) gUiStale = true;
  if (group == CFGEV_URL) gUrlStale = true;
  if (group == CFGEV_SERVICES) gServicesStale = true;
}

void Basic_PublishTaskState(void) {
  GUI_SetTaskState(&gTask);
}

void Basic_SetCallMediaActive(int active) {
  gTask.callMediaActive = active;
}

void Basic_SyncEngineState(void) {
  GuiTaskState* st = &gTask;
  const int reg = SIG3_getRegisterOk();
  st->registrationState = reg < 0 ? 0 : reg > 3 ? 3 : reg;
  st->registered = reg > 0;
  st->callState = getCurrentCallState();
  st->callUp = GUI_IsCallActive(0);
  st->idleShowing = Basic_Active() && Basic_InFront() && Basic_Screen() == BASIC_IDLE;
  st->streamFlags = GUI_StreamFlags();
  GUI_CopyDeviceName(st->deviceName);
  if (gUiStale.exchange(false)) {
    char locale[sizeof st->userLocale] = {0};
    GUI_GetUserLocale(locale, sizeof locale);
    copyText(st->userLocale, sizeof st->userLocale, locale);
  }
  if (gUrlStale.exchange(false)) {
    URLSettings u{};
    if (getURLSettings(&u) == 1) {
      copyText(st->servicesUrl, sizeof st->servicesUrl, l5347::get(u, l5347::url::services));
      copyText(st->messagesUrl, sizeof st->messagesUrl, l5347::get(u, l5347::url::messages));
      copyText(st->pttUrl, sizeof st->pttUrl, l5347::get(u, l5347::url::ppt));
    }
  }
  // The phone-services rows are the XML services client's copy.
  if (gServicesStale.exchange(false)) DxXml_CopyServicesSettings();
}

}  // extern "C"
