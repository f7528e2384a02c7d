// The text entry: multi-tap typing over 100-ms ticks, the editing requests,
// choice lists, the stored value, masked entries and the entry's drawing.
#include "ui/textentry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/png_write.h"
#include "support/engine_fixture.h"
#include "ui/appmgr.h"
#include "ui/color.h"
#include "ui/fontdrv.h"
#include "ui/guiqueue.h"
#include "ui/image.h"
#include "ui/markup.h"
#include "ui/request.h"
#include "ui/softkeys.h"
#include "ui/surface.h"

namespace {

using enginetest::EngineTest;
using enginetest::makeDict;

std::map<std::string, std::string> lastSeen;
int recorder(Dict* d) {
  const char* href = static_cast<const char*>(Dict_Get(d, "href"));
  const char* event = static_cast<const char*>(Dict_Get(d, "event"));
  if (href == nullptr || std::strcmp(href, "settings") != 0) return 0;
  // Navigation is the engine's.
  if (event != nullptr && std::strcmp(event, "APP_REQUEST") == 0) return 0;
  lastSeen.clear();
  DictIter* it = Dict_IterBegin(d);
  for (; !Dict_IterDone(it); Dict_IterNext(it))
    lastSeen[static_cast<const char*>(Dict_IterKey(it))] =
        static_cast<const char*>(Dict_IterValue(it));
  Dict_IterEnd(it);
  return 1;
}

int otherAppSeen = 0;
std::vector<std::string> windowTexts;
int windowText(int code, void* arg) {
  if (code == XML_TEXT) windowTexts.push_back(static_cast<const char*>(arg));
  return 0;
}

class Entry : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    GUI_ResetForTests();
    TextEntry_ResetForTests();
    GUI_Init();
    TextEntry_SetDefaultCharts();
    GUI_AppRequest("settings", nullptr);
    run();
    app = GUI_FindApp("settings");
    ASSERT_NE(app, nullptr);
  }
  void TearDown() override {
    for (TextEntry* e : entries) TextEntry_Destroy(e);
    for (ListItem* i : items) GUI_FreeItem(i);
    XML_SetHandler(19, nullptr);
    GUI_ResetForTests();
    EngineTest::TearDown();
  }
  void run() {
    for (int i = 0; i < 10 && GUI_RunPendingMessages() > 0; ++i) {
    }
  }
  // A focused entry from an item's attributes.
  TextEntry* make(const char* flags, const char* value = "", int maxlen = 0,
                  const char* name = "field") {
    ListItem* item = GUI_NewItem(app);
    item->name.assign(name);
    item->value.assign(value);
    item->flags = GUI_ItemFlags(flags, 0);
    item->maxLength = static_cast<uint8_t>(maxlen);
    items.push_back(item);
    TextEntry* e = TextEntry_Create(item);
    entries.push_back(e);
    TextEntry_SetFocus(e);
    return e;
  }
  // Digits, "*" and "#" press keys; "." is one tick, "_" a second of ticks;
  // "+" holds the last key (two repeats); "S" presses a soft key.
  void type(TextEntry* e, const std::string& script) {
    int last = 0;
    for (char c : script) {
      if (c == '.') {
        TextEntry_Key(e, GUIMSG_TICK_100MS, 0);
      } else if (c == '_') {
        for (int i = 0; i < 10; ++i) TextEntry_Key(e, GUIMSG_TICK_100MS, 0);
      } else if (c == 'S') {
        TextEntry_Key(e, GUIMSG_KEY_PRESS, 24);
      } else if (c == '+') {
        TextEntry_Key(e, GUIMSG_KEY_REPEAT, static_cast<uint32_t>(last));
        TextEntry_Key(e, GUIMSG_KEY_REPEAT, static_cast<uint32_t>(last));
      } else {
        last = c == '*' ? 10 : c == '#' ? 11 : c - '0';
        TextEntry_Key(e, GUIMSG_KEY_PRESS, static_cast<uint32_t>(last));
      }
    }
  }
  int event(const char* name) {
    Dict* d = makeDict({{"event", name}});
    int r = TextEntry_HandleEvent(d);
    Dict_Destroy(d);
    return r;
  }
  std::string text(TextEntry* e) { return e->item->value.text(); }
  std::string saved(const char* name = "field") {
    auto* v = static_cast<const char*>(Dict_Get(app->saved, name));
    return v != nullptr ? v : "<none>";
  }

  GuiApp* app = nullptr;
  std::vector<ListItem*> items;
  std::vector<TextEntry*> entries;
};

TEST_F(Entry, MultiTapByTable) {
  struct Case {
    const char* flags;
    const char* script;
    const char* text;
  } cases[] = {
      {"a", "222_", "C"},       // three taps within a second: the third letter
      {"a", "2_2_", "AA"},      // a second apart: two letters
      {"a", "23_", "AD"},       // another key commits the pending one
      {"a", "2222_", "A"},      // the list wraps
      {"", "22_", "b"},         // alphanumeric
      {"", "2222_", "2"},       // ... with the digit after the letters
      {"n", "123*#", "123*#"},  // telephone: every key at once
      {"n", "0+", "+"},         // a held 0 becomes "+"
      {"n", "50+", "5+"},       //   also after other digits
      {"a", "0+", " "},         // not without "n"
      {"h", "4", ""},           // hexadecimal always waits ...
      {"h", "4_", "4"},         //   ... and commits after a second
      {"h", "33_", "e"},        //
      {"h", "*#", ""},          // empty lists give nothing
      {"ae", "22_____", ""},    // no timing: the tap stays pending
      {"a", "22S", "B"},        // a soft key takes the pending letter along
      {"h", "4S", "4"},         //
      {"u", "123", ""},         // keys do not edit
  };
  for (const auto& c : cases) {
    TextEntry* e = make(c.flags);
    type(e, c.script);
    EXPECT_EQ(text(e), c.text) << c.flags << " " << c.script;
    // An empty text is no saved parameter at all.
    EXPECT_EQ(saved(), c.text[0] != '\0' ? c.text : "<none>") << c.flags << " " << c.script;
  }
}

TEST_F(Entry, TableChoiceByFlagsAndRequests) {
  struct Case {
    uint32_t flags;
    int table;
  } cases[] = {{3, TEXTENTRY_ALPHANUM},       {0x13, TEXTENTRY_ALPHANUM},
               {1, TEXTENTRY_UPPER},          {0x80, TEXTENTRY_LOWER},
               {0x100, TEXTENTRY_EQUATION},   {0x800, TEXTENTRY_HEX},
               {0x2000, TEXTENTRY_KEYLABELS}, {0x4000, TEXTENTRY_DIGITS_ONLY},
               {2, TEXTENTRY_TELEPHONE},      {0x10, TEXTENTRY_TELEPHONE}};
  for (const auto& c : cases) EXPECT_EQ(TextEntry_TableFor(c.flags), c.table) << c.flags;
  EXPECT_STREQ(TextEntry_ChartKey(TEXTENTRY_ALPHANUM, 0), "0+ ,.'\"|_~`");
  EXPECT_STREQ(TextEntry_ChartKey(TEXTENTRY_ALPHANUM, 10), "*+-/=\\:;");
  EXPECT_STREQ(TextEntry_ChartKey(TEXTENTRY_EQUATION, 11), "+-)^");

  // A chart replaces a table until the built-in charts come back.
  const char* greek[TEXTENTRY_KEYS] = {" ", " ", "\xCE\x91\xCE\x92", nullptr};
  TextEntry_SetChart(TEXTENTRY_UPPER, greek);
  TextEntry* e = make("a");
  type(e, "22_");
  EXPECT_EQ(text(e), "\xCE\x92");
  TextEntry_SetDefaultCharts();
  EXPECT_STREQ(TextEntry_ChartKey(TEXTENTRY_UPPER, 2), "ABC");
  EXPECT_STREQ(TextEntry_BuiltinChart(TEXTENTRY_LOWER, 9), "wxyz");

  // KEY_NUM commits and switches to digits; KEY_ALPHA to capitals.
  TextEntry* f = make("");
  type(f, "22");
  EXPECT_EQ(event("key_num"), 1);
  type(f, "22");
  EXPECT_EQ(event("KEY_ALPHA"), 1);
  type(f, "2_");
  EXPECT_EQ(event("KEY_ALPHANUM"), 1);
  type(f, "3_");
  EXPECT_EQ(text(f), "b22Ad");
}

TEST_F(Entry, EditingRequests) {
  struct Case {
    const char* flags;
    int cursorLefts;
    const char* event;
    const char* text;
    int cursor;
  } cases[] = {
      {"n", 0, "KEY_DELETE", "123", 3},    // the character before the cursor
      {"n", 2, "KEY_DELETE", "134", 1},    //
      {"n", 4, "KEY_DELETE", "234", 0},    // at 0: the one at the cursor
      {"n", 1, "KEY_DEL_CUR", "123", 3},   //
      {"n", 0, "KEY_DEL_CUR", "1234", 4},  // nothing at the end
      {"n", 2, "KEY_CLEAR", "12", 2},      // from the cursor to the end
      {"c", 0, "KEY_DELETE", "234", 0},    // "c" starts at the start
  };
  for (const auto& c : cases) {
    TextEntry* e = make(c.flags, "1234");
    for (int i = 0; i < c.cursorLefts; ++i) EXPECT_EQ(event("KEY_LEFT"), 1);
    EXPECT_EQ(event(c.event), 1) << c.event;
    EXPECT_EQ(text(e), c.text) << c.event << " " << c.cursorLefts;
    EXPECT_EQ(e->cursor, c.cursor) << c.event << " " << c.cursorLefts;
    EXPECT_EQ(saved(), c.text);
  }
  // Typing goes in at the cursor; the cursor stops at both ends.
  TextEntry* e = make("n", "19");
  event("KEY_LEFT");
  type(e, "5");
  EXPECT_EQ(text(e), "159");
  for (int i = 0; i < 5; ++i) event("KEY_LEFT");
  EXPECT_EQ(e->cursor, 0);
  for (int i = 0; i < 5; ++i) event("KEY_RIGHT");
  EXPECT_EQ(e->cursor, 3);
  // Left, right and delete take whole UTF-8 characters.
  TextEntry* u = make("a", "a\xC3\xA9z");
  event("KEY_LEFT");
  event("KEY_LEFT");
  EXPECT_EQ(u->cursor, 1);
  event("KEY_DEL_CUR");
  EXPECT_EQ(text(u), "az");
  // Left and right commit a pending character; delete drops it.
  TextEntry* p = make("a", "X");
  type(p, "22");
  event("KEY_LEFT");
  EXPECT_EQ(text(p), "XB");
  type(p, "3");
  event("KEY_DELETE");
  EXPECT_EQ(text(p), "XB");
  EXPECT_EQ(p->tapKey, TEXTENTRY_NO_KEY);
  // "-" entries let requests through.
  make("n-", "12");
  EXPECT_EQ(event("KEY_DELETE"), 0);
  EXPECT_EQ(saved(), "1");
  EXPECT_EQ(event("KEY_SOMETHING"), 0);
}

TEST_F(Entry, MaximumLengthAndNames) {
  TextEntry* e = make("n", "", 4);
  type(e, "12345");
  EXPECT_EQ(text(e), "1234");
  // A pending character holds its place: the same key may still cycle.
  TextEntry* f = make("a", "ABC", 4);
  type(f, "22");
  type(f, "3");
  type(f, "_");
  EXPECT_EQ(text(f), "ABCB");
  // Without maxlen, 253.
  TextEntry* g = make("n", std::string(253, '1').c_str());
  type(g, "2");
  EXPECT_EQ(text(g).size(), 253u);
  // A value from the card is cut to 319 bytes, at a character.
  std::string longValue = "a";
  for (int i = 0; i < 200; ++i) longValue += "\xC3\xA9";
  TextEntry* h = make("a", longValue.c_str(), 255);
  EXPECT_EQ(text(h).size(), 319u);
  EXPECT_EQ(h->cursor, 319);
  // "authstr" refuses star and pound.
  TextEntry* a = make("", "", 0, "authstr");
  type(a, "*#1");
  EXPECT_EQ(text(a), "");
  EXPECT_EQ(a->tapKey, 1);
}

TEST_F(Entry, FocusHintAndTicks) {
  TextEntry* a = make("n");
  TextEntry* b = make("n");
  // Only the focused entry takes keys and requests.
  type(a, "1");
  EXPECT_EQ(text(a), "");
  TextEntry_FrameStart(b);
  EXPECT_EQ(TextEntry_Focused(), nullptr);
  EXPECT_EQ(event("KEY_DELETE"), 0);
  type(b, "1");
  EXPECT_EQ(text(b), "");
  // Drawing at the list cursor focuses it.
  GUI_InitSurfaces();
  TextEntryPlace place{GUI_GetSurface(2), 10, 20, 0, 18, 13, 1, 0};
  TextEntry_Draw(a, &place);
  EXPECT_EQ(TextEntry_Focused(), a);
  type(a, "7");
  EXPECT_EQ(text(a), "7");
  // The soft keys' More list takes the keys while it is open.
  auto* keys = static_cast<SoftKeyView*>(GUI_Layer(1)->view);
  ASSERT_NE(keys, nullptr);
  keys->more = 1;
  type(a, "8");
  keys->more = 0;
  EXPECT_EQ(text(a), "7");
  TextEntry_Destroy(a);
  entries.erase(entries.begin());
  EXPECT_EQ(TextEntry_Focused(), nullptr);

  // The hint goes with the first edit.
  TextEntry* h = make("n");
  h->item->id.assign("Number");
  type(h, "#");
  EXPECT_TRUE(h->item->id.isEmpty());
  // The cursor blinks every half second; a pending tap stops blinking.
  int changes = 0;
  for (int i = 0; i < 20; ++i) changes += TextEntry_Key(h, GUIMSG_TICK_100MS, 0);
  EXPECT_EQ(changes, 4);
  TextEntry* steady = make("ne");
  EXPECT_EQ(TextEntry_Key(steady, GUIMSG_TICK_100MS, 0), 0);
  // Up and down commit and are left to the list view, which moves on;
  // accept commits through the list view.
  TextEntry* t = make("a");
  type(t, "2");
  EXPECT_EQ(TextEntry_Key(t, GUIMSG_KEY_PRESS, 19), 0);
  EXPECT_EQ(text(t), "A");
  type(t, "3");
  EXPECT_EQ(TextEntry_CommitPending(), 1);
  EXPECT_EQ(TextEntry_CommitPending(), 0);
  EXPECT_EQ(text(t), "AD");
  EXPECT_EQ(saved(), "AD");
  EXPECT_EQ(TextEntry_Width(1, 1), 40);
}

TEST_F(Entry, ChoiceLists) {
  struct Case {
    const char* choices;
    const char* prefix;
    int ok;
    const char* out;
  } cases[] = {
      {"Yes\x1ENo", "", 1, "Yes"},
      {"Yes\x1ENo", "N", 1, "o"},
      {"Yes\x1ENo", "Yes", 1, ""},
      {"One\x1EOther", "O", 0, ""},
      {"Yes\x1ENo", "x", 0, ""},
      {"", "", 1, ""},
      {"A\x1E\x1E"
       "B",
       "B", 1, ""},
  };
  for (const auto& c : cases) {
    char out[64] = "junk";
    EXPECT_EQ(TextEntry_MatchChoice(c.choices, c.prefix, out, sizeof out), c.ok) << c.prefix;
    EXPECT_STREQ(out, c.out) << c.prefix;
  }
  // Only the first 400 bytes of choices count.
  std::string many = std::string(399, 'x') + "\x1EYes";
  char out[16];
  EXPECT_EQ(TextEntry_MatchChoice(many.c_str(), "Y", out, sizeof out), 0);

  TextEntry* e = make("a#", "Yes\x1ENo");
  EXPECT_EQ(text(e), "Yes");
  EXPECT_EQ(saved(), "Yes");
  EXPECT_STREQ(e->item->label.text(), "Yes\x1ENo");
  for (int i = 0; i < 3; ++i) event("KEY_DELETE");
  type(e, "66");
  EXPECT_EQ(event("KEY_RIGHT"), 1);
  EXPECT_EQ(text(e), "No");
  EXPECT_EQ(saved(), "No");
  EXPECT_EQ(e->cursor, 2);
}

TEST_F(Entry, MaskedValuesStayInTheApplication) {
  GUI_RegisterApp(recorder);
  XML_SetHandler(19, windowText);
  TextEntry* e = make("n*", "", 0, "pin");
  make("n", "", 0, "user");
  TextEntry_SetFocus(e);
  type(e, "42");
  Dict_SetString(app->saved, "user", "bob");
  EXPECT_TRUE(GUI_IsMaskedParam(app, "pin"));
  EXPECT_FALSE(GUI_IsMaskedParam(app, "user"));
  EXPECT_STREQ(TextEntry_PublicValue(e->item), "");
  EXPECT_STREQ(TextEntry_PublicValue(items[1]), "");
  items[1]->value.assign("x");
  EXPECT_STREQ(TextEntry_PublicValue(items[1]), "x");

  // Handlers see the value ...
  GUI_PostRequest(app, "event=SAVE", nullptr, nullptr, nullptr);
  run();
  EXPECT_EQ(lastSeen["pin"], "42");
  // ... but a query, a "URL" merge and an outside card do not.
  GUI_PostRequest(app, "event=X", nullptr, nullptr, nullptr);
  int type = 0;
  void* word = nullptr;
  ASSERT_NE(readQueueMsg(GUI_Queue(), &type, &word), 0);
  Dict* d = static_cast<Dict*>(word);
  char url[256];
  ASSERT_GT(GUI_BuildFetchUrl(d, "http://h/p", url, sizeof url), 0);
  EXPECT_EQ(std::string(url).find("pin"), std::string::npos) << url;
  EXPECT_NE(std::string(url).find("user=bob"), std::string::npos) << url;
  GUI_HandleMessage(type, word);

  GUI_SetListRowMark(1);
  GUI_PostRequest(app, "event=URL", nullptr, nullptr, nullptr);
  GUI_SetListRowMark(0);
  run();
  EXPECT_EQ(lastSeen.count("pin"), 0u);
  EXPECT_EQ(lastSeen["user"], "bob");

  // A request to another application carries the other values only.
  GUI_PostRequest(app, "event=APP_REQUEST&amp;target=settings2", nullptr, nullptr, nullptr);
  GUI_RegisterApp([](Dict* d) {
    const char* href = static_cast<const char*>(Dict_Get(d, "href"));
    if (href == nullptr || std::strcmp(href, "settings2") != 0) return 0;
    ++otherAppSeen;
    EXPECT_EQ(Dict_Get(d, "pin"), nullptr);
    EXPECT_STREQ(static_cast<const char*>(Dict_Get(d, "user")), "bob");
    return 1;
  });
  otherAppSeen = 0;
  run();
  ASSERT_NE(GUI_FindApp("settings2"), nullptr);
  EXPECT_GE(otherAppSeen, 1);

  GUI_SetCurrentApp(app);
  windowTexts.clear();
  GUI_PageTextReceived("<card id=\"f\"><window>[&pin;|&user;]</window></card>", "http://h/p");
  EXPECT_EQ(windowTexts, std::vector<std::string>{"[|bob]"});
}

TEST_F(Entry, DrawsTheCursorBoxWhileFocused) {
  GUI_InitSurfaces();
  GuiSurface* s = GUI_GetSurface(2);
  s->right = GUI_SCREEN_W;
  TextEntry* e = make("n", "12");
  TextEntryPlace place{s, 20, 20, 100, 18, 13, 1, 0};
  TextEntry_Draw(e, &place);
  ASSERT_GT(e->boxHeight, 0);
  // The box is filled with the row's text colour while the cursor shows.
  auto pixel = [&](int x, int y) {
    const uint8_t* p = GUI_PlanePixels(s->plane) + GUI_ROW_BYTES * (s->top + y) + 2 * (s->left + x);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  };
  const int bx = e->boxX, by = e->boxY + e->boxHeight / 2;
  EXPECT_EQ(pixel(bx, by), GUI_ColorRGB565(18));
  for (int i = 0; i < 5; ++i) TextEntry_Key(e, GUIMSG_TICK_100MS, 0);
  GUI_FillRect(13, nullptr, s);
  TextEntry_Draw(e, &place);
  EXPECT_EQ(pixel(bx, by), GUI_ColorRGB565(13));
  // Out of focus, no cursor; a tall entry draws without one too.
  TextEntryPlace other = place;
  other.atCursor = 0;
  TextEntry_FrameStart(e);
  TextEntry* t = make("nt", "123456789012345678");
  TextEntry_FrameStart(t);
  TextEntry_Draw(t, &other);
  EXPECT_EQ(TextEntry_Focused(), nullptr);
}

// With the font and flat pictures: the value box, masking, scrolling marks
// and the multi-tap box.
class EntryScreen : public Entry {
 protected:
  void SetUp() override {
    Entry::SetUp();
    std::ifstream f(hs::testing::binaryDir() + "/share/graphics/default.font", std::ios::binary);
    root.writeFile("/usr/share/graphics/default.font",
                   std::string(std::istreambuf_iterator<char>(f), {}));
    const struct {
      const char* name;
      int w, h;
      uint32_t rgb;
    } pictures[] = {{"set_value_selected_left.png", 4, 20, kLeft},
                    {"set_value_selected_mid.png", 1, 20, kMid},
                    {"set_value_selected_right.png", 4, 20, kRight},
                    {"tri_left.png", 5, 9, kTriLeft},
                    {"tri_right.png", 5, 9, kTriRight}};
    for (const auto& p : pictures)
      hs::testing::writeFlatPng(root.path(std::string("/usr/share/graphics/") + p.name), p.w, p.h,
                                p.rgb);
    T2K_Init();
    ASSERT_EQ(hs::fontdrv::loadFonts(FNT_DEFAULT_FONT, false, 0), 0);
    IMG_ReleaseAll();
    GUI_InitSurfaces();
    surface = GUI_GetSurface(2);
    surface->right = GUI_SCREEN_W;
    GUI_FillRect(GUI_COLOR_WHITE, nullptr, surface);
  }
  void TearDown() override {
    IMG_ReleaseAll();
    Entry::TearDown();
  }
  uint16_t at(int x, int y) {
    return hs::loadU16le(GUI_PlanePixels(surface->plane) + (surface->top + y) * GUI_ROW_BYTES +
                         2 * (surface->left + x));
  }
  // The pixels of the entry's row.
  std::vector<uint16_t> row(int x0, int x1, int y) {
    std::vector<uint16_t> px;
    for (int yy = y; yy < y + 20; ++yy)
      for (int x = x0; x < x1; ++x) px.push_back(at(x, yy));
    return px;
  }
  std::vector<uint16_t> drawn(const char* flags, const char* value) {
    GUI_FillRect(GUI_COLOR_WHITE, nullptr, surface);
    TextEntry* e = make(flags, value);
    TextEntryPlace place{surface, 10, 20, 120, GUI_COLOR_MENUTEXT, GUI_COLOR_WHITE, 0, 0};
    TextEntry_Draw(e, &place);
    return row(10, 130, 20);
  }
  static constexpr uint32_t kLeft = 0x2040A0, kMid = 0x3050B0, kRight = 0x4060C0,
                            kTriLeft = 0xA02020, kTriRight = 0x20A020;
  GuiSurface* surface = nullptr;
};

TEST_F(EntryScreen, ValueBoxAndMasking) {
  drawn("n", "12");
  EXPECT_EQ(at(10, 30), GUI_Rgb565(kLeft));
  EXPECT_EQ(at(100, 21), GUI_Rgb565(kMid));
  EXPECT_EQ(at(127, 30), GUI_Rgb565(kRight));
  EXPECT_EQ(at(131, 30), GUI_Rgb565(0xFFFFFF));
  // Masked entries show the same marks for any text of one length.
  EXPECT_NE(drawn("a", "abc"), drawn("a", "xyz"));
  EXPECT_EQ(drawn("a*", "abc"), drawn("a*", "xyz"));
  EXPECT_EQ(drawn("a.", "abc"), drawn("a*.", "xyz"));
  EXPECT_NE(drawn("a*", "abc"), drawn("a.", "abc"));
  EXPECT_NE(drawn("a*", "abc"), drawn("a*", "abcd"));
}

TEST_F(EntryScreen, ScrollMarksKeepTheCursorInView) {
  const std::string text(40, '8');
  auto pixels = [&](const char* flags) {
    drawn(flags, text.c_str());
    return std::make_pair(at(15, 20 + 10), at(122, 20 + 10));
  };
  // Cursor at the end: text hidden on the left.
  auto end = pixels("n");
  EXPECT_EQ(end.first, GUI_Rgb565(kTriLeft));
  EXPECT_NE(end.second, GUI_Rgb565(kTriRight));
  // Cursor at the start: the text runs on past the right edge.
  auto start = pixels("nc");
  EXPECT_NE(start.first, GUI_Rgb565(kTriLeft));
  EXPECT_EQ(start.second, GUI_Rgb565(kTriRight));
}

TEST_F(EntryScreen, PendingTapShowsTheKeysList) {
  TextEntry* e = make("a", "");
  type(e, "22");
  TextEntryPlace place{surface, 10, 20, 120, GUI_COLOR_MENUTEXT, GUI_COLOR_WHITE, 1, 0};
  TextEntry_Draw(e, &place);
  // Below the row: the framed box with the pending letter marked.
  bool framed = false, marked = false;
  for (int x = 10; x < 80; ++x) {
    framed |= at(x, 40) == GUI_ColorRGB565(GUI_COLOR_MENUTEXT);
    for (int y = 41; y < 60; ++y) marked |= at(x, y) == GUI_ColorRGB565(GUI_COLOR_REVERSEBLUE);
  }
  EXPECT_TRUE(framed);
  EXPECT_TRUE(marked);
  // At the bottom of the surface it goes above the row.
  GUI_FillRect(GUI_COLOR_WHITE, nullptr, surface);
  const int bottom = surface->bottom - surface->top - 20;
  place.y = bottom;
  TextEntry_Draw(e, &place);
  EXPECT_EQ(at(20, bottom - 20), GUI_ColorRGB565(GUI_COLOR_MENUTEXT));
  EXPECT_NE(at(20, bottom + 20), GUI_ColorRGB565(GUI_COLOR_MENUTEXT));
}

}  // namespace
