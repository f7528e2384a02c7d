// HTTP/1.0 request texts, the response parser, HTTP dates and the cookie jar.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "xmlservices/http.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COOKIE_SLOTS 8
#define COOKIE_NAME_SIZE 48
#define COOKIE_VALUE_SIZE 48
#define COOKIE_PATH_SIZE 64
#define COOKIE_HEADER_SIZE 128

typedef struct HttpCookie {
  char name[COOKIE_NAME_SIZE];
  char value[COOKIE_VALUE_SIZE];
  char path[COOKIE_PATH_SIZE];
  uint8_t allPaths;
  char host[HTTP_HOST_SIZE];  // the host that set it; it goes only there
} HttpCookie;

typedef struct HttpTime {
  int sec, min, hour, mday, mon, year;  // mon 0..11, year since 1900
} HttpTime;

// The request text; 0 when written, -1 when it does not fit or a send failed.
int HTTP_FormatGet(const HttpRequest* request, char* out, size_t size);
int HTTP_FormatPostHead(const HttpRequest* request, char* out, size_t size);
void HTTP_BuildGet(HttpRequest* request);
int HTTP_BuildPost(HttpRequest* request);
// Parses one received block; a finished request is closed and its callback run.
void HTTP_ParseResponse(int socket, size_t length, const char* data, HttpRequest* request);
int HTTP_ParseDate(int32_t* seconds, const char* text);
int HTTP_MonthIndex(const char* text);
int32_t HTTP_TimeToSeconds(const HttpTime* t);

void Cookie_InitJar(void);
int Cookie_Parse(HttpCookie* cookie, const char* text);
int Cookie_Store(const HttpCookie* cookie);
int Cookie_Matches(const HttpCookie* stored, const HttpCookie* cookie);
// The "Cookie: " line for this host and path (without its leading '/').
void Cookie_BuildHeader(const char* host, const char* path, char* out, size_t size);
void Cookie_ClearAll(void);

const char* HTTP_FindAnyChar(const char* text, const char* set);
const char* HTTP_FindNoCase(const char* text, const char* word);

// Appends text percent-encoded where a request line cannot carry it (space,
// controls, bytes outside printable ASCII); other bytes stay.
size_t HTTP_EncodeTarget(const char* text, char* out, size_t size);

#ifdef __cplusplus
}
#endif
