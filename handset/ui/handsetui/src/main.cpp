// handsetui: process start-up. Started by init without arguments.
#include <pthread.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "apps/settings.h"
#include "apps/snapshot.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui_msg.h"
#include "lib5347/perdir.h"
#include "lib5347/shrec.h"
#include "lib5347/status.h"
#include "lib5347/util.h"
#include "libwlan/wlan_api.h"
#include "ui/basic.h"
#include "ui/fontdrv.h"
#include "ui/keypad.h"
#include "ui/runtime.h"
#include "ui/surface.h"
#include "xmlservices/http.h"
#include "xmlservices/push.h"

namespace {

// SIGTERM: the power-down picture stays on the display (frozen, so the GUI
// task cannot paint over it); the mapping goes with the process.
void shutdownGui() {
  perdir_flush_to_flash();
  if (!GUI_InChargingMode()) GUI_DrawImage("shutdown.png", 0, 0, 0);
  GUI_SetDisplayFrozen(1);
  GUI_StopNamedQueue();
  rm_shstruct(1, 271292, 1, 1, 0);
}

void appTask() {
  GUI_InstallSignals(shutdownGui);
  Keypad_Start();
  switch (GUI_OpenDisplay()) {
    case 0:
      break;
    case 1:
      syslog(LOG_ERR, "Error: can't open framebuffer\n");
      std::exit(1);
    default:
      syslog(LOG_ERR, "Error: failed to map frame buffer device to memory\n");
      std::exit(4);
  }
  GUI_InitSurfaces();
  setUIActiveStatus(1, 0, 0, 0);
  syslog(LOG_NOTICE, ">> GUI started\n");
  GUI_MarkStartTime();
}

void* guiThread(void*) {
  GUI_RegisterThread("Main");
  syslog(LOG_ERR, "GUI_Thread started");
  pthread_t t;
  if (pthread_create(&t, nullptr, GUI_Task, nullptr) == 0) pthread_detach(t);
  pthread_t receive;
  if (pthread_create(&receive, nullptr, HTTP_ReceiveThread, nullptr) == 0) pthread_detach(receive);
  pthread_t exe;
  if (pthread_create(&exe, nullptr, ExeThread, nullptr) == 0) pthread_detach(exe);
  // This thread connects the HTTP requests from now on.
  HTTP_ConnectLoop();
  return nullptr;
}

}  // namespace

int main() {
  GUI_RegisterThread("Entry");
  GUI_RemoveFile(GUI_STUCK_PATH);
  GUI_ManufacturingStartup();
  GUI_AppendDateLine(GUI_START_PATH);
  const char* period = std::getenv("HANDSET_WATCHDOG_PERIOD_MS");
  GUI_StartWatchdog(period ? std::atoi(period) : 1000);
  wlanAPI_init("gui");
  openlog("GUI", LOG_PERROR | LOG_NDELAY | LOG_CONS, 0);
  GUI_ApplySyslogSettings();
  GUI_ClearBatteryBit();
  T2K_Init();
  if (FNT_LoadFonts(FNT_DEFAULT_FONT, Basic_LargeFont()) != 0)
    syslog(LOG_ERR, "failed to load the font\n");
  if (subscribeToEventManager(EVMGR_GUI_CLASSES, eventHandler) != 0)
    syslog(LOG_ERR, "event manager subscription failed\n");
  if (GUI_StartWlanEvents() != 0) syslog(LOG_ERR, "WLAN event subscription failed\n");
  GUI_BuildDeviceName();
  GUI_AllocNetStats();
  settingsStartupInit();
  devicePowerCtrl(21, 0);
  Basic_Start();
  settingsAppInit();
  volumeAppInit();
  GUI_SetBluetoothEventForward(btEventCallback);
  GUI_SetBluetoothDeviceListLoader(btLoadDeviceList);
  btLoadDeviceList();
  appTask();
  // A restart of a running GUI keeps the GUI task; a charger-only boot, or a
  // restart out of charging mode, starts in charging mode.
  GUI_SetQueueOwner(GUI_DecideBootOwner());
  pthread_t charging;
  if (pthread_create(&charging, nullptr, GUI_ChargingThread, nullptr) == 0)
    pthread_detach(charging);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 65536);
  pthread_t t;
  if (pthread_create(&t, &attr, guiThread, nullptr) != 0) return 1;
  pthread_join(t, nullptr);
  for (;;) sleep(10);
}
