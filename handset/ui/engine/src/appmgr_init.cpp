// Start-up of the GUI task's engine, and its reset between tests.
#include <cstdlib>
#include <ctime>

#include "appmgr_shared.h"
#include "hs/path.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/signalling.h"
#include "lib5347/util.h"
#include "ui/appmgr.h"
#include "ui/card_elements.h"
#include "ui/card_view.h"
#include "ui/deckstore.h"
#include "ui/engine_state.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"
#include "ui/inline.h"
#include "ui/listview.h"
#include "ui/markup.h"
#include "ui/skin.h"
#include "ui/softkeys.h"
#include "upcalls.h"

using namespace hs::ui::appmgr;

namespace {

using hs::ui::GuiLockGuard;

bool gInitDone = false;

}  // namespace

extern "C" {

// The system clock starts from the power chip's clock (the RTC keeps time
// while the handset is off).
static void setClockFromRtc() {
  struct tm rtc {};
  if (getRTCTime(&rtc) != 0) return;
  time_t t;
  if (rtc.tm_year > 2000) {
    struct tm local = rtc;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    t = mktime(&local);
  } else {
    t = time(nullptr);
  }
  if (t > 0) lib_setCurrentTime(&t);
}

void GUI_Init(void) {
  if (gInitDone) return;
  gInitDone = true;
  XML_InitBuffers();
  XML_SetHandler(0, DeckStore_IndexHandler);
  GUI_InstallCardHandlers();
  GUI_InstallSoftKeyHandlers();
  GUI_ClearKeyBindings(0);
  GUI_StopCardTimers();
  ensureLists();
  DeckStore_Load();
  hs::ui::upcall::httpInitRequests();
  gCurrent = nullptr;
  GUI_RegisterApp(GUI_Navigate);
  GUI_RegisterApp(Ethernet_HandleEvent);
  GUI_RegisterApp(hs::ui::upcall::xmlDispatchEvent);
  Background_Init(&gLayers[0]);
  SoftKeys_Init(&gLayers[1]);
  StickyKeys_Init(&gLayers[2]);
  ListView_Init(&gLayers[3]);
  Overlay_Init(&gLayers[4]);
  GUI_AddMessageHook(Inline_Message, nullptr);
  GUI_InstallLayerDraws();
  Skin_SetTalkChangeHook([] { sendQueueWord(GUI_Queue(), GUIMSG_REFRESH, 0); });
  for (int i = 0; i < GUI_LAYERS; ++i) {
    gLayers[i].skin = static_cast<uint8_t>(15 + i);
    gLayers[i].changed = 1;
  }
  GUI_StartTickTasks();
  // The clock chip keeps local time: the zone comes first.
  setenv("TZ", "NULL", 1);
  tzset();
  setenv("TZ", hs::resolvePath("/etc/localtime").c_str(), 1);
  tzset();
  setClockFromRtc();
}

void GUI_ResetForTests(void) {
  GuiLockGuard lock;
  while (GuiApp* app = static_cast<GuiApp*>(List_PeekFront(gApps))) {
    List_RemoveElement(gApps, app);
    freeApp(app);
  }
  gCurrent = nullptr;
  gSuspended = nullptr;
  gSuspendedResumed = 0;
  gWiredMode = 0;
  gListRowMark = 0;
  Dict_Destroy(gHandlers);
  gHandlers = nullptr;
  Dict_Destroy(gHooks);
  gHooks = nullptr;
  if (gLayers[1].view != nullptr) SoftKeys_Reset(&gLayers[1]);
  SoftKeys_ResetForTests();
  GUI_DropSavedListItems();
  GUI_ClearKeyBindings(0);
  if (auto* sticky = static_cast<StickyKeyView*>(gLayers[2].view)) {
    for (ListItem*& item : sticky->items) {
      GUI_FreeItem(item);
      item = nullptr;
    }
  }
  if (gLayers[3].view != nullptr) GUI_ClearListView(&gLayers[3]);
  Inline_ResetForTests();
  GUI_CardEnd();
  for (GuiLayer& l : gLayers) {
    GUI_free(l.view);
    l = GuiLayer{};
  }
  GUI_StopCardTimers();
  gMaskedIn.clear();
  while (queuePending(GUI_Queue()) > 0) {
    int type = 0;
    void* word = nullptr;
    if (readQueueMsg(GUI_Queue(), &type, &word) == 0) break;
    if (type == GUIMSG_PARAMS) Dict_Destroy(static_cast<Dict*>(word));
    if (type == GUIMSG_CARD) GUI_free(word);
  }
  gInitDone = false;
}

}  // extern "C"
