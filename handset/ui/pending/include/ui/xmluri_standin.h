// STAND-IN, removed at merge: what the internal URI commands and the image
// downloads need of the XML services application (its record, its view) and
// of device services not built yet. Each answers inertly; the calls that
// act are recorded so that tests can see them until the real ones land.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct GuiApp;
typedef struct HttpRequest HttpRequest;

// The XML services application.
struct GuiApp* DxXml_CurrentApp(void);
void DxXml_MarkCallFromXml(void);
// Its view: line height in pixels, visible lines, line capacity; a line's
// text (bytes, NUL-terminated); the image URL.
int DxXml_ViewLineHeight(void);
int DxXml_ViewVisibleLines(void);
int DxXml_ViewLineCapacity(void);
void DxXml_ViewSetLine(int line, const char* text);
void DxXml_ViewSetImage(const char* url);
const char* DxXml_ViewImage(void);
// The download that is the object's picture (not an icon), or none.
HttpRequest* DxXml_PendingImageRequest(void);
void DxXml_SetPendingImageRequest(HttpRequest* request);
HttpRequest* DxXml_PendingIconRequest(void);
void DxXml_SetPendingIconRequest(HttpRequest* request);
void DxXml_SetPushDone(void);
void DxXml_ClearMidletFailure(void);

// Device services.
void GUI_SimulateKeyPress(int code);
void GUI_SendUserData(int32_t a, int32_t b, int32_t c, int32_t d, const char* data);
int GUI_IsDocked(void);
int GUI_KeypadIsLocked(void);
void GUI_RestoreKeypadLockState(void);
// The global-mode group's background selection (0 default, 1 custom).
void GUI_SetCustomBackground(int on);
int GUI_CustomBackground(void);

// What the stand-ins were asked, one line each ("key 24", "userdata 1 0 0 0 x"...).
const char* XmlUriStandin_Log(void);
void XmlUriStandin_Reset(void);
void XmlUriStandin_SetActive(int active);
void XmlUriStandin_SetDocked(int docked);
void XmlUriStandin_SetKeypadLocked(int locked);
void XmlUriStandin_SetApp(struct GuiApp* app);
void XmlUriStandin_SetView(int lineHeight, int visibleLines, int capacity);
const char* XmlUriStandin_Line(int line);

#ifdef __cplusplus
}
#endif
