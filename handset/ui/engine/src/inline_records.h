// What the inline elements keep beside their lists: the call timers, the
// device names, the date records and the texts of the list in front.
#pragma once

#include "ui/inline.h"

namespace hs::ui {

// The call timers and device names the inline elements name by slot.
extern CallTimerSlot gCallTimers[CALL_TIMER_SLOTS];
extern DeviceNameSlot gDeviceNames[DEVICE_NAME_SLOTS];

// Back to the state at start, for tests: every record freed, every slot empty.
void resetInlineRecords();
void resetMenuText();

}  // namespace hs::ui
