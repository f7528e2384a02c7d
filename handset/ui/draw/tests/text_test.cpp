// Measuring, cutting and drawing text with the generated DejaVu font.
#include "ui/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "hs/bytes.h"
#include "hs/testing/temp_root.h"
#include "ui/color.h"
#include "ui/fontdrv.h"

namespace {

class TextTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    std::ifstream f(hs::testing::binaryDir() + "/share/graphics/default.font", std::ios::binary);
    root.writeFile("/font", std::string(std::istreambuf_iterator<char>(f), {}));
    T2K_Init();
    ASSERT_EQ(hs::fontdrv::loadFonts("/font", false, 0), 0);
    GUI_InitSurfaces();
    s = GUI_GetSurface(4);
    std::memset(GUI_PlanePixels(s->plane), 0, GUI_FRAME_BYTES);
  }
  int lit(int x0, int x1, int y0 = 0, int y1 = 220) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        n += hs::loadU16le(GUI_PlanePixels(s->plane) + y * GUI_ROW_BYTES + 2 * x) != 0;
    return n;
  }
  GuiSurface* s = nullptr;
};

TEST_F(TextTest, Widths) {
  const int a = GUI_CharWidth('A', 0);
  ASSERT_GT(a, 0);
  struct {
    const char* text;
    int width;
  } cases[] = {
      {"", 0},
      {"\x80\x80\x0d\x01"
       "A",
       a},
      {"A\x80\x9c\x01\x01", a},
      {"A\x80\x8a\x1e\x80", a},
      {"A\x80\x80", a},  // an escape cut short ends the text
      {"\xf0\x9f\x98\x80"
       "A",
       GUI_CharWidth(' ', 0) + a},  // one unit, a blank
  };
  for (auto& c : cases) EXPECT_EQ(GUI_TextWidth(c.text, 0), c.width) << c.text;
  // The asterisk: in size 0 the pre-rendered one, in size 1 the font's own.
  FNT_SelectSize(0);
  EXPECT_EQ(GUI_CharWidth('*', 0), FNT_Asterisk(0)->advance);
  FNT_SelectSize(1);
  EXPECT_EQ(GUI_CharWidth('*', 0), FNT_GlyphAdvance('*', 0));
  // A font-size escape selects the size while measuring.
  FNT_SelectSize(0);
  GUI_TextWidth("\x80\x89\x83\x01", 0);
  EXPECT_EQ(FNT_CurrentSize(), 3);
}

TEST_F(TextTest, TruncateAndShorten) {
  char t[300] = "Hello";
  GUI_TruncateText(t, 500);
  EXPECT_STREQ(t, "Hello");
  std::strcpy(t, "W");
  GUI_TruncateText(t, 0);
  EXPECT_STREQ(t, "");
  std::strcpy(t, "Hello world");
  GUI_TruncateText(t, static_cast<int16_t>(GUI_TextWidth("Hello", 0)));
  EXPECT_STREQ(t, "Hello");
  std::memset(t, 'i', 299);
  t[299] = 0;
  GUI_TruncateText(t, 30000);
  EXPECT_EQ(std::strlen(t), 255u);

  char u[300] =
      "\x80\x80\x0c\x01"
      "abcdefghijklmnopqrstuvwxyz";
  const int w = GUI_ShortenTextFront(u, 60, 0);
  EXPECT_EQ(std::memcmp(u, "\x80\x80\x0c\x01 ..", 7), 0);
  EXPECT_LE(w, 60);
  EXPECT_EQ(w, GUI_TextWidth(u, 0));
  std::memset(u, 'x', 299);
  u[299] = 0;
  GUI_ShortenTextFront(u, 30000, 0);
  EXPECT_EQ(std::strlen(u), 127u);
}

TEST_F(TextTest, RunsDrawUnitsAndKeepToTheRightEdge) {
  EXPECT_EQ(GUI_DrawText("AB\x80\x80\x0c\x01"
                         "C",
                         255, 13, 1, 0, 0, s),
            7);
  EXPECT_GT(lit(0, 40, 0, 20), 0);
  EXPECT_EQ(s->alignWidth, 176);
  // A byte budget of 1 draws one character only.
  std::memset(GUI_PlanePixels(s->plane), 0, GUI_FRAME_BYTES);
  EXPECT_EQ(GUI_DrawText("WWW", 1, 13, 1, 0, 0, s), 1);
  EXPECT_EQ(lit(GUI_CharWidth('W', 0) + 1, 176), 0);
  // Right alignment puts the rest of the line against the alignment width.
  std::memset(GUI_PlanePixels(s->plane), 0, GUI_FRAME_BYTES);
  GUI_DrawText(
      "\x80\x9c\x01\x01"
      "I",
      255, 13, 1, 0, 0, s);
  EXPECT_EQ(lit(0, 150), 0);
  EXPECT_GT(lit(160, 176), 0);
  // Nothing passes a narrowed right edge.
  std::memset(GUI_PlanePixels(s->plane), 0, GUI_FRAME_BYTES);
  s->right = 50;
  GUI_DrawText("WWWWWWWWWWWWWWWWWWWW", 255, 13, 1, 0, 0, s);
  EXPECT_EQ(lit(50, 176), 0);
  EXPECT_EQ(s->alignWidth, 50);
  s->right = 176;
}

TEST_F(TextTest, TailMakesTwoDots) {
  int left = 0;
  const char* text =
      "WWWWWWWWWWWWWWWWWWWWWWWWW\x80\x9c\x01\x01\x80\x80\x0d\x01"
      "I";
  const char* tail = GUI_SplitRightAligned(text, 255, 0, 176, &left);
  EXPECT_EQ(tail, text + 25);
  EXPECT_EQ(left, 176 - GUI_TextWidth("I", 0));
  // The left part ends in exactly two dots: it lights as many pixels as
  // the W that fit followed by "..".
  std::memset(GUI_PlanePixels(s->plane), 0, GUI_FRAME_BYTES);
  GUI_DrawText(text, 255, 13, 1, 0, 0, s);
  const int withTail = lit(0, 176);
  std::memset(GUI_PlanePixels(s->plane), 0, GUI_FRAME_BYTES);
  const int wW = GUI_CharWidth('W', 0);
  const int fit = (left - 1 - GUI_TextWidth("..", 0)) / wW;
  std::string expect(static_cast<size_t>(fit), 'W');
  expect += "..";
  GUI_DrawText(expect.c_str(), 255, 13, 1, 0, 0, s);
  EXPECT_NEAR(withTail, lit(0, 176), lit(0, 176) / 5);
  const char* plain = "abc";
  EXPECT_EQ(GUI_SplitRightAligned(plain, 255, 0, 176, &left), plain + 3);
  EXPECT_EQ(left, 176);
}

TEST_F(TextTest, HighlightFillsTheBox) {
  GUI_DrawText(
      "\x80\x80\x83\x01"
      "A",
      255, 13, 1, 0, 0, s);
  const uint16_t box = hs::loadU16le(GUI_PlanePixels(s->plane) + 2 * GUI_ROW_BYTES + 2 * 1);
  EXPECT_EQ(box, GUI_ColorRGB565(GUI_COLOR_REVERSEBLUE));
}

}  // namespace
