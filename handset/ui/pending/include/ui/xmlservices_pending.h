// Stand-in for the XML services client and HTTP: the calls the drawing code
// makes. Requests are never sent; each call logs once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HttpRequest HttpRequest;
typedef struct ReqSet ReqSet;
// Called for each piece of the reply and once at the end (final set).
typedef void (*HttpDataCallback)(HttpRequest* request);

HttpRequest* OpenURL(const char* url, uint32_t userWord, HttpDataCallback callback, int copyUrl,
                     uint32_t extra);
void ReqSet_Add(ReqSet* set, HttpRequest* request);
void ReqSet_Remove(ReqSet* set, HttpRequest* request);
// The current application's pending-request set.
ReqSet* GUI_CurrentReqSet(void);  // the application manager's (the deck engine's)
void ReqSet_Create(ReqSet** set);
void ReqSet_Destroy(ReqSet** set);
void ReqSet_Clear(ReqSet** set);

void HTTP_InitRequests(void);
void HTTP_ReleaseRequest(HttpRequest* request);
int HTTP_RequestState(const HttpRequest* request);   // 5: cancelled
int HTTP_RequestDone(const HttpRequest* request);    // the last piece arrived
const char* HTTP_RequestText(HttpRequest* request);  // the received text, terminated

struct DictNode;
int DxXml_DispatchEvent(struct DictNode* params);
void DxXml_ProcessPage(void* record);
void DxXml_HandleExecute(const char* objectText, int push);
void DxXml_HandleUri(const char* uri, void* unused);
// Whether a list view's line buffer is the XML services client's own (which
// the list view never frees).
int DxXml_IsSharedLineBuffer(const void* lines);

// The request record's fields the data callback reads and writes.
const char* HTTP_RequestUrl(const HttpRequest* request);
const uint8_t* HTTP_RequestPiece(const HttpRequest* request, size_t* length);
int HTTP_RequestFinal(const HttpRequest* request);
uint32_t HTTP_RequestUserWord(const HttpRequest* request);
void HTTP_SetRequestUserWord(HttpRequest* request, uint32_t word);

typedef struct HttpConnection HttpConnection;
void HTTP_Printf(HttpConnection* connection, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void HTTP_Flush(HttpConnection* connection);
int HTTP_Send(HttpConnection* connection, const void* data, unsigned length);

#ifdef __cplusplus
}
#endif
