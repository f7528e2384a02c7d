// The application stack and its life cycle, and the event handlers every
// request is offered to.
#include "ui/appmgr.h"

#include <cstring>
#include <string>
#include <vector>

#include "appmgr_shared.h"
#include "lib5347/gui_msg.h"
#include "ui/guilock.h"
#include "ui/request.h"
#include "ui/softkeys.h"
#include "upcalls.h"

namespace hs::ui::appmgr {

Dict* gApps = nullptr;  // newest first
GuiApp* gCurrent = nullptr;
Dict* gHandlers = nullptr;  // latest registered first
// The application left under the basic one, and whether the basic one has
// handed the screen back to it since.
GuiApp* gSuspended = nullptr;
int gSuspendedResumed = 0;

}  // namespace hs::ui::appmgr

using namespace hs::ui::appmgr;

namespace {

using hs::ui::GuiLockGuard;
using hs::ui::Request;

Dict* pointerList() {
  return Dict_Create(Dict_ComparePointers, nullptr, nullptr);
}

GuiApp* createApp(const char* name) {
  auto* app = static_cast<GuiApp*>(GUI_malloc(sizeof(GuiApp)));
  if (app == nullptr) return nullptr;
  app->name.assign(name);
  app->saved = Dict_CreateStrings();
  app->masked = Dict_CreateStrings();
  hs::ui::upcall::setCreate(&app->pending);
  ensureLists();
  List_Push(gApps, app);
  return app;
}

// The remaining pairs of a request, re-posted as data.
Request repost(Dict* d) {
  Request r;
  if (d == nullptr) return r;
  for (const char* k : {"href", "target", "event", "simple"}) Dict_Remove(d, k);
  GuiLockGuard lock;
  DictIter* it = Dict_IterBegin(d);
  for (; !Dict_IterDone(it); Dict_IterNext(it)) {
    auto* key = static_cast<const char*>(Dict_IterKey(it));
    // A masked value stays with the application that holds it.
    if (maskedIn(d, key)) continue;
    r.add(key, static_cast<const char*>(Dict_IterValue(it)));
  }
  Dict_IterEnd(it);
  return r;
}

}  // namespace

namespace hs::ui::appmgr {

void freeApp(void* p) {
  auto* app = static_cast<GuiApp*>(p);
  Dict_Destroy(app->saved);
  Dict_Destroy(app->masked);
  hs::ui::upcall::setDestroy(&app->pending);
  app->name.clear();
  GUI_free(app);
}

void ensureLists() {
  GuiLockGuard lock;
  if (gApps == nullptr) gApps = Dict_Create(Dict_ComparePointers, nullptr, freeApp);
  if (gHandlers == nullptr) gHandlers = pointerList();
  if (gHooks == nullptr) gHooks = Dict_Create(Dict_ComparePointers, nullptr, GUI_free);
}

void postEvent(GuiApp* app, const char* pairs) {
  GUI_PostRequest(app, pairs, nullptr, nullptr, nullptr);
}

}  // namespace hs::ui::appmgr

extern "C" {

void GUI_SetMaskedParam(GuiApp* app, const char* name) {
  if (name == nullptr || *name == '\0' || !GUI_IsAppAlive(app)) return;
  GuiLockGuard lock;
  if (app->masked == nullptr) app->masked = Dict_CreateStrings();
  Dict_SetString(app->masked, name, "");
}

int GUI_IsMaskedParam(const GuiApp* app, const char* name) {
  if (app == nullptr || app->masked == nullptr || name == nullptr) return 0;
  GuiLockGuard lock;
  return Dict_Get(app->masked, name) != nullptr;
}

int GUI_DispatchEvent(Dict* params) {
  ensureLists();
  // A handler may register or remove handlers: walk a copy.
  std::vector<GuiEventHandler> handlers;
  DictIter* it = Dict_IterBegin(gHandlers);
  for (; !Dict_IterDone(it); Dict_IterNext(it)) {
    handlers.push_back(reinterpret_cast<GuiEventHandler>(Dict_IterValue(it)));
  }
  Dict_IterEnd(it);
  for (GuiEventHandler h : handlers) {
    if (h(params)) return 1;
  }
  return 0;
}

void GUI_RegisterApp(GuiEventHandler handler) {
  ensureLists();
  void* p = reinterpret_cast<void*>(handler);
  GuiLockGuard lock;
  DictIter* it = Dict_IterBegin(gHandlers);
  bool present = false;
  for (; !Dict_IterDone(it); Dict_IterNext(it)) present |= Dict_IterValue(it) == p;
  Dict_IterEnd(it);
  if (!present) List_Push(gHandlers, p);
}

void GUI_UnregisterApp(GuiEventHandler handler) {
  ensureLists();
  List_RemoveElement(gHandlers, reinterpret_cast<void*>(handler));
}

void GUI_AppRequest(const char* name, Dict* params) {
  if (name == nullptr) return;
  Request r = repost(params);
  GuiApp* app = GUI_FindApp(name);
  if (app != nullptr) {
    if (app != gCurrent) {
      if (gCurrent != nullptr) postEvent(gCurrent, hs::ui::APP_SUSPEND.request);
      gCurrent = app;
    }
    r.constant(hs::ui::APP_RESUME.request);
    GUI_PostRequest(app, r.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  if (gCurrent != nullptr) postEvent(gCurrent, hs::ui::APP_SUSPEND.request);
  app = createApp(name);
  if (app == nullptr) return;
  gCurrent = app;
  r.constant(hs::ui::APP_INIT.request);
  GUI_PostRequest(app, r.c_str(), "href", name, nullptr);
}

void GUI_AppTransfer(const char* name, const char* action) {
  if (name == nullptr) return;
  std::string target = name;
  if (gCurrent != nullptr) {
    GuiApp* old = gCurrent;
    postEvent(old, hs::ui::APP_EXIT.request);
    GUI_AppCleanup(old);
  }
  GUI_StopCardTimers();
  Request r;
  r.add("action", action != nullptr ? action : "");
  GuiApp* app = GUI_FindApp(target.c_str());
  if (app != nullptr) {
    gCurrent = app;
    r.constant(hs::ui::APP_RESUME.request);
    GUI_PostRequest(app, r.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  app = createApp(target.c_str());
  if (app == nullptr) return;
  gCurrent = app;
  r.constant(hs::ui::APP_INIT.request);
  GUI_PostRequest(app, r.c_str(), "href", target.c_str(), nullptr);
}

void GUI_AppExit(GuiApp* app) {
  if (app == nullptr || !GUI_IsAppAlive(app)) return;
  postEvent(app, hs::ui::APP_EXIT.request);
  std::string exiting = app->name.text();
  bool wasCurrent = app == gCurrent;
  GUI_AppCleanup(app);
  GUI_StopCardTimers();
  if (wasCurrent) {
    gCurrent = static_cast<GuiApp*>(List_PeekFront(gApps));
    if (gCurrent != nullptr && std::strcmp(gCurrent->name.text(), "dxxml") == 0 &&
        hs::ui::upcall::xmlViewHeld()) {
      hs::ui::upcall::xmlSetReturnFlag();
      if (exiting == "settings" || exiting == "skclog") {
        if (auto* second = static_cast<GuiApp*>(List_PeekSecond(gApps))) gCurrent = second;
      }
    }
  }
  if (gCurrent != nullptr) postEvent(gCurrent, hs::ui::APP_RESUME.request);
}

void GUI_AppCleanup(GuiApp* app) {
  if (app == nullptr || !GUI_IsAppAlive(app)) return;
  hs::ui::upcall::setDestroy(&app->pending);
  for (GuiLayer& l : gLayers) {
    if (l.owner != app) continue;
    if (l.reset != nullptr) l.reset(&l);
    l.owner = nullptr;
  }
  GUI_DropAppBindings(app);
  if (app == gCurrent) gCurrent = nullptr;
  if (app == gSuspended) {
    gSuspended = nullptr;
    gSuspendedResumed = 0;
  }
  GuiLockGuard lock;
  List_RemoveElement(gApps, app);
  freeApp(app);
}

GuiApp* GUI_FindApp(const char* name) {
  if (name == nullptr) return nullptr;
  ensureLists();
  GuiLockGuard lock;
  GuiApp* found = nullptr;
  DictIter* it = Dict_IterBegin(gApps);
  for (; !Dict_IterDone(it) && found == nullptr; Dict_IterNext(it)) {
    auto* app = static_cast<GuiApp*>(Dict_IterValue(it));
    if (std::strcmp(app->name.text(), name) == 0) found = app;
  }
  Dict_IterEnd(it);
  return found;
}

int GUI_IsAppAlive(const GuiApp* app) {
  if (app == nullptr) return 0;
  ensureLists();
  GuiLockGuard lock;
  int alive = 0;
  DictIter* it = Dict_IterBegin(gApps);
  for (; !Dict_IterDone(it) && !alive; Dict_IterNext(it)) alive = Dict_IterValue(it) == app;
  Dict_IterEnd(it);
  return alive;
}

GuiApp* GUI_CurrentApp(void) {
  return gCurrent;
}
GuiApp* GUI_SuspendedApp(void) {
  return gSuspended;
}
void GUI_SetSuspendedApp(GuiApp* app) {
  gSuspended = app;
  gSuspendedResumed = 0;
}
int GUI_SuspendedResumed(void) {
  return gSuspendedResumed;
}
void GUI_SetSuspendedResumed(int resumed) {
  gSuspendedResumed = resumed ? 1 : 0;
}
void GUI_SetCurrentApp(GuiApp* app) {
  gCurrent = app;
}
ReqSet* GUI_CurrentReqSet(void) {
  return gCurrent != nullptr ? gCurrent->pending : nullptr;
}

}  // extern "C"
