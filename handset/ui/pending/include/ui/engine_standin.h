// What the runtime takes from the deck engine: its queues, messages and tick threads, and the
// text-entry element's built-in key-pad charts, which stand in here until that element exists.
#pragma once

#include "ui/appmgr.h"
#include "ui/guiqueue.h"
#include "ui/xmlservices_pending.h"

#ifdef __cplusplus
extern "C" {
#endif
const char* TextEntry_BuiltinChart(int chart, int key);
#ifdef __cplusplus
}
#endif
