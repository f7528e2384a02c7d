// Stand-in for the XML services objects side (the application, its pages
// and internal URI commands). Each call logs once and does nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DictNode;
int DxXml_DispatchEvent(struct DictNode* params);
void DxXml_ProcessPage(void* record);
void DxXml_HandleExecute(const char* objectText, int push);
// The answer to a pushed object: a new GUI-memory text the caller frees.
char* DxXml_ResponseText(void);

#ifdef __cplusplus
}
#endif
