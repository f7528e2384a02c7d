// The push handler: ExeThread serves the requests the handset's web server
// relays on /var/tmp/POSTMSG, checks their credentials against a small cache
// or the authentication server, hands pushed objects to the GUI task and
// answers on /var/tmp/RESPMSG.
#pragma once

#include <stdint.h>

#include "lib5347/gui_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of a relayed request.
#define PUSH_KIND_XML 0
#define PUSH_KIND_SCREENSHOT 1
#define PUSH_KIND_CHANGE 2
#define PUSH_KIND_CLEAR_AUTH 76

// Answer statuses.
#define PUSH_STATUS_OK 0
#define PUSH_STATUS_REFUSED 5
#define PUSH_STATUS_FAILED 7

// The largest pushed object the push record holds.
#define PUSH_OBJECT_MAX 40959

void* ExeThread(void* unused);
int Auth_CacheReset(void);
int Auth_CacheLookup(const char* user, const char* password);
void Auth_CacheStore(const char* user, const char* password);
// Asks the authentication server; 1 when it answered "AUTHORIZED" in time.
int Auth_AskServer(const char* user, const char* password);
int DxXml_SetNetworkProfiles(const char* change);
// Writes the screen capture to /var/tmp/screen.bmp; 0, or -1.
int Push_WriteScreenshot(void);
// The GUI task side of GUIMSG_PUSHED_OBJECT; installed by ExeThread.
int Push_MessageHook(void* user, int code, void* word);
// The pushed object has been carried out (or refused): the answer may go.
void Push_SetDone(void);

// HTTP replies of the push handler: the logo file, or a screen capture.
struct HttpConnection;
void GUI_SendLogo(struct HttpConnection* connection);
void GUI_SendScreen(struct HttpConnection* connection);

// HTTP completion callback of the push handler's requests: a redirect is
// followed (see GUI_RedirectFollowed), then the request is released.
#define GUI_REDIRECT_MAX 5
typedef struct HttpRequest HttpRequest;
void GUI_FollowRedirect(HttpRequest* request);
// 1 when a reply is followed: a redirect status, an http:// location and
// fewer than GUI_REDIRECT_MAX hops behind it.
int GUI_RedirectFollowed(int status, const char* location, uint32_t hops);

// Test seam: how long a verdict is waited for (8000 ms).
void Push_SetVerdictWait(int ms);

#ifdef __cplusplus
}
#endif
