// Inert stand-ins; see ui20_standin.h.
#include "ui/ui20_standin.h"

#include <syslog.h>

#include <atomic>

namespace {
void once(std::atomic<bool>& flag, const char* name) {
  if (!flag.exchange(true)) syslog(LOG_INFO, "%s: not available yet", name);
}
#define STANDIN(name)              \
  static std::atomic<bool> seen{}; \
  once(seen, name)
GuiApp* gSuspended = nullptr;
int gResumed = 0;
}  // namespace

extern "C" {

void GUI_SaveListItems(void) {
  STANDIN("GUI_SaveListItems");
}
GuiApp* GUI_SuspendedApp(void) {
  return gSuspended;
}
void GUI_SetSuspendedApp(GuiApp* app) {
  gSuspended = app;
}
int GUI_SuspendedResumed(void) {
  return gResumed;
}
void GUI_SetSuspendedResumed(int resumed) {
  gResumed = resumed;
}
int GUI_PendingXmlRequest(void) {
  return 0;
}

}  // extern "C"
