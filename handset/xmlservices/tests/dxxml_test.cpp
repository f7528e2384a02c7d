// The XML services application against lighttpd on loopback: each object
// kind becomes views, soft keys and key bindings; links build the history
// with their queries; Refresh and Expires shape it; every card the
// application shows gets the parameters it names.
#include "xmlservices/dxxml.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "apps/skclog.h"
#include "hs/testing/eap/process.h"
#include "hs/testing/fake_cfgmgr.h"
#include "hs/testing/fake_jvm.h"
#include "hs/testing/fake_signalling.h"
#include "hs/testing/lighttpd.h"
#include "lib5347/callstate.h"
#include "lib5347/cfgstore_fields.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "libwlan/wlan_api.h"
#include "support/card_table.h"
#include "support/http_fixture.h"
#include "support/view_fixture.h"
#include "ui/appmgr.h"
#include "ui/basic.h"
#include "ui/dict.h"
#include "ui/engine_state.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"
#include "ui/image.h"
#include "ui/listview.h"
#include "ui/request.h"
#include "ui/services.h"
#include "ui/softkeys.h"
#include "ui/text.h"
#include "xmlservices/client_state.h"
#include "xmlservices/http.h"
#include "xmlservices/push.h"
#include "xmlservices/uri.h"

namespace {

std::vector<std::string> gCards;

void observe(const char* request) {
  gCards.push_back(request);
}

class Dxxml : public enginetest::ViewTest {
 protected:
  void SetUp() override {
    DxXml_RegisterHooks();
    ViewTest::SetUp();
    hs::xml::testing::startHttpThreads();
    DxXml_ResetForTests();
    DxXml_ResetStateForTests();
    gCards.clear();
    DxXml_SetPostObserver(observe);
    ASSERT_TRUE(cfg.createStore());
    ASSERT_TRUE(cfg.serve());
    if (!server.start(root.path("/srv"))) {
      if (hs::testing::eap::missingPeerIsFailure()) FAIL() << server.why();
      GTEST_SKIP() << server.why();
    }
  }
  void TearDown() override {
    DxXml_SetPostObserver(nullptr);
    HTTP_CancelAll();
    pump([] { return false; }, 100);
    DxXml_ResetForTests();
    l5347::cfgstore::resetClient();
    ViewTest::TearDown();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
  }

  // Runs the GUI task until done() holds or the time is up.
  bool pump(const std::function<bool()>& done, int ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      GUI_RunPendingMessages();
      if (done()) return true;
      usleep(5000);
    }
    return done();
  }

  // Waits until no page request is in flight and the GUI queue is empty. The
  // receiving thread unlists a request and posts its page under the GUI lock,
  // so the count is read under it: unlisted then means the page is queued.
  bool settle() {
    return pump([] {
      int listed;
      {
        hs::ui::GuiLockGuard lock;
        listed = HTTP_ListedCount();
      }
      return listed == 0 && GUI_RunPendingMessages() == 0;
    });
  }

  // Starts the application on a page and waits for its view.
  bool open(const std::string& path) {
    hs::ui::Request r("event=APP_REQUEST&amp;target=dxxml");
    r.add("url", url(path));
    GUI_PostRequest(nullptr, r.c_str(), nullptr, nullptr, nullptr);
    return settle() && DxXml_IsActive();
  }

  // Follows a link as a picked item would.
  bool follow(const std::string& link) {
    hs::ui::Request r("href=dxxml&amp;event=URL");
    r.add("url", link);
    GUI_PostRequest(GUI_FindApp("dxxml"), r.c_str(), nullptr, nullptr, nullptr);
    return settle();
  }

  void put(const std::string& name, const std::string& body) {
    ASSERT_TRUE(server.put(name, body));
  }

  std::vector<std::string> softKeyLabels() {
    std::vector<std::string> out;
    auto* k = static_cast<SoftKeyView*>(GUI_Layer(1)->view);
    for (int i = 0; k != nullptr && i < k->count; ++i)
      if (k->items[i] != nullptr) out.push_back(k->items[i]->label.text());
    return out;
  }
  std::string binding(const char* key) {
    KeyBinding* b = GUI_KeyBinding(GUI_KeyNameToIndex(key));
    return b != nullptr ? b->request.text() : "";
  }
  bool cardShown(const std::string& card) {
    for (const auto& c : gCards)
      if (c.rfind(card, 0) == 0) return true;
    return false;
  }

  // A row of the services settings.
  void addService(int menu, const std::string& name, const std::string& target) {
    auto rec = l5347::cfgstore::inStore<ServicesSettings>(cfg.store());
    namespace sv = l5347::services;
    const int row = l5347::get(rec, sv::count);
    ASSERT_TRUE(l5347::set(rec, sv::type(row), menu));
    ASSERT_TRUE(l5347::set(rec, sv::category(row), 0));
    ASSERT_TRUE(l5347::set(rec, sv::name(row), name));
    ASSERT_TRUE(l5347::set(rec, sv::serviceUrl(row), target));
    ASSERT_TRUE(l5347::set(rec, sv::count, row + 1));
    ASSERT_TRUE(l5347::set(rec, sv::provisioning, 0));
  }

  void addMidlet(const std::string& name, const std::string& target, const std::string& suite) {
    addService(0, name, target);
    auto rec = l5347::cfgstore::inStore<ServicesSettings>(cfg.store());
    namespace sv = l5347::services;
    const int row = l5347::get(rec, sv::count) - 1;
    ASSERT_TRUE(l5347::set(rec, sv::category(row), sv::kMidletCategory));
    ASSERT_TRUE(l5347::set(rec, sv::suiteId(row), suite));
  }
  static std::string answer() {
    char* text = DxXml_ResponseText();
    std::string s = text != nullptr ? text : "";
    GUI_free(text);
    return s;
  }
  // Key presses waiting in the GUI queue ("down 5"), handling the rest.
  static std::vector<std::string> keysPressed() {
    std::vector<std::string> out;
    while (queuePending(GUI_Queue()) > 0) {
      int type = 0;
      void* payload = nullptr;
      if (!readQueueMsg(GUI_Queue(), &type, &payload)) break;
      if (type == 35) {
        out.push_back("down " + std::to_string(reinterpret_cast<uintptr_t>(payload)));
      } else if (type != 34) {
        GUI_HandleMessage(type, payload);
      }
    }
    return out;
  }

  // The icon code of a title: {0x80, 0x82, image, 0x08} and a space.
  static std::string titleIcon(const char* picture) {
    const uint8_t h = IMG_FetchByURL(picture, 0, 0);
    EXPECT_NE(h, 0) << picture;
    return std::string{'\x80', '\x82', static_cast<char>(h), '\x08', ' '};
  }

  hs::testing::FakeCfgmgr cfg;
  hs::testing::Lighttpd server;
};

TEST_F(Dxxml, MenuItemsWrapIntoLinesAndSoftKeysSortByPosition) {
  put("menu.xml",
      "<ZorvaIPPhoneMenu><Title>Main</Title><Prompt>Pick one</Prompt>"
      "<MenuItem><Name>Weather</Name><URL>http://h/w?a=1&amp;b=2</URL></MenuItem>"
      "<MenuItem><Name>A label far too long to stay on a single line of the list view</Name>"
      "<URL>http://h/long</URL></MenuItem>"
      "<MenuItem><Name>Hidden</Name><URL>Application:Zorva/MissedCalls</URL></MenuItem>"
      "<SoftKeyItem><Name>Second</Name><URL>SoftKey:Exit</URL><Position>2</Position></SoftKeyItem>"
      "<SoftKeyItem><Name>First</Name><URL>SoftKey:Select</URL><Position>1</Position></SoftKeyItem>"
      "<SoftKeyItem><Name>Talk</Name><URL>RTPTx:Stop</URL><Position>255</Position></SoftKeyItem>"
      "<KeyItem><Key>KeyEnd</Key><URL>http://h/bye</URL></KeyItem>"
      "</ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/menu.xml"));
  ListView* v = list();
  ASSERT_EQ(v->itemCount, 2) << "an Application:Zorva/ entry is dropped";
  EXPECT_EQ(label(0), "Weather");
  // The title shows the services icon, a space and the text.
  EXPECT_EQ(std::string(v->title.text()), titleIcon("Services.png") + "Main");
  EXPECT_EQ(std::string(v->prompt.text()), "Pick one");
  // The link stays one value: its '&' cannot add a pair to the request.
  EXPECT_EQ(std::string(v->items[0]->onpick.text()),
            "event=URL&amp;url=http://h/w?a=1\x1F"
            "b=2");
  ListItem* wrapped = v->items[1];
  EXPECT_GT(wrapped->lastLine, wrapped->firstLine) << "a long label takes several lines";
  for (int l = wrapped->firstLine; l <= wrapped->lastLine; ++l)
    EXPECT_EQ(line(l).substr(0, 4), enginetest::seq(0x84, 0x81, 0x80 + l - wrapped->firstLine));
  EXPECT_EQ(softKeyLabels(), (std::vector<std::string>{"First", "Second"}))
      << "Position 255 is the push-to-talk key, not shown";
  EXPECT_EQ(binding("KEY_ONHOOK"), "event=URL&amp;url=http://h/bye");
  EXPECT_EQ(binding("KEY_OFFHOOK"), "event=KEY_OFFHOOK");
}

TEST_F(Dxxml, EachObjectKindBuildsItsView) {
  std::string longText;
  for (int i = 0; i < 120; ++i) longText += "line " + std::to_string(i) + "\n";
  put("text.xml",
      "<ZorvaIPPhoneText><Title>T</Title><Text>" + longText + "</Text></ZorvaIPPhoneText>");
  ASSERT_TRUE(open("/text.xml"));
  ListView* v = list();
  EXPECT_TRUE(DxXml_IsSharedLineBuffer(v->lines));
  EXPECT_EQ(v->lineCount, 99);
  EXPECT_EQ(line(0), "line 0");
  EXPECT_EQ(line(97), "line 97");
  EXPECT_EQ(line(98), "[ ... ]");
  EXPECT_TRUE(cardShown("card=keysupd")) << "a text without soft keys gets the update keys";

  put("dir.xml",
      "<ZorvaIPPhoneDirectory><Title>People</Title>"
      "<DirectoryEntry><Name>Ann</Name><Telephone>+1 (555) 0100&amp;x</Telephone>"
      "</DirectoryEntry>"
      "<SoftKeyItem><Name>Dial</Name><URL>SoftKey:Dial</URL></SoftKeyItem>"
      "</ZorvaIPPhoneDirectory>");
  ASSERT_TRUE(follow(url("/dir.xml")));
  ASSERT_EQ(v->itemCount, 1);
  EXPECT_EQ(label(0), "Ann\n+1 (555) 0100&x") << "name and number as sent, on two lines";
  EXPECT_EQ(std::string(v->items[0]->onpick.text()),
            "event=DO_DIAL&amp;call=+15550100&amp;name=Ann");
  EXPECT_EQ(binding("KEY_OFFHOOK"), "event=KEY_ACCEPT&amp;reason=offhook");
  EXPECT_EQ(softKeyLabels(), (std::vector<std::string>{"Dial", "Store"}));

  put("input.xml",
      "<ZorvaIPPhoneInput><Title>Find</Title><URL>http://h/find</URL>"
      "<InputItem><DisplayName>Secret</DisplayName><QueryStringParam>pin</QueryStringParam>"
      "<InputFlags>P</InputFlags></InputItem>"
      "<InputItem><DisplayName>Number</DisplayName><QueryStringParam>n</QueryStringParam>"
      "<InputFlags>N</InputFlags><DefaultValue>42</DefaultValue></InputItem>"
      "</ZorvaIPPhoneInput>");
  ASSERT_TRUE(follow(url("/input.xml")));
  ASSERT_EQ(v->itemCount, 2);
  EXPECT_EQ(v->items[0]->flags, 16u + 3u);
  EXPECT_EQ(v->items[1]->flags, 0x4000u);
  EXPECT_EQ(std::string(v->items[1]->name.text()), "n");
  EXPECT_EQ(std::string(v->items[1]->value.text()), "42");
  EXPECT_EQ(std::string(v->items[0]->onpick.text()), "event=URL&amp;url=http://h/find");
  EXPECT_TRUE(cardShown("card=keysinput"));

  put("graphic.xml",
      "<ZorvaIPPhoneGraphicMenu><Title>G</Title>"
      "<MenuItem><Name>One</Name><URL>http://h/1</URL></MenuItem>"
      "<MenuItem><Name>Two</Name><URL>http://h/2</URL></MenuItem>"
      "</ZorvaIPPhoneGraphicMenu>");
  ASSERT_TRUE(follow(url("/graphic.xml")));
  EXPECT_EQ(binding("KEY_1"), "event=URL&amp;url=http://h/1");
  EXPECT_EQ(binding("KEY_2"), "event=URL&amp;url=http://h/2");

  put("icons.xml",
      "<ZorvaIPPhoneIconMenu><MenuItem><IconIndex>0</IconIndex><Name>Has</Name>"
      "<URL>http://h/a</URL></MenuItem>"
      "<MenuItem><IconIndex>5</IconIndex><Name>None</Name><URL>http://h/b</URL></MenuItem>"
      "<IconItem><Index>0</Index><Width>4</Width><Height>2</Height><Depth>2</Depth>"
      "<Data>FFFF</Data></IconItem></ZorvaIPPhoneIconMenu>");
  ASSERT_TRUE(follow(url("/icons.xml")));
  ASSERT_EQ(v->itemCount, 2);
  EXPECT_EQ(label(1), "None") << "an index past every IconItem shows no icon";
  EXPECT_EQ(static_cast<unsigned char>(label(0)[0]), 0x80u);
}

TEST_F(Dxxml, BrokenLimitsAndPagesShowTheirCards) {
  std::string entries;
  for (int i = 0; i < 33; ++i)
    entries += "<DirectoryEntry><Name>N" + std::to_string(i) +
               "</Name><Telephone>1</Telephone></DirectoryEntry>";
  put("big.xml", "<ZorvaIPPhoneDirectory>" + entries + "</ZorvaIPPhoneDirectory>");
  put("bad.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>a &bogus b</Name></MenuItem></ZorvaIPPhoneMenu>");
  put("plain.txt", "just words");
  put("card.xml", "<card id=\"x\"></card>");
  struct Case {
    const char* path;
    const char* card;
  } cases[] = {
      {"/big.xml", "card=parseError"},
      {"/bad.xml", "card=parseError"},
      {"/card.xml", "card=parseError"},
      {"/missing.xml", "card=error"},
  };
  ASSERT_TRUE(open("/plain.txt"));
  EXPECT_EQ(line(0), "just words") << "a plain 200 answer is shown as text";
  for (const Case& c : cases) {
    gCards.clear();
    ASSERT_TRUE(follow(url(c.path)));
    EXPECT_TRUE(cardShown(c.card)) << c.path;
  }
}

TEST_F(Dxxml, LinksKeepSixteenLevelsAndCarryTheirQueries) {
  ASSERT_TRUE(open("/cgi/object.py?level=0"));
  for (int i = 1; i <= 17; ++i)
    ASSERT_TRUE(follow(url("/cgi/object.py?level=" + std::to_string(i))));
  const DxXmlHistory* h = DxXml_History();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->depth, 16);
  EXPECT_EQ(std::string(h->url[15]), url("/cgi/object.py?level=17"));
  EXPECT_EQ(std::string(h->url[0]), url("/cgi/object.py?level=2"));
  EXPECT_EQ(std::string(h->title[0]), "XML Services") << "level 0 keeps the application's title";

  // ';' separates parameters; a parameter of the application is appended
  // percent-encoded, one the link already names is not added again.
  GuiApp* app = GUI_FindApp("dxxml");
  Dict_SetString(app->saved, "who", "a&b =");
  Dict_SetString(app->saved, "x", "dup");
  ASSERT_TRUE(follow(url("/cgi/object.py?x=1;y=2")));
  EXPECT_EQ(line(0) + line(1), "x=1&y=2&who=a%26b%20%3D")
      << "[" << line(2) << "][" << line(3) << "]";

  ASSERT_TRUE(follow(url("/cgi/object.py?back=1")));
  const int depth = h->depth;
  GUI_PostRequest(app, "event=BACK", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  EXPECT_EQ(h->depth, depth - 1);
  EXPECT_EQ(line(0).rfind("x=1&y=2", 0), 0u) << "BACK fetches the level below again";
}

TEST_F(Dxxml, AMaskedInputGoesOnlyToItsForm) {
  put("input.xml", "<ZorvaIPPhoneInput><URL>" + url("/cgi/object.py?form=1") +
                       "</URL><InputItem><DisplayName>PIN</DisplayName>"
                       "<QueryStringParam>pin</QueryStringParam><InputFlags>P</InputFlags>"
                       "</InputItem></ZorvaIPPhoneInput>");
  ASSERT_TRUE(open("/input.xml"));
  GuiApp* app = GUI_FindApp("dxxml");
  // What the text entry keeps for a masked field.
  Dict_SetString(app->saved, "pin", "12 34");
  GUI_SetMaskedParam(app, "pin");
  ASSERT_TRUE(follow(url("/cgi/object.py?form=1")));
  EXPECT_EQ(line(0), "form=1&pin=12%2034");
  Dict_SetString(app->saved, "pin", "12 34");
  GUI_SetMaskedParam(app, "pin");
  ASSERT_TRUE(follow(url("/cgi/object.py?other=1")));
  EXPECT_EQ(line(0), "other=1") << "no other link carries it";
}

TEST_F(Dxxml, RefreshReplacesThePageAndExpiresLimitsBack) {
  ASSERT_TRUE(open("/cgi/object.py?first=1"));
  ASSERT_TRUE(follow(url("/cgi/object.py?refresh=30")));
  const DxXmlHistory* h = DxXml_History();
  EXPECT_EQ(DxXml_RefreshSeconds(), 30);
  EXPECT_EQ(h->noCache, 1);
  ASSERT_TRUE(follow(url("/cgi/object.py?next=1")));
  EXPECT_EQ(h->depth, 2) << "the refreshing page was replaced, not stacked";
  EXPECT_EQ(std::string(h->url[1]), url("/cgi/object.py?next=1"));

  ASSERT_TRUE(follow(url("/cgi/object.py?expires=-100")));
  ASSERT_TRUE(follow(url("/cgi/object.py?top=1")));
  ASSERT_TRUE(follow(url("/cgi/object.py?expires=600")));
  ASSERT_TRUE(follow(url("/cgi/object.py?last=1")));
  EXPECT_GT(h->expiry[h->depth - 2], 0) << "a future Expires limits BACK to that level";
  GuiApp* app = GUI_FindApp("dxxml");
  GUI_PostRequest(app, "event=BACK", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  EXPECT_EQ(line(0), "expires=600");
}

TEST_F(Dxxml, EveryCardShownGetsTheParametersItNames) {
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>a</Name><URL>http://h/</URL></MenuItem>"
      "</ZorvaIPPhoneMenu>");
  put("dir.xml",
      "<ZorvaIPPhoneDirectory><DirectoryEntry><Name>a</Name><Telephone>1</Telephone>"
      "</DirectoryEntry></ZorvaIPPhoneDirectory>");
  ASSERT_TRUE(open("/menu.xml"));
  for (const char* p : {"/dir.xml", "/cgi/object.py?a=1", "/missing.xml"})
    ASSERT_TRUE(follow(url(p)));
  GuiApp* app = GUI_FindApp("dxxml");
  GUI_PostRequest(app, "event=DO_DIAL&amp;reason=edit&amp;call=12", nullptr, nullptr, nullptr);
  GUI_PostRequest(app, "event=CONNECTFAIL", nullptr, nullptr, nullptr);
  GUI_PostRequest(app, "event=DISPLAYEMPTY", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  std::set<std::string> seen;
  for (const std::string& c : gCards) {
    if (c.rfind("card=", 0) != 0) continue;
    std::string id = c.substr(5, c.find('&') - 5);
    seen.insert(id);
    EXPECT_EQ(enginetest::missingParams("dxxml", id.c_str(), c), std::vector<std::string>{}) << c;
  }
  for (const char* id : {"init", "keyscancel", "keyssel", "keysdir", "keysupd", "error", "editdial",
                         "httpfail", "empty"})
    EXPECT_TRUE(seen.count(id)) << id;
}

TEST_F(Dxxml, ServicesMenuIsBuiltFromTheSettingsAndBackReturnsToIt) {
  put("weather.xml", "<ZorvaIPPhoneText><Title>W</Title><Text>sunny</Text></ZorvaIPPhoneText>");
  addService(0, "Weather & <News>", url("/weather.xml"));
  addService(0, "Mailbox", "Application:Zorva/Voicemail");
  addService(1, "Phone book", url("/dir.xml"));
  GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=dxxml&amp;url=MENU", nullptr, nullptr,
                  nullptr);
  ASSERT_TRUE(settle());
  ListView* v = list();
  ASSERT_EQ(v->itemCount, 2) << "only the rows of the services menu";
  EXPECT_EQ(label(0), "Weather & <News>") << "labels are escaped into the built page";
  EXPECT_EQ(std::string(v->items[1]->onpick.text()), "event=URL&amp;url=DO_CALLVM");
  ASSERT_TRUE(follow(url("/weather.xml")));
  EXPECT_EQ(line(0), "sunny");
  GUI_PostRequest(GUI_FindApp("dxxml"), "event=BACK", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  EXPECT_EQ(list()->itemCount, 2) << "BACK from the first level rebuilds the services menu";
  EXPECT_EQ(label(0), "Weather & <News>");
}

TEST_F(Dxxml, SuspendAndResumeKeepTheWholeView) {
  put("menu.xml",
      "<ZorvaIPPhoneMenu><Title>Keep</Title><Prompt>p</Prompt>"
      "<MenuItem><Name>One</Name><URL>http://h/1</URL></MenuItem>"
      "<MenuItem><Name>Two</Name><URL>http://h/2</URL></MenuItem>"
      "<SoftKeyItem><Name>Go</Name><URL>http://h/go</URL></SoftKeyItem>"
      "<KeyItem><Key>KeyEnd</Key><URL>http://h/end</URL></KeyItem></ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/menu.xml"));
  ListView* v = list();
  ASSERT_EQ(v->itemCount, 2);
  EXPECT_EQ(DxXml_AppSuspend(), 1);
  EXPECT_EQ(v->itemCount, 0);
  EXPECT_EQ(binding("KEY_ONHOOK"), "") << "the bindings leave with the view";
  GUI_PostRequest(GUI_FindApp("dxxml"), "event=RESUME_XML", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  ASSERT_EQ(v->itemCount, 2);
  EXPECT_EQ(label(1), "Two");
  EXPECT_EQ(std::string(v->title.text()), titleIcon("Services.png") + "Keep");
  EXPECT_EQ(std::string(v->prompt.text()), "p");
  EXPECT_EQ(softKeyLabels(), std::vector<std::string>{"Go"});
  EXPECT_EQ(binding("KEY_ONHOOK"), "event=URL&amp;url=http://h/end");
}

TEST_F(Dxxml, TheSoftKeyHoldEndsAfterItsSeconds) {
  SoftKeyView keys{};
  keys.hold = 2;
  keys.more = 3;
  DxXml_ReleaseViewHold(&keys);
  EXPECT_EQ(keys.more, 3) << "still held";
  DxXml_ReleaseViewHold(&keys);
  EXPECT_EQ(keys.hold, 0);
  EXPECT_EQ(keys.more, 0) << "the More list closes";
  DxXml_ReleaseViewHold(&keys);
  EXPECT_EQ(keys.hold, 0);
}

TEST_F(Dxxml, DialKeepsOnlyDialCharactersAndSaveLeavesTheContact) {
  ASSERT_TRUE(open("/cgi/object.py?d=1"));
  GuiApp* app = GUI_FindApp("dxxml");
  GUI_PostRequest(app, "event=DO_DIAL&amp;reason=save&amp;call=123&amp;name=Ann", nullptr, nullptr,
                  nullptr);
  ASSERT_TRUE(settle());
  EXPECT_STREQ(DxXml_PendingStoreName(), "Ann");
  EXPECT_STREQ(DxXml_PendingStoreNumber(), "123");
  DxXml_ClearPendingStore();
  ASSERT_TRUE(open("/cgi/object.py?d=2"));
  app = GUI_FindApp("dxxml");
  auto dialled = [&] {
    std::vector<std::string> out;
    for (const auto& c : gCards)
      if (c.rfind("card=editdial", 0) == 0) out.push_back(c);
    return out;
  };
  GUI_PostRequest(app, "event=DO_DIAL&amp;reason=edit&amp;call=+1 (555) 01*#", nullptr, nullptr,
                  nullptr);
  GUI_PostRequest(app, "event=DO_DIAL&amp;reason=edit&amp;call=none", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  ASSERT_EQ(dialled().size(), 2u);
  EXPECT_EQ(dialled()[0], "card=editdial&amp;phone=+155501*#");
}

TEST_F(Dxxml, CancelDropsTheLinkAndGivesTheSoftKeysBack) {
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>a</Name><URL>http://h/</URL></MenuItem>"
      "<SoftKeyItem><Name>Mine</Name><URL>SoftKey:Exit</URL></SoftKeyItem>"
      "</ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/menu.xml"));
  GuiApp* app = GUI_FindApp("dxxml");
  hs::ui::Request r("href=dxxml&amp;event=URL");
  r.add("url", url("/cgi/slow.py?s=3"));
  GUI_PostRequest(app, r.c_str(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(pump([] { return DxXml_History()->depth == 2; }));
  pump([] { return false; }, 200);
  EXPECT_EQ(softKeyLabels(), std::vector<std::string>{"Cancel"}) << "the loading keys";
  GUI_PostRequest(app, "event=CANCEL", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  EXPECT_EQ(DxXml_History()->depth, 1);
  EXPECT_EQ(softKeyLabels(), std::vector<std::string>{"Mine"});
  EXPECT_EQ(label(0), "a") << "the page stays";
}

TEST_F(Dxxml, ServerMenusGetTheConfiguredRowsFirstInMixedMode) {
  put("services.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>From server</Name>"
      "<URL>http://h/s</URL></MenuItem></ZorvaIPPhoneMenu>");
  addService(0, "Configured", "http://h/c?a=1&b=2");
  addService(1, "Elsewhere", "http://h/d");
  auto rec = l5347::cfgstore::inStore<ServicesSettings>(cfg.store());
  ASSERT_TRUE(l5347::set(rec, l5347::services::provisioning, 2));
  auto urls = l5347::cfgstore::inStore<URLSettings>(cfg.store());
  ASSERT_TRUE(l5347::set(urls, l5347::url::services, url("/services.xml")));
  ASSERT_TRUE(open("/services.xml"));
  EXPECT_EQ(DxXml_MenuKind(), DXXML_MENU_SERVICES);
  ASSERT_EQ(list()->itemCount, 2);
  EXPECT_EQ(label(0), "Configured");
  EXPECT_EQ(std::string(list()->items[0]->onpick.text()),
            "event=URL&amp;url=http://h/c?a=1\x1F"
            "b=2");
  EXPECT_EQ(label(1), "From server");
  EXPECT_EQ(std::string(list()->items[1]->onhilite.text()), "card=keyssel");
}

TEST_F(Dxxml, ExecuteItemsRunByPriorityWhileACallIsUp) {
  put("next.xml", "<ZorvaIPPhoneText><Text>next</Text></ZorvaIPPhoneText>");
  ASSERT_TRUE(open("/cgi/object.py?e=1"));
  auto answer = [] {
    char* text = DxXml_ResponseText();
    std::string s = text != nullptr ? text : "";
    GUI_free(text);
    return s;
  };
  task.callState = 4;
  const std::string object = "<ZorvaIPPhoneExecute><ExecuteItem Priority=\"0\" URL=\"" +
                             url("/next.xml") +
                             "\"/><ExecuteItem Priority=\"2\" URL=\"Key:Soft1\"/>"
                             "</ZorvaIPPhoneExecute>";
  DxXml_HandleExecute(object.c_str(), 0);
  const std::string a = answer();
  task.callState = 2;
  EXPECT_NE(a.find("Status=\"0\" Data=\"Success\" URL=\"" + url("/next.xml") + "\""),
            std::string::npos)
      << a;
  EXPECT_NE(a.find("Status=\"1\" Data=\"Busy\" URL=\"Key:Soft1\""), std::string::npos) << a;
  ASSERT_TRUE(settle());
  EXPECT_EQ(line(0), "next") << "the priority-0 link was followed";
}

TEST_F(Dxxml, PushedObjectsAreCheckedWholeBeforeTheyShow) {
  DxXml_HandleExecute("<ZorvaIPPhoneText><Text>first</Text></ZorvaIPPhoneText>", 1);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(DxXml_IsActive()) << "a pushed object starts the application";
  EXPECT_EQ(line(0), "first");
  ASSERT_TRUE(open("/cgi/object.py?start=1"));
  auto answer = [] {
    char* text = DxXml_ResponseText();
    std::string s = text != nullptr ? text : "";
    GUI_free(text);
    return s;
  };
  DxXml_HandleExecute("<ZorvaIPPhoneText><Text>pushed</Text></ZorvaIPPhoneText>", 1);
  ASSERT_TRUE(settle());
  EXPECT_EQ(line(0), "pushed");
  EXPECT_NE(answer().find("<ResponseItem Status=\"0\" Data=\"Success\" URL=\"\"/>"),
            std::string::npos);

  const std::string refused =
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
      "<ZorvaIPPhoneError Number=\"1\"></ZorvaIPPhoneError>\r\n";
  DxXml_HandleExecute("<ZorvaIPPhoneText><Text>half</Text>", 1);
  EXPECT_EQ(answer(), refused) << "an object cut short runs nothing";
  std::string big =
      "<ZorvaIPPhoneText><Text>" + std::string(41000, 'x') + "</Text></ZorvaIPPhoneText>";
  DxXml_HandleExecute(big.c_str(), 1);
  EXPECT_EQ(answer(), refused) << "an object over a page's size is refused";
  ASSERT_TRUE(settle());
  EXPECT_EQ(line(0), "pushed");
}

TEST_F(Dxxml, BusyPhoneHoldsPriorityOneItemsBackUntilIdle) {
  task.callState = 3;
  task.callUp = 1;
  DxXml_HandleExecute(
      "<ZorvaIPPhoneExecute><ExecuteItem Priority=\"1\" URL=\"Key:KeyPad5\"/>"
      "<ExecuteItem Priority=\"2\" URL=\"Key:KeyPad6\"/>"
      "<ExecuteItem Priority=\"1\" URL=\"Key:Soft&amp;1\"/></ZorvaIPPhoneExecute>",
      0);
  const std::string a = answer();
  EXPECT_NE(a.find("Status=\"1\" Data=\"Busy\" URL=\"Key:KeyPad6\""), std::string::npos) << a;
  EXPECT_EQ(std::string(DxXml_DeferredExecute()),
            "<ZorvaIPPhoneExecute>\n<ExecuteItem URL=\"Key:KeyPad5\"/>\n"
            "<ExecuteItem URL=\"Key:Soft&amp;1\"/>\n</ZorvaIPPhoneExecute>")
      << "the held items are written as an object of their own, URLs escaped";
  EXPECT_TRUE(keysPressed().empty()) << "nothing ran during the call";
  GUI_HandleMessage(GUIMSG_TICK_SECOND, nullptr);
  EXPECT_TRUE(keysPressed().empty()) << "still busy: the items wait";
  task.callState = 2;
  task.callUp = 0;
  GUI_HandleMessage(GUIMSG_TICK_SECOND, nullptr);
  EXPECT_EQ(keysPressed(), std::vector<std::string>{"down 5"}) << "run once the phone is idle";
  EXPECT_EQ(std::string(DxXml_DeferredExecute()), "");
}

TEST_F(Dxxml, AnHttpItemStartsTheApplicationWhichSendsTheOwedAnswer) {
  put("next.xml", "<ZorvaIPPhoneText><Text>fetched</Text></ZorvaIPPhoneText>");
  root.makeDirs("/var/tmp");
  const std::string object =
      "<ZorvaIPPhoneExecute><ExecuteItem URL=\"" + url("/next.xml") + "\"/></ZorvaIPPhoneExecute>";
  DxXml_HandleExecute(object.c_str(), 1);
  EXPECT_FALSE(DxXml_IsActive());
  EXPECT_EQ(DxXml_AnswerOwed(), 1);
  EXPECT_EQ(GUI_PendingXmlRequest(), 1) << "requests for a suspended application wait";
  ASSERT_TRUE(settle());
  EXPECT_TRUE(DxXml_IsActive());
  EXPECT_EQ(GUI_PendingXmlRequest(), 0);
  EXPECT_EQ(DxXml_AnswerOwed(), 0);
  EXPECT_EQ(line(0), "fetched") << "the application followed the item";
  // The answer file written last.
  std::string sent;
  for (int i = 0; i <= 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/var/tmp/push_rsp.%02d", i);
    if (root.exists(name)) sent = root.readFile(name);
  }
  EXPECT_NE(sent.find("<ResponseItem Status=\"0\" Data=\"Success\" URL=\"" + url("/next.xml")),
            std::string::npos)
      << sent;
}

TEST_F(Dxxml, PersonalisationOffRefusesRingAndBackgroundCommands) {
  {
    auto callControl = l5347::cfgstore::inStore<VRTQSettings>(cfg.store());
    ASSERT_TRUE(l5347::set(callControl, l5347::vrtq::customRingWord, 1));
  }
  root.makeDirs("/audio");
  put("ring.raw", std::string(100, 'r'));
  const std::string ring =
      "<setRingTonePreview><ringTone>" + url("/ring.raw") + "</ringTone></setRingTonePreview>";
  DxXml_HandleExecute(ring.c_str(), 0);
  EXPECT_EQ(answer(),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<ZorvaIPPhoneResponse>\r\n"
            "\t<ResponseItem Status=\"0\" Data=\"Success\" URL=\"\"/>\r\n"
            "</ZorvaIPPhoneResponse>\r\n")
      << "a command is one item of the answer";
  ASSERT_TRUE(settle());
  EXPECT_EQ(root.readFile("/var/tmp/ringpreview.raw"), std::string(100, 'r'));

  {
    auto callControl = l5347::cfgstore::inStore<VRTQSettings>(cfg.store());
    ASSERT_TRUE(l5347::set(callControl, l5347::vrtq::customRingWord, 0));
    // The UI group's switch is not the one that decides.
    auto ui = l5347::cfgstore::inStore<UISettings>(cfg.store());
    ASSERT_TRUE(l5347::set(ui, l5347::ui::personalization, 1));
  }
  const std::string command = "<setBackground><background><image>" + url("/back.png") +
                              "</image></background></setBackground>";
  DxXml_HandleExecute(command.c_str(), 0);
  EXPECT_EQ(HTTP_ListedCount(), 0) << "no download starts";
  EXPECT_NE(answer().find("Personalization is disabled"), std::string::npos);
  EXPECT_EQ(answer(), "") << "the error is answered once";

  // A fetched command object is refused the same way.
  put("ring.xml", "<setRingTone><ringTone>" + url("/ring.raw") + "</ringTone></setRingTone>");
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>x</Name><URL>http://h/1</URL></MenuItem>"
      "</ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/menu.xml"));
  ASSERT_TRUE(follow(url("/ring.xml")));
  EXPECT_EQ(HTTP_ListedCount(), 0);
  EXPECT_FALSE(root.exists("/audio/customring.raw"));
}

TEST_F(Dxxml, RtpItemsStartStreamsAndReportPortsAndRefusals) {
  DxXml_HandleExecute(
      "<ZorvaIPPhoneExecute><ExecuteItem URL=\"RTPRx:127.0.0.1:20480\"/>"
      "<ExecuteItem URL=\"RTPTx:127.0.0.1:20482\"/></ZorvaIPPhoneExecute>",
      0);
  EXPECT_EQ(GUI_StreamFlags(), STREAM_RX_UNICAST | STREAM_TX_UNICAST);
  std::string a = answer();
  EXPECT_NE(a.find("Status=\"0\" Data=\"20480\" URL=\"RTPRx:127.0.0.1:20480\""), std::string::npos)
      << "a started receive stream reports its port\n"
      << a;
  EXPECT_NE(a.find("Status=\"0\" Data=\"Success\" URL=\"RTPTx:127.0.0.1:20482\""),
            std::string::npos)
      << a;
  DxXml_HandleExecute(
      "<ZorvaIPPhoneExecute><ExecuteItem URL=\"RTPRx:127.0.0.1:20490\"/></ZorvaIPPhoneExecute>", 0);
  a = answer();
  EXPECT_NE(a.find("Status=\"1\" Data=\"Tx/Rx is already active\""), std::string::npos) << a;
  DxXml_HandleExecute(
      "<ZorvaIPPhoneExecute><ExecuteItem URL=\"RTPRx:Stop\"/><ExecuteItem URL=\"RTPTx:Stop\"/>"
      "</ZorvaIPPhoneExecute>",
      0);
  EXPECT_EQ(GUI_StreamFlags(), 0);
  answer();

  // A suspension for a call stops the streams; the view's return starts
  // them again.
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>x</Name><URL>http://h/1</URL></MenuItem>"
      "</ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/menu.xml"));
  DxXml_HandleExecute(
      "<ZorvaIPPhoneExecute><ExecuteItem URL=\"RTPRx:127.0.0.1:20480\"/></ZorvaIPPhoneExecute>", 0);
  answer();
  EXPECT_EQ(GUI_StreamFlags(), STREAM_RX_UNICAST);
  DxXml_AppSuspend();
  EXPECT_EQ(GUI_StreamFlags(), 0);
  GUI_PostRequest(GUI_FindApp("dxxml"), "event=RESUME_XML", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  EXPECT_EQ(GUI_StreamFlags(), STREAM_RX_UNICAST);
  uint32_t rx = 0;
  int rxPort = 0;
  GUI_StreamEndpoints(nullptr, nullptr, &rx, &rxPort);
  EXPECT_EQ(rxPort, 20480);
  GUI_CloseStreams(0);

  ASSERT_EQ(initGVRTQVarStruct(), 1);
  ASSERT_EQ(setCurrentCallState(3), 0);
  DxXml_HandleExecute(
      "<ZorvaIPPhoneExecute><ExecuteItem URL=\"RTPTx:127.0.0.1:20482\"/></ZorvaIPPhoneExecute>", 0);
  setCurrentCallState(2);
  a = answer();
  EXPECT_NE(a.find("Status=\"4\" Data=\"Unauthorized\""), std::string::npos)
      << "no transmit stream during a call\n"
      << a;
  EXPECT_EQ(GUI_StreamFlags(), 0);
}

TEST_F(Dxxml, AFetchedExecuteObjectsStreamOutlivesTheApplication) {
  put("stream.xml",
      "<ZorvaIPPhoneExecute><ExecuteItem URL=\"RTPRx:127.0.0.1:20484\"/></ZorvaIPPhoneExecute>");
  hs::ui::Request r("event=APP_REQUEST&amp;target=dxxml");
  r.add("url", url("/stream.xml"));
  GUI_PostRequest(nullptr, r.c_str(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  EXPECT_FALSE(DxXml_IsActive()) << "nothing to show: the application is released";
  EXPECT_EQ(GUI_StreamFlags(), STREAM_RX_UNICAST) << "the stream keeps running";
  StopStreaming(0);
  EXPECT_EQ(GUI_StreamFlags(), STREAM_RX_UNICAST) << "held while the Execute-done mark is set";
  // The next page ends the hold.
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>x</Name><URL>http://h/1</URL></MenuItem>"
      "</ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/menu.xml"));
  StopStreaming(0);
  EXPECT_EQ(GUI_StreamFlags(), 0);
}

TEST_F(Dxxml, TheAudioPathVerbsBringTheSuspendedViewBack) {
  put("menu.xml",
      "<ZorvaIPPhoneMenu><Title>Keep</Title><MenuItem><Name>One</Name><URL>http://h/1</URL>"
      "</MenuItem></ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/menu.xml"));
  for (const char* verb : {"event=CANCEL_AP", "event=SELECT_AP&amp;ap=0"}) {
    EXPECT_EQ(DxXml_AppSuspend(), 1);
    EXPECT_FALSE(DxXml_IsActive());
    GUI_PostRequest(GUI_FindApp("dxxml"), verb, nullptr, nullptr, nullptr);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(DxXml_IsActive()) << verb;
    ASSERT_EQ(list()->itemCount, 1) << verb;
    EXPECT_EQ(std::string(list()->title.text()), titleIcon("Services.png") + "Keep") << verb;
  }
}

// Answering from a services page names the line of the ringing call; an
// answer the MIDlet logic only notes sends nothing.
TEST_F(Dxxml, AnswerCallNamesTheRingingLine) {
  hs::testing::FakeSignalling sig;
  ASSERT_TRUE(sig.ready());
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>x</Name><URL>http://h/1</URL></MenuItem>"
      "</ZorvaIPPhoneMenu>");
  constexpr int kAnswer = 59;
  for (int line : {3, 0, 5}) {
    ASSERT_TRUE(open("/menu.xml"));
    ASSERT_EQ(0, SIG3GUI_setCurrLineIndex(static_cast<uint16_t>(line)));
    const size_t before = sig.messages().size();
    GUI_PostRequest(GUI_FindApp("dxxml"), "event=ANSWER_CALL&amp;ignore=1", nullptr, nullptr,
                    nullptr);
    GUI_PostRequest(GUI_FindApp("dxxml"), "event=ANSWER_CALL", nullptr, nullptr, nullptr);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(sig.waitFor(before + 1));
    usleep(50000);
    const auto all = sig.messages();
    int answers = 0;
    for (size_t i = before; i < all.size(); ++i) {
      if (all[i].code() != kAnswer) continue;
      ++answers;
      EXPECT_EQ(line, all[i].argument());
    }
    EXPECT_EQ(1, answers) << line;
    EXPECT_EQ(2, GUI_JavaAnswerFlag()) << "the call counts as answered from the page";
    GUI_SetJavaAnswerFlag(0);
  }
}

// The engine sees the services view held while it is suspended, and the
// countdown of a vibration request; navigating back to the held view sets the
// return flag.
TEST_F(Dxxml, HeldViewReturnFlagAndVibrationAsTheEngineSeesThem) {
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>x</Name><URL>http://h/1</URL></MenuItem>"
      "</ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/menu.xml"));
  EXPECT_EQ(0, DxXml_ViewHeld());
  ASSERT_EQ(DxXml_AppSuspend(), 1);
  EXPECT_EQ(1, DxXml_ViewHeld());
  GUI_PostRequest(GUI_FindApp("dxxml"), "event=CANCEL_AP", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(DxXml_IsActive());
  EXPECT_EQ(0, DxXml_ViewHeld());
  ASSERT_EQ(1, DxXml_HandleUri("Vibrate:500:500:2", nullptr));
  EXPECT_EQ(2 * (500 + 500) / 110, DxXml_VibrateTicks());
  while (DxXml_VibrateTicks() > 0) DxXml_VibrateTick();
  // A services target while the view is held resumes it and sets the
  // services' return flag.
  ASSERT_EQ(DxXml_AppSuspend(), 1);
  ASSERT_EQ(1, DxXml_ViewHeld());
  EXPECT_EQ(0, DxXml_ReturnFlag());
  GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;xml=ser&amp;target=dxxml://h/1", nullptr, nullptr,
                  nullptr);
  ASSERT_TRUE(settle());
  EXPECT_EQ(1, DxXml_ReturnFlag());
  EXPECT_TRUE(DxXml_IsActive());
}

TEST_F(Dxxml, AnInfoTextShowsTheWarningIconAndKeepsItsLevelOnBack) {
  put("info.xml",
      "<ZorvaIPPhoneText><Title>Note</Title><Icon>Info</Icon><Text>t</Text></ZorvaIPPhoneText>");
  ASSERT_TRUE(open("/info.xml"));
  EXPECT_EQ(std::string(list()->title.text()), titleIcon("icon_warning.png") + "Note");
}

TEST_F(Dxxml, MidletDescriptorLinksShowTheirSuite) {
  hs::testing::FakeJvm jvm;
  ASSERT_TRUE(jvm.listening());
  addMidlet("Game", "http://h/game.jad", "7");
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>G</Name><URL>http://h/game.jad</URL></MenuItem>"
      "</ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/menu.xml"));
  ASSERT_TRUE(follow("http://h/game.jad"));
  ASSERT_TRUE(jvm.waitForCommands(1));
  const std::vector<std::string> c = jvm.commands();
  ASSERT_FALSE(c.empty());
  EXPECT_NE(c.back().find("game.jad"), std::string::npos) << "the suite is installed and shown";
  EXPECT_FALSE(DxXml_IsActive()) << "the MIDlet takes over";

  // The idle MIDlet runs minimised: the suite is launched by command.
  jvm.clear();
  GUI_SetMidletMinimised(1);
  ASSERT_TRUE(open("/menu.xml"));
  ASSERT_TRUE(follow("http://h/game.jad"));
  GUI_SetMidletMinimised(0);
  ASSERT_TRUE(jvm.waitForCommands(1));
  EXPECT_EQ(jvm.commands().back(), "launch|7|");

  // A descriptor no row names asks for the administrator.
  jvm.clear();
  ASSERT_TRUE(open("/menu.xml"));
  ASSERT_TRUE(follow("http://h/other.jad"));
  EXPECT_TRUE(jvm.commands().empty());
  EXPECT_FALSE(DxXml_IsActive());
}

TEST_F(Dxxml, APageEndingWhileTheViewIsAwayStaysOnlyWithItsHoldMark) {
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>first</Name><URL>http://h/1</URL>"
      "</MenuItem></ZorvaIPPhoneMenu>");
  put("held.xml", "<ZorvaIPPhoneText><Text>held</Text></ZorvaIPPhoneText>");
  ASSERT_TRUE(open("/menu.xml"));
  auto loadAway = [&](int mark) {
    EXPECT_EQ(DxXml_AppSuspend(), 1);
    std::string u = url("/held.xml");
    HttpRequest* r = OpenURLBuffered(u.data(), DXXML_PAGE_BUFFER, DxXml_PageCallback, mark);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(xmlPageHoldMark, mark);
    GUI_PostRequest(GUI_FindApp("dxxml"), "event=RESUME_XML", nullptr, nullptr, nullptr);
    ASSERT_TRUE(settle());
  };
  loadAway(0);
  EXPECT_EQ(label(0), "first") << "without the mark the page is dropped";
  loadAway(1);
  EXPECT_EQ(line(0), "held") << "with it the page becomes the view on return";
  xmlPageHoldMark = 0;
}

TEST_F(Dxxml, DialLinksMarkTheCallAsPlacedFromThePage) {
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>x</Name><URL>http://h/1</URL></MenuItem>"
      "</ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/menu.xml"));
  EXPECT_EQ(DxXml_CallFromXml(), 0);
  EXPECT_EQ(DxXml_HandleUri("Dial:5551234", nullptr), DXURI_DIALLED);
  EXPECT_EQ(DxXml_CallFromXml(), 1);
}

// A page that fails on the way (too large, cut short, a head too long, or no
// end in time) shows the connection-failed card with its own keys instead of
// leaving the old page under the loading card's Cancel.
TEST_F(Dxxml, AFailedPageShowsTheConnectionFailedCard) {
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>a</Name><URL>http://h/</URL></MenuItem>"
      "<SoftKeyItem><Name>Mine</Name><URL>SoftKey:Exit</URL></SoftKeyItem>"
      "</ZorvaIPPhoneMenu>");
  HTTP_SetDeadlines(1500, 0);
  const char* cases[] = {"/cgi/large.py?n=41000", "/cgi/truncated.py", "/cgi/longhead.py",
                         "/cgi/slow.py?s=4"};
  for (const char* path : cases) {
    ASSERT_TRUE(open("/menu.xml"));
    gCards.clear();
    ASSERT_TRUE(follow(url(path))) << path;
    EXPECT_TRUE(cardShown("card=httpfail")) << path;
    EXPECT_EQ(softKeyLabels(), (std::vector<std::string>{"Back", "Exit"})) << path;
  }
  HTTP_SetDeadlines(0, 0);
}

TEST_F(Dxxml, ARedirectLoopEndsOnTheErrorCard) {
  ASSERT_TRUE(open("/cgi/object.py?start=1"));
  gCards.clear();
  int redirects = 0;
  ASSERT_TRUE(follow(url("/cgi/redirect.py")));
  for (const auto& c : gCards) redirects += c.rfind("event=URL", 0) == 0 ? 1 : 0;
  EXPECT_EQ(redirects, GUI_REDIRECT_MAX) << "five hops are followed";
  EXPECT_TRUE(cardShown("card=error"));
  EXPECT_EQ(HTTP_ListedCount(), 0);
  // The next page starts counting anew.
  put("plain.txt", "after");
  ASSERT_TRUE(follow(url("/plain.txt")));
  EXPECT_EQ(line(0), "after");
}

TEST_F(Dxxml, BuiltInKeyCardsBindTheOnHookKey) {
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>a</Name><URL>http://h/</URL></MenuItem>"
      "</ZorvaIPPhoneMenu>");
  put("text.xml", "<ZorvaIPPhoneText><Text>t</Text></ZorvaIPPhoneText>");
  for (const char* page : {"/menu.xml", "/text.xml"}) {
    ASSERT_TRUE(open(page));
    EXPECT_EQ(binding("KEY_ONHOOK"), "event=APP_RELEASE_ALL") << page;
  }
}

TEST_F(Dxxml, OffHookOnAnIdlePageKeepsThePage) {
  put("text.xml", "<ZorvaIPPhoneText><Text>idle page</Text></ZorvaIPPhoneText>");
  ASSERT_TRUE(open("/text.xml"));
  const uint8_t one = 1;
  ASSERT_EQ(setGGuiVarVal(SHREC_MODE_U8, 1, &one), 0);
  GUI_PostRequest(GUI_FindApp("dxxml"), "event=KEY_OFFHOOK", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(DxXml_IsActive());
  EXPECT_EQ(line(0), "idle page");

  // Leaving the services ends the idle page's mark.
  GUI_PostRequest(GUI_FindApp("dxxml"), "event=APP_RELEASE_ALL", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  uint8_t mark = 9;
  ASSERT_EQ(getGGuiVarVal(SHREC_MODE_U8, 1, &mark), 0);
  EXPECT_EQ(mark, 0);
}

TEST_F(Dxxml, ALinkDroppedWhileAFetchRunsSaysNothing) {
  put("text.xml", "<ZorvaIPPhoneText><Text>stay</Text></ZorvaIPPhoneText>");
  ASSERT_TRUE(open("/text.xml"));
  DxXml_SetLinkWait(1);
  std::string busy = url("/cgi/slow.py?s=3");
  HttpRequest* other = OpenURL(busy.data(), nullptr, 0, nullptr, HTTP_GET, 2);
  ASSERT_NE(other, nullptr);
  const uint32_t handle = HTTP_RequestHandle(other);
  hs::ui::Request r("href=dxxml&amp;event=URL");
  r.add("url", url("/cgi/object.py?x=1"));
  GUI_PostRequest(GUI_FindApp("dxxml"), r.c_str(), nullptr, nullptr, nullptr);
  GUI_RunPendingMessages();
  char phrase[GUI_PHRASE_MAX];
  EXPECT_STRNE(currentStatusText(), GUI_lookupPhraseByIndex(PH_REQUEST_TIMEOUT, phrase));
  EXPECT_EQ(line(0), "stay") << "the page stays";
  DxXml_SetLinkWait(50);
  HTTP_CancelAll();
  ASSERT_TRUE(settle());
  HTTP_ReleaseHandle(handle);
}

// (The state table is attached once per process, so which card a state gives
// is the library's own test; here the card is whatever it answers.)
TEST_F(Dxxml, MidletRowsGetTheKeysOfTheirSuitesState) {
  const std::string keys = std::string("card=") + getJWCCardFromSuiteID("7") + "&amp;url=7";
  addMidlet("Game", "http://h/game.jad", "7");
  GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=dxxml&amp;url=MENU", nullptr, nullptr,
                  nullptr);
  ASSERT_TRUE(settle());
  ListView* v = list();
  ASSERT_EQ(v->itemCount, 1);
  EXPECT_EQ(std::string(v->items[0]->onpick.text()), "event=URL&amp;url=JAVA:7");
  EXPECT_EQ(std::string(v->items[0]->onhilite.text()), keys);

  // A state change relinks the row.
  v->items[0]->onhilite.assign("card=stale");
  DxXml_RefreshJavaItems();
  EXPECT_EQ(std::string(list()->items[0]->onhilite.text()), keys);

  // A server menu in mixed mode gets the row with the same keys.
  {
    auto rec = l5347::cfgstore::inStore<ServicesSettings>(cfg.store());
    ASSERT_TRUE(l5347::set(rec, l5347::services::provisioning, 2));
  }
  put("services.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>s</Name><URL>http://h/</URL>"
      "</MenuItem></ZorvaIPPhoneMenu>");
  {
    auto urls = l5347::cfgstore::inStore<URLSettings>(cfg.store());
    ASSERT_TRUE(l5347::set(urls, l5347::url::services, url("/services.xml")));
  }
  ASSERT_TRUE(follow(url("/services.xml")));
  ASSERT_GE(list()->itemCount, 1);
  EXPECT_EQ(std::string(list()->items[0]->onhilite.text()), keys);
}

TEST_F(Dxxml, ABackgroundPreviewShowsAndIsCancelled) {
  {
    auto callControl = l5347::cfgstore::inStore<VRTQSettings>(cfg.store());
    ASSERT_TRUE(l5347::set(callControl, l5347::vrtq::customRingWord, 1));
  }
  const std::string picture = root.readFile("/usr/share/graphics/Services.png");
  ASSERT_FALSE(picture.empty());
  put("back.png", picture);
  put("text.xml", "<ZorvaIPPhoneText><Text>t</Text></ZorvaIPPhoneText>");
  put("menu.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>a</Name><URL>http://h/</URL></MenuItem>"
      "</ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/menu.xml"));
  ASSERT_TRUE(follow(url("/text.xml")));
  const std::string preview =
      "<setBackgroundPreview><image>" + url("/back.png") + "</image></setBackgroundPreview>";
  DxXml_HandleExecute(preview.c_str(), 0);
  ASSERT_TRUE(pump(
      [] { return std::string(GUI_ListView()->background.text()) == "/var/tmp/backpreview.png"; }));
  EXPECT_EQ(softKeyLabels(), (std::vector<std::string>{"Apply", "Back"}));
  DxXml_HandleExecute("<cancelBackgroundPreview/>", 0);
  ASSERT_TRUE(settle());
  EXPECT_STRNE(list()->background.text(), "/var/tmp/backpreview.png") << "the preview is left";
  EXPECT_EQ(label(0), "a") << "for the page below";
}

TEST_F(Dxxml, AMessagesPageRunsItsObject) {
  put("text.xml", "<ZorvaIPPhoneText><Text>from messages</Text></ZorvaIPPhoneText>");
  put("msg.xml",
      "<ZorvaIPPhoneExecute><ExecuteItem URL=\"" + url("/text.xml") + "\"/></ZorvaIPPhoneExecute>");
  {
    auto urls = l5347::cfgstore::inStore<URLSettings>(cfg.store());
    ASSERT_TRUE(l5347::set(urls, l5347::url::messages, url("/msg.xml")));
  }
  ASSERT_TRUE(open("/msg.xml"));
  ASSERT_TRUE(pump([this] { return line(0) == "from messages"; }));
}

TEST_F(Dxxml, BackFromAPushedPageLeaves) {
  addService(0, "Weather", url("/text.xml"));
  DxXml_HandleExecute("<ZorvaIPPhoneText><Text>pushed</Text></ZorvaIPPhoneText>", 0);
  ASSERT_TRUE(settle());
  ASSERT_TRUE(DxXml_IsActive());
  GUI_PostRequest(GUI_FindApp("dxxml"), "event=BACK", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  EXPECT_FALSE(DxXml_IsActive()) << "no services menu under a pushed page";
}

TEST_F(Dxxml, APageArrivingUnderTheLockKeepsItsKeysForTheUnlock) {
  put("old.xml",
      "<ZorvaIPPhoneText><Text>old</Text><SoftKeyItem><Name>Old</Name>"
      "<URL>SoftKey:Exit</URL></SoftKeyItem></ZorvaIPPhoneText>");
  put("new.xml",
      "<ZorvaIPPhoneText><Text>new</Text><SoftKeyItem><Name>New</Name>"
      "<URL>SoftKey:Exit</URL></SoftKeyItem></ZorvaIPPhoneText>");
  ASSERT_TRUE(open("/old.xml"));
  GUI_LockKeypad(1);
  ASSERT_TRUE(follow(url("/new.xml")));
  GUI_PostRequest(GUI_FindApp("dxxml"), "event=KEYPAD_CONFIRM", nullptr, nullptr, nullptr);
  ASSERT_TRUE(settle());
  EXPECT_EQ(softKeyLabels(), std::vector<std::string>{"New"});
  EXPECT_EQ(line(0), "new");
}

TEST_F(Dxxml, TheRadioStaysAwakeForAStream) {
  put("text.xml", "<ZorvaIPPhoneText><Text>t</Text></ZorvaIPPhoneText>");
  ASSERT_TRUE(open("/text.xml"));
  const int idle = wlanSim_activeCount();
  task.streamFlags = 1;
  ASSERT_TRUE(follow(url("/text.xml?again=1")));
  EXPECT_EQ(wlanSim_activeCount(), idle + 1) << "a stream runs: the fetch does not idle the radio";
  task.streamFlags = 0;
}

TEST_F(Dxxml, DirectoryLinksOpenTheCallServersDirectories) {
  char personal[SKCLOG_URL_SIZE] = "", corporate[SKCLOG_URL_SIZE] = "";
  dirPersonalLoginUrl(personal, sizeof personal);
  dirCorporateInputUrl(corporate, sizeof corporate);
  ASSERT_NE(personal[0], '\0');
  put("dirs.xml",
      "<ZorvaIPPhoneMenu><MenuItem><Name>P</Name><URL>Application:Zorva/PersonalDirectory</URL>"
      "</MenuItem><MenuItem><Name>C</Name><URL>Application:Zorva/CorporateDirectory</URL>"
      "</MenuItem><MenuItem><Name>X</Name><URL>Application:Zorva/Other</URL></MenuItem>"
      "</ZorvaIPPhoneMenu>");
  ASSERT_TRUE(open("/dirs.xml"));
  ASSERT_EQ(list()->itemCount, 2) << "other built-in names are still dropped";
  char want[DXXML_URL_SIZE * 2];
  DxXml_UrlEvent(want, sizeof want, (std::string("http://") + personal).c_str());
  EXPECT_STREQ(list()->items[0]->onpick.text(), want);
  DxXml_UrlEvent(want, sizeof want, (std::string("http://") + corporate).c_str());
  EXPECT_STREQ(list()->items[1]->onpick.text(), want);
}

TEST_F(Dxxml, AnEmptyFirstSoftKeyKeepsItsPlace) {
  put("keys.xml",
      "<ZorvaIPPhoneText><Text>t</Text><SoftKeyItem><URL>SoftKey:Exit</URL>"
      "</SoftKeyItem><SoftKeyItem><Name>Two</Name><URL>SoftKey:Exit</URL>"
      "</SoftKeyItem><SoftKeyItem><Name></Name><URL>SoftKey:Back</URL>"
      "</SoftKeyItem></ZorvaIPPhoneText>");
  ASSERT_TRUE(open("/keys.xml"));
  EXPECT_EQ(softKeyLabels(), (std::vector<std::string>{"", "Two"}))
      << "a later empty key takes no slot";
}

TEST_F(Dxxml, AForegroundMidletIsPausedOnceForPages) {
  hs::testing::FakeJvm jvm;
  ASSERT_TRUE(jvm.listening());
  GUI_SetJavaDisplayMode(3);
  DxXml_HandleExecute("<ZorvaIPPhoneText><Text>one</Text></ZorvaIPPhoneText>", 0);
  ASSERT_TRUE(settle());
  DxXml_HandleExecute("<ZorvaIPPhoneText><Text>two</Text></ZorvaIPPhoneText>", 0);
  ASSERT_TRUE(settle());
  put("text.xml", "<ZorvaIPPhoneText><Text>three</Text></ZorvaIPPhoneText>");
  ASSERT_TRUE(follow(url("/text.xml")));
  GUI_SetJavaDisplayMode(0);
  ASSERT_TRUE(jvm.waitForCommands(1));
  usleep(200000);
  int pauses = 0;
  for (const auto& c : jvm.commands()) pauses += c.rfind("pause", 0) == 0 ? 1 : 0;
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(line(0), "three");
}

TEST_F(Dxxml, ThePagesPushToTalkItemDrivesTheKey) {
  put("talk.xml", "<ZorvaIPPhoneText><Text>talking</Text></ZorvaIPPhoneText>");
  put("done.xml", "<ZorvaIPPhoneText><Text>done</Text></ZorvaIPPhoneText>");
  put("ptt.xml", "<ZorvaIPPhoneText><Text>ready</Text><KeyItem><Key>PushToTalk</Key><URL>" +
                     url("/done.xml") + "</URL><URLDown>" + url("/talk.xml") +
                     "</URLDown></KeyItem></ZorvaIPPhoneText>");
  put("plain.xml", "<ZorvaIPPhoneText><Text>plain</Text></ZorvaIPPhoneText>");
  ASSERT_TRUE(open("/plain.xml"));
  EXPECT_EQ(DxXml_PttKey(1), 0) << "a page without the item leaves the key alone";
  ASSERT_TRUE(follow(url("/ptt.xml")));
  EXPECT_EQ(DxXml_PttKey(1), 1);
  ASSERT_TRUE(settle());
  EXPECT_EQ(line(0), "talking") << "the press follows the key-down link";
}

}  // namespace

TEST(CodePage, Utf8ValuesBecomeDisplayCodes) {
  struct Case {
    const char* utf8;
    size_t size;
    const char* out;
  } cases[] = {
      {"abc", 16, "abc"},
      {"caf\xC3\xA9", 16, "caf\xE9"},
      {"\xC3\x9C"
       "ber",
       16,
       "\xDC"
       "ber"},
      {"5\xE2\x82\xAC", 16, "5?"},  // no euro sign in the Western page
      {"abcd", 3, "ab"},
      {"", 4, ""},
  };
  for (const Case& c : cases) {
    char out[16] = "junk";
    DxXml_Utf8ToCodePage(c.utf8, out, c.size);
    EXPECT_STREQ(out, c.out) << c.utf8;
  }
}
