// The state several parts of the user interface read, in one record. Each
// field has one writer (named beside it); tests set fields directly.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiEngineState {
  // Signalling glue (call-state record, Part of lib5347).
  int registered;         // registered with the call server
  int registrationState;  // 0 to 3
  int callState;          // of line 0: 2 idle, 4 ringing, ...
  int callUp;             // a call is up
  int callMediaActive;
  // Basic application.
  int idleShowing;  // the idle screen is showing
  int streamFlags;  // 1 receive, 2 transmit, 4 and 8 multicast
  // Kept for the idle screen and the idle application: the basic application
  // has no rule that sets them, so they stay 0 (the right key's highlight is
  // "highlight_lines.png", call timers keep their leading space).
  int idleScreenFlag1;       // with idleScreenFlag2: the right key's highlight shows the phone
  int idleScreenFlag2;
  int idleAppDisplayOffset;  // call timers move right by it
  // GUI task.
  int vibrationCountdown;  // the 100-ms tick runs while it is not 0
  // Device services.
  char deviceName[16];  // "HDV" and the MAC address
  char userLocale[16];
  // XML services client.
  int dxHold;                    // it holds its view
  int dxReturn;                  // the services' return flag
  int servicesKind;              // 0 services, 1 directories, 2 messages, 3 none
  int servicesMode;              // 0, 1 or 2
  int servicesRows;              // rows of the phone-services list
  int servicesActiveRows;        // rows in state 2
  char servicesFirstActive[64];  // name of the first row in state 2
  int pttPending;                // the push-to-talk URL was named by a dxxml:// target
  int urlEncodeUtf8;             // GUI_UrlEncode converts to UTF-8 first
  // Settings (HTTP group), copied by the settings glue.
  char messagesUrl[256];
  char pttUrl[256];
  char servicesUrl[256];
  // Deck engine.
  int wiredMode;    // the wired network is in use
  int listRowMark;  // the request comes from selecting a list row
} GuiEngineState;

GuiEngineState* GUI_EngineState(void);

#ifdef __cplusplus
}
#endif
