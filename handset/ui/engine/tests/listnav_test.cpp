// List navigation: selection by typed number with its 700-ms window, menu
// positions, up and down with the window's onhilite, accept, and the card
// timer's one-second countdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/view_fixture.h"
#include "ui/appmgr.h"
#include "ui/card_elements.h"
#include "ui/listview.h"
#include "ui/skin.h"
#include "ui/surface.h"

namespace {

using enginetest::Posted;
using enginetest::ViewTest;

std::string rows(int n, const std::string& extra = "") {
  std::string body;
  for (int i = 1; i <= n; ++i) {
    body += "<item type=\"menu\" name=\"n\" value=\"" + std::to_string(i) +
            "\" onpick=\"event=PICK\"" + extra + ">Row " + std::to_string(i) + "</item>";
  }
  return body;
}

std::string menu(int n, const std::string& title = "List") {
  return "<card id=\"m\"><window><title>" + title + "</title>" + rows(n) + "</window></card>";
}

class ListNav : public ViewTest {
 protected:
  void digits(const std::string& keys) {
    for (char k : keys) event(std::string("event=KEY_") + k);
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) message(GUIMSG_TICK_100MS);
  }
  std::vector<std::string> picks() {
    std::vector<std::string> out;
    for (const Posted& p : takePosted())
      if (p.event == "PICK") out.push_back(p.value);
    return out;
  }
};

TEST_F(ListNav, SelectionByNumber) {
  struct Case {
    int rows;
    const char* keys;
    int ticks;  // 100-ms ticks after the keys
    int cursor;
    std::vector<std::string> picked;
  };
  const Case cases[] = {
      {15, "12", 0, 12, {"12"}},  // two digits within the window
      {15, "1", 6, 1, {}},        // still waiting for a second digit
      {15, "1", 7, 1, {"1"}},     // 700 ms later row 1
      {15, "2", 0, 2, {"2"}},     // no row 20 to wait for
      {5, "7", 0, 1, {}},         // beyond the list: declined
      {15, "0", 0, 1, {}},        // "0" alone is declined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " in " + std::to_string(c.rows));
    // A title of its own, so that no case restores the row of the last.
    show(menu(c.rows, c.keys + std::to_string(c.ticks)));
    takePosted();
    digits(c.keys);
    ticks(c.ticks);
    EXPECT_EQ(list()->cursor, c.cursor);
    EXPECT_EQ(picks(), c.picked);
    ticks(8);
    takePosted();
  }
}

TEST_F(ListNav, MenuPositions) {
  show(menu(5));
  event("event=MENU_POS_3");
  EXPECT_EQ(list()->cursor, 3);
  // A grid: the high byte is the first menu row.
  show("<card id=\"g\"><window linemenu=\"wide\">" + rows(2) +
       "<item type=\"line\">L1</item><item type=\"line\">L2</item><item type=\"line\">L3</item>"
       "</window></card>");
  event("event=MENU_POS_258");
  EXPECT_EQ(list()->firstMenuRow, 1);
  EXPECT_EQ(list()->cursor, 2);
}

// Leaving a menu for another screen and coming back: the stack gives the
// row that was highlighted, which the screen hash alone no longer does once
// another list was shown in between.
TEST_F(ListNav, MenuPositionStackRestoresTheHighlightedRow) {
  menuPosReset();
  show(menu(5, "Main"));
  event("event=KEY_DOWN");
  event("event=KEY_DOWN");
  ASSERT_EQ(list()->cursor, 3);
  EXPECT_EQ(GUI_CurrentMenuPos(), 3);
  menuPosPush();
  show(menu(4, "Sub"));
  event("event=KEY_DOWN");
  EXPECT_EQ(GUI_CurrentMenuPos(), 2);
  menuPosPush();
  EXPECT_EQ(menuPosDepth(), 2);
  menuPosDrop();  // the sub-menu's row is not wanted back
  show(menu(5, "Main"));
  ASSERT_EQ(list()->cursor, 1);
  menuPosPop();
  run();
  EXPECT_EQ(list()->cursor, 3);
  EXPECT_EQ(menuPosDepth(), 0);

  // A list without a highlight counts as row 1; a card without a list has
  // no position and pushes nothing.
  show("<card id=\"n\"><window highlight=\"no\">" + rows(3) + "</window></card>");
  EXPECT_EQ(GUI_CurrentMenuPos(), 1);
  show("<card id=\"e\"><window></window></card>");
  EXPECT_EQ(GUI_CurrentMenuPos(), 0);
  menuPosPush();
  EXPECT_EQ(menuPosDepth(), 0);
}

TEST_F(ListNav, UpAndDownMoveByItemAndStopAtTheEnds) {
  show(menu(3));
  EXPECT_EQ(list()->cursor, 1);
  event("event=KEY_UP");
  EXPECT_EQ(list()->cursor, 1);
  event("event=KEY_DOWN");
  event("event=KEY_DOWN");
  event("event=KEY_DOWN");
  EXPECT_EQ(list()->cursor, 3);
  event("event=KEY_UP");
  EXPECT_EQ(list()->cursor, 2);
}

TEST_F(ListNav, DownScrollsALongList) {
  show(menu(10));
  for (int i = 0; i < 9; ++i) event("event=KEY_DOWN");
  EXPECT_EQ(list()->cursor, 10);
  EXPECT_EQ(list()->firstVisible, 3);
  for (int i = 0; i < 9; ++i) event("event=KEY_UP");
  EXPECT_EQ(list()->cursor, 1);
  EXPECT_EQ(list()->firstVisible, 0);
}

// The soft-key bar's middle, where the scroll arrows are, as on the plane.
std::string arrowArea() {
  const GuiSurface* s = GUI_GetSurface(3);
  const uint8_t* p = GUI_PlanePixels(s->plane);
  std::string out;
  for (int y = s->top; y < s->top + 20; ++y)
    out.append(reinterpret_cast<const char*>(p + y * GUI_ROW_BYTES + 2 * 78), 2 * 20);
  return out;
}

TEST_F(ListNav, ScrollArrowsFollowAListMove) {
  show(menu(12));
  for (int i = 0; i < 8; ++i) event("event=KEY_DOWN");
  ASSERT_GT(list()->firstVisible, 0);
  ASSERT_GT(list()->lineCount, list()->firstVisible + 7);
  const std::string shown = arrowArea();
  Skin_DrawArrows(SKIN_ARROW_UP | SKIN_ARROW_DOWN);
  EXPECT_EQ(arrowArea(), shown) << "both arrows while rows lie above and below";
  for (int i = 0; i < 12; ++i) event("event=KEY_DOWN");
  const std::string atEnd = arrowArea();
  Skin_DrawArrows(SKIN_ARROW_UP);
  EXPECT_EQ(arrowArea(), atEnd) << "only the up arrow at the end";
}

TEST_F(ListNav, UpOnTheFirstRowClearsTheCursorOnlyWhenItScrollsOut) {
  // Eight lines of text above a row, which starts on line 8: scrolled so the
  // row is at the top, up scrolls the text back and the row leaves the page.
  std::string card = "<card id=\"w\"><window onhilite=\"event=WIN\">";
  for (int i = 0; i < 8; ++i) card += "Text " + std::to_string(i) + "<br/>";
  card += rows(1) + "</window></card>";
  show(card);
  ListView* v = list();
  ASSERT_EQ(v->items[0]->firstLine, 8);
  v->cursor = 1;
  v->firstVisible = 2;
  takePosted();
  event("event=KEY_UP");
  EXPECT_EQ(v->firstVisible, 1);
  EXPECT_EQ(v->cursor, 0);
  bool win = false;
  for (const Posted& p : takePosted()) win |= p.event == "WIN";
  EXPECT_TRUE(win);
  // Near the top the row stays on the page and keeps the cursor.
  v->cursor = 1;
  v->firstVisible = 3;
  event("event=KEY_UP");
  EXPECT_EQ(v->firstVisible, 2);
  EXPECT_EQ(v->cursor, 1);
}

TEST_F(ListNav, AcceptPostsTheRowsOnpickWithItsValue) {
  show(menu(3));
  event("event=KEY_DOWN");
  takePosted();
  event("event=KEY_ACCEPT");
  std::vector<Posted> p = takePosted();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.back().event, "PICK");
  EXPECT_EQ(p.back().value, "2");
}

TEST_F(ListNav, CardTimerPostsOnceWhenItRunsOut) {
  show("<card id=\"t\"><timer value=\"2\" href=\"event=TIMEOUT\"/><window>x</window></card>");
  takePosted();
  auto timeouts = [&] {
    int n = 0;
    for (const Posted& p : takePosted()) n += p.event == "TIMEOUT";
    return n;
  };
  message(GUIMSG_TICK_SECOND);
  EXPECT_EQ(timeouts(), 0);
  message(GUIMSG_TICK_SECOND);
  EXPECT_EQ(timeouts(), 1);
  message(GUIMSG_TICK_SECOND);
  message(GUIMSG_TICK_SECOND);
  EXPECT_EQ(timeouts(), 0);
}

}  // namespace
