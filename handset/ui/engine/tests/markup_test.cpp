// The text decoder, the tokenizer and the parser over the grammar.
#include "ui/markup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace {

using enginetest::decode;
using enginetest::EngineTest;
using enginetest::makeDict;

class Decoder : public EngineTest {};

TEST_F(Decoder, TableOfCases) {
  Dict* d = makeDict({{"name", "Alice"}, {"utf", "\xC3\xA9\xC3\xA9"}});
  struct Case {
    const char* in;
    bool textMode;
    std::string out;
  } cases[] = {
      {"&amp;amp;\"rest", false, "&amp;"},
      {"&nbsp;&nbsp;&nbsp;__Ethernet Disconnected;", true, "   Ethernet Disconnected"},
      {"__No Such Phrase Here;", true, "No Such Phrase Here"},
      {"\n    A", true, "A"},
      {"a  b", true, "a  b"},
      {"a\tb\x01\x1F\x1E\x1D", true, "a b\x1F\x1E\x1D"},
      {"x\vy", true, "x\ny"},
      {"&#65;&#x41;&#321;", true, "AAA"},
      {"&#0;&#128;&#x80;z", true, "z"},  // never a NUL, never an inline lead
      {"&#6q5;", true, "A"},             // other characters inside are skipped
      {"&@79;", true, std::string("\x80\x8A\x4F\x80", 4)},
      {"&@256;x", true, "x"},  // low byte 0 gives nothing
      {"&name;!", true, "Alice!"},
      {"&absent;!", true, "!"},
      {"&lt;card&gt;&quot;&apos;", true, "<card>\"'"},
      {"a__b", true, "a__b"},     // no ";": underscores stay
      {"__a__b;", true, "__ab"},  // "__" before the ";": copied, then "__b;"
      {"__a\nb;", true, "__ab;"},
      {"__;", true, "__;"},
      {"tail\"after", false, "tail"},
      {"text<tag", true, "text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.in, c.textMode, d), c.out) << c.in;
  }
  EXPECT_EQ(decode("&name;", true, nullptr), "");
  Dict_Destroy(d);
}

TEST_F(Decoder, PositionAndCutting) {
  const char* text = "abcdef\"next";
  const char* p = text;
  char out[4];
  XML_DecodeText(&p, out, sizeof out, 0, nullptr);
  EXPECT_STREQ(out, "abc");
  EXPECT_STREQ(p, "next");  // past the quote even when the value was cut
  // An entity value that does not fit is cut at a character boundary.
  Dict* d = makeDict({{"v", "a\xC3\xA9\xC3\xA9"}});
  EXPECT_EQ(decode("&v;", true, d, 5), "a\xC3\xA9");
  EXPECT_EQ(decode("&v;", true, d, 3), "a");
  // Entity names past 95 characters give nothing.
  std::string longName(96, 'n');
  Dict_SetString(d, longName.c_str(), "X");
  EXPECT_EQ(decode("&" + longName + ";", true, d), "");
  std::string okName(95, 'n');
  Dict_SetString(d, okName.c_str(), "Y");
  EXPECT_EQ(decode("&" + okName + ";", true, d), "Y");
  Dict_Destroy(d);
}

TEST_F(Decoder, Modes) {
  XML_SetKeepNewlines(1);
  EXPECT_EQ(decode("a\nb", true), "a\nb");
  XML_SetKeepWhitespace(1);
  EXPECT_EQ(decode("a\nb", true), "a\nb");  // once, not twice
  EXPECT_EQ(decode("a\r\t b\v", true), "a\r\t b\n\v");
  EXPECT_STREQ(XML_ClearKeepNewlines("t"), "t");
  EXPECT_FALSE(XML_KeepNewlines());
  XML_SetKeepWhitespace(0);
  XML_SetRaw(1);
  EXPECT_EQ(decode("&amp;__x;", true), "&amp;__x;");
  XML_SetRaw(0);
}

TEST_F(Decoder, TokenizerSkipsCommentsAndInstructions) {
  const char* text = "<?xml version=\"1.0\"?> <!-- a > b --> <card/>";
  const char* p = text;
  char buf[64];
  EXPECT_EQ(XML_NextToken(&p, buf, sizeof buf, 0, nullptr), XML_TOK_OPEN);
  EXPECT_EQ(XML_NextToken(&p, buf, sizeof buf, 0, nullptr), XML_TOK_NAME);
  EXPECT_STREQ(buf, "card");
  EXPECT_EQ(XML_NextToken(&p, buf, sizeof buf, 0, nullptr), XML_TOK_EMPTY_END);
  EXPECT_EQ(XML_NextToken(&p, buf, sizeof buf, 0, nullptr), XML_TOK_END);
  p = "'x' ";
  EXPECT_EQ(XML_NextToken(&p, buf, sizeof buf, 0, nullptr), XML_TOK_ERROR);
}

// Records every handler call as "node:code[=argument]".
std::vector<std::string> calls;
template <int N>
int record(int code, void* arg) {
  std::string s = std::to_string(N) + ":" + std::to_string(code);
  if (code == XML_TEXT || (code >= 241 && code <= 255))
    s += "=" + std::string(static_cast<char*>(arg));
  calls.push_back(s);
  return 0;
}

class Parser : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    calls.clear();
    for (int i = 0; i < XML_NODES; ++i) saved[i] = XML_SetHandler(i, nullptr);
    XML_SetHandler(3, record<3>);
    XML_SetHandler(5, record<5>);
    XML_SetHandler(19, record<19>);
    XML_SetHandler(21, record<21>);
    XML_SetHandler(18, record<18>);
    XML_SetHandler(76, record<76>);
  }
  void TearDown() override {
    for (int i = 0; i < XML_NODES; ++i) XML_SetHandler(i, saved[i]);
    EngineTest::TearDown();
  }
  bool parse(const char* text, Dict* d = nullptr) {
    const char* p = text;
    return XML_Parse(&p, 2, d) != 0;
  }
  XmlHandler saved[XML_NODES];
};

TEST_F(Parser, CardEventsInOrder) {
  Dict* d = makeDict({{"t", "3"}});
  ASSERT_TRUE(
      parse("<card id=\"c1\" href=\"h\"><timer value=\"&t;\"/><window>Hi<item name=\"n\">L</item>"
            "</window><!-- c --><keybindings><!-- x --></keybindings></card>",
            d));
  EXPECT_EQ(calls,
            (std::vector<std::string>{
                "3:1199",  "3:255=c1",  "3:254=h", "3:1202",   "3:1201=",    "5:1199",  "5:255=3",
                "5:1200",  "3:1201=",   "19:1199", "19:1202",  "19:1201=Hi", "18:1199", "18:254=n",
                "18:1202", "18:1201=L", "18:1200", "19:1201=", "19:1200",    "3:1201=", "21:1199",
                "21:1202", "21:1201=",  "21:1200", "3:1201=",  "3:1200"}));
  Dict_Destroy(d);
}

TEST_F(Parser, Failures) {
  struct Case {
    const char* text;
    bool ok;
    int error;
  } cases[] = {
      {"<card id=c1/>", false, 0},
      {"<card id='c1'/>", false, 0},
      {"<card id=\"a\" id2/>", false, 0},
      {"<card a b=\"1\"/>", false, 0},
      {"<card><card/></card>", false, XML_ERROR_UNKNOWN_ELEMENT},
      {"<window/>", false, XML_ERROR_UNKNOWN_ELEMENT},
      {"<card>", false, 0},
      {"<card></deck>", true, 0},  // end tag names are not compared
      {"<card unknownattr=\"x\"/>", true, 0},
  };
  for (const auto& c : cases) {
    XML_ClearError();
    EXPECT_EQ(parse(c.text), c.ok) << c.text;
    EXPECT_EQ(XML_ErrorCode(), c.error) << c.text;
  }
}

TEST_F(Parser, NestingIsBounded) {
  // Node 0 lists itself, so only the depth bound stops a deep tree.
  auto nested = [](int depth) {
    std::string t;
    for (int i = 0; i < depth; ++i) t += "<deck>";
    for (int i = 0; i < depth; ++i) t += "</deck>";
    return t;
  };
  std::string ok = nested(XML_MAX_DEPTH), deep = nested(XML_MAX_DEPTH + 1);
  const char* p = ok.c_str();
  EXPECT_TRUE(XML_Parse(&p, 0, nullptr));
  p = deep.c_str();
  EXPECT_FALSE(XML_Parse(&p, 0, nullptr));
}

TEST_F(Parser, AbortStopsTheParse) {
  XML_SetHandler(3, [](int code, void*) {
    if (code == XML_START_TAG_DONE) XML_Abort();
    return 0;
  });
  EXPECT_FALSE(parse("<card><window/></card>"));
  EXPECT_TRUE(parse("<card/>"));  // the flag was cleared
}

TEST(Grammar, NodesAndCodesArePinned) {
  const XmlGrammarNode* g = XML_Grammar();
  int code = 0;
  EXPECT_EQ(XML_FindElement(3, "window", &code), &g[19]);
  EXPECT_EQ(code, 19);
  EXPECT_EQ(XML_FindElement(18, "onnavdown", &code), &g[18]);
  EXPECT_EQ(code, 241);
  EXPECT_EQ(XML_FindElement(19, "hilite", &code), &g[19]);
  EXPECT_EQ(code, 243);
  EXPECT_EQ(XML_FindElement(2, "ZorvaIPPhoneInput", &code), &g[70]);
  EXPECT_EQ(XML_FindElement(3, "Window", &code), nullptr);
  EXPECT_EQ(XML_FindElement(24, "form", &code), &g[24]);
  EXPECT_EQ(code, 255);
  for (int i = 0; i < XML_NODES; ++i) EXPECT_EQ(g[i].handler, i);
  EXPECT_EQ(g[2].count, 18);
  EXPECT_EQ(g[18].count, 19);
  EXPECT_EQ(g[19].count, 25);
}

}  // namespace
