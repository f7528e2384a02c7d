// Card-level element handlers and the two card timers.
#pragma once

#include "ui/appmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

// Installs the handlers of `card`, `timer` and `set`.
void GUI_InstallCardHandlers(void);
// Tells the handlers whether the card being shown is a built-in one.
void GUI_SetCardOrigin(const char* text);
// Set at the start of each card (and of each list-like XML object).
int GUI_ViewStartMark(void);
void GUI_ClearViewStartMark(void);
// Timer 1 is the card's `timer`, timer 2 the XML services client's (the
// page's refresh); other numbers do nothing.
void GUI_SetCardTimer(int timer, int seconds, const char* request, GuiApp* app);
int GUI_CardTimerSeconds(int timer);
// One second passed: counts down and posts a request that comes due.
void GUI_CardTimersTick(void);
// After a failed connect: when a card timer holds a request, it counts its
// period down again and 1 is returned; otherwise 0. Any thread.
int GUI_CardTimerRetry(void);
// The card's own timer (timer 1) stops counting: its request no longer comes
// due, and a failed connect does not start it again.
void GUI_ClearDelayedRequest(void);
// Both timers' requests become empty; what comes due then asks for nothing.
void GUI_ClearCardTimerRequests(void);

#ifdef __cplusplus
}
#endif
