// Whole screens with the generated skin and font, painted, composed and
// flushed into the frame buffer file mapped as the device is, then read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "demo_screens.h"
#include "hs/bytes.h"
#include "hs/testing/temp_root.h"
#include "ui/color.h"
#include "ui/fontdrv.h"
#include "ui/image.h"
#include "ui/surface.h"

namespace {

struct Rgb {
  int r, g, b;  // 5, 6, 5 bits
};

class ScreenTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    root.makeDirs("/usr/share");
    ASSERT_EQ(symlink((hs::testing::binaryDir() + "/share/graphics").c_str(),
                      root.path("/usr/share/graphics").c_str()),
              0);
    root.writeFile("/dev/fb0", std::string(GUI_FRAME_BYTES, '\0'));
    T2K_Init();
    ASSERT_EQ(FNT_LoadFonts(FNT_DEFAULT_FONT, 0), 0);
    IMG_ReleaseAll();
    ASSERT_EQ(GUI_OpenDisplay(), 0);
    GUI_InitSurfaces();
  }
  void TearDown() override {
    GUI_CloseDisplay();
    IMG_ReleaseAll();
  }
  Rgb at(int x, int y) const {
    const uint16_t v =
        hs::loadU16le(reinterpret_cast<const uint8_t*>(frame.data()) + y * 352 + 2 * x);
    return {v >> 11, (v >> 5) & 0x3F, v & 0x1F};
  }
  // Pixels of a band that differ from the band's first pixel.
  int varied(int x0, int x1, int y0, int y1) const {
    const uint16_t first =
        hs::loadU16le(reinterpret_cast<const uint8_t*>(frame.data()) + y0 * 352 + 2 * x0);
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        n += hs::loadU16le(reinterpret_cast<const uint8_t*>(frame.data()) + y * 352 + 2 * x) !=
             first;
    return n;
  }
  std::string frame;
};

TEST_F(ScreenTest, EveryScreenLooksLikeAHandsetScreen) {
  for (int screen = 0; screen < hs::skin::demo::kScreens; ++screen) {
    hs::skin::demo::paint(screen);
    hs::skin::demo::composeAndFlush();
    frame = root.readFile("/dev/fb0");
    ASSERT_EQ(frame.size(), GUI_FRAME_BYTES);
    const char* name = hs::skin::demo::screenName(screen);
    // Dark status line and soft-key bar, blue title, light list area.
    const Rgb status = at(100, 20), keys = at(88, 219), title = at(170, 33), list = at(172, 44);
    EXPECT_LT(status.r + status.b, 20) << name;
    EXPECT_LT(keys.r + keys.b, 20) << name;
    EXPECT_GT(title.b, title.r) << name;
    EXPECT_GT(list.r, 24) << name;
    // Text in the title, the list rows, the prompt line and the soft keys.
    EXPECT_GT(varied(0, 120, 25, 41), 20) << name;
    EXPECT_GT(varied(0, 150, 45, 180), 200) << name;
    EXPECT_GT(varied(20, 150, 184, 199), 20) << name;
    EXPECT_GT(varied(4, 74, 202, 218), 20) << name;
  }
}

TEST_F(ScreenTest, FrozenDisplayKeepsTheFrame) {
  hs::skin::demo::paint(0);
  hs::skin::demo::composeAndFlush();
  const std::string before = root.readFile("/dev/fb0");
  GUI_SetDisplayFrozen(1);
  hs::skin::demo::paint(2);
  hs::skin::demo::composeAndFlush();
  EXPECT_EQ(root.readFile("/dev/fb0"), before);
  GUI_SetDisplayFrozen(0);
  hs::skin::demo::composeAndFlush();
  EXPECT_NE(root.readFile("/dev/fb0"), before);
}

}  // namespace
