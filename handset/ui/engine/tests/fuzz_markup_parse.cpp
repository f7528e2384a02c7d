// Shows arbitrary text as a card (with the engine's element handlers), parses
// it as a deck document, and presses the soft keys it made.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/appmgr.h"
#include "ui/deckstore.h"
#include "ui/dict.h"
#include "ui/listview.h"
#include "ui/markup.h"
#include "ui/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    GUI_InitSurfaces();
    GUI_Init();
    GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=fz", nullptr, nullptr, nullptr);
    GUI_RunPendingMessages();
    return true;
  }();
  (void)ready;
  // The first bytes are keys to press after the card is shown.
  size_t keys = size < 8 ? size : 8;
  std::string text(reinterpret_cast<const char*>(data + keys), size - keys);
  Dict* d = Dict_CreateStrings();
  Dict_SetString(d, "a", "value&amp;<card>");
  GUI_ShowCard(text.c_str(), d);
  GUI_PaintAllLayers();
  for (size_t i = 0; i < keys; ++i) {
    int key = data[i] % 50;
    int code = (data[i] & 0x80) != 0 ? 34 : 35;
    GUI_HandleMessage(code, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
  }
  GUI_HandleMessage(37, nullptr);
  GUI_RunPendingMessages();
  GUI_RunPendingMessages();
  const char* p = text.c_str();
  XML_Parse(&p, 1, d);
  XML_ClearError();
  Dict_Destroy(d);
  DeckStore_LoadText(text.c_str());
  DeckStore_Clear();
  return 0;
}
