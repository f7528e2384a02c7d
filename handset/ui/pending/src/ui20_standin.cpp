// Inert stand-ins; see ui20_standin.h.
#include "ui/ui20_standin.h"

extern "C" {

int GUI_SettingsMenuScreen(void) {
  return 0;
}

}  // extern "C"
