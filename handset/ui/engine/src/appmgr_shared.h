// What the application manager's parts share: the application stack, the
// event handlers and message hooks, the layers and the request marks.
#pragma once

#include <map>
#include <set>
#include <string>

#include "ui/appmgr.h"

namespace hs::ui::appmgr {

extern Dict* gApps;  // newest first
extern GuiApp* gCurrent;
extern Dict* gHandlers;  // latest registered first
struct Hook {
  GuiMessageHook hook;
  void* user;
};
extern Dict* gHooks;
extern GuiLayer gLayers[GUI_LAYERS];
// The masked names merged into each queued parameter dictionary, until the
// GUI task has handled it (under the GUI lock).
extern std::map<const Dict*, std::set<std::string>> gMaskedIn;
// The application left under the basic one, and whether the basic one has
// handed the screen back to it since.
extern GuiApp* gSuspended;
extern int gSuspendedResumed;
// Set while the "ethernet" application runs.
extern int gWiredMode;
// The request comes from selecting a list row: the saved parameters of a URL
// request are merged whole (the list view sets it, the soft keys clear it).
extern int gListRowMark;

void freeApp(void* p);
void ensureLists();
void postEvent(GuiApp* app, const char* pairs);
bool maskedIn(const Dict* d, const char* key);
// The saved parameters a fetched or pushed card may name in its entities:
// all but the masked ones. Null without an application; the caller frees it.
Dict* savedForOutsideCard(GuiApp* app);

}  // namespace hs::ui::appmgr
