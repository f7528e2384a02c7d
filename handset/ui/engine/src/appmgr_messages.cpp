// The GUI task's messages: cards, requests and pages first, then the
// message hooks, then the layers from the top, last the key bindings.
#include <cstring>
#include <string>
#include <vector>

#include "appmgr_shared.h"
#include "lib5347/gui_msg.h"
#include "ui/appmgr.h"
#include "ui/card_elements.h"
#include "ui/engine_state.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"
#include "ui/inline.h"
#include "ui/listview.h"
#include "ui/softkeys.h"
#include "ui/surface.h"
#include "ui/text.h"
#include "upcalls.h"

namespace hs::ui::appmgr {

Dict* gHooks = nullptr;
GuiLayer gLayers[GUI_LAYERS];

}  // namespace hs::ui::appmgr

using namespace hs::ui::appmgr;

namespace {

using hs::ui::GuiLockGuard;

int gTickCount = 0;
bool gTenSeconds = false;

const char* keyName(int value) {
  static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  if (value >= 0 && value <= 9) return digits[value];
  switch (value) {
    case 10:
      return "STAR";
    case 11:
      return "POUND";
    case 18:
      return "UP";
    case 19:
      return "DOWN";
    case 20:
      return "LEFT";
    case 21:
      return "RIGHT";
    case 22:
      return "VOL_UP";
    case 23:
      return "VOL_DOWN";
    case 28:
      return "HEADHOOK";
    case 29:
      return "EXECUTE";
    case 30:
      return "HEADSET";
    case 31:
      return "SPEAKER";
    case 32:
      return "MUTE";
    case 40:
      return "ONHOOK";
    case 41:
      return "OFFHOOK";
    case 42:
      return "FLASH";
    case 43:
      return "HALFHOOK";
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" {

void* GUI_AddMessageHook(GuiMessageHook hook, void* user) {
  ensureLists();
  GuiLockGuard lock;
  DictIter* it = Dict_IterBegin(gHooks);
  for (; !Dict_IterDone(it); Dict_IterNext(it)) {
    auto* h = static_cast<Hook*>(Dict_IterValue(it));
    if (h->hook == hook) {
      Dict_IterEnd(it);
      return h;
    }
  }
  Dict_IterEnd(it);
  auto* h = static_cast<Hook*>(GUI_malloc(sizeof(Hook)));
  if (h == nullptr) return nullptr;
  h->hook = hook;
  h->user = user;
  List_AppendTo(gHooks, h);
  return h;
}

void GUI_KeyToRequest(int value) {
  const char* name = keyName(value);
  if (name == nullptr) return;
  std::string text = std::string("KEY_") + name;
  if (KeyBinding* b = GUI_KeyBinding(GUI_KeyNameToIndex(text.c_str()))) {
    GUI_PostRequest(b->app, b->request.text(), nullptr, nullptr, nullptr);
    return;
  }
  text = "event=" + text;
  GUI_PostRequest(gCurrent, text.c_str(), nullptr, nullptr, nullptr);
}

void GUI_HandleMessage(int code, void* word) {
  GUI_NoteEngineMessage(code);
  switch (code) {
    case GUIMSG_CARD: {
      auto* text = static_cast<char*>(word);
      GuiApp* basic = GUI_FindApp("basic");
      if (basic != nullptr) {
        Dict* saved = savedForOutsideCard(basic);
        GUI_ShowCard(text, saved);
        Dict_Destroy(saved);
      }
      GUI_free(text);
      return;
    }
    case GUIMSG_PARAMS:
      GUI_HandleRequest(static_cast<Dict*>(word));
      return;
    case GUIMSG_PAGE:
      // The word is the request's handle: a request released meanwhile is
      // not found.
      GUI_PageReceived(hs::ui::upcall::httpFindRequestAny(
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word))));
      return;
    case GUIMSG_DXPAGE:
      hs::ui::upcall::xmlProcessPage(word);
      return;
    default:
      break;
  }
  ensureLists();
  std::vector<Hook> hooks;
  DictIter* it = Dict_IterBegin(gHooks);
  for (; !Dict_IterDone(it); Dict_IterNext(it))
    hooks.push_back(*static_cast<Hook*>(Dict_IterValue(it)));
  Dict_IterEnd(it);
  for (const Hook& h : hooks) {
    if (h.hook(h.user, code, word)) return;
  }
  int value = code;
  switch (code) {
    case GUIMSG_TICK_SECOND:
      if (++gTickCount >= 10) {
        gTenSeconds = true;
        gTickCount = 0;
      }
      break;
    case GUIMSG_REDRAW:
      if (gLayers[3].key != nullptr) gLayers[3].key(&gLayers[3], GUIMSG_REDRAW, 0);
      GUI_RedrawMessage();
      return;
    case GUIMSG_KEY_REPEAT: {
      int key = static_cast<int>(reinterpret_cast<uintptr_t>(word));
      if (key != 18 && key != 19 && key != 22 && key != 23) {
        if (const char* pending = SoftKeys_PendingRequest()) {
          std::string text = pending;
          GUI_PostRequest(gCurrent, text.c_str(), nullptr, nullptr, nullptr);
        }
        return;
      }
      value = key;
      break;
    }
    case GUIMSG_KEY_PRESS:
      value = static_cast<int>(reinterpret_cast<uintptr_t>(word));
      break;
    default:
      break;
  }
  for (int i = GUI_LAYERS - 1; i >= 0; --i) {
    GuiLayer& l = gLayers[i];
    if (l.key != nullptr &&
        l.key(&l, value, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word)))) {
      return;
    }
  }
  GUI_KeyToRequest(value);
}

int GUI_RunPendingMessages(void) {
  int handled = 0;
  int q = GUI_Queue();
  while (queuePending(q) > 0) {
    int type = 0;
    void* word = nullptr;
    if (readQueueMsg(q, &type, &word) == 0) break;
    GUI_HandleMessage(type, word);
    ++handled;
  }
  return handled;
}

GuiLayer* GUI_Layer(int index) {
  return index >= 0 && index < GUI_LAYERS ? &gLayers[index] : nullptr;
}

void GUI_RefreshLayers(void) {
  for (int i = 0; i < GUI_LAYERS; ++i) {
    GuiLayer& l = gLayers[i];
    if (l.update != nullptr) l.update(&l);
    if (l.changed) {
      GUI_RequestRedraw(i);
      l.changed = 0;
    }
  }
}

}  // extern "C"
