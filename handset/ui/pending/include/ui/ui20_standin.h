// Stand-ins for calls the basic application and the GUI task make into parts
// still being built (XML services client, list view, status items, the
// engine's suspended-application slot). Each answers inertly and logs once;
// the owning part replaces it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiApp GuiApp;
typedef struct HttpRequest HttpRequest;

// Soft keys: a copy of the current soft-key items.
void GUI_SaveListItems(void);
// The engine's suspended-application slot and its resumed mark.
GuiApp* GUI_SuspendedApp(void);
void GUI_SetSuspendedApp(GuiApp* app);
int GUI_SuspendedResumed(void);
void GUI_SetSuspendedResumed(int resumed);
int GUI_PendingXmlRequest(void);

#ifdef __cplusplus
}
#endif
