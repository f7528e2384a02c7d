// Link texts through the internal URI commands, the MIDlet commands and the
// device-name expansion.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ui/dict.h"
#include "ui/guiqueue.h"
#include "xmlservices/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    // Everything the commands touch stays below a private root.
    static char dir[] = "/tmp/fuzz_uri.XXXXXX";
    if (mkdtemp(dir) != nullptr) setenv("HANDSET_ROOT", dir, 1);
    return true;
  }();
  (void)init;
  std::string text(reinterpret_cast<const char*>(data), size);
  DxXml_HandleUri(text.c_str(), nullptr);
  Dict* params = Dict_CreateStrings();
  Dict_SetString(params, "midlet", size % 3 == 0 ? "" : "suite1");
  DxXml_HandleJavaUri(text.c_str(), params);
  Dict_Destroy(params);
  char buffer[128];
  size_t n = std::min(size, sizeof buffer - 1);
  std::memcpy(buffer, data, n);
  buffer[n] = '\0';
  DxXml_ExpandDeviceName(buffer, sizeof buffer, static_cast<int>(size & 1));
  HandleRingerEvent(text.c_str(), 0);
  // What the commands posted is dropped; the next input starts afresh.
  while (queuePending(GUI_Queue()) > 0) {
    int type = 0;
    void* payload = nullptr;
    if (!readQueueMsg(GUI_Queue(), &type, &payload)) break;
    if (type == 44 && payload != nullptr) Dict_Destroy(static_cast<Dict*>(payload));
  }
  DxXml_ResetUriState();
  return 0;
}
