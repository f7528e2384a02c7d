// Stand-ins for calls the basic application and the GUI task make into parts
// still being built (XML services client, list view, status items, settings
// application, the engine's suspended-application slot). Each answers inertly
// and logs once; the owning part replaces it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiApp GuiApp;
typedef struct HttpRequest HttpRequest;

// XML services client.
void DxXml_AppSuspend(void);
void DxXml_Release(void);
void DxXml_SaveViewText(void);
void DxXml_RefreshJavaItems(void);
void DxXml_ImageDownloaded(uint32_t word);
int DxXml_HasQvrRingList(void);
void ClearQVRRingerList(void);
// Status of a finished request and its redirect location (empty when none).
int HTTP_RequestStatus(const HttpRequest* request);
const char* HTTP_RequestLocation(const HttpRequest* request);
// List view: entries of the current list view.
int GUI_ListViewEntryCount(void);
void GUI_SaveListItems(void);
// Status items of the prompt line (kind, value, duration, id, mask, text).
void postStatusItem(int kind, int value, int duration, int32_t id, int32_t mask,
                    const char* text);
// Settings application: a status phrase, its menu-position stack.
void postStatusPhrase(int phrase);
void menuPosSave(void);
void menuPosRestore(void);
// The settings application's open menu: 1 phone settings, 2 status, else 0.
int GUI_SettingsMenuScreen(void);
// The engine's suspended-application slot and its resumed mark.
GuiApp* GUI_SuspendedApp(void);
void GUI_SetSuspendedApp(GuiApp* app);
int GUI_SuspendedResumed(void);
void GUI_SetSuspendedResumed(int resumed);
int GUI_PendingXmlRequest(void);
// Barcode scanner client: set-up with a command load, the focus callback.
int bcStartSetup(int mode, int load);
int bcRegisterFocus(void);

#ifdef __cplusplus
}
#endif
