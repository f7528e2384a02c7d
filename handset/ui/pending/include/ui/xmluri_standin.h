// STAND-IN, removed at merge: device services the internal URI commands and
// the downloads need that are not built yet. Each answers inertly; the calls
// that act are recorded so that tests can see them until the real ones land.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The XML services application marks a call placed from one of its pages.
void DxXml_MarkCallFromXml(void);
void GUI_SimulateKeyPress(int code);
int GUI_IsDocked(void);
int GUI_KeypadIsLocked(void);
void GUI_RestoreKeypadLockState(void);
// The global-mode group's background selection (0 default, 1 custom).
void GUI_SetCustomBackground(int on);
int GUI_CustomBackground(void);

// What the stand-ins were asked, one line each ("key 24", "userdata 1 0 0 0 x"...).
const char* XmlUriStandin_Log(void);
void XmlUriStandin_Reset(void);
void XmlUriStandin_SetDocked(int docked);
void XmlUriStandin_SetKeypadLocked(int locked);

#ifdef __cplusplus
}
#endif
