// The XML objects' part of the markup grammar, parsed from the deck level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/markup.h"

namespace {

std::vector<std::string> gCalls;

template <int N>
int record(int code, void* argument) {
  std::string s = std::to_string(N) + ":";
  if (code == XML_ELEMENT_START) {
    s += "start";
  } else if (code == XML_ELEMENT_END) {
    s += "end";
  } else if (code == XML_TEXT) {
    // The empty texts between elements are not recorded.
    if (*static_cast<const char*>(argument) == '\0') return 0;
    s += std::string("text ") + static_cast<const char*>(argument);
  } else if (code == XML_START_TAG_DONE) {
    return 0;
  } else {
    s += std::to_string(code) + " " + static_cast<const char*>(argument);
  }
  gCalls.push_back(s);
  return 0;
}

template <int... N>
void installAll(std::integer_sequence<int, N...>) {
  (XML_SetHandler(N + 26, record<N + 26>), ...);
}

class Grammar : public ::testing::Test {
 protected:
  void SetUp() override {
    XML_InitBuffers();
    for (int i = 0; i < XML_NODES; ++i) saved[i] = XML_SetHandler(i, nullptr);
    installAll(std::make_integer_sequence<int, 50>{});
    gCalls.clear();
  }
  void TearDown() override {
    for (int i = 0; i < XML_NODES; ++i) XML_SetHandler(i, saved[i]);
    XML_ClearError();
  }
  bool parse(const std::string& text) {
    const char* p = text.c_str();
    return XML_Parse(&p, 2, nullptr) != 0;
  }
  XmlHandler saved[XML_NODES];
};

TEST_F(Grammar, ObjectsCallTheirElementHandlersInOrder) {
  ASSERT_TRUE(
      parse("<ZorvaIPPhoneMenu><Title>T</Title><MenuItem><Name>N</Name><URL>http://h/</URL>"
            "<IconIndex>2</IconIndex></MenuItem><SoftKeyItem><Name>Exit</Name>"
            "<Position>1</Position></SoftKeyItem></ZorvaIPPhoneMenu>"));
  std::vector<std::string> want = {
      "27:start",  "66:start",  "66:text T",    "66:end",   "53:start",
      "54:start",  "54:text N", "54:end",       "56:start", "56:text http://h/",
      "56:end",    "31:start",  "31:text 2",    "31:end",   "53:end",
      "37:start",  "54:start",  "54:text Exit", "54:end",   "61:start",
      "61:text 1", "61:end",    "37:end",       "27:end"};
  EXPECT_EQ(gCalls, want);
}

TEST_F(Grammar, ExecuteItemsCarryTheirAttributes) {
  ASSERT_TRUE(
      parse("<ZorvaIPPhoneExecute><ExecuteItem Priority=\"1\" URL=\"Dial:123\"/>"
            "</ZorvaIPPhoneExecute>"));
  std::vector<std::string> want = {"42:start",        "38:start", "38:255 1",
                                   "38:254 Dial:123", "38:end",   "42:end"};
  EXPECT_EQ(gCalls, want);
}

TEST_F(Grammar, EveryObjectIsReachedAndNamesMatchExactly) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"<ZorvaIPPhoneText><Title>t</Title><Text>x</Text><Icon>i</Icon></ZorvaIPPhoneText>", true},
      {"<ZorvaIPPhoneInput><URL>u</URL><InputItem><DisplayName>d</DisplayName>"
       "<QueryStringParam>q</QueryStringParam><InputFlags>A</InputFlags>"
       "<DefaultValue>v</DefaultValue></InputItem></ZorvaIPPhoneInput>",
       true},
      {"<ZorvaIPPhoneIconFileMenu><IconItem><Index>0</Index><URL>u</URL></IconItem>"
       "</ZorvaIPPhoneIconFileMenu>",
       true},
      {"<ZorvaIPPhoneGraphicFileMenu><LocationX>0</LocationX><URL>u</URL>"
       "</ZorvaIPPhoneGraphicFileMenu>",
       true},
      {"<ZorvaIPPhoneDirectory><DirectoryEntry><Name>n</Name><Telephone>1</Telephone>"
       "</DirectoryEntry></ZorvaIPPhoneDirectory>",
       true},
      {"<setBackground><background><image>a</image><icon>b</icon></background></setBackground>",
       true},
      {"<setRingTonePreview><ringTone>r</ringTone></setRingTonePreview>", true},
      {"<cancelBackgroundPreview/>", true},
      {"<ZorvaIPPhoneExecut/>", false},
      {"<zorvaIPPhoneText/>", false},
      {"<ZorvaIPPhoneText><text>x</text></ZorvaIPPhoneText>", false},
      {"<ZorvaIPPhoneGraphicFileMenu><Data>00</Data></ZorvaIPPhoneGraphicFileMenu>", false},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    XML_ClearError();
    EXPECT_EQ(parse(c.text), c.ok) << c.text;
  }
}

TEST_F(Grammar, NodesListOnlyTheirOwnChildren) {
  int code = -1;
  EXPECT_EQ(XML_FindElement(26, "Title", &code), nullptr) << "node 26 lists nothing";
  EXPECT_NE(XML_FindElement(28, "IconItem", &code), nullptr);
  EXPECT_EQ(code, 30);
  EXPECT_EQ(XML_FindElement(27, "IconItem", &code), nullptr);
  EXPECT_EQ(XML_FindElement(53, "Telephone", &code), &XML_Grammar()[75]);
  EXPECT_EQ(XML_FindElement(38, "URL", &code), &XML_Grammar()[38]);
  EXPECT_EQ(code, 254);
  EXPECT_EQ(XML_FindElement(48, "icon", &code), nullptr) << "a preview has no icon";
}

}  // namespace
