// The painters on a stub skin of flat colours: where each picture and label
// lands.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/png_write.h"
#include "hs/testing/temp_root.h"
#include "ui/color.h"
#include "ui/fontdrv.h"
#include "ui/image.h"
#include "ui/skin.h"
#include "ui/skin_pictures.h"
#include "ui/text.h"

namespace {

// A distinct flat colour for each picture of the list, by its index.
uint32_t colourOf(size_t i) {
  return 0x102030 + static_cast<uint32_t>(i) * 0x050301;
}

class PaintersTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    std::ifstream f(hs::testing::binaryDir() + "/share/graphics/default.font", std::ios::binary);
    root.writeFile("/usr/share/graphics/default.font",
                   std::string(std::istreambuf_iterator<char>(f), {}));
    size_t n = 0;
    const hs::skin::Picture* list = hs::skin::pictures(&n);
    for (size_t i = 0; i < n; ++i)
      hs::testing::writeFlatPng(root.path(std::string("/usr/share/graphics/") + list[i].name),
                                list[i].width, list[i].height, colourOf(i));
    T2K_Init();
    ASSERT_EQ(hs::fontdrv::loadFonts(FNT_DEFAULT_FONT, false, 0), 0);
    IMG_ReleaseAll();
    GUI_InitSurfaces();
    Skin_ResetTalk();
  }
  void TearDown() override { IMG_ReleaseAll(); }
  static uint16_t expected(const char* name) {
    size_t n = 0;
    const hs::skin::Picture* list = hs::skin::pictures(&n);
    return GUI_Rgb565(colourOf(hs::skin::findPicture(name) - list));
  }
  static uint16_t at(int surface, int x, int y) {
    GuiSurface* s = GUI_GetSurface(surface);
    return hs::loadU16le(GUI_PlanePixels(s->plane) + y * GUI_ROW_BYTES + 2 * x);
  }
  // The first column in [x0, x1) of row band y0..y1 whose pixels differ from bg.
  static int firstInk(int surface, int x0, int x1, int y0, int y1, uint16_t bg) {
    for (int x = x0; x < x1; ++x)
      for (int y = y0; y < y1; ++y)
        if (at(surface, x, y) != bg) return x;
    return -1;
  }
};

TEST_F(PaintersTest, BackgroundAreas) {
  Skin_DrawBackground(nullptr);
  EXPECT_EQ(at(1, 5, 0), expected("statusline.png"));
  EXPECT_EQ(at(1, 5, 22), expected("statusline.png"));
  EXPECT_EQ(at(1, 5, 23), expected("titlebar.png"));
  EXPECT_EQ(at(1, 175, 43), expected("middle.png"));
  EXPECT_EQ(at(1, 0, 182), expected("middle.png"));
}

TEST_F(PaintersTest, SoftKeysPicturesLabelsAndMenu) {
  const SkinSoftKey two[2] = {{"OK", nullptr, nullptr, 0}, {"Back", nullptr, nullptr, 2}};
  SkinSoftKeys keys{two, 2, 0, 0};
  Skin_DrawSoftKeys(&keys, nullptr, 1);
  EXPECT_EQ(at(3, 0, 200), expected("softkey_idle.png"));
  EXPECT_EQ(at(3, 98, 219), expected("softkey_pressed2.png"));
  EXPECT_EQ(at(3, 78, 200), expected("softkey_middle.png"));
  // Centred labels: x = base + (73 - width) / 2 (font size 4).
  FNT_SelectSize(4);
  const int wOk = GUI_TextWidth("OK", 0), wBack = GUI_TextWidth("Back", 0);
  const int okInk = firstInk(3, 2, 78, 201, 219, expected("softkey_idle.png"));
  EXPECT_NEAR(okInk, 2 + (73 - wOk) / 2, 2);
  const int backInk = firstInk(3, 98, 176, 201, 219, expected("softkey_pressed2.png"));
  EXPECT_NEAR(backInk, 100 + (73 - wBack) / 2, 2);
  // Three keys: the right key is the menu key, "Options", or "Hide" while
  // its menu is open and the key is marked.
  const SkinSoftKey three[3] = {
      {"A", nullptr, nullptr, 0}, {"B", nullptr, nullptr, 4}, {"C", nullptr, nullptr, 0}};
  SkinSoftKeys menu{three, 3, 1, 0};
  Skin_DrawSoftKeys(&menu, nullptr, 1);
  const int wOptions = GUI_TextWidth("Options", 0);
  EXPECT_NEAR(firstInk(3, 98, 176, 201, 219, expected("softkey_idle2.png")),
              100 + (73 - wOptions) / 2, 2);
  EXPECT_EQ(GUI_GetSurface(5)->top, GUI_GetSurface(5)->bottom);  // closed
  menu.menuOpen = 1;
  Skin_DrawSoftKeys(&menu, nullptr, 1);
  const int wHide = GUI_TextWidth("Hide", 0);
  EXPECT_NEAR(firstInk(3, 98, 176, 201, 219, expected("softkey_idle2.png")), 100 + (73 - wHide) / 2,
              2);
  GuiSurface* m = GUI_GetSurface(5);
  EXPECT_EQ(m->top, 200 - 2 * 20 - 4);
  EXPECT_EQ(at(5, 93, m->top), expected("softkeymenu_top.png"));
  EXPECT_EQ(at(5, 93, 199), expected("softkeymenu_bottom.png"));
  EXPECT_EQ(at(5, 93 + 6, m->top + 4 + 1),
            expected("softkeymenu_selection.png"));  // key 1 selected
}

TEST_F(PaintersTest, ArrowsFollowTheList) {
  std::vector<SkinListItem> items(8);
  for (int i = 0; i < 8; ++i)
    items[i] = {0, static_cast<uint16_t>(i), static_cast<uint16_t>(i), 0, 0};
  static char lines[8][SKIN_LINE_BYTES] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  SkinListView v{};
  v.items = items.data();
  v.itemCount = 8;
  v.cursor = 2;
  v.lineMenuFirst = v.lineMenuCount = 0xFFFF;
  v.lineCount = 8;
  v.lines = lines;
  v.firstVisible = 1;
  GuiSurface* list = GUI_GetSurface(2);
  list->right = 176;  // open
  EXPECT_EQ(Skin_ArrowMask(nullptr, &v, 1), SKIN_ARROW_UP);
  v.firstVisible = 0;
  EXPECT_EQ(Skin_ArrowMask(nullptr, &v, 1), SKIN_ARROW_DOWN);
  list->right = list->left;  // closed: left and right only when registered
  EXPECT_EQ(Skin_ArrowMask(nullptr, nullptr, 0), SKIN_ARROW_UP | SKIN_ARROW_DOWN);
  EXPECT_EQ(Skin_ArrowMask(nullptr, nullptr, 1), 15);
  Skin_DrawArrows(SKIN_ARROW_LEFT | SKIN_ARROW_DOWN);
  EXPECT_EQ(at(3, 81, 207), expected("arrow_left.png"));
  EXPECT_EQ(at(3, 85, 213), expected("arrow_down.png"));
  EXPECT_EQ(at(3, 85, 203), expected("softkey_middle.png"));
}

TEST_F(PaintersTest, ListRowsTitleAndSeparators) {
  std::vector<SkinListItem> items = {{0, 0, 0, 0, 0}, {0, 1, 2, 0, 0}, {0, 3, 3, 0, 0}};
  static char lines[4][SKIN_LINE_BYTES] = {"one", "two", "two b", "three"};
  SkinListView v{};
  v.items = items.data();
  v.itemCount = 3;
  v.cursor = 2;
  v.lineMenuFirst = v.lineMenuCount = 0xFFFF;
  v.lineCount = 4;
  v.lines = lines;
  v.title = "Title";
  Skin_DrawListView(&v);
  // Surface 2 starts at row 43: the cursor item's two lines get the upper
  // and lower selection pictures.
  EXPECT_EQ(at(2, 175, 43 + 20), expected("list_selection_upper.png"));
  EXPECT_EQ(at(2, 175, 43 + 40), expected("list_selection_lower.png"));
  EXPECT_EQ(at(2, 175, 43 + 1), expected("middle.png"));
  // The first item had no picture and rows follow: a separator at y + 19.
  EXPECT_EQ(at(2, 100, 43 + 19), GUI_ColorRGB565(17));
  EXPECT_EQ(GUI_GetSurface(7)->left, 0);
  EXPECT_EQ(at(7, 175, 23), expected("titlebar.png"));
  v.title = "";
  Skin_DrawListView(&v);
  EXPECT_EQ(GUI_GetSurface(7)->left, GUI_GetSurface(7)->right);
}

TEST_F(PaintersTest, TallEntryBoxGrowsWithItsText) {
  static char lines[3][SKIN_LINE_BYTES] = {"entry", "next", "last"};
  SkinListView v{};
  v.itemCount = 2;
  v.lineMenuFirst = v.lineMenuCount = 0xFFFF;
  v.lineCount = 2;
  v.lines = lines;
  struct Case {
    uint16_t textLength;
    int layout;
    int cursor;
    const char* top;
    int height;
  } cases[] = {
      {20, 0, 1, "input_tall_top_sel_full.png", 50},  // 13 a row: two rows
      {13, 0, 2, "input_tall_top_full.png", 20},      // one row, not the cursor
      {0, 0, 1, "input_tall_top_sel_full.png", 20},   // empty: one row
      {25, 1, 1, "input_tall_top_sel.png", 80},       // 12 a row: three rows
      {25, 2, 1, "input_tall_top.png", 80},           // no "_sel" in the wide layouts
  };
  for (const auto& c : cases) {
    std::vector<SkinListItem> items = {{0x200, 0, 0, c.textLength, 0}, {0, 1, 1, 0, 0}};
    v.items = items.data();
    v.layout = static_cast<uint8_t>(c.layout);
    v.cursor = static_cast<uint16_t>(c.cursor);
    Skin_DrawListView(&v);
    const std::string t = c.top;
    const std::string mid = "input_tall_mid" + t.substr(14);
    const std::string bot = "input_tall_bot" + t.substr(14);
    EXPECT_EQ(at(2, 100, 43 + 5), expected(c.top)) << c.top;
    if (c.height > 20) {
      EXPECT_EQ(at(2, 100, 43 + c.height - 11), expected(mid.c_str())) << mid;
    }
    EXPECT_EQ(at(2, 100, 43 + c.height - 5), expected(bot.c_str())) << bot;
    // The next row starts below the box.
    if (c.cursor == 2 && c.layout == 0) {
      EXPECT_EQ(at(2, 175, 43 + c.height + 1), expected("list_selection.png"));
    }
  }
}

TEST_F(PaintersTest, PushToTalkKeys) {
  const SkinSoftKey keys[2] = {{"Talk", nullptr, "event=X&startTalk=Y", 0},
                               {"End", nullptr, nullptr, 0}};
  SkinSoftKeys bar{keys, 2, 0, 0};
  Skin_DrawSoftKeys(&bar, nullptr, 1);
  EXPECT_TRUE(Skin_TalkFlag());
  EXPECT_STREQ(Skin_TalkStart(), "event=X&startTalk=Y");
  // The talk key shows pressed.
  EXPECT_EQ(at(3, 0, 200), expected("softkey_pressed.png"));
  Skin_ResetTalk();
  const SkinSoftKey rtp[1] = {{"PTT", "x=RTPTx:239.1.1.1:20000", nullptr, 0}};
  SkinSoftKeys one{rtp, 1, 0, 0};
  Skin_DrawSoftKeys(&one, nullptr, 1);
  EXPECT_STREQ(Skin_TalkStart(), "x=RTPTx:239.1.1.1:20000");
}

TEST_F(PaintersTest, PromptLineShowsTheTopStatusItem) {
  Status_Reset();
  SkinPrompt p{"Idle text", nullptr, 1, 0, 0};
  Skin_DrawPromptLine(&p);
  EXPECT_EQ(at(1, 175, 183), expected("promptline.png"));
  const uint16_t bg = expected("promptline.png");
  FNT_SelectSize(3);
  EXPECT_NEAR(firstInk(1, 0, 176, 184, 199, bg), 2, 2);
  StatusItem st{};
  st.level = 1;
  st.value = 1;  // icon record 0
  std::snprintf(st.text, sizeof(st.text), "Busy");
  Status_Queue(&st);
  Skin_DrawPromptLine(&p);
  // The icon is an element its layer draws (the engine's inline tests); the
  // text leaves room for it.
  EXPECT_GE(firstInk(1, 18, 176, 184, 199, bg), 18);
}

}  // namespace

namespace {

// The rows added to the first visible line around a text entry (the third
// item here, lines 10 and 11): by the entry's text lines n and where the cursor is.
TEST(ListViewExtraRows, ByTheEntrysTextAndTheCursor) {
  struct Case {
    const char* name;
    int cursor;  // 1-based
    int textLength;
    int lastLineOfItem4;
    int firstVisible;
    int rows;
  } cases[] = {
      {"on the entry, n 0", 3, 5, 13, 3, 2},
      {"on the entry, n 0, high enough", 3, 5, 13, 6, 0},
      {"on the entry, n 1", 3, 20, 13, 4, 2},
      {"on the entry, n 2", 3, 30, 13, 4, 4},
      {"below, n 0, on the last line", 5, 5, 13, 7, 0},
      {"below, n 0, past the last line", 5, 5, 13, 6, 1},
      {"below, n 1, on the sixth line", 5, 20, 13, 8, 0},
      {"below, n 1, on the last line", 5, 20, 13, 7, 1},
      {"above, n 0", 1, 5, 13, 0, 3},
      {"above, n 1", 1, 20, 13, 1, 2},
      {"above, n 0, too near the top", 1, 5, 13, 1, 0},
      {"too far below", 11, 5, 13, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<SkinListItem> items(12);
    for (int i = 0; i < 12; ++i) {
      items[i].firstLine = static_cast<uint16_t>(5 * i);
      items[i].lastLine = static_cast<uint16_t>(5 * i + 1);
    }
    items[0].firstLine = 6;
    items[0].lastLine = 6;
    items[2].flags = 0x200;
    items[2].firstLine = 10;
    items[2].lastLine = 11;
    items[2].textLength = static_cast<uint16_t>(c.textLength);
    items[4].firstLine = 12;
    items[4].lastLine = static_cast<uint16_t>(c.lastLineOfItem4);
    SkinListView v{};
    v.items = items.data();
    v.itemCount = 12;
    v.cursor = static_cast<uint16_t>(c.cursor);
    v.firstVisible = static_cast<uint16_t>(c.firstVisible);
    EXPECT_EQ(ListView_ExtraRows(&v), c.rows) << c.name;
  }
}

}  // namespace
