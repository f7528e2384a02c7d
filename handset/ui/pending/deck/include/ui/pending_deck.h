// Stand-ins for calls the deck engine makes into parts still being written:
// the XML services client and HTTP, the drawing side's redraw and key-name
// table. Each answers inertly (declines, shows nothing, fails) and logs once.
// Nothing here is done; the neighbour's change replaces this file.
#pragma once

#include <stdint.h>

#include "ui/dict.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HttpRequest HttpRequest;
typedef struct ReqSet ReqSet;
typedef void (*HttpDataCallback)(HttpRequest* request);

// XML services client and HTTP.
void HTTP_InitRequests(void);
HttpRequest* OpenURL(const char* url, uint32_t userWord, HttpDataCallback callback, int copyUrl,
                     uint32_t extra);
void HTTP_ReleaseRequest(HttpRequest* request);
// The request record's fields the page handling reads.
int HTTP_RequestState(const HttpRequest* request);   // 5: cancelled
int HTTP_RequestDone(const HttpRequest* request);    // the last piece arrived
const char* HTTP_RequestText(HttpRequest* request);  // the received text, terminated
const char* HTTP_RequestUrl(const HttpRequest* request);
void ReqSet_Create(ReqSet** set);
void ReqSet_Destroy(ReqSet** set);
void ReqSet_Clear(ReqSet** set);
void ReqSet_Add(ReqSet* set, HttpRequest* request);
void ReqSet_Remove(ReqSet* set, HttpRequest* request);
int DxXml_DispatchEvent(Dict* params);
void DxXml_ProcessPage(void* record);
void DxXml_HandleExecute(const char* objectText, int push);
void DxXml_HandleUri(const char* uri, void* unused);

// Drawing.
void GUI_RequestRedraw(int layer);
int GUI_KeyNameToIndex(const char* name);

#ifdef __cplusplus
}
#endif
