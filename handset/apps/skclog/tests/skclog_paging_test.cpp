// The list view's directory paging over the directory screens: the cursor
// moving through a directory longer than a page, jumps to a row, selection
// by number and the contact's number types, through the real cards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "apps/skclog.h"
#include "support/skclog_fixture.h"
#include "ui/appmgr.h"
#include "ui/listview.h"

namespace {

using skclogtest::SkclogTest;

class Paging : public SkclogTest {
 protected:
  // Contacts "C01" to "Cnn", one row each, sorted by their number.
  void addContacts(int n) {
    for (int i = 1; i <= n; ++i) {
      char name[8], phone[16];
      std::snprintf(name, sizeof name, "C%02d", i);
      std::snprintf(phone, sizeof phone, "55501%02d", i);
      addContact({name, "", "", "", {phone, "", "", ""}});
    }
  }
  // {first contact on the page, cursor line from 0} of the last list shown.
  std::pair<int, int> page() const {
    const std::string list = lastCard("pdir");
    const std::string first = value(list, "nFA0") + value(list, "nFB0");
    return {first.size() == 3 ? std::atoi(first.c_str() + 1) : -1,
            std::atoi(value(list, "cur").c_str())};
  }
  void key(int code) {
    GUI_HandleMessage(GUIMSG_KEY_PRESS, reinterpret_cast<void*>(static_cast<uintptr_t>(code)));
    run();
  }
  // The digit window of 700 ms runs out.
  void digitTimeout() {
    for (int i = 0; i < 7; ++i) GUI_HandleMessage(GUIMSG_TICK_100MS, nullptr);
    run();
  }
};

TEST_F(Paging, CursorMovesThroughTheDirectoryAndThePageFollows) {
  addContacts(12);
  start();
  send("event=PDIR&amp;init=1");
  ASSERT_EQ(page(), std::make_pair(1, 0));
  ASSERT_NE(GUI_ListView()->contactCursor, 0);
  struct Step {
    const char* event;
    int times;
    int first, cursor;
  } steps[] = {
      {"PREV_CON", 1, 1, 0},  // the first row stays
      {"NEXT_CON", 6, 1, 6},  // within the page
      {"NEXT_CON", 1, 2, 6},  // past the page's last line the page moves
      {"NEXT_CON", 4, 6, 6},  // the directory's last row
      {"NEXT_CON", 1, 6, 6},  // stays there
      {"PREV_CON", 6, 6, 0},  // back to the page's first line
      {"PREV_CON", 1, 5, 0},  // above it the page moves
  };
  for (const Step& s : steps) {
    for (int i = 0; i < s.times; ++i) send(std::string("event=") + s.event);
    EXPECT_EQ(page(), std::make_pair(s.first, s.cursor)) << s.event << " x" << s.times;
    // The list's cursor is the directory cursor's line.
    EXPECT_EQ(GUI_ListView()->cursor, s.cursor + 1) << s.event;
  }
  // The arrow keys of the card page the same way.
  key(19);
  EXPECT_EQ(page(), std::make_pair(5, 1));
  key(18);
  key(18);
  EXPECT_EQ(page(), std::make_pair(4, 0));
  // The title shows the number of the contact at the cursor.
  EXPECT_EQ(value(lastCard("pdir"), "title"), "5550104");
  // A digit key searches ("2" types a "C") and the list starts over.
  key(2);
  EXPECT_EQ(page(), std::make_pair(1, 0));
  EXPECT_EQ(value(lastCard("pdir"), "title"), "5550101");
}

// Text search pages the directory the same way, six contacts under the
// search field: the list's cursor stays on the field (typing goes on there)
// and the directory cursor moves over the contact rows.
TEST_F(Paging, TextSearchPagesUnderTheSearchField) {
  addContacts(12);
  start();
  send("event=PDIR&amp;init=1");
  send("event=SEARCH_MODE");
  auto textPage = [&] {
    const std::string list = lastCard("pdirmtaps");
    const std::string first = value(list, "nFA0") + value(list, "nFB0");
    return std::make_pair(first.size() == 3 ? std::atoi(first.c_str() + 1) : -1,
                          std::atoi(value(list, "cur").c_str()));
  };
  ASSERT_EQ(textPage(), std::make_pair(1, 0));
  ListView* v = GUI_ListView();
  ASSERT_NE(v->contactCursor, 0);
  EXPECT_EQ(v->cursor, 1);
  const int pageRows = SKCLOG_PAGE_ROWS - 1;
  for (int i = 0; i < pageRows - 1; ++i) key(19);
  EXPECT_EQ(textPage(), std::make_pair(1, pageRows - 1));
  key(19);  // past the page's last contact the page moves
  EXPECT_EQ(textPage(), std::make_pair(2, pageRows - 1));
  EXPECT_EQ(GUI_ListView()->cursor, 1);
  EXPECT_EQ(GUI_ListView()->contactCursor, pageRows);
  EXPECT_EQ(value(lastCard("pdirmtaps"), "title"), "5550107");
  for (int i = 0; i < pageRows; ++i) key(18);
  EXPECT_EQ(textPage(), std::make_pair(1, 0));
}

TEST_F(Paging, JumpsAndSelectionByNumber) {
  addContacts(12);
  start();
  send("event=PDIR&amp;init=1");
  send("event=NEXT_CON");
  ASSERT_EQ(page(), std::make_pair(1, 1));
  struct Jump {
    int row;
    int first, cursor;
  } jumps[] = {
      {12, 6, 6},  // beyond the page: the row becomes its last line
      {8, 6, 2},   // within the page: only the cursor moves
      {3, 3, 0},   // above the page: the row becomes its first line
      {13, 3, 0},  // outside the directory: nothing
      {0, 3, 0},
  };
  for (const Jump& j : jumps) {
    ListView_JumpContact(j.row);
    run();
    EXPECT_EQ(page(), std::make_pair(j.first, j.cursor)) << j.row;
  }

  // Typed numbers count the directory's rows, not the page's.
  struct Typed {
    const char* keys;
    bool timeout;
    int first, cursor;
  } typed[] = {
      {"12", false, 6, 6},  // at once: 12 rows leave no third digit
      {"7", false, 6, 1},   // within the page
      {"1", true, 1, 0},    // waits for a second digit, then row 1
      {"19", false, 1, 0},  // no row 19: back to the row the cursor was on
      {"5", false, 1, 4},   // within the page
      {"19", false, 1, 4},  // back to row 5
  };
  for (const Typed& t : typed) {
    for (const char* k = t.keys; *k; ++k) send(std::string("event=KEY_") + *k);
    if (t.timeout) digitTimeout();
    EXPECT_EQ(page(), std::make_pair(t.first, t.cursor)) << t.keys;
  }
}

TEST_F(Paging, DirectorySmallerThanAPage) {
  addContacts(3);
  start();
  send("event=PDIR&amp;init=1");
  for (int i = 0; i < 5; ++i) send("event=NEXT_CON");
  EXPECT_EQ(page(), std::make_pair(1, 2));
  send("event=KEY_3");
  EXPECT_EQ(page(), std::make_pair(1, 2));
  // "0" alone and rows past the directory pick nothing.
  const size_t shown = cards("pdir").size();
  send("event=KEY_0");
  send("event=KEY_4");
  EXPECT_EQ(cards("pdir").size(), shown);
}

TEST_F(Paging, NumberTypesStepOverEmptySlots) {
  addContact({"Ann", "", "", "", {"5550001", "", "5550003", "5550004"}});
  addContact({"Bea", "", "", "", {"", "5550012", "", ""}, 1});
  start();
  send("event=PDIR&amp;init=1");
  const char* steps[][2] = {
      {"NEXT_TYPE", "5550003"}, {"NEXT_TYPE", "5550004"}, {"NEXT_TYPE", "5550001"},
      {"PREV_TYPE", "5550004"}, {"PREV_TYPE", "5550003"},
  };
  for (const auto& s : steps) {
    send(std::string("event=") + s[0]);
    EXPECT_EQ(value(lastCard("pdir"), "title"), s[1]) << s[0];
  }
  // A contact with one number keeps it.
  send("event=NEXT_CON");
  send("event=NEXT_TYPE");
  EXPECT_EQ(value(lastCard("pdir"), "title"), "5550012");
  // The contact left keeps the number it showed.
  send("event=PREV_CON");
  EXPECT_EQ(value(lastCard("pdir"), "title"), "5550003");
}

TEST_F(Paging, SpeedDialsJumpToATypedNumberWithoutDialling) {
  start();
  send("event=SPDLIST&amp;init=1");
  ASSERT_EQ(value(lastCard("spdiallist"), "hilite"), "1");
  send("event=KEY_1");
  send("event=KEY_5");
  EXPECT_EQ(value(lastCard("spdiallist"), "hilite"), "15");
  ListView* v = GUI_ListView();
  ASSERT_EQ(v->cursor, 15);
  const ListItem* item = v->items[14];
  EXPECT_LE(v->firstVisible, item->firstLine);
  EXPECT_LT(item->lastLine, v->firstVisible + ROWS_PER_PAGE);
  send("event=KEY_3");
  digitTimeout();
  EXPECT_EQ(value(lastCard("spdiallist"), "hilite"), "3");
  EXPECT_EQ(GUI_ListView()->cursor, 3);
  // Nothing was dialled: the application is still there.
  EXPECT_NE(GUI_FindApp("skclog"), nullptr);
}

}  // namespace
