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

void DxXml_AppSuspend(void) {
  STANDIN("DxXml_AppSuspend");
}
void DxXml_Release(void) {
  STANDIN("DxXml_Release");
}
void DxXml_SaveViewText(void) {
  STANDIN("DxXml_SaveViewText");
}
void DxXml_RefreshJavaItems(void) {
  STANDIN("DxXml_RefreshJavaItems");
}
void DxXml_ImageDownloaded(uint32_t) {
  STANDIN("DxXml_ImageDownloaded");
}
int DxXml_HasQvrRingList(void) {
  return 0;
}
void ClearQVRRingerList(void) {
  STANDIN("ClearQVRRingerList");
}
void GUI_SaveListItems(void) {
  STANDIN("GUI_SaveListItems");
}
int GUI_SettingsMenuScreen(void) {
  return 0;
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
