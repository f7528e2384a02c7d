// Inline elements placed by drawing the layers: animation across redraws and
// the 100-ms tick, call-timer and date texts, device-name slots, and the
// pixel-exact rectangle operations and screen composition.
#include "ui/inline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "hs/bytes.h"
#include "support/view_fixture.h"
#include "ui/appmgr.h"
#include "ui/color.h"
#include "ui/image.h"
#include "ui/listview.h"
#include "ui/skin.h"
#include "ui/surface.h"

namespace {

using enginetest::ViewTest;

struct IconProbe {
  uint16_t frame;
  uint16_t ticks;
};

InlineElement* firstOfKind(int layer, int kind) {
  for (InlineElement* e = GUI_Layer(layer)->current; e != nullptr; e = e->next)
    if (e->kind == kind) return e;
  return nullptr;
}

class Inline : public ViewTest {};

TEST_F(Inline, AnimatedIconStepsEveryDelayAndKeepsItsFrameAcrossRedraws) {
  show(
      "<card id=\"a\"><window><icon id=\"icon_speaker.png\" nframe=\"4\" delay=\"2\"/>"
      "x</window></card>");
  InlineElement* e = firstOfKind(3, 2);
  ASSERT_NE(e, nullptr);
  auto frame = [&] { return static_cast<IconProbe*>(e->state)->frame; };
  EXPECT_EQ(e->second, 2 + 8 * 4);
  const int expected[] = {0, 0, 1, 1, 2, 2, 3, 3, 0};
  for (int t = 1; t <= 8; ++t) {
    message(GUIMSG_TICK_100MS);
    EXPECT_EQ(frame(), expected[t]) << "tick " << t;
  }
  message(GUIMSG_TICK_100MS);
  ASSERT_EQ(frame(), 0);
  message(GUIMSG_TICK_100MS);
  ASSERT_EQ(frame(), 1);
  // A redraw matches the element again: same record, same frame.
  GUI_PaintAllLayers();
  EXPECT_EQ(firstOfKind(3, 2), e);
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(Inline_Count(GUI_Layer(3)), 1);
}

TEST_F(Inline, AnimatedAlphaIconsBlendEachFrameOverTheBackgroundNotTheLastFrame) {
  for (const char* icon : {"charging_0.png\" nframe=\"5", "icon_progress.png\" nframe=\"4",
                           "icon_forwarded.png\" nframe=\"2"}) {
    SCOPED_TRACE(icon);
    show(std::string("<card id=\"a\"><window><icon id=\"") + icon +
         "\" delay=\"1\"/>x</window></card>");
    InlineElement* e = firstOfKind(3, 2);
    ASSERT_NE(e, nullptr);
    const int frames = e->second >> 3;
    ASSERT_GE(frames, 2);
    const uint8_t* plane = GUI_PlanePixels(e->surface->plane);
    const std::string fresh(reinterpret_cast<const char*>(plane), GUI_FRAME_BYTES);
    for (int t = 0; t < frames; ++t) message(GUIMSG_TICK_100MS);
    ASSERT_EQ(static_cast<IconProbe*>(e->state)->frame, 0);
    const std::string cycled(reinterpret_cast<const char*>(plane), GUI_FRAME_BYTES);
    int differ = 0;
    for (size_t i = 0; i < fresh.size(); i += 2) differ += fresh.compare(i, 2, cycled, i, 2) != 0;
    EXPECT_EQ(differ, 0);
  }
}

TEST_F(Inline, PromptIconOfSeveralFramesIsAnAnimatedElement) {
  show("<card id=\"a\"><window>x</window></card>");
  Status_Reset();
  StatusItem item{};
  item.level = 5;
  item.value = 2;  // the progress icon: 4 frames, 2 ticks each
  item.id = 1;
  item.mask = -1;
  std::strcpy(item.text, "Working");
  Status_Queue(&item);
  GUI_RunRedraw();
  run();
  InlineElement* e = firstOfKind(4, 2);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->second, 8 * 4 + 2);
  EXPECT_EQ(e->x, 2);
  EXPECT_EQ(e->surface, GUI_GetSurface(1));
  for (int t = 0; t < 2; ++t) message(GUIMSG_TICK_100MS);
  EXPECT_EQ(static_cast<IconProbe*>(e->state)->frame, 1);
  Status_Reset();
}

TEST_F(Inline, LookUpsKeepTheirPicturesDecodedOnce) {
  show("<card id=\"a\"><window><icon id=\"progress\"/>x</window></card>");
  ASSERT_NE(firstOfKind(3, 2), nullptr);
  const ImageEntry* icon = IMG_GetByName("icon_progress.png");
  ASSERT_NE(icon, nullptr);
  const uint8_t iconId = icon->id;
  for (int t = 0; t < 10; ++t) message(GUIMSG_TICK_100MS);
  icon = IMG_GetByName("icon_progress.png");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->id, iconId) << "an animation step decoded the icon again";
  const int w = Inline_Width(0x81, 0, 0);
  EXPECT_GT(w, 0);
  const ImageEntry* timer = IMG_GetByName("timerbkgnd.png");
  ASSERT_NE(timer, nullptr);
  const uint8_t timerId = timer->id;
  EXPECT_EQ(Inline_Width(0x81, 0, 0), w);
  timer = IMG_GetByName("timerbkgnd.png");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->id, timerId) << "the width query evicted the timer picture";
}

TEST_F(Inline, ARowsLabelPlacesItsIconsButNoNestedRows) {
  // In this fixture the icon's image handle is 10, a line feed: the row
  // still draws one line with the icon.
  show(
      "<card id=\"r\"><window><item type=\"menu\">Net <icon id=\"icon_speaker.png\"/>"
      "</item><item type=\"menu\" flags=\"u\">\x80\x84\x80\x80</item></window></card>");
  EXPECT_NE(firstOfKind(3, 2), nullptr);
  int rows = 0;
  for (InlineElement* e = GUI_Layer(3)->current; e != nullptr; e = e->next) rows += e->kind == 4;
  // The raw row sequence in the second label places nothing.
  EXPECT_EQ(rows, 2);
}

TEST_F(Inline, TickStopsWhenTheLastAnimatedIconLeaves) {
  EXPECT_EQ(Inline_NeedsTicks(0x82, 5, 2 + 8 * 4), 1);
  EXPECT_EQ(Inline_NeedsTicks(0x82, 5, 1 + 8 * 1), 0);
  EXPECT_EQ(Inline_NeedsTicks(0x82, 0x80, 1), 1);  // blinking text
  show(
      "<card id=\"a\"><window><icon id=\"icon_speaker.png\" nframe=\"4\" delay=\"2\"/>"
      "x</window></card>");
  ASSERT_NE(firstOfKind(3, 2), nullptr);
  show("<card id=\"b\"><window>plain</window></card>");
  EXPECT_EQ(firstOfKind(3, 2), nullptr);
  EXPECT_EQ(Inline_Count(GUI_Layer(3)), 0);
}

TEST_F(Inline, CallTimerText) {
  show(
      "<card id=\"c\"><window><calltimer callid=\"a\" value=\"1:02:05\"/><calltimer "
      "callid=\"b\" value=\"1:05\"/>t</window></card>");
  EXPECT_EQ(GUI_CallTimerSlots()[0].start, 1204502700u - 3725u);
  EXPECT_EQ(GUI_CallTimerSlots()[1].start, 1204502700u - 65u);
  ASSERT_NE(firstOfKind(3, 1), nullptr);
  int slot = -1;
  EXPECT_EQ(GUI_CallTimerSlot("a", &slot), 0);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(GUI_CallTimerSlot("c", &slot), 1);
  EXPECT_EQ(slot, 2);
}

TEST(FormatTime, Patterns) {
  struct tm t {};
  t.tm_year = 2008 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 13;
  t.tm_min = 5;
  t.tm_sec = 9;
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"h:i A", "01:05 P"}, {"d M Y", "03 Mar 2008"}, {"H:i:s a", "13:05:09 p"},
      {"m/y", "03/08"},     {"\\h\\Y", "hY"},         {"D I", "03 05"},
  };
  for (const Case& c : cases) {
    char out[32];
    GUI_FormatTime(c.pattern, out, sizeof out, &t);
    EXPECT_STREQ(out, c.text) << c.pattern;
  }
  t.tm_hour = 0;
  t.tm_mon = 12;  // outside the year
  char out[32];
  GUI_FormatTime("h M", out, sizeof out, &t);
  EXPECT_STREQ(out, "12 Err");
  char small[4];
  GUI_FormatTime("d M Y", small, sizeof small, &t);
  EXPECT_STREQ(small, "03 ");
}

TEST_F(Inline, EightDeviceNamesFitAndANinthTakesSlotZero) {
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(Inline_DeviceNameSlot(("3,Name" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(Inline_DeviceNameSlot("3,Name4"), 4);  // the same name again
  EXPECT_EQ(Inline_DeviceNameSlot("3,Ninth"), 0);
  EXPECT_EQ(Inline_DeviceNameSlot(("1," + std::string(60, 'n')).c_str()), 0);
}

TEST_F(Inline, ListRowsPublishTheirTextsWithoutMaskedValues) {
  show(
      "<card id=\"p\"><window><item type=\"menu\">One</item>"
      "<item type=\"input\" id=\"pin\" name=\"n\" value=\"1234\" flags=\"*\"/>"
      "<item type=\"input\" id=\"user\" name=\"u\" value=\"bob\"/></window></card>");
  GUI_UpdateMenuText(1);
  char text[GUIVAR_SCREEN_TEXT3_SIZE] = {};
  getGGuiVarVal(0, GUIVAR_SCREEN_TEXT3, text);
  EXPECT_STREQ(text, ":\tpin:\tuser:bob\t");
  GUI_UpdateMenuText(0);
  getGGuiVarVal(0, GUIVAR_SCREEN_TEXT3, text);
  EXPECT_STREQ(text, "One\t\t\t");
}

// --- rectangles and composition ---------------------------------------------

uint16_t pixel(int surface, int x, int y) {
  GuiSurface* s = GUI_GetSurface(surface);
  return hs::loadU16le(GUI_PlanePixels(s->plane) + y * GUI_ROW_BYTES + 2 * x);
}

void fillPlane(int surface, uint16_t c) {
  uint8_t* p = GUI_PlanePixels(GUI_GetSurface(surface)->plane);
  for (int i = 0; i < GUI_SCREEN_W * GUI_SCREEN_H; ++i) hs::storeU16le(p + 2 * i, c);
}

class Rects : public ::testing::Test {
 protected:
  void SetUp() override {
    GUI_InitSurfaces();
    s = GUI_GetSurface(0);
    fillPlane(0, 0);
  }
  GuiSurface* s = nullptr;
};

TEST_F(Rects, FrameCoversItsEdgesBothEndsIncluded) {
  GuiRect r{10, 10, 20, 15};
  GUI_FrameRect(GUI_COLOR_WHITE, &r, s);
  const uint16_t w = GUI_ColorRGB565(GUI_COLOR_WHITE);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      const bool edge = ((y == 10 || y == 15) && x >= 10 && x <= 20) ||
                        ((x == 10 || x == 20) && y >= 10 && y <= 15);
      ASSERT_EQ(pixel(0, x, y), edge ? w : 0) << x << "," << y;
    }
  }
}

TEST_F(Rects, FillClipsAndInvertTwiceRestores) {
  GuiSurface* list = GUI_GetSurface(2);
  list->left = 0;
  list->right = 50;
  fillPlane(2, 0x1234);
  GuiRect big{40, 130, 200, 200};
  GUI_FillRect(GUI_COLOR_WHITE, &big, list);
  EXPECT_EQ(pixel(2, 49, 182), GUI_ColorRGB565(GUI_COLOR_WHITE));
  EXPECT_EQ(pixel(2, 50, 182), 0x1234);  // right of the window
  EXPECT_EQ(pixel(2, 45, 183), 0x1234);  // below it
  EXPECT_EQ(pixel(2, 45, 172), 0x1234);  // above the rectangle (43 + 130 = 173)
  GuiRect r{1, 1, 4, 3};
  GUI_InvertRect(&r, list);
  EXPECT_EQ(pixel(2, 1, 44), static_cast<uint16_t>(~0x1234));
  GUI_InvertRect(&r, list);
  EXPECT_EQ(pixel(2, 1, 44), 0x1234);
}

TEST_F(Rects, BlendWeights) {
  GuiSurface* src = GUI_GetSurface(4);
  // Red 31, green 63, blue 31 over 1, 3, 5.
  fillPlane(4, 0xFFFF);
  fillPlane(0, static_cast<uint16_t>((1 << 11) | (3 << 5) | 5));
  GUI_BlendSurface(src, s, 0);
  EXPECT_EQ(pixel(0, 100, 100), 0xFFFF);
  fillPlane(0, static_cast<uint16_t>((1 << 11) | (3 << 5) | 5));
  GUI_BlendSurface(src, s, 128);
  // 31*128>>8 + 1*128>>8 = 15; 63 -> 31 + 1 = 32; 31 -> 15 + 2 = 17.
  EXPECT_EQ(pixel(0, 100, 100), static_cast<uint16_t>((15 << 11) | (32 << 5) | 17));
}

TEST_F(Rects, ComposeShadesThePopupAndTheMenuEdges) {
  // Source planes white, screen black: each shaded pixel is white * (256 - w')
  // with w' = 256 - weight, that is white * weight >> 8.
  fillPlane(6, 0xFFFF);
  GuiSurface* popup = GUI_GetSurface(6);
  popup->left = 78;
  popup->right = 176;
  popup->bottom = 120;  // clear of the menu
  GuiSurface* top = GUI_GetSurface(4);
  top->right = 0;  // nothing of the main plane
  GuiSurface* title = GUI_GetSurface(7);
  title->left = title->right;
  GuiSurface* menu = GUI_GetSurface(5);
  fillPlane(5, 0xFFFF);
  menu->top = 140;
  menu->left = 93;
  GUI_ComposeScreen();
  const int weights[6] = {4, 11, 23, 39, 57, 82};
  auto shaded = [](int w) {
    return static_cast<uint16_t>((((31 * w) >> 8) << 11) | (((63 * w) >> 8) << 5) |
                                 ((31 * w) >> 8));
  };
  // The pop-up's six columns end with its first, which its copy covers.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pixel(0, 73 + i, 100), shaded(weights[i])) << i;
  EXPECT_EQ(pixel(0, 78, 100), 0xFFFF);
  EXPECT_EQ(pixel(0, 72, 100), 0);
  EXPECT_EQ(pixel(0, 75, 130), 0);
  // The menu: rows from its top, columns from its left, the rest copied.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pixel(0, 150, 140 + i), shaded(weights[i])) << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pixel(0, 93 + i, 180), shaded(weights[i])) << i;
  EXPECT_EQ(pixel(0, 99, 150), 0xFFFF);
  EXPECT_EQ(pixel(0, 92, 150), 0);
}

}  // namespace

namespace {

// A card's dates are freed with its layer; an element of another layer that
// shows one of them (the soft keys and prompt draw the card's dates) forgets
// it instead of writing into the freed record at its next frame.
TEST_F(Inline, RemovingALayersDatesClearsOtherLayersElementsThatShowThem) {
  show("<card id=\"a\"><window>x</window></card>");
  DateRecord* d = GUI_NewDateRecord();
  ASSERT_NE(d, nullptr);
  d->id = static_cast<uint8_t>(GUI_AllocDateId());
  d->layer = GUI_Layer(0);
  ASSERT_TRUE(GUI_AddDateRecord(d));
  InlineElement shown{};
  shown.kind = 8;
  shown.state = d;
  GuiLayer* overlay = GUI_Layer(4);
  shown.next = overlay->current;
  overlay->current = &shown;
  Inline_RemoveDates(GUI_Layer(0));
  EXPECT_EQ(shown.state, nullptr);
  overlay->current = shown.next;
}

}  // namespace
