// Cards turned into view layers: display lines with their exact bytes, list
// rows, titles and prompts, fonts, icons, images, dates and the sections
// (window, background, update, keybindings).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "support/view_fixture.h"
#include "ui/appmgr.h"
#include "ui/card_view.h"
#include "ui/color.h"
#include "ui/deckstore.h"
#include "ui/fontdrv.h"
#include "ui/inline.h"
#include "ui/listview.h"
#include "ui/skin.h"
#include "ui/skin_pictures.h"
#include "ui/softkeys.h"
#include "ui/surface.h"
#include "ui/text.h"

namespace {

using enginetest::seq;
using enginetest::ViewTest;

std::string card(const std::string& body) {
  return "<card id=\"c\">" + body + "</card>";
}

TEST_F(ViewTest, WindowTextMakesLinesWithFontSequencesAndTitle) {
  show(
      card("<window><title>Menu</title>One<br/><font fore=\"RED\" code=\"2\">Two</font>"
           "<rj/>3</window>"));
  ListView* v = list();
  EXPECT_STREQ(v->title.text(), "Menu");
  EXPECT_EQ(line(0), "One");
  EXPECT_EQ(line(1), seq(0x80, 0x80, 12) + seq(0x89, 0x82, 0x80) + "Two" + seq(0x80, 0x82, 0x80) +
                         seq(0x9C, 0x80, 0x80) + "3");
  EXPECT_EQ(v->lineCount, 2);
  EXPECT_EQ(v->lineMenuFirst, LINE_NONE);
}

TEST_F(ViewTest, WindowTextWrapsAtWordsAndLineFeeds) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "word" + std::to_string(i) + " ";
  show(card("<window>" + text + "<br/>end</window>"));
  ListView* v = list();
  ASSERT_GE(v->lineCount, 3);
  std::string joined;
  for (int i = 0; i + 1 < v->lineCount; ++i) {
    const std::string l = line(i);
    ASSERT_FALSE(l.empty()) << i;
    EXPECT_LE(GUI_TextWidth(l.c_str(), 0), GUI_LayoutWidth()) << l;
    // Every break falls between words.
    EXPECT_EQ(l.back(), ' ') << l;
    joined += l;
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(line(v->lineCount - 1), "end");
}

TEST_F(ViewTest, RedrawSizesTheListSurfaceToTheLayout) {
  show(card("<window>text</window>"));
  message(GUIMSG_REDRAW);
  EXPECT_EQ(GUI_GetSurface(2)->right, 176);
  show(card("<window linemenu=\"wide\"><item type=\"line\">L</item></window>"));
  message(GUIMSG_REDRAW);
  EXPECT_EQ(GUI_GetSurface(2)->right, 176 - 20);
}

TEST_F(ViewTest, BadFontCodeAppendsNothing) {
  show(card("<window><font code=\"7\">X</font></window>"));
  // Only the text and the closing default colours.
  EXPECT_EQ(line(0), "X" + seq(0x80, 0x82, 0x80));
}

// Cards fill a colour from a parameter that is empty for a row drawn as
// usual: an empty colour keeps the current one instead of turning white.
TEST_F(ViewTest, EmptyColourAppendsNothing) {
  show(card("<window><font fore=\"\" back=\"\">X</font><font fore=\"DARKGRAY\">Y</font></window>"));
  EXPECT_EQ(line(0),
            "X" + seq(0x80, 0x82, 0x80) + seq(0x80, 0x80, 6) + "Y" + seq(0x80, 0x82, 0x80));
}

TEST_F(ViewTest, MenuItemsBecomeRowSequencesOneLineEach) {
  show(
      card("<window><item type=\"menu\" name=\"n\" value=\"1\" onpick=\"event=P1\">First</item>"
           "<item type=\"menu\" hide=\"1\">Hidden</item>"
           "<item type=\"menu\" hide=\"0\">Second</item>"
           "<item type=\"menu\"> <br/> </item>"
           "<item>No type</item></window>"));
  ListView* v = list();
  ASSERT_EQ(v->itemCount, 2);
  EXPECT_EQ(label(0), "First");
  EXPECT_EQ(label(1), "Second");
  EXPECT_EQ(line(0), seq(0x84, 0x80, 0x80));
  EXPECT_EQ(line(1), seq(0x84, 0x81, 0x80));
  EXPECT_EQ(v->items[1]->firstLine, 1);
  EXPECT_EQ(v->items[1]->lastLine, 1);
  EXPECT_EQ(v->lineCount, 2);
  // The first row is selected and the list texts published.
  EXPECT_EQ(v->cursor, 1);
}

TEST_F(ViewTest, LongLabelWrapsAtAWordAndTakesTwoRowLines) {
  show(
      card("<window><item type=\"menu\">Alpha beta gamma delta epsilon zeta eta theta"
           "</item><item type=\"menu\">Next</item></window>"));
  ListView* v = list();
  ASSERT_EQ(v->itemCount, 2);
  const std::string l = label(0);
  const size_t nl = l.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(l[nl - 1], ' ') << l;  // the break follows a blank
  EXPECT_EQ(line(0), seq(0x84, 0x80, 0x80));
  EXPECT_EQ(line(1), seq(0x84, 0x80, 0x81));
  EXPECT_EQ(v->items[0]->lastLine, 1);
  EXPECT_EQ(v->items[1]->firstLine, 2);
}

TEST_F(ViewTest, UnnumberedRowsGetTwoBlanksAfterTheirBreak) {
  std::string word(60, 'w');
  show(card("<window><item type=\"menu\" flags=\"u\">" + word + "</item></window>"));
  const std::string l = label(0);
  ASSERT_NE(l.find("\n  w"), std::string::npos) << l;
}

TEST_F(ViewTest, ListHoldsAtMostOneHundredRows) {
  std::string body;
  for (int i = 0; i < 105; ++i) body += "<item type=\"menu\">R" + std::to_string(i) + "</item>";
  show(card("<window>" + body + "</window>"));
  EXPECT_EQ(list()->itemCount, LIST_ITEMS_MAX);
  EXPECT_EQ(label(99), "R99");
}

TEST_F(ViewTest, InputAndHyperContinueTheCurrentLine) {
  show(
      card("<window>Name <item type=\"input\" name=\"n\" value=\"v\"/>"
           "<item type=\"hyper\">link</item><item type=\"hyper\">more</item></window>"));
  ListView* v = list();
  ASSERT_EQ(v->itemCount, 3);
  EXPECT_EQ(line(0), "Name " + seq(0x85, 0x80, 0x80));
  EXPECT_EQ(line(1), seq(0x86, 0x81, 0x80) + seq(0x86, 0x82, 0x80));
}

TEST_F(ViewTest, AnEntrysInitialValueIsCutTo319Characters) {
  show(card("<window><item type=\"input\" name=\"n\" value=\"" + std::string(400, 'v') +
            "\"/></window>"));
  EXPECT_EQ(list()->items[0]->value.length(), 319);
}

TEST_F(ViewTest, HighlightAttributeOpensOnItsRowOrShowsNone) {
  std::string rows;
  for (int i = 1; i <= 5; ++i) rows += "<item type=\"menu\">R" + std::to_string(i) + "</item>";
  show(card("<window highlight=\"3\">" + rows + "</window>"));
  EXPECT_EQ(list()->cursor, 3);
  show(card("<window highlight=\"no\"><title>Other</title>" + rows + "</window>"));
  EXPECT_NE(list()->flags & LV_NO_HIGHLIGHT, 0u);
}

TEST_F(ViewTest, SameMenuShownAgainRestoresTheRow) {
  std::string rows;
  for (int i = 1; i <= 5; ++i) rows += "<item type=\"menu\">R" + std::to_string(i) + "</item>";
  const std::string menu = card("<window><title>Menu</title>" + rows + "</window>");
  show(menu);
  event("event=KEY_DOWN");
  event("event=KEY_DOWN");
  EXPECT_EQ(list()->cursor, 3);
  show(card("<window><title>Else</title>" + rows + "</window>"));
  EXPECT_EQ(list()->cursor, 1);
  show(menu);
  // The other screen in between forgot the saved row: a card with another
  // title starts at row 1.
  EXPECT_EQ(list()->cursor, 1);
  event("event=KEY_DOWN");
  show(menu);
  EXPECT_EQ(list()->cursor, 2);
}

TEST_F(ViewTest, KeybindingsOnlyCardLeavesTheList) {
  show(card("<window><item type=\"menu\">Keep</item><item type=\"menu\">Me</item></window>"));
  show(card("<keybindings><item id=\"k\" onpick=\"event=K\">Key</item></keybindings>"));
  EXPECT_EQ(list()->itemCount, 2);
  EXPECT_EQ(line(0), seq(0x84, 0x80, 0x80));
  auto* keys = static_cast<SoftKeyView*>(GUI_Layer(1)->view);
  ASSERT_EQ(keys->count, 1);
}

// An item id binds a key only when it names one; any other is a soft key.
TEST_F(ViewTest, ItemIdsThatNameNoKeyAreSoftKeys) {
  show(
      card("<keybindings><item id=\"KEY_MENU\" onpick=\"event=M\">Menu</item>"
           "<item id=\"KEY_VOL_UP\" onpick=\"event=V\">Up</item></keybindings>"));
  auto* keys = static_cast<SoftKeyView*>(GUI_Layer(1)->view);
  ASSERT_EQ(keys->count, 1);
  EXPECT_STREQ(keys->items[0]->id.text(), "KEY_MENU");
  EXPECT_STREQ(keys->items[0]->label.text(), "Menu");
  EXPECT_EQ(GUI_KeyBinding(GUI_KeyNameToIndex("KEY_MENU")), nullptr);
  ASSERT_NE(GUI_KeyBinding(GUI_KeyNameToIndex("KEY_VOL_UP")), nullptr);
}

// Colour names are taken as written; a value takes the first colour with it,
// black's first entry included, and black text draws black.
TEST_F(ViewTest, FontColoursByNameAndValue) {
  struct Case {
    const char* fore;
    int escape;
  } cases[] = {
      {"RED", 12}, {"red", 13}, {"#FF0000", 12}, {"BLACK", 1}, {"#000000", GUI_COLOR_ESCAPE_ZERO},
  };
  for (const Case& c : cases) {
    show(card(std::string("<window><font fore=\"") + c.fore + "\">A</font></window>"));
    EXPECT_EQ(line(0), seq(0x80, 0x80, c.escape) + "A" + seq(0x80, 0x82, 0x80)) << c.fore;
  }
  GuiSurface* s = GUI_GetSurface(4);
  uint8_t* pixels = GUI_PlanePixels(s->plane);
  for (size_t i = 0; i < GUI_FRAME_BYTES; i += 2) hs::storeU16le(pixels + i, 0xFFFF);
  const std::string text = line(0);
  GUI_DrawText(text.c_str(), 255, GUI_COLOR_WHITE, GUI_COLOR_WHITE, 0, 0, s);
  int black = 0;
  for (int y = 0; y < GUI_LINE_HEIGHT; ++y)
    for (int x = 0; x < 20; ++x) black += hs::loadU16le(pixels + y * GUI_ROW_BYTES + 2 * x) == 0;
  EXPECT_GT(black, 0);
}

TEST_F(ViewTest, UpdateChangesTheRowWithTheSameId) {
  show(
      card("<window><item type=\"menu\" id=\"a\">Old</item><item type=\"menu\">B</item>"
           "</window>"));
  GUI_Layer(3)->changed = 0;
  show(
      card("<update><item id=\"a\" onpick=\"event=NEW\">New</item>"
           "<item id=\"zz\">Nobody</item></update>"));
  EXPECT_EQ(label(0), "New");
  EXPECT_STREQ(list()->items[0]->onpick.text(), "event=NEW");
  EXPECT_EQ(list()->itemCount, 2);
}

TEST_F(ViewTest, IconsMakeTheirSequences) {
  show(
      card("<window><icon id=\"BT=5,Phone one\"/><icon id=\"icon_speaker.png\" nframe=\"40\" "
           "delay=\"0\"/>x</window>"));
  const std::string l = line(0);
  ASSERT_GE(l.size(), 9u);
  EXPECT_EQ(l.substr(0, 4), seq(0x82, 0x80, 1));
  EXPECT_STREQ(Inline_DeviceNames()[0].name, "Phone one");
  EXPECT_EQ(Inline_DeviceNames()[0].interval, 5u);
  // Frames clamp to 31 and the delay to 1: 1 + 8 x 31.
  EXPECT_EQ(static_cast<uint8_t>(l[4]), 0x80);
  EXPECT_NE(l[6], 0);
  EXPECT_EQ(static_cast<uint8_t>(l[7]), 1 + 8 * 31);
  EXPECT_EQ(l.substr(8), "x");
}

TEST_F(ViewTest, NamedIconAndUnknownIcon) {
  size_t n = 0;
  const hs::skin::BuiltinIcon* icons = hs::skin::builtinIcons(&n);
  ASSERT_GT(n, 0u);
  show(card(std::string("<window><icon id=\"") + icons[0].name +
            "\"/><icon id=\"no-such\"/>z</window>"));
  EXPECT_EQ(line(0), seq(0x82, 0x80, 2) + "z");
}

TEST_F(ViewTest, DatesTakeIdsAndTheTwentyFirstUsesIdZero) {
  std::string body;
  for (int i = 0; i < 21; ++i) body += "<date form=\"H:i\"/>";
  show(card("<window>" + body + "</window>"));
  std::string all;
  for (int i = 0; i < list()->lineCount; ++i) all += line(i);
  EXPECT_EQ(all.substr(0, 8), seq(0x88, 0x80, 0x80) + seq(0x88, 0x81, 0x80));
  EXPECT_NE(all.find(seq(0x88, 0x93, 0x80)), std::string::npos);
  // Showing the window again frees the ids.
  show(card("<window><date form=\"H\"/></window>"));
  EXPECT_EQ(line(0), seq(0x88, 0x80, 0x80));
  ASSERT_NE(GUI_FindDateRecord(0), nullptr);
  EXPECT_STREQ(GUI_FindDateRecord(0)->pattern, "H");
}

TEST_F(ViewTest, EmptyDateValueShowsNothing) {
  show(card("<window><date value=\"\"/>t</window>"));
  EXPECT_EQ(line(0), "t");
}

TEST_F(ViewTest, SliderAndCallTimerSequences) {
  show(
      card("<window><slider value=\"20\" max=\"10\"/><calltimer callid=\"line1\" "
           "value=\"1:02:05\"/>c</window>"));
  EXPECT_EQ(line(0), seq(0x83, 0x80 | 20, 0x80 | 10) + seq(0x81, 0x80, 0x80) + "c");
  EXPECT_STREQ(GUI_CallTimerSlots()[0].name, "line1");
  EXPECT_EQ(GUI_CallTimerSlots()[0].start, 1204502700u - 3725u);
}

TEST_F(ViewTest, ImageReservesLinesOfItsHeightEvenWhenMissing) {
  show(card("<window>Top<image height=\"45\" href=\"missing.png\"/></window>"));
  ListView* v = list();
  EXPECT_EQ(line(0), "Top");
  // 45 pixels take three lines of 20, after the text line.
  EXPECT_EQ(v->lineCount, 4);
}

TEST_F(ViewTest, ImageSlicesOnePerLine) {
  show(card("<window><image height=\"30\" align=\"center\" href=\"homepage.png\"/></window>"));
  ASSERT_EQ(list()->lineCount, 2);
  const std::string a = line(0), b = line(1);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(static_cast<uint8_t>(a[1]), 0x87);
  EXPECT_NE(a[2], 0);
  EXPECT_EQ(static_cast<uint8_t>(a[3]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(b[3]), 0x81);
}

TEST_F(ViewTest, BackgroundBuildsLayerZeroAndPromptGoesToTheStatusLine) {
  show(card("<background><prompt>Hello</prompt>Status<rj/>R<br/>Second</background>"));
  BackgroundView* bg = GUI_BackgroundView();
  EXPECT_EQ(std::string(bg->lines[0]), "Status" + seq(0x9C, 0x80, 0x80) + "R");
  EXPECT_EQ(std::string(bg->lines[1]), "Second");
  EXPECT_STREQ(currentStatusText(), "Hello");
  EXPECT_EQ(GUI_LayoutWidth(), 176);
}

TEST_F(ViewTest, OverlongTitleIsNotAppended) {
  show(card("<window><title>" + std::string(70, 'T') + "</title>x</window>"));
  EXPECT_STREQ(list()->title.text(), "");
}

TEST_F(ViewTest, OverlongBackgroundPictureIsIgnored) {
  show(card("<window backgnd=\"" + std::string(67, 'b') + "\">x</window>"));
  EXPECT_TRUE(list()->background.isEmpty());
  show(card("<window backgnd=\"pic.png\">x</window>"));
  EXPECT_STREQ(list()->background.text(), "pic.png");
}

TEST_F(ViewTest, InstructionIconPrefixesThePromptUnlessItsNameIsTooLong) {
  // A window clears the prompt, so the instruction shows over a list left
  // from before.
  show(
      "<card id=\"i\" insicon=\"2,3,icon_speaker.png\" instruction=\"Press\"><keybindings/>"
      "</card>");
  const std::string prompt = list()->prompt.text();
  ASSERT_EQ(prompt.size(), 4u + 5u);
  EXPECT_EQ(static_cast<uint8_t>(prompt[1]), 0x82);
  EXPECT_EQ(static_cast<uint8_t>(prompt[3]), 3 + 8 * 2);
  EXPECT_EQ(prompt.substr(4), "Press");
  show("<card id=\"j\" insicon=\"2,3," + std::string(32, 'p') +
       ".png\" instruction=\"Press\"><keybindings/></card>");
  EXPECT_STREQ(list()->prompt.text(), "Press");
}

TEST_F(ViewTest, LineItemsMakeTheLineMenu) {
  show(
      card("<window linemenu=\"wide\"><item type=\"menu\">M</item>"
           "<item type=\"line\">L1</item><item type=\"line\">L2</item></window>"));
  ListView* v = list();
  EXPECT_EQ(v->layout, 2);
  EXPECT_EQ(v->lineMenuFirst, 1);
  EXPECT_EQ(v->lineMenuCount, 2);
}

TEST_F(ViewTest, BasicInitCardWithParameters) {
  const char* text = DeckStore_Find("basic", "init");
  ASSERT_NE(text, nullptr);
  Dict* params = enginetest::makeDict({{"dis", "Ready to call"}, {"hlogin", "1"}});
  show(text, params);
  Dict_Destroy(params);
  EXPECT_EQ(line(0), "Ready to call");
  EXPECT_EQ(list()->lineCount, 1);
  EXPECT_EQ(list()->itemCount, 0);
  EXPECT_EQ(GUI_Layer(3)->owner, GUI_CurrentApp());
  // The key bindings, and the hidden login key is not a soft key.
  EXPECT_NE(GUI_KeyBinding(GUI_KeyNameToIndex("KEY_VOL_UP")), nullptr);
  EXPECT_EQ(static_cast<SoftKeyView*>(GUI_Layer(1)->view)->count, 0);
}

TEST_F(ViewTest, BasicBackCardBuildsTheBackgroundLayer) {
  const char* text = DeckStore_Find("basic", "back");
  ASSERT_NE(text, nullptr);
  Dict* params = enginetest::makeDict({{"font", "2"},
                                       {"icbat", "icon_battery3.png"},
                                       {"nframe", "1"},
                                       {"ndelay", "1"},
                                       {"tform", "h:i A"},
                                       {"phone", "1234"},
                                       {"sp", ""},
                                       {"backimg", "homepage.png"}});
  show(text, params);
  Dict_Destroy(params);
  BackgroundView* bg = GUI_BackgroundView();
  const std::string l0 = bg->lines[0];
  EXPECT_EQ(l0.substr(0, 4), seq(0x89, 0x82, 0x80));
  EXPECT_EQ(static_cast<uint8_t>(l0[5]), 0x82);
  const std::string l1 = bg->lines[1];
  EXPECT_EQ(l1.substr(0, 4), seq(0x88, 0x80, 0x80));
  EXPECT_NE(l1.find("1234"), std::string::npos);
  EXPECT_EQ(GUI_Layer(0)->owner, GUI_CurrentApp());
}

// The status line's background card is laid out in its own font size; a
// window drawn after it keeps the size its lines were laid out in.
TEST_F(ViewTest, ListDrawnAfterABackgroundCardKeepsItsFontSize) {
  show(card("<window><br/>&nbsp;&nbsp;HTTP Error</window>"));
  GUI_PaintAllLayers();
  const auto listPixels = [] {
    return std::string(reinterpret_cast<const char*>(GUI_PlanePixels(GUI_GetSurface(2)->plane)),
                       GUI_FRAME_BYTES);
  };
  const std::string alone = listPixels();
  const int size = FNT_CurrentSize();
  // The status line updateicon posts, between the layout and the draw; its
  // first line selects size 2.
  Dict* params = enginetest::makeDict({{"font", "2"}, {"phone", "1234"}});
  show(DeckStore_Find("basic", "back"), params);
  Dict_Destroy(params);
  EXPECT_EQ(FNT_CurrentSize(), size);
  GUI_PaintAllLayers();
  EXPECT_TRUE(listPixels() == alone) << "the list was drawn in another font size";
  EXPECT_EQ(FNT_CurrentSize(), size);
}

TEST(WrapPoint, BreaksAfterTheLastBlankOrInsideALongWord) {
  // Without a font every width is 0, so a blank never leaves 89 pixels: the
  // break goes at the overflow position.
  char text[64] = "abc defgh";
  EXPECT_EQ(GUI_FindWrapPoint(text, sizeof text, 6, 0, 0, 1), 7);
  EXPECT_STREQ(text, "abc de\nfgh");
  char unnumbered[64] = "abcdef";
  EXPECT_EQ(GUI_FindWrapPoint(unnumbered, sizeof unnumbered, 3, 0, 0, 0), 4);
  EXPECT_STREQ(unnumbered, "abc\n  def");
  char full[8] = "abcdef";
  EXPECT_EQ(GUI_FindWrapPoint(full, sizeof full, 3, 0, 0, 0), -1);
}

}  // namespace
