// Soft keys from `keybindings` lists: paging with the More keys, the bound of
// 18 card keys, hidden keys, sticky keys and the item flag letters.
#include "ui/softkeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "ui/appmgr.h"
#include "ui/deckstore.h"
#include "ui/listview.h"

namespace {

using enginetest::EngineTest;

class SoftKeys : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    GUI_ResetForTests();
    GUI_Init();
  }
  void TearDown() override {
    GUI_ResetForTests();
    EngineTest::TearDown();
  }
  static std::string card(int keys, const char* extra = "") {
    std::string c = "<card id=\"k\"><keybindings>";
    for (int i = 1; i <= keys; ++i) {
      c += "<item id=\"k" + std::to_string(i) + "\" onpick=\"event=K" + std::to_string(i) + "\">L" +
           std::to_string(i) + "</item>";
    }
    return c + extra + "</keybindings></card>";
  }
  SoftKeyView* view() { return static_cast<SoftKeyView*>(GUI_Layer(1)->view); }
  std::string label(int slot) { return view()->items[slot]->label.text(); }
};

TEST_F(SoftKeys, TwelveKeysMakeFourteenItemsWithMoreAtRowNine) {
  GUI_ShowCard(card(12).c_str(), nullptr);
  ASSERT_EQ(view()->count, 14);
  EXPECT_EQ(label(8), "L9");
  EXPECT_STREQ(view()->items[9]->id.text(), "More");
  EXPECT_STREQ(view()->items[9]->onpick.text(), "MORESK");
  EXPECT_EQ(label(9), "More");
  EXPECT_STREQ(view()->items[10]->id.text(), "More");
  EXPECT_EQ(label(11), "L10");
  EXPECT_EQ(label(13), "L12");
}

TEST_F(SoftKeys, BoundsAndHiddenKeys) {
  struct Case {
    int keys;
    int items;
  } cases[] = {{0, 0}, {3, 3}, {10, 10}, {11, 13}, {18, 20}, {25, 20}};
  for (const auto& c : cases) {
    GUI_ShowCard(card(c.keys).c_str(), nullptr);
    EXPECT_EQ(view()->count, c.items) << c.keys;
  }
  GUI_ShowCard(
      card(2, "<item id=\"h\" hide=\"1\">H</item><item id=\"KEY_UP\" onpick=\"x=1\"/>").c_str(),
      nullptr);
  EXPECT_EQ(view()->count, 2);
  // A card without keybindings leaves the soft keys as they are.
  GUI_ShowCard("<card id=\"w\"><window>x</window></card>", nullptr);
  EXPECT_EQ(view()->count, 2);
  // A card that fails to parse resets them.
  GUI_ShowCard("<card id=\"w\"><window>x</card>", nullptr);
  EXPECT_EQ(view()->count, 0);
}

TEST_F(SoftKeys, StickyKeysGoToTheirOwnLayer) {
  GUI_ShowCard(card(1, "<item id=\"st\" flags=\"S\">Sticky</item>").c_str(), nullptr);
  EXPECT_EQ(view()->count, 1);
  auto* sticky = static_cast<StickyKeyView*>(GUI_Layer(2)->view);
  ASSERT_NE(sticky->items[0], nullptr);
  EXPECT_STREQ(sticky->items[0]->label.text(), "Sticky");
  // The same id replaces the key in its slot.
  GUI_ShowCard(card(0, "<item id=\"st\" flags=\"S\">Again</item>").c_str(), nullptr);
  EXPECT_STREQ(sticky->items[0]->label.text(), "Again");
  EXPECT_EQ(sticky->items[1], nullptr);
}

int restoredCalls = 0;
void countRestore() {
  ++restoredCalls;
}

TEST_F(SoftKeys, SaveAndRestoreCopiesTwentySlotsAndRunsTheCallbackOnce) {
  // Nothing saved: a restore changes nothing and keeps the callback.
  GUI_ShowCard(card(2).c_str(), nullptr);
  restoredCalls = 0;
  GUI_SetRestoreCallback(countRestore);
  GUI_RestoreListItems();
  EXPECT_EQ(restoredCalls, 0);
  EXPECT_EQ(view()->count, 2);

  // 18 card keys fill all 20 slots with the two More keys.
  GUI_ShowCard(card(18).c_str(), nullptr);
  ASSERT_EQ(view()->count, 20);
  GUI_SaveListItems();
  EXPECT_TRUE(GUI_HasSavedListItems());
  // The copies are independent of the layer's items.
  view()->items[0]->label.assign("changed");
  GUI_ShowCard(card(1).c_str(), nullptr);
  ASSERT_EQ(view()->count, 1);
  GUI_Layer(1)->changed = 0;
  GUI_RestoreListItems();
  ASSERT_EQ(view()->count, 20);
  EXPECT_EQ(label(0), "L1");
  EXPECT_EQ(label(8), "L9");
  EXPECT_STREQ(view()->items[9]->onpick.text(), "MORESK");
  EXPECT_EQ(label(19), "L18");
  EXPECT_EQ(restoredCalls, 1);
  EXPECT_FALSE(GUI_HasSavedListItems());
  // The saved set and the callback are used up.
  GUI_ShowCard(card(3).c_str(), nullptr);
  GUI_RestoreListItems();
  EXPECT_EQ(view()->count, 3);
  EXPECT_EQ(restoredCalls, 1);

  // Saving over an older, fuller set frees the copies of slots now empty.
  GUI_ShowCard(card(12).c_str(), nullptr);
  GUI_SaveListItems();
  GUI_ShowCard(card(2).c_str(), nullptr);
  GUI_SaveListItems();
  GUI_ShowCard(card(5).c_str(), nullptr);
  GUI_RestoreListItems();
  ASSERT_EQ(view()->count, 2);
  EXPECT_EQ(label(1), "L2");
  for (int i = 2; i < SOFTKEY_SLOTS; ++i) EXPECT_EQ(view()->items[i], nullptr) << i;
  EXPECT_EQ(restoredCalls, 1);
}

std::vector<std::string> posted;
int recordT(Dict* d) {
  auto* href = static_cast<const char*>(Dict_Get(d, "href"));
  auto* event = static_cast<const char*>(Dict_Get(d, "event"));
  if (href == nullptr || std::string(href) != "t" || event == nullptr) return 0;
  posted.push_back(event);
  return std::string(event).rfind("APP_", 0) != 0 || std::string(event) == "APP_INIT" ||
         std::string(event) == "APP_SUSPEND" || std::string(event) == "APP_RESUME";
}

class MoreList : public SoftKeys {
 protected:
  void SetUp() override {
    SoftKeys::SetUp();
    GUI_RegisterApp(recordT);
    GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=t", nullptr, nullptr, nullptr);
    run();
    posted.clear();
  }
  void run() {
    for (int i = 0; i < 5 && GUI_RunPendingMessages() > 0; ++i) {
    }
  }
  void press(int key) {
    GUI_HandleMessage(35, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    run();
  }
  void release(int key) {
    GUI_HandleMessage(34, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    run();
  }
  void repeat(int key) {
    GUI_HandleMessage(36, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    run();
  }
};

TEST_F(MoreList, ThreeKeysTheRightOneOpensTheListAndSelectPicksARow) {
  GUI_ShowCard(card(3).c_str(), nullptr);
  press(25);
  release(25);
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(view()->more, 1);
  press(19);  // row 2
  EXPECT_EQ(view()->more, 2);
  press(29);
  EXPECT_EQ(posted, std::vector<std::string>{"K3"});
  EXPECT_EQ(view()->more, 0);
  // Up from row 1 wraps to the last row.
  press(25);
  release(25);
  press(18);
  EXPECT_EQ(view()->more, 2);
  press(40);  // on-hook closes it
  EXPECT_EQ(view()->more, 0);
}

TEST_F(MoreList, MoreRowSwitchesToPageTwo) {
  GUI_ShowCard(card(12).c_str(), nullptr);
  press(25);
  release(25);
  for (int i = 1; i < 9; ++i) press(19);
  ASSERT_EQ(view()->more, 9);
  press(29);
  EXPECT_EQ(view()->more, 10);
  EXPECT_TRUE(posted.empty());
  press(2);  // row 11 on page two: the tenth card key
  release(2);
  EXPECT_EQ(posted, std::vector<std::string>{"K10"});
}

TEST_F(MoreList, HeldKeysAndEditKeys) {
  GUI_ShowCard(
      "<card id=\"e\"><keybindings><item id=\"d\" onpick=\"event=KEY_DELETE\">Del</item>"
      "<item id=\"h\" onpick=\"event=PICK\" onhilite=\"event=HILITE\">H</item>"
      "</keybindings></card>",
      nullptr);
  // The delete key posts on release and again on every repeat while held.
  press(24);
  EXPECT_TRUE(posted.empty());
  repeat(24);
  repeat(24);
  release(24);
  EXPECT_EQ(posted, (std::vector<std::string>{"KEY_DELETE", "KEY_DELETE", "KEY_DELETE"}));
  posted.clear();
  SoftKeys_ClearPending();  // the key pad clears it before the next press
  // A key with an onhilite posts it on press and its onpick on release.
  press(25);
  EXPECT_EQ(posted, std::vector<std::string>{"HILITE"});
  release(24);  // another key than the one pressed: nothing
  EXPECT_EQ(posted, std::vector<std::string>{"HILITE"});
  press(25);
  release(25);
  EXPECT_EQ(posted, (std::vector<std::string>{"HILITE", "HILITE", "PICK"}));
}

TEST(ItemFlags, Letters) {
  struct Case {
    const char* letters;
    int lineOrMenu;
    uint32_t flags;
  } cases[] = {
      {"", 0, 3},      {"D", 0, 0x04},  {"d", 0, 0},        {"-", 1, 0x200000},  {"-", 0, 0x08},
      {"aS", 0, 0x01}, {"n*", 0, 0x12}, {"c.tE", 0, 0x660}, {"hUp#", 0, 0xB800}, {"x", 0, 0x1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GUI_ItemFlags(c.letters, c.lineOrMenu), c.flags) << c.letters;
}

TEST(EditKeys, DeleteAndDoubleLess) {
  EXPECT_TRUE(SoftKey_IsEditKey("event=KEY_DELETE"));
  EXPECT_TRUE(SoftKey_IsEditKey("event=URL&amp;url=SoftKey:<<"));
  EXPECT_TRUE(SoftKey_IsEditKey("event=URL&amp;url=SoftKey:\x1E\x1E"));
  EXPECT_FALSE(SoftKey_IsEditKey("event=URL&amp;url=SoftKey:Exit"));
  EXPECT_FALSE(SoftKey_IsEditKey("event=KEY_DELETE2"));
}

// A services row's query parameter goes with the soft key pressed on it, and
// a parameter key passes its parameter with the row's link.
TEST_F(SoftKeys, TheCursorRowsQueryGoesWithTheKey) {
  struct Case {
    const char* row;
    const char* key;
    const char* posted;
  } cases[] = {
      {"event=URL&amp;url=QueryStringParam:item=5", "event=URL&amp;url=http://s/act",
       "event=URL&amp;url=http://s/act&amp;item=5"},
      {"event=URL&amp;url=http://s/row", "event=URL&amp;url=QueryStringParam:mode=edit",
       "event=URL&amp;url=http://s/row&amp;mode=edit"},
      {"event=URL&amp;url=http://s/row", "event=URL&amp;url=http://s/act",
       "event=URL&amp;url=http://s/act"},
      {"event=URL&amp;url=QueryStringParam:a=1", "event=BACK", "event=BACK"},
      {"event=URL&amp;url=http://s/row",
       "event=URL&amp;url=QueryStringParam:p=0123456789012345678901234567890123456789",
       "event=URL&amp;url=http://s/row&amp;p=01234567890123456789012345678"},
  };
  for (const Case& c : cases) {
    GUI_ShowCard(
        "<card id=\"m\"><window><item type=\"menu\" onpick=\"r\">Row</item></window>"
        "<keybindings><item id=\"a\" onpick=\"k\">Key</item></keybindings></card>",
        nullptr);
    ListView* list = GUI_ListView();
    ASSERT_GE(list->itemCount, 1);
    list->items[0]->onpick.assign(c.row);
    list->cursor = 1;
    view()->items[0]->onpick.assign(c.key);
    GuiString out{};
    SoftKey_MergeQuery(view(), 0, &out);
    EXPECT_STREQ(out.text(), c.posted) << c.row << " + " << c.key;
    EXPECT_STREQ(view()->items[0]->onpick.text(), c.key) << "the key itself stays";
    out.clear();
  }
  // No cursor row: the key's own request.
  GUI_ListView()->cursor = 0;
  GuiString out{};
  EXPECT_EQ(SoftKey_MergeQuery(view(), 0, &out), 0);
  EXPECT_STREQ(out.text(), view()->items[0]->onpick.text());
  out.clear();
}

}  // namespace

namespace {

// The configuration-error notice takes the keys of the input screen under it
// away: nothing acts during its two seconds.
TEST_F(SoftKeys, ConfigurationErrorNoticeHasNoKeys) {
  DeckStore_Load();
  auto shown = [](const char* id) {
    const char* text = DeckStore_Find("settings", id);
    ASSERT_NE(text, nullptr) << id;
    std::string card(text);
    card = card.substr(0, card.find("</card>") + 7);
    GUI_ShowCard(card.c_str(), nullptr);
  };
  shown("inputkeys");
  ASSERT_GT(view()->count, 0);
  shown("NC_INVALID");
  EXPECT_EQ(view()->count, 0);
}

}  // namespace
