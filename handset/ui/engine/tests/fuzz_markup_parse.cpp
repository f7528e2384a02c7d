// Parses arbitrary text as a card and as a deck document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/deckstore.h"
#include "ui/dict.h"
#include "ui/markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Dict* d = Dict_CreateStrings();
  Dict_SetString(d, "a", "value&amp;<card>");
  const char* p = text.c_str();
  XML_Parse(&p, 2, d);
  p = text.c_str();
  XML_Parse(&p, 1, d);
  XML_ClearError();
  Dict_Destroy(d);
  DeckStore_LoadText(text.c_str());
  DeckStore_Clear();
  return 0;
}
