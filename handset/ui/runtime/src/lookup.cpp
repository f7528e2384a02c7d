// Table lookups and small string routines the screens share.
#include <string.h>

#include "ui/services.h"

extern "C" {

const void* findEventEntry(const void* table, size_t rowSize, const char* name) {
  if (table == nullptr || name == nullptr || rowSize < sizeof(const char*)) return nullptr;
  for (const char* row = static_cast<const char*>(table);; row += rowSize) {
    const char* rowName;
    memcpy(&rowName, row, sizeof rowName);
    if (rowName == nullptr) return nullptr;
    if (strcmp(rowName, name) == 0) return row;
  }
}

namespace {
struct InputId {
  uint16_t id;
  const char* name;
};
const InputId kInputIds[] = {{1085, "EnterPass"}, {15, "DHCP"}};
}  // namespace

int lookupInputId(const char* name) {
  if (name == nullptr) return 0;
  for (const InputId& row : kInputIds)
    if (strcmp(row.name, name) == 0) return row.id;
  return 0;
}

int GUI_ToUpper(int c) {
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

}  // extern "C"
