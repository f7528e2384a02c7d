// WLAN events from the driver library, on its event thread: published status
// values, prompts through the named queue and refresh requests for the GUI
// task.
#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "apps/settings.h"
#include "hs/bytes.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"
#include "libwlan/wlan_api.h"
#include "ui/appmgr.h"
#include "ui/basic.h"
#include "ui/guiqueue.h"
#include "ui/runtime.h"
#include "xmlservices/dxxml.h"

namespace {

// 256: nothing published yet.
std::atomic<bool> gOutOfService{false};

void wlanPrompt(int value, int phrase) {
  SendStatusPromptIdToGui(2, 0xA0001, 0, -1, value, phrase);
}
void failurePrompt(int phrase) {
  SendStatusPromptIdToGui(5, 0xA0002, 1, 3, 9, phrase);
}

}  // namespace

extern "C" {

int GUI_OutOfService(void) {
  return gOutOfService ? 1 : 0;
}

void GUI_SignalIconName(int signal, char* out, int size) {
  if (signal < 0 || signal > 255 || signal == 255 || (signal & 0x0F) > 4) {
    std::snprintf(out, size, "icon_nosignal.png");
    return;
  }
  const int cls = (signal >> 4) & 0x0F;
  std::snprintf(out, size, "icon_signal_%d%s.png", signal & 0x0F,
                cls == 1   ? "_yellow"
                : cls == 2 ? "_grey"
                           : "");
}

void GUI_WlanSignal(int bars, int colour) {
  syslog(LOG_INFO, "Sig callback: %d %d\n", bars, colour);
  const int byte = bars < 0 ? 255 : ((bars & 0x0F) | ((colour & 0x0F) << 4));
  if (GUI_ExchangeSignalByte(byte) == byte) return;
  sendQueueWord(GUI_Queue(), GUIMSG_REFRESH, 0);
  setSignalStrengthStatus(byte);
}

void GUI_WlanState(int state) {
  syslog(LOG_NOTICE, "WLAN state: %d\n", state);
  switch (state) {
    case WLAN_STATE_NO_PROFILE:
      syslog(LOG_WARNING, "Stop scanning, no active profiles\n");
      wlanPrompt(9, PH_NO_NETWORK_PROFILE);
      break;
    case WLAN_STATE_LOCATING:
      syslog(LOG_INFO, "Locating Network");
      wlanPrompt(5, PH_LOCATING_NETWORK_SERVICES);
      break;
    case WLAN_STATE_REMEMBERED:
      gOutOfService = true;
      break;
    case WLAN_STATE_LEAVING:
      syslog(LOG_INFO, "Leaving Service Area");
      wlanPrompt(9, PH_LEAVING_SERVICE_AREA);
      break;
    case WLAN_STATE_CONNECTED:
      gOutOfService = false;
      syslog(LOG_INFO, "WLAN Connected");
      SendStatusPromptMsgToGui(2, 0xA0001, 0, 0, 0, "");
      sendQueueWord(GUI_Queue(), GUIMSG_WLAN_CONNECTED, 0);
      break;
    case WLAN_STATE_SURVEY:
      syslog(LOG_INFO, "Site survey");
      break;
    default:
      syslog(LOG_INFO, "Unexpected state %d", state);
      break;
  }
}

void GUI_WlanAuthFailed(int, int reason, int profile, int repeated) {
  if (reason == 5 && repeated) {
    // The settings application switches WLAN off and asks for the login.
    syslog(LOG_WARNING, "Excessive Authentication Failed");
    if (!settingsIsOpen()) wlanAuthFailed(profile);
    return;
  }
  if (reason == 5) {
    syslog(LOG_INFO, "Authentication Failed");
    failurePrompt(PH_AUTHENTICATION_FAILED);
    return;
  }
  MiscSettings misc{};
  const bool promptMode = getMiscSettings(&misc) == 1 &&
                          hs::ByteReader(reinterpret_cast<const uint8_t*>(&misc), sizeof misc)
                                  .i32leAt(l5347::misc::promptMode.offset) != 0;
  if (repeated || !promptMode) {
    syslog(LOG_INFO, "Failure to associate");
    failurePrompt(PH_CONNECTION_FAILED);
  }
}

void roam_callback(const uint8_t* record) {
  if (!record) return;
  hs::ByteReader r(record, WLAN_ROAM_RECORD_SIZE);
  char name[WLAN_ROAM_APNAME_SIZE + 1] = {0};
  std::memcpy(name, record + WLAN_ROAM_APNAME_OFFSET, WLAN_ROAM_APNAME_SIZE);
  const int dtim = r.u8At(WLAN_ROAM_DTIM_OFFSET);
  syslog(LOG_INFO, "roam_callback %s %d", name, dtim);
  setAPNameStatus(name);
  setDTIMPeriodStatus(dtim);
}

void GUI_WlanProfileSelected(int index, const uint8_t* record) {
  syslog(LOG_NOTICE, "Profile selected callback %d\n", index);
  int32_t words[4] = {0, 0, 0, 0};
  if (record) {
    hs::ByteReader r(record, WLAN_SELECTED_RECORD_SIZE);
    for (int i = 0; i < 4; ++i) words[i] = r.i32leAt(4u * i);
  }
  setSelectedProfileStatus(index, words, 4);
}

int GUI_StartWlanEvents(void) {
  WlanEventSubscription s{GUI_WlanProfileSelected, GUI_WlanSignal, GUI_WlanState, nullptr,
                          GUI_WlanAuthFailed,      roam_callback,  nullptr};
  if (wlanAPI_SubscribeEvents(&s, 0) != 0) return -1;
  return wlanAPI_StartEventThread();
}

}  // extern "C"
