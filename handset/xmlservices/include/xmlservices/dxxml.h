// The XML services application "dxxml": its verbs and life cycle, the
// element handlers that turn ZorvaIPPhone objects into the deck engine's view
// layers, the page history and the menus built from the services settings.
// Everything here runs on the GUI task except DxXml_PageCallback.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DictNode;
typedef struct HttpRequest HttpRequest;

#define DXXML_PAGE_BUFFER 40960
#define DXXML_PAGE_MAX 40959
#define DXXML_HISTORY_LEVELS 16
#define DXXML_TITLE_SIZE 97
#define DXXML_URL_SIZE 320
#define DXXML_TEXT_LINES 100
#define DXXML_MENU_PAGE 11560

// Menu kinds.
#define DXXML_MENU_SERVICES 0
#define DXXML_MENU_DIRECTORIES 1
#define DXXML_MENU_MESSAGES 2
#define DXXML_MENU_OTHER 3

typedef struct DxXmlHistory {
  char title[DXXML_HISTORY_LEVELS][DXXML_TITLE_SIZE];
  char url[DXXML_HISTORY_LEVELS][DXXML_URL_SIZE];
  uint8_t depth;  // 0..16; 255 no page
  uint8_t noCache;
  int32_t expiry[DXXML_HISTORY_LEVELS];
} DxXmlHistory;

// Hands the deck engine and the image cache the client's page, request and
// picture-download routines; called once at start-up, before GUI_Init.
void DxXml_RegisterHooks(void);
// The application's event handler (registered by GUI_Init).
int DxXml_DispatchEvent(struct DictNode* params);
// GUI message 47: the word is the handle of a finished page request.
void DxXml_ProcessPage(void* word);
// Shows or runs an object held in text (from its first '<'); the text stays
// the caller's. push: an answer is wanted.
void DxXml_HandleExecute(const char* objectText, int push);
// A new GUI-memory text answering a pushed object; the caller frees it.
char* DxXml_ResponseText(void);
// The Execute list: emptied, filled from an object's items (handlers of
// everything else off), and run; 0 when an http item was handed on or a
// call was dialled, else 1.
void DxXml_ResetExecute(void);
int DxXml_ParseExecute(const char* objectText);
int DxXml_RunExecuteItems(const char* objectText, const HttpRequest* record);
int DxXml_AnyHttpItem(void);
int DxXml_DeferredHttpItem(void);
// The Execute object of priority-1 items held back while the phone was
// busy ("" when none); run by the idle step once the phone is idle.
const char* DxXml_DeferredExecute(void);
void DxXml_RunDeferredExecute(void);
// An answer is owed to a pushed object that waits for the application.
int DxXml_AnswerOwed(void);
// The mark taken from the page request being loaded: a page that ends while
// the application is not in front is kept for its return only while it is
// set. The settings application clears it when it is suspended or closed.
extern uint16_t xmlPageHoldMark;
int DxXml_IsSharedLineBuffer(const void* lines);

void DxXml_Release(void);
int DxXml_AppSuspend(void);
void DxXml_RefreshJavaItems(void);
// The push-to-talk key (action 1 pressed, 0 released, 2 repeated) while a
// page with a push-to-talk item shows: its press request (the item's key-down
// link, or its link without one) goes on the press, its link on the release
// when the press had the key-down one. 1 when the page took the key.
int DxXml_PttKey(int action);
int DxXml_SaveViewText(void);
void DxXml_RestoreViewText(void);
const char* DxXml_EntryLabel(int row);
// Every second: counts the soft-key layer's hold down; at its end the More
// list closes and the soft keys and the list are redrawn.
struct SoftKeyView;
void DxXml_ReleaseViewHold(struct SoftKeyView* keys);

// The contact a dial link with reason "save" leaves for the call-history
// application (name and number, at most 62 characters each).
const char* DxXml_PendingStoreName(void);
const char* DxXml_PendingStoreNumber(void);
void DxXml_ClearPendingStore(void);
// Copies the pending store request (64 bytes each); 0 when there is none.
int DxXml_GetPendingStore(char* name, char* number);
void DxXml_SetPendingStore(const char* name, const char* number);

// A call was placed from one of the application's pages (cleared at exit).
void DxXml_MarkCallFromXml(void);
int DxXml_CallFromXml(void);
// A pushed object waits for the application to start.
int GUI_PendingXmlRequest(void);

// Links and pages. mode: 0 re-fetch, 1 new first level, 2 link.
void DxXml_HandleHref(struct DictNode* params, const char* link, int mode);
void DxXml_PageCallback(HttpRequest* request);
void DxXml_ShowServicesMenu(void);
const char* DxXml_SkipProlog(const char* text, int skip);
int DxXml_CommandKind(const char* text);

// The GUI string form of a link: "event=URL&amp;url=" and the URL with each
// '&' written "&amp;" (at most 295 characters of URL, '&' counting five).
void DxXml_UrlEvent(char* out, size_t size, const char* url);
// UTF-8 text in the display code page of the language in force (a character
// it has no code for becomes '?'), NUL-terminated in size bytes; the bytes
// written.
size_t DxXml_Utf8ToCodePage(const char* text, char* out, size_t size);
// Percent-encodes a query value (space, controls, '&', '=', '+', '#', '%',
// bytes above 0x7E) onto out; false when it does not fit.
int DxXml_AppendQueryValue(char* out, size_t size, const char* value);

// The object handlers of grammar slots 26 to 75 (installed before each parse).
void DxXml_InstallObjectHandlers(void);

// Read-only views for tests and neighbours.
const DxXmlHistory* DxXml_History(void);
int DxXml_IsActive(void);
int DxXml_MenuKind(void);
int DxXml_RefreshSeconds(void);
const char* DxXml_EndKeyRequest(void);
// Test seam: sees every request the application posts to itself.
void DxXml_SetPostObserver(void (*observer)(const char* request));
// Test seam: how many 100-ms steps a link waits for a fetch in flight (50).
void DxXml_SetLinkWait(int steps);
// Test seam: tries of a launch command to a minimised MIDlet (20).
void DxXml_SetMidletRetries(int tries);
// Forgets every state (tests).
void DxXml_ResetForTests(void);

#ifdef __cplusplus
}
#endif
