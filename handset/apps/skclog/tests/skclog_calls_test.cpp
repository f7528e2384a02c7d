// The call history and the directories menu, with the fake signalling process
// adding the calls and receiving the events.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "apps/skclog.h"
#include "apps/snapshot.h"
#include "hs/bytes.h"
#include "lib5347/calllog.h"
#include "lib5347/callstate.h"
#include "lib5347/cfgstore_fields.h"
#include "lib5347/settings.h"
#include "lib5347/signalling.h"
#include "support/skclog_fixture.h"
#include "ui/appmgr.h"
#include "ui/basic.h"
#include "ui/listview.h"
#include "ui/runtime.h"
#include "xmlservices/dxxml.h"

namespace {

// The directories URL as the settings snapshot holds it.
void setDirectoryUrl(const char* url) {
  l5347::set(hs::apps::settingsSnapshot().url, l5347::url::directories, std::string(url));
}

using skclogtest::SkclogTest;
namespace sv = l5347::services;

class CallHistory : public SkclogTest {
 protected:
  // Events of the signalling protocol that reached the fake: {code, argument}.
  std::vector<std::pair<int, int>> events() {
    std::vector<std::pair<int, int>> out;
    for (const auto& m : fake->messages())
      if ((m.type & 0xFFFF) == SK_CLASS_EVENT) out.push_back({m.code(), m.argument()});
    return out;
  }
  // The event reaches the fake from another process: wait for it by its code, not by a count of
  // messages, which other traffic can fill first on a loaded machine.
  bool eventArrives(int wanted) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      for (auto [code, arg] : events())
        if (code == wanted) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      fake->waitFor(fake->messages().size() + 1, 100);
    }
  }
  static int rows(const std::string& request) {
    int n = 0;
    while (has(request, "s" + std::to_string(n))) ++n;
    return n;
  }
};

TEST_F(CallHistory, OneLineShowsItsListAtOnceAndLeadsBackToTheMenu) {
  int slot = fake->incomingCall(0, "5551234", "Bob");
  start();
  EXPECT_FALSE(lastCard("calllogs").empty()) << "the directories menu comes first";
  send("event=MISSED");
  std::string list = lastCard("calllist");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(value(list, "ev"), "MISSED0");
  EXPECT_EQ(value(list, "title"), "Missed Calls");
  EXPECT_EQ(value(list, "s0"), "CID_MISSED0" + std::to_string(slot));
  EXPECT_EQ(value(list, "pro"), "1 Record");
  EXPECT_EQ(rows(list), 1);
  EXPECT_EQ(lastCard("calllistkeys"), "card=calllistkeys&amp;clr=CLR_MISSED0&amp;back=ALL_LOGS");
  EXPECT_TRUE(lastCard("missedlogs").empty());
  EXPECT_TRUE(eventArrives(119)) << "busy-lamp reporting of the missed calls asked for";
}

TEST_F(CallHistory, ListsStopAt99RowsAndCountThem) {
  for (int i = 0; i < 150; ++i) fake->incomingCall(0, std::to_string(5550000 + i), "");
  start();
  send("event=MISSED0");
  std::string list = lastCard("calllist");
  EXPECT_EQ(rows(list), 99);
  EXPECT_EQ(value(list, "pro"), "99 Records");
  // Newest first.
  EXPECT_NE(value(list, "n0").find("5550149"), std::string::npos);
}

TEST_F(CallHistory, SeveralLinesGiveALineMenuAndEditDialReturnsToIt) {
  setLines(2);
  start();
  send("event=PLACED");
  std::string menu = lastCard("placedlogs");
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(value(menu, "name1"), "1000");
  EXPECT_EQ(value(menu, "name2"), "1001");
  EXPECT_EQ(value(menu, "l2"), "2,");
  EXPECT_FALSE(has(menu, "name3"));
  EXPECT_EQ(lastCard("dirkeys3"), "card=dirkeys3&amp;clear=CLR_PLACED0");
  seen.clear();
  send("event=EXIT_EDITDIAL");
  EXPECT_FALSE(lastCard("placedlogs").empty());
  // A line's own list, and its soft keys back to the menu.
  send("event=PLACED1");
  EXPECT_EQ(value(lastCard("calllist"), "ev"), "PLACED1");
  EXPECT_EQ(lastCard("norecordkeys"), "card=norecordkeys&amp;back=PLACED");
}

// What the user picks: the rows of the line menu and of a list as the deck
// shows them, through the list view.
class CallHistoryScreens : public CallHistory {
 protected:
  static int addMissed(int line, const std::string& number) {
    CidEntry e{};
    hs::ByteWriter w(e.bytes, sizeof e.bytes);
    w.u32leAt(l5347::calllog::line.offset, static_cast<uint32_t>(line));
    w.fixedStringAt(l5347::calllog::phone.offset, number, l5347::calllog::phone.size);
    return SIG3GUI_addToCidList(0, &e);
  }
  void key(int code) {
    GUI_HandleMessage(GUIMSG_KEY_PRESS, reinterpret_cast<void*>(static_cast<uintptr_t>(code)));
    for (int i = 0; i < 7; ++i) GUI_HandleMessage(GUIMSG_TICK_100MS, nullptr);
    run();
  }
  static int shownRows() { return GUI_ListView()->itemCount; }
};

TEST_F(CallHistoryScreens, LineMenuRowsOpenTheirOwnLinesList) {
  setLines(2);
  addMissed(1, "5550001");
  addMissed(2, "5550002");
  start();
  send("event=MISSED");
  ASSERT_FALSE(lastCard("missedlogs").empty());
  EXPECT_EQ(shownRows(), 2) << "only the configured lines have rows";
  struct Pick {
    int digit;
    const char* ev;
    const char* number;
  } picks[] = {{1, "MISSED1", "5550001"}, {2, "MISSED2", "5550002"}};
  for (const Pick& p : picks) {
    send("event=MISSED");
    seen.clear();
    key(p.digit);
    const std::string list = lastCard("calllist");
    EXPECT_EQ(value(list, "ev"), p.ev) << "row " << p.digit;
    EXPECT_NE(value(list, "n0").find(p.number), std::string::npos) << "row " << p.digit;
    EXPECT_EQ(value(list, "pro"), "1 Record") << "row " << p.digit;
    EXPECT_EQ(shownRows(), 1) << "row " << p.digit;
  }
  // The list's Clear empties that line only.
  send("event=CLR_MISSED2");
  EXPECT_EQ(SIG3GUI_getCountFromCidList(0), 1);
}

TEST_F(CallHistoryScreens, ListsShowOnlyFilledRows) {
  start();
  send("event=MISSED0");
  EXPECT_EQ(value(lastCard("calllist"), "pro"), "No Records");
  EXPECT_EQ(shownRows(), 0);
  for (int i = 0; i < 3; ++i) addMissed(1, "555010" + std::to_string(i));
  send("event=MISSED0");
  EXPECT_EQ(value(lastCard("calllist"), "pro"), "3 Records");
  EXPECT_EQ(shownRows(), 3);
}

TEST_F(CallHistory, RowTimeFormatDropsTheYear) {
  using hs::apps::skclog::rowTimeFormat;
  EXPECT_EQ(rowTimeFormat("HH:mm", "y/m/d"), "HH:mm m/d");
  EXPECT_EQ(rowTimeFormat("HH:mm", "m/d/y"), "HH:mm m/d");
  EXPECT_EQ(rowTimeFormat("HH:mm", "d.m.y"), "HH:mm d.m");
  EXPECT_EQ(rowTimeFormat("HH:mm", "m-d"), "HH:mm m-d");
}

TEST_F(CallHistory, ClearYesEmptiesAllFourLists) {
  CidEntry e{};
  hs::ByteWriter(e.bytes, sizeof e.bytes).fixedStringAt(l5347::calllog::phone.offset, "42", 33);
  for (int list = 0; list < 4; ++list) ASSERT_GE(SIG3GUI_addToCidList(list, &e), 0);
  start();
  send("event=CLEARCLOG");
  EXPECT_EQ(lastCard("clearconfirm"), "card=clearconfirm");
  send("event=CLEAR_YES");
  for (int list = 0; list < 4; ++list) EXPECT_EQ(SIG3GUI_getCountFromCidList(list), 0);
  EXPECT_TRUE(sawStatus("Call History Cleared!"));
}

TEST_F(CallHistory, SelectedRowDialsTheEntry) {
  int slot = fake->incomingCall(2, "5557777", "Carol");
  start();
  send("event=RECVED0");
  std::string row = value(lastCard("calllist"), "s0");
  ASSERT_EQ(row, "CID_RECVED0" + std::to_string(slot));
  size_t before = fake->messages().size();
  send("event=" + row);
  ASSERT_TRUE(fake->waitFor(before + 2, 10000));
  EXPECT_STREQ(Basic_DialString(), "5557777");
  // The signalling process may take a moment under load: wait for the event.
  bool dialled = false;
  for (int i = 0; i < 500 && !dialled; ++i) {
    for (auto [code, arg] : events()) dialled = dialled || (code == 21 && arg == slot);
    if (!dialled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(dialled) << "the received-call event with the entry's slot";
}

TEST_F(CallHistory, RowEventsOutOfRangeFetchNothing) {
  fake->incomingCall(0, "5551234", "Bob");
  start();
  for (const char* bad : {"CID_MISSED799", "CID_MISSED0100", "CID_MISSED0x", "CID_MISSED"}) {
    send(std::string("event=") + bad + "&amp;reason=edit");
    EXPECT_TRUE(lastCard("editdial").empty()) << bad;
    send(std::string("event=") + bad);
  }
  send("event=CID_MISSED00&amp;reason=edit");
  EXPECT_EQ(lastCard("editdial"), "card=editdial&amp;phone=5551234");
  send("event=KEY_HEADHOOK");
  ASSERT_TRUE(fake->waitFor(1));
  // The head-hook key arrives; no row event went to the signalling process.
  for (int i = 0; i < 100 && (events().empty() || events().back().first != 105); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (auto [code, arg] : events()) EXPECT_NE(code, 19) << arg;
}

TEST_F(CallHistory, StoringAnEntrySplitsItsNameAtTheLastBlank) {
  int slot = fake->incomingCall(0, "5550100", "Anna Maria Lee");
  start();
  send("event=MISSED0");
  send("event=CID_MISSED0" + std::to_string(slot) + "&amp;reason=store");
  send("event=STORE_CONTACT&amp;dst=new");
  std::string editor = lastCard("editname");
  ASSERT_FALSE(editor.empty());
  EXPECT_EQ(value(editor, "fnamev"), "Anna Maria");
  EXPECT_EQ(value(editor, "lnamev"), "Lee");
  EXPECT_EQ(value(editor, "title"), "Store Contact");
  send("event=SUBMIT_NAME&amp;fname=Anna Maria&amp;lname=Lee&amp;pabid=0");
  ASSERT_FALSE(lastCard("edittype").empty());
  send("event=SEL_PHTYPE&amp;type=2");
  PerdirEntry c{};
  ASSERT_NE(perdir_get_info_by_name("Anna Maria", "Lee", nullptr, nullptr, &c), 0);
  EXPECT_EQ(text(c, l5347::perdir::entry::phone(2)), "5550100");
  EXPECT_EQ(value(lastCard("contact"), "p2"), "5550100");
}

class DirectoriesMenu : public SkclogTest {
 protected:
  void SetUp() override {
    SkclogTest::SetUp();
    SIG3GUI_setPrimaryDVX("dvx", 0x0A000001, 5060);
  }
  static void service(int i, int type, const std::string& url, const std::string& label,
                      int category = 0, const std::string& suite = "") {
    auto& s = *static_cast<ServicesSettings*>(GUI_ServicesSettingsCopy());
    const size_t e = static_cast<size_t>(i);
    l5347::set(s, sv::type(e), type);
    l5347::set(s, sv::category(e), category);
    l5347::set(s, sv::serviceUrl(e), url);
    l5347::set(s, sv::displayName(e), label);
    l5347::set(s, sv::suiteId(e), suite);
    if (l5347::get(s, sv::count) <= i) l5347::set(s, sv::count, i + 1);
  }
};

TEST_F(DirectoriesMenu, InlineCardOfTheProvisionedServices) {
  auto& s = *static_cast<ServicesSettings*>(GUI_ServicesSettingsCopy());
  l5347::set(s, sv::provisioning, 0);
  service(0, 1, "Application:Zorva/PersonalDirectory", "");
  service(1, 1, "Application:Zorva/NoSuchDirectory", "");
  service(2, 1, "http://midlets.example/suite", "Game", 1, "S42");
  service(3, 1, "http://svc.example/#DEVICENAME#/x", "News");
  service(4, 2, "http://svc.example/not-a-directory", "Other");
  service(5, 1, "http://svc.example/y", "</item><item onpick=\"event=X\">");
  service(6, 1, "http://svc.example/z", "&amp;event=Y");
  start();
  std::string card = inlineCard();
  ASSERT_EQ(card.rfind("<card id=\"calllogs\">", 0), 0u) << card;
  char personal[SKCLOG_URL_SIZE];
  dirPersonalLoginUrl(personal, sizeof personal);
  EXPECT_EQ(std::string(personal).rfind("10.0.0.1:8080/dvxpd/pdCheckLogin.do?name=", 0), 0u);
  EXPECT_NE(card.find(std::string("target=dxxml://") + personal +
                      "\" onhilite=\"card=dirkeys\">"
                      "Personal Directory</item>"),
            std::string::npos);
  EXPECT_NE(card.find("onpick=\"event=URL&amp;amp;url=JAVA:S42\""), std::string::npos);
  EXPECT_NE(card.find(">Game</item>"), std::string::npos);
  EXPECT_NE(card.find(std::string("target=dxxml://svc.example/") + GUI_GetDeviceName() + "/x\""),
            std::string::npos);
  EXPECT_EQ(card.find("not-a-directory"), std::string::npos);
  // Labels from the settings stay one label each.
  EXPECT_NE(card.find("&lt;/item&gt;&lt;item onpick=&quot;event=X&quot;&gt;</item>"),
            std::string::npos);
  EXPECT_NE(card.find(">&amp;amp;event=Y</item>"), std::string::npos);
  size_t items = 0;
  for (size_t at = 0; (at = card.find("<item ", at)) != std::string::npos; ++at) ++items;
  EXPECT_EQ(items, 1u + 1 + 1 + 2 + 2) << "personal, MIDlet, news, two labels, the two built-in";
}

TEST_F(DirectoriesMenu, EntriesThatDoNotFitAreLeftOutWhole) {
  auto& s = *static_cast<ServicesSettings*>(GUI_ServicesSettingsCopy());
  l5347::set(s, sv::provisioning, 0);
  for (int i = 0; i < 32; ++i) service(i, 1, "http://h.example/" + std::string(200, 'a'), "Row");
  start();
  std::string card = inlineCard();
  ASSERT_FALSE(card.empty());
  EXPECT_LT(card.size(), static_cast<size_t>(SKCLOG_INLINE_CARD));
  EXPECT_NE(card.find("__Speed Dials;</item></window></card>"), std::string::npos);
  size_t rows = 0;
  for (size_t at = 0; (at = card.find(">Row</item>", at)) != std::string::npos; ++at) ++rows;
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, 32u);
}

TEST_F(DirectoriesMenu, ServerBaseFromTheDirectoriesUrl) {
  struct Case {
    std::string url, base;
  } cases[] = {
      {"http://dir.example:8081/dvxweb/xmldirectory.jsp", "dir.example:8081"},
      {"http://dir.example/dvxweb/xmldirectory.jsp", "dir.example:80"},
      {"http://dir.example:8081/other.jsp", "10.0.0.1:8080"},
      {"http://" + std::string(64, 'h') + "/dvxweb/xmldirectory.jsp", "10.0.0.1:8080"},
      {"https://dir.example/dvxweb/xmldirectory.jsp", "10.0.0.1:8080"},
      {"", "10.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    setDirectoryUrl(c.url.c_str());
    char base[96];
    dirServerBase(base, sizeof base);
    EXPECT_EQ(base, c.base) << c.url;
  }
  setDirectoryUrl("http://dir.example:8081/dvxweb/xmldirectory.jsp");
  char url[SKCLOG_URL_SIZE];
  dirCorporateInputUrl(url, sizeof url);
  EXPECT_EQ(url, std::string("dir.example:8081/dvxweb/xmldirectoryinput.jsp?name=") +
                     GUI_GetDeviceName());
}

TEST_F(DirectoriesMenu, ProvisionedModeNamesTheDirectoryService) {
  setDirectoryUrl("http://dir.example/dir.jsp");
  start();
  std::string card = lastCard("calllogs");
  EXPECT_EQ(value(card, "title"), "Directory Services");
  EXPECT_EQ(value(card, "url"),
            std::string("dxxml://dir.example/dir.jsp?name=") + GUI_GetDeviceName());
  setDirectoryUrl("");
  send("event=ALL_LOGS");
  EXPECT_EQ(lastCard("calllogs"), "card=calllogs");
}

}  // namespace

namespace {

// The list view and the application manager see what the application leaves.
TEST(SkclogHandler, LeavesListKeysAndReleasesToOthers) {
  const struct {
    const char* event;
    int handled;
  } cases[] = {
      {"KEY_DOWN", 0}, {"KEY_UP", 0}, {"KEY_5", 0}, {"APP_RELEASE", 0}, {"KEY_OFFHOOK", 1}};
  for (const auto& c : cases) {
    Dict* d = Dict_CreateStrings();
    Dict_SetString(d, "href", "skclog");
    Dict_SetString(d, "event", c.event);
    EXPECT_EQ(callLogsAppHandler(d), c.handled) << c.event;
    Dict_Destroy(d);
  }
}

}  // namespace
