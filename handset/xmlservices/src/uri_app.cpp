// What the URI commands and the pictures use of the XML services
// application: its record and its view.
#include <algorithm>
#include <cstring>

#include "dxxml_internal.h"
#include "images_internal.h"
#include "ui/listview.h"

namespace hs::dxxml {

namespace {
// List rows are 20 pixels high (the skin's row pictures).
constexpr int kLineHeight = 20;
uint32_t gPendingImage = 0;  // handles
uint32_t gPendingIcon = 0;
uint32_t handleOf(HttpRequest* r) {
  return r != nullptr ? HTTP_RequestHandle(r) : 0;
}
}  // namespace

GuiApp* currentApp() {
  return dxApp();
}
bool appActive() {
  return app().active;
}
int viewLineHeight() {
  return kLineHeight;
}
int viewVisibleLines() {
  return GUI_RowsPerPage();
}

int viewLineCapacity() {
  ListView* v = view();
  return v != nullptr && v->lines != nullptr ? v->lineCapacity : 0;
}

void viewSetLine(int line, const char* text) {
  ListView* v = view();
  if (v == nullptr || v->lines == nullptr || line < 0 || line >= v->lineCapacity) return;
  std::strncpy(v->lines[line], text, LINE_BYTES - 1);
  v->lines[line][LINE_BYTES - 1] = '\0';
  v->lineCount = static_cast<uint16_t>(std::max<int>(v->lineCount, line + 1));
}

void viewSetImage(const char* url) {
  if (ListView* v = view()) v->background.assign(url);
}

const char* viewImage() {
  ListView* v = view();
  return v != nullptr ? v->background.text() : "";
}

bool isPendingImage(HttpRequest* r) {
  return gPendingImage != 0 && gPendingImage == handleOf(r);
}
void setPendingImage(HttpRequest* r) {
  gPendingImage = handleOf(r);
}
bool isPendingIcon(HttpRequest* r) {
  return gPendingIcon != 0 && gPendingIcon == handleOf(r);
}
void setPendingIcon(HttpRequest* r) {
  gPendingIcon = handleOf(r);
}
void clearMidletFailure() {
  app().midletFailure = false;
}

void commandItemStart() {
  App& a = app();
  if (a.execCount >= 3) return;
  a.execList = true;
  a.exec[a.execCount] = App::ExecEntry{};
  a.exec[a.execCount].url = " ";
}

void commandItemEnd() {
  App& a = app();
  if (a.execCount < 3 && a.exec[a.execCount].url == " ") ++a.execCount;
}

}  // namespace hs::dxxml
