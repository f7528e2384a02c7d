// Stand-ins for the XML services client's helpers that the call-history and
// directory screens call and that are not merged yet. Each answers with the
// plainest behaviour and logs once; the lead removes this file when they land.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DictNode Dict;

// The display name of a phone-services entry (a ServicesSettings), else its
// second text.
const char* DxXml_EntryLabel(const void* services, int index);
// Replaces the first "#DEVICENAME#" of text in place.
void DxXml_ExpandDeviceName(char* text, int escape);
int DxXml_HandleJavaUri(const char* uri, Dict* params);
// The pending store request of the XML services dial action: a name and a
// number of at most 62 characters each.
int DxXml_GetPendingStore(char* name, char* number);
void DxXml_SetPendingStore(const char* name, const char* number);
void DxXml_ClearPendingStore(void);

#ifdef __cplusplus
}
#endif
