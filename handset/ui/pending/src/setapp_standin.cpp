// STAND-IN (settings application): see setapp_standin.h.
#include "ui/setapp_standin.h"

extern "C" {

void xmlPageHoldMarkClear(void) {}
void GUI_ClearDelayedRequest(void) {}
void GUI_RestartAudioIconTimer(void) {}

}  // extern "C"
