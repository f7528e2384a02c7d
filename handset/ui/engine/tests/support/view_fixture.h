// The engine with its layers over the generated font and skin pictures, an
// application "t" current, and every request posted to it recorded.
#pragma once

#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "ui/listview.h"

namespace enginetest {

struct Posted {
  std::string event;
  std::string name;   // the item's name parameter, when it has one
  std::string value;  // its value
};

class ViewTest : public EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Shows a card and handles what it posted.
  void show(const std::string& card, Dict* params = nullptr);
  void run();
  void message(int code, int word = 0);
  // Posts an event to the engine as the key handling would.
  void event(const std::string& request);
  ListView* list() { return GUI_ListView(); }
  std::string line(int i) const;
  std::string label(int item) const;
  std::vector<Posted> takePosted();
};

// Bytes of an inline sequence.
std::string seq(int code, int first, int second);

}  // namespace enginetest
