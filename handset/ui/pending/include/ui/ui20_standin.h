// Stand-ins for calls the basic application and the GUI task make into parts
// still being built (XML services client, list view, status items, settings
// application). Each answers inertly; the owning part replaces it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiApp GuiApp;
typedef struct HttpRequest HttpRequest;

// The settings application's open menu: 1 phone settings, 2 status, else 0.
int GUI_SettingsMenuScreen(void);

#ifdef __cplusplus
}
#endif
