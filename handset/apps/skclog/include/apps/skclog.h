// The call history and directories application "skclog": the directories
// menu, the call lists of each line, the personal directory with its search,
// contact view and editors, storing numbers, and the speed dials. One event
// handler registered with the application manager; everything runs on the
// GUI task.
#pragma once

#include <stddef.h>

#include "ui/dict.h"
#include "ui/engine_hooks.h"

// Rows a directory page holds (R): the list layout shows 7 rows per page at a
// line height of 20 pixels, 140 pixels under the title. A page of contacts is
// exactly what fits there, so that paging by a page never skips or repeats a
// row; the text search gives its first row to the search field.
#define SKCLOG_PAGE_ROWS 7
// Call-list rows and the card buffer every request is built in.
#define SKCLOG_LIST_ROWS 99
// Rows of the speed-dial list: speed dials 1 (voice mail) to 99.
#define SKCLOG_SPEED_DIALS 99
#define SKCLOG_CARD_BUFFER 32768
// The inline directories card's block.
#define SKCLOG_INLINE_CARD 4096
// Bytes dirPersonalLoginUrl and dirCorporateInputUrl need.
#define SKCLOG_URL_SIZE DIR_URL_SIZE

#include "xmlservices/directory_urls.h"

#ifdef __cplusplus
extern "C" {
#endif

void callLogsAppInit(void);
int callLogsAppHandler(Dict* params);
// Releases the application (busy-lamp reporting ends).
void callLogsRelease(void);
// The call-history application is in the foreground (shown and active).
int callLogsAppActive(void);

// Screens the list view's paging keys and the search entry call.
void pdirShowList(int mode);
void pdirSetSearchText(const char* text);
void spddialShowList(int mode);
// The screen code the application returns to; among them:
#define SKCLOG_SCREEN_PDIR_LIST 14
#define SKCLOG_SCREEN_SPEED_DIALS 18
int callLogsScreenCode(void);

// 1 with the page of the screen shown, 0 when it is no directory screen.
int pdirGetPage(DirectoryPage* page);
// Moves the page and its cursor; the screen is shown again by the caller.
void pdirSetPage(int top, int cursor);

#ifdef __cplusplus
}

#include <functional>
#include <string>

namespace hs::apps::skclog {

// What the application shows: every request it posts (kind 0), every status
// text or phrase it puts up (1: status line, 2: prompt), the inline card.
struct Observer {
  std::function<void(int kind, const std::string& text)> seen;
};
void setObserver(Observer observer);
// The row time format for a time and a date template.
std::string rowTimeFormat(const std::string& timeTemplate, const std::string& dateTemplate);
// Resets the application's state (tests).
void resetForTests();

}  // namespace hs::apps::skclog
#endif
