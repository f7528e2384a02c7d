// STAND-IN (settings application): see setapp_standin.h.
#include "ui/setapp_standin.h"

extern "C" {

void GUI_ClearDelayedRequest(void) {}

}  // extern "C"
