// The screen flush while a MIDlet owns the display: the MIDlet's frame below
// the status rows, the image above them; the whole image when the VM's
// display cannot be reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/fake_jvm.h"
#include "hs/testing/temp_root.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "ui/surface.h"

namespace {

int gOwns = 1;
int owns() {
  return gOwns;
}

class MidletFlushTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    root.makeDirs("/var/log");
    root.writeFile("/dev/fb0", std::string(GUI_FRAME_BYTES, '\0'));
    ASSERT_EQ(GUI_OpenDisplay(), 0);
    GUI_SetMidletDisplayQuery(owns);
  }
  void TearDown() override {
    GUI_SetMidletDisplayQuery(nullptr);
    GUI_CloseDisplay();
  }
  uint16_t pixel(int index) {
    const std::string fb = root.readFile("/dev/fb0");
    return hs::loadU16le(reinterpret_cast<const uint8_t*>(fb.data()) + 2 * index);
  }
};

TEST_F(MidletFlushTest, MidletFrameBelowTheStatusRows) {
  const std::vector<uint8_t> image(GUI_FRAME_BYTES, 0x11);
  const int split = JwcGuiGetMidletDisplayOffset();
  ASSERT_EQ(split + JwcGuiGetMidletDisplaySize(), GUI_SCREEN_W * GUI_SCREEN_H);
  // No VM yet: the whole image.
  GUI_FlushScreen(image.data());
  EXPECT_EQ(pixel(0), 0x1111);
  EXPECT_EQ(pixel(GUI_SCREEN_W * GUI_SCREEN_H - 1), 0x1111);

  hs::testing::FakeJvm jvm;
  jvm.fillFrame(0xF800);
  const struct {
    int owns;
    uint16_t top, firstMidlet, last;
  } rows[] = {{1, 0x1111, 0xF800, 0xF800}, {0, 0x1111, 0x1111, 0x1111}};
  for (const auto& r : rows) {
    gOwns = r.owns;
    root.writeFile("/dev/fb0", std::string(GUI_FRAME_BYTES, '\0'));
    GUI_FlushScreen(image.data());
    EXPECT_EQ(pixel(0), r.top) << r.owns;
    EXPECT_EQ(pixel(split - 1), r.top) << r.owns;
    EXPECT_EQ(pixel(split), r.firstMidlet) << r.owns;
    EXPECT_EQ(pixel(GUI_SCREEN_W * GUI_SCREEN_H - 1), r.last) << r.owns;
  }
  gOwns = 1;
  // A frozen display takes nothing.
  root.writeFile("/dev/fb0", std::string(GUI_FRAME_BYTES, '\0'));
  GUI_SetDisplayFrozen(1);
  GUI_FlushScreen(image.data());
  GUI_SetDisplayFrozen(0);
  EXPECT_EQ(pixel(0), 0);
}

}  // namespace
