// State shared by the XML services application's files (GUI task only).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "ui/appmgr.h"
#include "ui/deck_cards.h"
#include "ui/listview.h"
#include "ui/softkeys.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/images.h"
#include "xmlservices/uri.h"

namespace hs::dxxml {

// Cards are named through the deck's generated references.
namespace deck = hs::ui::cards::dxxml;

// Object flags of the item state.
enum : uint16_t {
  OBJ_ICON_MENU = 0x1,
  OBJ_GRAPHIC_MENU = 0x2,
  OBJ_IN_INPUT_ITEM = 0x4,
  OBJ_IN_KEY = 0x8,
  OBJ_INPUT = 0x10,
  OBJ_IMAGE_FILE = 0x20,
  OBJ_GRAPHIC_FILE = 0x40,
  OBJ_ICON_FILE = 0x80,
};

struct ItemState {
  char name[193];
  char url[320];
  char urlDown[320];
  char urlHilite[320];
  char title[97];
  char queryParam[33];
  char inputFlags[5];
  char defaultValue[97];
  uint8_t width, height, depth;
  uint8_t iconIds[11];
  uint8_t iconCount;
  uint8_t iconIndex;
  uint16_t objectFlags;
  uint8_t itemFlags;
  uint8_t graphicKey;
  uint8_t position;
  uint8_t inMenuItem;
  uint8_t directory;
  // The item is a Telephone entry: its request is the dial request below.
  uint8_t telephone;
  char dial[64];
  char dialName[193];
};

constexpr int kMaxSoftKeys = 16;
constexpr int kMaxInputs = 5;
constexpr int kTitleIconServices = 0;
constexpr int kTitleIconHelp = 1;
constexpr int kTitleIconInfo = 3;

// Whether a view is held is the client's view hold flag (DxXml_ViewHeld):
// the engine reads it to resume the services instead of starting them anew.
struct SavedView {
  std::string title, prompt, background, onhilite;
  ListItem* items[LIST_ITEMS_MAX] = {};
  int itemCount = 0;
  GuiLine* lines = nullptr;
  int lineCount = 0, lineCapacity = 0;
  uint32_t flags = 0;
  uint16_t cursor = 0;
  ListItem* softKeys[SOFTKEY_SLOTS] = {};
  int softKeyCount = 0;
  struct Binding {
    bool set = false;
    std::string request, id;
    uint16_t flags = 0;
  } bindings[KEY_BINDINGS];
};

struct App {
  bool active = false;
  bool suspended = false;
  GuiApp* app = nullptr;
  char* page = nullptr;     // DXXML_PAGE_BUFFER
  GuiLine* text = nullptr;  // the shared text-object lines
  DxXmlHistory* history = nullptr;
  int menuKind = DXXML_MENU_OTHER;
  int lastMenuKind = DXXML_MENU_SERVICES;
  int titleMode = kTitleIconServices;
  int savedTitleMode = kTitleIconServices;
  bool atServicesMenu = false;
  bool fromServicesMenu = false;
  bool midletFailure = false;
  bool utf8 = false;
  bool textObject = false;
  bool overflow = false;
  bool answerOwed = false;
  bool localMenu = false;
  // Redirects followed in a row by page navigation.
  int redirects = 0;
  std::string pushed;  // an object that waits for the application to run  // the menu being parsed
                       // is built from the settings
  std::string endKey;
  ListItem* ptt = nullptr;
  int refreshSeconds = 0;
  std::string refreshRequest;
  char* formUrl = nullptr;
  std::string lastFormUrl;  // of the last Input object shown
  ItemState* item = nullptr;
  // Soft keys gathered by the parse, sorted by position at its end.
  ListItem* keys[kMaxSoftKeys] = {};
  int keyPos[kMaxSoftKeys] = {};
  int keyCount = 0;
  int keysSeen = 0;
  int inputs = 0;
  SavedView saved;
  // The soft keys on screen when a link was followed, back on CANCEL.
  std::vector<ListItem*> linkKeys;
  std::string savedViewText;
  // Responses of the last run Execute object (URL, status).
  struct ExecEntry {
    int priority = 0;
    int status = 0;
    std::string url;
  } exec[3];
  int execCount = 0;
  bool execList = false;
  int errorState = 0;  // 1 personalisation is off, 2 the object was refused
  // A call was placed from a page; the application was active when the
  // object was pushed; a pushed object waits for the application to start.
  bool callFromXml = false;
  bool midletPaused = false;  // a foreground MIDlet was paused for XML
  bool activeAtPush = false;
  bool pushWaiting = false;
  // Items of priority 1 held back while the phone was busy, as an Execute
  // object run once it is idle.
  std::string deferred;
  // The receive stream an Execute item started: its entry and port.
  int rxEntry = -1;
  int rxPort = 0;
  // Streams stopped by a suspension, started again on resume.
  bool streamsHeld = false;
  uint32_t heldRx = 0, heldTx = 0;
  int heldRxPort = 0, heldTxPort = 0;
};

App& app();
GuiApp* dxApp();
ListView* view();
SoftKeyView* softKeys();

// Posting to the application and to no application.
void post(const char* request);
void postNone(const char* request);
void showCard(const char* card);
void showPhrase(int id);
void clearStatus();

// Application steps other files use.
void clearKeys();
void beginObject();
int finishKeys(const char* card);
void clearParams();
void releaseApp();
void stopStreams();
// Copies of the soft keys before a fetch, and putting them back.
void saveSoftKeys();
void restoreSoftKeys();
void dropSavedSoftKeys();

// The BACK and URL verbs.
int backVerb(Dict* params);
int urlVerb(Dict* params);

// Objects and parsing.
void resetItemState();
bool parsePage(const char* text, bool withParams);
// Runs the items of the Execute object just parsed (record: the page's
// request or null); 0 when an http item was handed on or a call dialled.
int runExecuteItems(const HttpRequest* record);
// Shows the object that waited for the application; false when none did.
bool showPushed();
// A fetched or pushed object (from its first '<', after the prolog): runs a
// command or Execute object, or shows it. url is empty for pushed ones.
void processObject(const char* start, const char* url, const HttpRequest* record);
void showObject(const char* text, const char* url);
void resetTop();
void failParse();
// Personalisation (custom rings and backgrounds) is allowed.
bool personalisationAllowed();
// The phone is idle: no call on line 0.
bool phoneIdle();
// The title as shown: the icon of the title mode, a space and the text.
std::string titleWithIcon(const char* text);
void sortSoftKeys();
void setTitle();
void freeSoftKeysGathered();

// Settings read when needed.
std::string servicesUrl();
std::string directoriesUrl();
std::string messagesUrl();
int provisioningMode();
int serviceRows();
int serviceRowMenu(int row);
bool serviceRowIsMidlet(int row);
std::string serviceRowLabel(int row);
std::string serviceRowUrl(int row);
std::string serviceRowSuite(int row);
// "http://" and the call server's personal-directory login or corporate
// search URL for "Application:Zorva/PersonalDirectory" or
// ".../CorporateDirectory"; empty for any other text.
std::string directoryLink(const char* text);
// A MIDlet in the foreground is paused once while pages show over it.
void pauseMidletForXml();
// The call-history application is in front.
bool callHistoryInFront();
// The soft-key card of a MIDlet row, by the suite's state:
// "card=<javakeys card>&amp;url=<suite>".
std::string midletKeysRequest(const std::string& suite);

}  // namespace hs::dxxml
