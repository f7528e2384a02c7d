// STAND-IN, removed at merge (see the header).
#include "ui/xmluri_standin.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex gMutex;
std::string gLog;
int gDocked = 0, gLocked = 0, gBackground = 0;

void note(const std::string& line) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLog += line;
  gLog += '\n';
}
}  // namespace

extern "C" {

void DxXml_MarkCallFromXml(void) {
  note("fromxml");
}
void GUI_SimulateKeyPress(int code) {
  note("key " + std::to_string(code));
}
int GUI_IsDocked(void) {
  return gDocked;
}
int GUI_KeypadIsLocked(void) {
  return gLocked;
}
void GUI_RestoreKeypadLockState(void) {
  note("keypad restored");
}
void GUI_SetCustomBackground(int on) {
  gBackground = on;
  note("background " + std::to_string(on));
}
int GUI_CustomBackground(void) {
  return gBackground;
}

const char* XmlUriStandin_Log(void) {
  return gLog.c_str();
}
void XmlUriStandin_Reset(void) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLog.clear();
  gDocked = gLocked = gBackground = 0;
}
void XmlUriStandin_SetDocked(int docked) {
  gDocked = docked;
}
void XmlUriStandin_SetKeypadLocked(int locked) {
  gLocked = locked;
}

}  // extern "C"
