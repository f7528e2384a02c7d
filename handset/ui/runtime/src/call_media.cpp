// The call-media word of the status record: bit 0 is set while a call's
// media streams run.
#include <syslog.h>

#include "lib5347/status.h"
#include "ui/runtime.h"

extern "C" {

int GUI_CallMediaWord(void) {
  StatusInfo info{};
  if (getStatusInfo(&info) != 1) {
    syslog(LOG_ERR, "getcallstate error\n");
    return 0;
  }
  return l5347::get(info, l5347::status::activity);
}

int GUI_CallMediaActive(void) {
  return GUI_CallMediaWord() & STATUS_CALL_ACTIVE ? 1 : 0;
}

}  // extern "C"
