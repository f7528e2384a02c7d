// Stand-ins for what the call-history and directory screens call in parts not
// merged yet (device services and dialling of the basic application, the
// status line and prompts, the settings snapshot, the XML services client's
// helpers). Each answers inertly or with the plainest behaviour and logs
// once; the lead removes this file when those parts land.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DictNode Dict;

// Menu-position stack of the applications.
void menuPosSave(void);
void menuPosRestore(void);
// Status line and prompts.
void postStatusPhrase(int id);
void showStatusPrompt(int id);
// Device services.
const char* GUI_CallLogTitleText(int kind, const char* name, const char* number, int width);
const char* GUI_CallLogDetailText(int kind, const char* name, const char* number, int width);
void GUI_FormatTime(const char* pattern, char* out, int size, const struct tm* time);
int GUI_IsCallIdle(void);
void GUI_GetUserLocale(char* out, int size);
void GUI_NotifyRefresh(void);
void showSelectApCard(void);
void GUI_ToggleAudioPath(int index);
void GUI_SetJavaDisplayMode(int mode);
void GUI_SetJavaAnswerFlag(int v);
// The basic application's dial string and its dial-pending mark.
const char* Basic_DialString(void);
void Basic_SetDialString(const char* text);
void Basic_SetDialPending(int pending);
// Settings snapshot: the directories URL, a value text by tag, the copy of
// the phone-services settings (a ServicesSettings record).
const char* getDirectoryUrl(void);
int configValueText(int tag, char* text, char* extra);
void* GUI_ServicesSettingsCopy(void);
// XML services client.
const char* DxXml_EntryLabel(const void* services, int index);
void DxXml_ExpandDeviceName(char* text, int escape);
int DxXml_HandleJavaUri(const char* uri, Dict* params);
int HTTP_ParseHostPort(const char* text, char* host, size_t size, uint16_t* port);
// The pending store request (two 64-byte texts) of the directory save action.
int DxXml_GetPendingStore(char* name, char* number);
void DxXml_SetPendingStore(const char* name, const char* number);
void DxXml_ClearPendingStore(void);

// Tests only: the directories URL the snapshot would hold.
void skclogStandinSetDirectoryUrl(const char* url);

#ifdef __cplusplus
}
#endif
