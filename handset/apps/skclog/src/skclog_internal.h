// State and helpers the call-history frame and the directory screens share.
#pragma once

#include <string>
#include <string_view>

#include "apps/skclog.h"
#include "apps/snapshot.h"
#include "lib5347/perdir.h"
#include "ui/appmgr.h"
#include "ui/deck_cards.h"
#include "ui/inline.h"
#include "ui/listview.h"
#include "ui/request.h"
#include "ui/services.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/http.h"
#include "xmlservices/uri.h"

namespace hs::apps::skclog {

// Screen codes: where the application returns to.
enum Screen {
  kDirMenu = 0,
  kMissedLines = 1,
  kRecvedLines = 5,
  kPlacedLines = 9,
  kIntercom = 13,
  kPdirList = SKCLOG_SCREEN_PDIR_LIST,
  kContactView = 15,
  kNewContact = 16,
  kEditContact = 17,
  kSpeedDials = SKCLOG_SCREEN_SPEED_DIALS,
  kMissedList = 100,
  kPlacedList = 200,
  kRecvedList = 300,
};

struct DirState {
  PerdirEntry contact{};   // being shown, stored or edited (UTF-8)
  PerdirEntry codePage{};  // its texts in the user interface's code page
  int selectedId = 0;
  int editedId = 0;
  int storeState = 0;
  int purpose = 0;
  int assignMode = 0;
  int speedDial = 1;
  int chosenSlot = 0;
  int listMode = 0;
  int pageFirst = 0;
  int cursor = 0;
  int matches = 0;
  int rowsUsed = 0;
  int pageItems = 0;  // contacts on the page
  std::string search;
  int searchMode = 1;
  bool listOnly = false;
  bool storeSelect = false;
  bool firstDisplay = false;
  std::string numberToSave;
  std::string nameToSave;
  int contacts = 0;
  int lastListKind = 0;  // 0 missed, 1 placed, 2 received
};

struct AppState {
  char* cardBuffer = nullptr;
  GuiApp* app = nullptr;
  bool active = false;
  bool releasePending = false;
  bool fromIdle = false;
  int screen = 0;
  bool returning = false;
  bool repeat = false;
  std::string lines[6];
  Dict* params = nullptr;  // the request being handled
  DirState dir;
};

AppState& state();

// Cards are named through the deck's generated references.
namespace deck = hs::ui::cards::skclog;
inline std::string card(const hs::ui::cards::CardRef& ref) {
  return ref.request;
}
inline hs::ui::Request cardRequest(const hs::ui::cards::CardRef& ref) {
  return hs::ui::Request(ref.request);
}

// Posting and status texts.
void post(const std::string& request);
void postInlineCard(const std::string& card);
void statusPhrase(int id);
void statusText(int kind, int duration, const std::string& text);
void prompt(int id);
std::string phrase(int id);
// A phrase with its "%d" filled (a translation without one is shown whole).
std::string phraseNumber(int id, long n);
// At most max bytes, never ending inside a UTF-8 character.
std::string cutText(std::string_view text, size_t max);
bool paramIs(Dict* params, const char* name, const char* value);
// A decimal parameter in [low, high], else fallback.
int paramInt(Dict* params, const char* name, int low, int high, int fallback);

// Call history.
void showDirMenu(bool fromIdle);
void showLineMenu(int list);
void showCallList(int list, int line);
int lineCount();

// Directory screens (the events of the personal directory and speed dials).
bool handleDirEvent(const std::string& event, Dict* params);
void restoreDirScreen(int screen);
void pdirStoreSelect();
void pdirSplitName(std::string_view text, PerdirEntry& contact);
int countContacts();
void clearContact();
void resetDir();

}  // namespace hs::apps::skclog
