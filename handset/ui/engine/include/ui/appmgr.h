// Applications, request posting and navigation: every request string becomes
// a parameter dictionary queued to the GUI task, which hands events to the
// registered handlers or navigates (cards, applications, off-board pages).
#pragma once

#include <stdint.h>

#include "lib5347/gui_codes.h"
#include "ui/dict.h"
#include "ui/guistring.h"

#define GUI_REQUEST_BUFFER 32768
#define GUI_REQUEST_NAME_MAX 254
#define GUI_FETCH_BUFFER 16384
#define GUI_LAYERS 5

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ReqSet ReqSet;

typedef struct GuiApp {
  GuiString name;
  Dict* saved;      // saved parameters; always "href" = name once initialised
  ReqSet* pending;  // outstanding HTTP requests
  Dict* masked;     // names of saved parameters that masked entries hold
} GuiApp;

typedef struct GuiLayer GuiLayer;
typedef struct InlineElement InlineElement;
struct GuiLayer {
  InlineElement* current;  // inline elements placed by the last drawing
  InlineElement* previous;
  uint8_t rebuilt;
  uint8_t changed;
  uint8_t skin;
  GuiApp* owner;
  void* view;
  void (*reset)(GuiLayer* layer);
  void (*update)(GuiLayer* layer);
  void (*draw)(GuiLayer* layer);
  int (*key)(GuiLayer* layer, int value, uint32_t word);
};

typedef int (*GuiEventHandler)(Dict* params);
typedef int (*GuiMessageHook)(void* user, int code, void* word);

// Posting. Returns 0 when queued, -1 when refused.
int GUI_PostRequest(GuiApp* app, const char* text, const char* name, const char* value,
                    Dict* extra);
void GUI_HandleMessage(int code, void* word);
void GUI_HandleRequest(Dict* params);
int GUI_DispatchEvent(Dict* params);
void GUI_RegisterApp(GuiEventHandler handler);
void GUI_UnregisterApp(GuiEventHandler handler);
void* GUI_AddMessageHook(GuiMessageHook hook, void* user);
void GUI_KeyToRequest(int value);
// Handles every message waiting in the GUI queue (the GUI task's loop body;
// tests drive the engine with it). Returns the number handled.
int GUI_RunPendingMessages(void);

// Masked entries: the saved parameter keeps its value (handlers read it) but
// never goes into an HTTP query, a "URL" merge or a log.
void GUI_SetMaskedParam(GuiApp* app, const char* name);
int GUI_IsMaskedParam(const GuiApp* app, const char* name);

// Navigation and applications.
int GUI_Navigate(Dict* params);
void GUI_ShowCard(const char* text, Dict* params);
void GUI_AppRequest(const char* name, Dict* params);
void GUI_AppTransfer(const char* name, const char* action);
void GUI_AppExit(GuiApp* app);
void GUI_AppCleanup(GuiApp* app);
GuiApp* GUI_FindApp(const char* name);
int GUI_IsAppAlive(const GuiApp* app);
GuiApp* GUI_CurrentApp(void);
void GUI_SetCurrentApp(GuiApp* app);
// The application suspended under the basic one (null when none; an
// application that ends leaves the slot) and its resumed mark, which setting
// the slot clears.
GuiApp* GUI_SuspendedApp(void);
void GUI_SetSuspendedApp(GuiApp* app);
int GUI_SuspendedResumed(void);
void GUI_SetSuspendedResumed(int resumed);
ReqSet* GUI_CurrentReqSet(void);
// The whole request GUI_FetchHttp opens, or -1 (and no request) when it would
// not fit in GUI_FETCH_BUFFER. Values are percent-encoded.
int GUI_BuildFetchUrl(Dict* params, const char* url, char* out, int size);
void GUI_FetchHttp(Dict* params, const char* url, const char* card);
typedef struct HttpRequest HttpRequest;
// In the HTTP thread: a cancelled request is released; a finished one is
// queued once, as message 46.
void GUI_HttpCallback(HttpRequest* request);
void GUI_PageReceived(HttpRequest* request);
// The page handling of a received text: shows a card, hands an XML object to
// the XML services application, or ends keep-newlines mode. Returns 0 when
// the request is to stay in the pending set (an XML object), 1 otherwise.
int GUI_PageTextReceived(const char* text, const char* url);
// Fetches "TFTP://host[:port]/path" through the TFTP client operations and
// handles the file as a received page.
void GUI_FetchTftp(Dict* params, const char* url, const char* card);
#define GUI_TFTP_BUFFER 16384
#define GUI_TFTP_WORK 512
// The TFTP client operations; by default the handset services library's,
// whose source never opens, so a fetch ends after the address check.
typedef struct GuiTftpClient {
  // A source for the server (address in network order), or 0 when none opens.
  int (*setSource)(const uint8_t address[4], uint16_t port, uint8_t* work, uint8_t* work2);
  // Reads the file into at most size bytes: its length, or -1.
  int (*get)(int source, const char* path, char* buffer, int size);
  void (*closeSource)(int source);
} GuiTftpClient;
// Null restores the default.
void GUI_SetTftpClient(const GuiTftpClient* client);
int Ethernet_HandleEvent(Dict* params);
// 1 while the "ethernet" application runs.
int GUI_WiredMode(void);
// Marks that the requests posted next come from selecting a list row.
void GUI_SetListRowMark(int on);
// A new 256-byte GUI-memory buffer; the caller frees it.
char* GUI_UrlEncode(const char* text);
int GUI_IsJadUrl(const char* text);

void GUI_Init(void);
void GUI_RefreshLayers(void);
GuiLayer* GUI_Layer(int index);
// Both card timers stop and lose their requests.
void GUI_StopCardTimers(void);

// Ticks, '%' one second and '&' 100 ms.
// Each tick thread hands its registry name to this when it starts ("Timer1"
// the one-second tick, "Timer2" the 100-ms tick).
void GUI_SetTickThreadRegistrar(void (*registrar)(const char* name));
void GUI_StartTickTasks(void);
void GUI_StartTicker(int kind);
void GUI_StopTicker(int kind);
int GUI_TickerRunning(int kind);
void GUI_TickerOn(int messageType);
void GUI_TickerOff(int messageType);

// Menu positions.
int GUI_CurrentMenuPos(void);
void GUI_PostMenuPos(int n);
void menuPosPush(void);
void menuPosPop(void);
// Forgets the top position without showing it again.
void menuPosDrop(void);
void menuPosSave(void);
// Posts a request string to the current application.
void postSettingsHref(const char* text);
void menuPosRestore(void);
void menuPosReset(void);
int menuPosDepth(void);

// Engine teardown for tests: applications, handlers, hooks and layers.
void GUI_ResetForTests(void);

#ifdef __cplusplus
}
#endif
