// The HTTP/1.0 client of the XML services: the request record, the list of
// requests in flight, OpenURL, the connect loop and the receive thread, the
// per-application request sets, the DNS cache and the reply writers' send
// buffer.
//
// Every record is named by a handle while it lives. Queue messages and the
// events of the two HTTP threads carry that handle, never the pointer, and a
// handle that names no live record finds nothing. Only the GUI task releases
// records; callbacks run on the HTTP threads and only post.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HTTP_URL_SIZE 640
#define HTTP_HOST_SIZE 64
#define HTTP_REASON_SIZE 20
#define HTTP_POST_BODY_SIZE 256
// Header lines are gathered up to this many bytes; a longer head fails.
#define HTTP_HEADER_MAX 8192
#define HTTP_RECV_BLOCK 1549

enum HttpState {
  HTTP_IDLE = 0,
  HTTP_QUEUED = 1,
  HTTP_SENT = 2,
  HTTP_BODY = 3,
  HTTP_DONE = 4,
  HTTP_FAILED = 5,
};

enum HttpMethod { HTTP_GET = 0, HTTP_POST = 1 };

// Content types, or'ed with HTTP_TYPE_UTF8.
#define HTTP_TYPE_TEXT 1
#define HTTP_TYPE_XML 4
#define HTTP_TYPE_HTML 8
#define HTTP_TYPE_UTF8 0x10

// Verdicts of an authentication POST.
#define HTTP_VERDICT_PENDING 0
#define HTTP_VERDICT_ACCEPTED 1
#define HTTP_VERDICT_REFUSED 2

typedef struct HttpRequest HttpRequest;
typedef void (*HttpCallback)(HttpRequest* request);

struct HttpRequest {
  uint8_t state;
  char url[HTTP_URL_SIZE];
  uint16_t refreshSeconds;
  uint8_t* body;    // the caller's buffer; while streaming, the current block
  uint32_t length;  // bytes delivered (buffer) or in the current block (streaming)
  uint8_t contentType;
  uint8_t purpose;
  uint8_t expired;
  uint8_t cancelled;
  uint8_t releaseWhenDone;
  uint8_t ownsBody;  // the buffer came with the record and goes with it
  uint8_t verdict;   // of a POST: HTTP_VERDICT_*
  uint8_t* writePtr;
  uint32_t capacity;
  const char* path;  // into url, after the host, port and one '/'
  char host[HTTP_HOST_SIZE];
  char originHost[HTTP_HOST_SIZE];
  uint32_t address;  // host order; 0 = resolve host by name
  int32_t date;
  int32_t expires;
  uint16_t port;
  uint16_t originPort;
  int16_t socket;
  HttpCallback callback;
  int32_t contentRemaining;
  uint16_t status;
  char reason[HTTP_REASON_SIZE];
  uint16_t idleTicks;
  char postBody[HTTP_POST_BODY_SIZE];
  uint8_t method;
  uint32_t handle;  // names the record while it lives
  char* head;       // header bytes gathered so far (HTTP_HEADER_MAX)
  uint32_t headUsed;
  uint32_t delivered;  // body bytes seen, buffered or streamed
  int64_t openedMs;    // monotonic time of OpenURL, for the overall deadline
  HttpRequest* next;
  HttpRequest* prev;
};

// An application's set of pending requests.
typedef struct ReqSet ReqSet;

void HTTP_InitRequests(void);
// The URL text is changed in place (bytes 29, 30, 31 become '>', '<', '&').
// buffer: the caller's answer buffer (also the POST body), or null to stream.
HttpRequest* OpenURL(char* url, void* buffer, uint32_t capacity, HttpCallback callback, int method,
                     int purpose);
// OpenURL with an answer buffer of its own that goes with the record.
HttpRequest* OpenURLBuffered(char* url, uint32_t capacity, HttpCallback callback, int purpose);
int HTTP_ParseHostPort(const char* text, char* host, size_t size, uint16_t* port);
// The listed request the handle names, or null.
HttpRequest* HTTP_FindRequest(uint32_t handle);
// The live request the handle names, listed or finished, or null.
HttpRequest* HTTP_FindRequestAny(uint32_t handle);
int HTTP_IsListed(const HttpRequest* request);
void HTTP_Link(HttpRequest* request);
void HTTP_Unlink(HttpRequest* request);
void HTTP_CloseRequest(HttpRequest* request);
void HTTP_ReleaseRequest(HttpRequest* request);
// Releases the record the handle names, if it still lives.
void HTTP_ReleaseHandle(uint32_t handle);
void HTTP_CancelAll(void);
void HTTP_AbortAll(void);
int HTTP_HandleEvent(uint32_t handle, int event, size_t length, const char* data);
int HTTP_ListedCount(void);
// 1 while the connect loop is connecting.
int HTTP_Connecting(void);

void ReqSet_Create(ReqSet** set);
void ReqSet_Destroy(ReqSet** set);
void ReqSet_Clear(ReqSet** set);
void ReqSet_Add(ReqSet* set, HttpRequest* request);
void ReqSet_Remove(ReqSet* set, HttpRequest* request);
void ReqSet_ReleaseMember(HttpRequest* request);
int ReqSet_Count(const ReqSet* set);
int ReqSet_Holds(const ReqSet* set, const HttpRequest* request);

void HTTP_ConnectLoop(void);
void* HTTP_ReceiveThread(void* unused);
// > 0 a connected non-blocking socket; 0 the name does not resolve; -1 else.
int HTTP_ConnectHost(uint32_t address, uint16_t port, const char* host);

int DNS_CacheReset(void);
uint32_t DNS_CacheLookup(const char* host);
void DNS_CacheStore(const char* host, uint32_t address);

// The reply writers' send buffer.
#define HTTP_SEND_BUFFER 400
typedef struct HttpConnection {
  int16_t socket;
  char data[HTTP_SEND_BUFFER];
  uint32_t used;
  uint32_t counted;
  uint32_t sendEnabled;  // 0: a measuring pass that only counts
} HttpConnection;
typedef HttpConnection HttpSendBuffer;

// One send of the whole block; true when it failed.
int HTTP_Send(int socket, const void* data, unsigned length);
int HTTP_CloseSocket(int socket);
void HTTP_Printf(HttpConnection* connection, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void HTTP_Flush(HttpConnection* connection);
int NET_SetSockOpt(int socket, int level, int option, const void* value, unsigned length);

// Accessors the deck engine and the image cache use.
const char* HTTP_RequestUrl(const HttpRequest* request);
int HTTP_RequestState(const HttpRequest* request);
// 1 once the request ended (done or failed).
int HTTP_RequestFinal(const HttpRequest* request);
// The current streamed block, or the buffer delivered so far.
const uint8_t* HTTP_RequestPiece(const HttpRequest* request, size_t* length);
// The buffered answer, NUL-terminated (the buffer keeps one byte for it).
const char* HTTP_RequestText(HttpRequest* request);
uint32_t HTTP_RequestHandle(const HttpRequest* request);

// Test seams: the name resolver, the silence limit in 100-ms polls.
typedef uint32_t (*HttpResolver)(const char* host);
void HTTP_SetResolver(HttpResolver resolver);
void HTTP_SetIdleLimit(int ticks);
// How long a request may take from OpenURL to its end, in milliseconds: a
// page (and any other buffered fetch of purpose 0), and a download (a
// streamed picture, or a buffered fetch of another purpose). A request that
// takes longer ends as a connection failure. 0 keeps the default (60 s for a
// page, 120 s for a download).
#define HTTP_PAGE_DEADLINE_MS 60000
#define HTTP_DOWNLOAD_DEADLINE_MS 120000
void HTTP_SetDeadlines(int pageMs, int downloadMs);

#ifdef __cplusplus
}
#endif
