// The GUI task's copy of what other processes, threads and the basic
// application keep, as the engine, the drawing and the XML services read it.
// The GUI task (the basic application) owns the record and takes it afresh
// before it handles each message; it registers the record once at start-up,
// and until then every reader sees a record of zeros. Readers get it const:
// nothing below the GUI task writes it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiTaskState {
  // The call-state record of the signalling process.
  int registered;         // registered with the call server
  int registrationState;  // 0 to 3
  int callState;          // of line 0: 2 idle, 4 ringing, ...
  int callUp;             // a call is up
  int callMediaActive;    // as the status bar last drew it
  // The basic application.
  int idleShowing;  // the idle screen is showing
  // Kept for the idle screen and the idle application: the basic application
  // has no rule that sets them, so they stay 0 (the right key's highlight is
  // "highlight_lines.png", call timers keep their leading space).
  int idleScreenFlag1;  // with idleScreenFlag2: the right key's highlight shows the phone
  int idleScreenFlag2;
  int idleAppDisplayOffset;  // call timers move right by it
  // The device services.
  int streamFlags;      // 1 receive, 2 transmit, 4 and 8 multicast
  char deviceName[16];  // "HDV" and the MAC address
  char userLocale[16];
  // The HTTP settings.
  char messagesUrl[256];
  char pttUrl[256];
  char servicesUrl[256];
} GuiTaskState;

// Never null.
const GuiTaskState* GUI_TaskState(void);
// The owner's record, read from then on; null goes back to the zero record.
void GUI_SetTaskState(const GuiTaskState* state);

#ifdef __cplusplus
}
#endif
