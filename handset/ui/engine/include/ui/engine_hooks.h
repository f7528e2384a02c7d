// What the deck engine asks of the layers above it: the directory screens of
// the call history application behind the list view's directory mode and the
// search entry, and the XML services client behind page fetches, pushed pages
// and the "dxxml" application. Each upper library registers its set once at
// start-up; until then a call does nothing and logs so once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The page of the directory list or of the speed dials (by the screen shown)
// that the list view's paging moves.
typedef struct DirectoryPage {
  int top;     // directory row on the page's first line, from 0
  int cursor;  // the cursor's line on the page, from 1 (0: none)
  int rows;    // rows the directory has
  int page;    // lines the page shows
  int itemId;  // the contact at the cursor, 0 when none
} DirectoryPage;

// The call history application's directory screens (pdirGetPage,
// pdirSetPage, pdirShowList, pdirSetSearchText; showPage shows the screen
// the page belongs to again: the directory list or the speed dials).
typedef struct GuiDirectoryHooks {
  int (*getPage)(DirectoryPage* page);
  void (*setPage)(int top, int cursor);
  void (*showList)(int mode);
  void (*setSearchText)(const char* text);
  void (*showPage)(int mode);
} GuiDirectoryHooks;
void GUI_SetDirectoryHooks(const GuiDirectoryHooks* hooks);

typedef struct DictNode Dict;
typedef struct HttpRequest HttpRequest;
typedef struct ReqSet ReqSet;
typedef void (*GuiHttpCallback)(HttpRequest* request);

// The XML services client (DxXml_*) and its HTTP client (HTTP_*, OpenURL*,
// ReqSet_*), as far as the engine hands pages and requests to them.
typedef struct GuiXmlHooks {
  void (*processPage)(void* word);
  void (*handleExecute)(const char* objectText, int push);
  int (*dispatchEvent)(Dict* params);
  int (*isSharedLineBuffer)(const void* lines);

  void (*initRequests)(void);
  HttpRequest* (*openBuffered)(char* url, uint32_t capacity, GuiHttpCallback callback, int purpose);
  HttpRequest* (*findRequestAny)(uint32_t handle);
  void (*releaseRequest)(HttpRequest* request);
  int (*requestFinal)(const HttpRequest* request);
  // 1 when the request ended in failure.
  int (*requestFailed)(const HttpRequest* request);
  uint32_t (*requestHandle)(const HttpRequest* request);
  const char* (*requestText)(HttpRequest* request);
  const char* (*requestUrl)(const HttpRequest* request);
  // Host and optional ":port" at the start of text: the characters used, or -1.
  int (*parseHostPort)(const char* text, char* host, size_t size, uint16_t* port);

  void (*setCreate)(ReqSet** set);
  void (*setDestroy)(ReqSet** set);
  void (*setClear)(ReqSet** set);
  void (*setAdd)(ReqSet* set, HttpRequest* request);
  void (*setRemove)(ReqSet* set, HttpRequest* request);
  int (*setHolds)(const ReqSet* set, const HttpRequest* request);

  // The client's own state as the engine weighs and marks it: its view hold
  // and return flags, the services kind and its copy of the phone-services
  // rows, the mark that a target named the push-to-talk URL, the flag that
  // GUI_UrlEncode converts to UTF-8 first, and the 100-ms ticks it still
  // counts down (a vibration, an armed restart): nonzero keeps the tick on.
  // Unregistered, each reads 0 (or "") and a mark does nothing.
  int (*viewHeld)(void);
  void (*setReturnFlag)(void);
  // "ser", "msg" or "dir" of an "xml" parameter.
  void (*selectServices)(const char* xml);
  int (*servicesMode)(void);
  int (*servicesActiveRows)(void);
  const char* (*servicesFirstActive)(void);
  void (*setPttTarget)(int named);
  int (*urlEncodeUtf8)(void);
  int (*tickCountdowns)(void);
} GuiXmlHooks;
void GUI_SetXmlHooks(const GuiXmlHooks* hooks);

#ifdef __cplusplus
}
#endif
