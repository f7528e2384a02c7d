#include "support/view_fixture.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "hs/testing/temp_root.h"
#include "ui/appmgr.h"
#include "ui/fontdrv.h"
#include "ui/image.h"
#include "ui/inline.h"
#include "ui/skin.h"
#include "ui/surface.h"

namespace enginetest {
namespace {

std::vector<Posted> gPosted;

const char* get(Dict* d, const char* key) {
  return static_cast<const char*>(Dict_Get(d, key));
}

int recorder(Dict* d) {
  const char* href = get(d, "href");
  const char* ev = get(d, "event");
  if (href == nullptr || std::string(href) != "t" || ev == nullptr) return 0;
  std::string e = ev;
  if (e.rfind("APP_", 0) == 0) return 1;
  Posted p{e, "", ""};
  if (const char* v = get(d, "n")) p.value = v, p.name = "n";
  gPosted.push_back(p);
  // The engine's own handlers see the event too.
  return 0;
}

}  // namespace

void ViewTest::SetUp() {
  EngineTest::SetUp();
  // The generated skin pictures and font, where the device keeps them.
  root.makeDirs("/usr/share");
  ASSERT_EQ(symlink((hs::testing::binaryDir() + "/share/graphics").c_str(),
                    root.path("/usr/share/graphics").c_str()),
            0);
  T2K_Init();
  ASSERT_EQ(hs::fontdrv::loadFonts(FNT_DEFAULT_FONT, false, 0), 0);
  IMG_ReleaseAll();
  GUI_InitSurfaces();
  Status_Reset();
  GUI_ResetForTests();
  GUI_Init();
  GUI_SetTimeForTests(1204502700);  // 3 March 2008, 00:05 UTC
  GUI_RegisterApp(recorder);
  GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=t", nullptr, nullptr, nullptr);
  run();
  gPosted.clear();
}

void ViewTest::TearDown() {
  GUI_ResetForTests();
  IMG_ReleaseAll();
  EngineTest::TearDown();
}

void ViewTest::show(const std::string& card, Dict* params) {
  GUI_ShowCard(card.c_str(), params);
  run();
}

void ViewTest::run() {
  for (int i = 0; i < 8 && GUI_RunPendingMessages() > 0; ++i) {
  }
}

void ViewTest::message(int code, int word) {
  GUI_HandleMessage(code, reinterpret_cast<void*>(static_cast<uintptr_t>(word)));
  run();
}

void ViewTest::event(const std::string& request) {
  GUI_PostRequest(GUI_CurrentApp(), request.c_str(), nullptr, nullptr, nullptr);
  run();
}

std::string ViewTest::line(int i) const {
  ListView* v = GUI_ListView();
  if (v == nullptr || v->lines == nullptr || i >= v->lineCapacity) return "<none>";
  return std::string(v->lines[i], strnlen(v->lines[i], LINE_BYTES));
}

std::string ViewTest::label(int item) const {
  ListView* v = GUI_ListView();
  return item < v->itemCount ? v->items[item]->label.text() : "<none>";
}

std::vector<Posted> ViewTest::takePosted() {
  std::vector<Posted> p;
  p.swap(gPosted);
  return p;
}

std::string seq(int code, int first, int second) {
  return std::string{'\x80', static_cast<char>(code), static_cast<char>(first),
                     static_cast<char>(second)};
}

}  // namespace enginetest
