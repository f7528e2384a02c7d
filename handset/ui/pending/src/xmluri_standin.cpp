// STAND-IN, removed at merge (see the header).
#include "ui/xmluri_standin.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace {
std::mutex gMutex;
std::string gLog;
int gActive = 0, gDocked = 0, gLocked = 0, gBackground = 0;
struct GuiApp* gApp = nullptr;
int gLineHeight = 20, gVisible = 8, gCapacity = 100;
std::map<int, std::string> gLines;
std::string gImage;
HttpRequest* gPendingImage = nullptr;
HttpRequest* gPendingIcon = nullptr;

void note(const std::string& line) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLog += line;
  gLog += '\n';
}
}  // namespace

extern "C" {

struct GuiApp* DxXml_CurrentApp(void) {
  return gApp;
}
void DxXml_MarkCallFromXml(void) {
  note("fromxml");
}
int DxXml_ViewLineHeight(void) {
  return gLineHeight;
}
int DxXml_ViewVisibleLines(void) {
  return gVisible;
}
int DxXml_ViewLineCapacity(void) {
  return gCapacity;
}
void DxXml_ViewSetLine(int line, const char* text) {
  gLines[line] = text;
}
void DxXml_ViewSetImage(const char* url) {
  gImage = url != nullptr ? url : "";
}
const char* DxXml_ViewImage(void) {
  return gImage.c_str();
}
HttpRequest* DxXml_PendingImageRequest(void) {
  return gPendingImage;
}
void DxXml_SetPendingImageRequest(HttpRequest* request) {
  gPendingImage = request;
}
HttpRequest* DxXml_PendingIconRequest(void) {
  return gPendingIcon;
}
void DxXml_SetPendingIconRequest(HttpRequest* request) {
  gPendingIcon = request;
}
void DxXml_SetPushDone(void) {
  note("pushdone");
}
void DxXml_ClearMidletFailure(void) {}

void GUI_SimulateKeyPress(int code) {
  note("key " + std::to_string(code));
}
void GUI_SendUserData(int32_t a, int32_t b, int32_t c, int32_t d, const char* data) {
  char head[80];
  std::snprintf(head, sizeof head, "userdata %d %d %d %d ", a, b, c, d);
  note(head + std::string(data));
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
  gActive = gDocked = gLocked = gBackground = 0;
  gApp = nullptr;
  gLineHeight = 20;
  gVisible = 8;
  gCapacity = 100;
  gLines.clear();
  gImage.clear();
  gPendingImage = gPendingIcon = nullptr;
}
void XmlUriStandin_SetActive(int active) {
  gActive = active;
}
void XmlUriStandin_SetDocked(int docked) {
  gDocked = docked;
}
void XmlUriStandin_SetKeypadLocked(int locked) {
  gLocked = locked;
}
void XmlUriStandin_SetApp(struct GuiApp* app) {
  gApp = app;
}
void XmlUriStandin_SetView(int lineHeight, int visibleLines, int capacity) {
  gLineHeight = lineHeight;
  gVisible = visibleLines;
  gCapacity = capacity;
}
const char* XmlUriStandin_Line(int line) {
  auto it = gLines.find(line);
  return it == gLines.end() ? nullptr : it->second.c_str();
}

}  // extern "C"
