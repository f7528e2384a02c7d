// Shows arbitrary text as an XML services object through every object and
// item handler (the first byte picks the object the rest is wrapped in),
// paints what it built, presses keys and answers as for a push.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib5347/gui_msg.h"
#include "ui/appmgr.h"
#include "ui/listview.h"
#include "ui/surface.h"
#include "xmlservices/dxxml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    GUI_InitSurfaces();
    DxXml_RegisterHooks();
    GUI_Init();
    // No HTTP threads run here: links never wait for the fetches they leave.
    DxXml_SetLinkWait(0);
    GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=dxxml&amp;url=MENU", nullptr, nullptr,
                    nullptr);
    GUI_RunPendingMessages();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  static const char* const kObjects[] = {
      "",
      "ZorvaIPPhoneMenu",
      "ZorvaIPPhoneIconMenu",
      "ZorvaIPPhoneIconFileMenu",
      "ZorvaIPPhoneDirectory",
      "ZorvaIPPhoneGraphicMenu",
      "ZorvaIPPhoneGraphicFileMenu",
      "ZorvaIPPhoneImage",
      "ZorvaIPPhoneImageFile",
      "ZorvaIPPhoneText",
      "ZorvaIPPhoneInput",
      "ZorvaIPPhoneExecute",
  };
  const char* object = kObjects[data[0] % (sizeof kObjects / sizeof kObjects[0])];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text =
      *object != '\0' ? std::string("<") + object + ">" + body + "</" + object + ">" : body;
  DxXml_HandleExecute(text.c_str(), 1);
  GUI_PaintAllLayers();
  for (size_t i = 1; i < size && i < 5; ++i) {
    GUI_HandleMessage(35, reinterpret_cast<void*>(static_cast<uintptr_t>(data[i] % 50)));
    GUI_HandleMessage(34, reinterpret_cast<void*>(static_cast<uintptr_t>(data[i] % 50)));
  }
  GUI_RunPendingMessages();
  GUI_free(DxXml_ResponseText());
  return 0;
}
