// STAND-IN (settings application): see setapp_standin.h.
#include "ui/setapp_standin.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "lib5347/settings.h"

namespace {
void once(const char* name) {
  static std::mutex m;
  static std::set<std::string> seen;
  std::lock_guard<std::mutex> lock(m);
  if (seen.insert(name).second) syslog(LOG_INFO, "pending: %s is a stand-in\n", name);
}
}  // namespace

extern "C" {

int GUI_GetUISetting(void) {
  UISettings ui;
  if (!getUISettings(&ui)) return 0;
  return l5347::get(ui, l5347::ui::settingsAccess);
}
int GUI_RingListCount(void) {
  once("GUI_RingListCount");
  return 0;
}
const GuiRingEntry* GUI_RingListEntry(int) {
  return nullptr;
}
void GUI_SelectAudioPath(int) {
  once("GUI_SelectAudioPath");
}
void showSelectApCard(void) {
  once("showSelectApCard");
}
const char* GUI_DscpText(int value) {
  static thread_local char b[16];
  std::snprintf(b, sizeof b, "%d", value);
  return b;
}
void showStatusPrompt(int) {
  once("showStatusPrompt");
}
void GUI_RequestSkRefresh(void) {}
void xmlPageHoldMarkClear(void) {}
void GUI_ClearDelayedRequest(void) {}
int DoStreamingEx(int, const char*, int) {
  once("DoStreamingEx");
  return 0;
}
void StopStreaming(int) {}

}  // extern "C"
