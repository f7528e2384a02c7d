// Request posting, the GUI queue, dispatch, navigation and the application
// stack, driven through the GUI queue as the GUI task runs them.
#include <gtest/gtest.h>
#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hs/device_paths.h"
#include "hs/devices.h"
#include "hs/path.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/settings.h"
#include "support/engine_fixture.h"
#include "support/tftp_peers.h"
#include "tftp_client.h"
#include "ui/appmgr.h"
#include "ui/card_elements.h"
#include "ui/deckstore.h"
#include "ui/engine_state.h"
#include "ui/guiqueue.h"
#include "ui/listview.h"
#include "ui/markup.h"
#include "ui/request.h"
#include "ui/services.h"
#include "ui/skin.h"
#include "xmlservices/client_state.h"
#include "xmlservices/dxxml.h"

namespace {

using enginetest::EngineTest;
using Params = std::map<std::string, std::string>;
using hs::ui::Request;

std::vector<Params> seen;
Params toMap(Dict* d) {
  Params p;
  DictIter* it = Dict_IterBegin(d);
  for (; !Dict_IterDone(it); Dict_IterNext(it)) {
    p[static_cast<const char*>(Dict_IterKey(it))] = static_cast<const char*>(Dict_IterValue(it));
  }
  Dict_IterEnd(it);
  return p;
}
// An application handler that records what reaches it and consumes events
// for the test applications.
int recorder(Dict* d) {
  Params p = toMap(d);
  const std::string href = p.count("href") ? p["href"] : "";
  if (href == "settings" || href == "volume" || href == "other" || href == "basic" ||
      href == "dxxml") {
    seen.push_back(p);
    // Application events are the engine's to carry out.
    return p["event"].rfind("APP_", 0) != 0 || p["event"] == "APP_INIT" ||
           p["event"] == "APP_RESUME" || p["event"] == "APP_SUSPEND" || p["event"] == "APP_EXIT";
  }
  return 0;
}

std::vector<std::string> texts;
int windowText(int code, void* arg) {
  if (code == XML_TEXT) texts.push_back(static_cast<const char*>(arg));
  return 0;
}

class Requests : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    DxXml_RegisterHooks();
    GUI_ResetForTests();
    DxXml_ResetStateForTests();
    GUI_Init();
    GUI_RegisterApp(recorder);
    seen.clear();
    texts.clear();
  }
  void TearDown() override {
    XML_SetHandler(19, nullptr);
    GUI_ResetForTests();
    EngineTest::TearDown();
  }
  GuiApp* start(const char* name) {
    std::string r = Request("event=APP_REQUEST").add("target", name).str();
    GUI_PostRequest(nullptr, r.c_str(), nullptr, nullptr, nullptr);
    run();
    return GUI_FindApp(name);
  }
  void run() {
    for (int i = 0; i < 10 && GUI_RunPendingMessages() > 0; ++i) {
    }
  }
  std::vector<std::string> events(const char* href) {
    std::vector<std::string> out;
    for (auto& p : seen) {
      if (p["href"] == href) out.push_back(p["event"]);
    }
    return out;
  }
};

TEST_F(Requests, InjectedValuesStayOneValue) {
  struct Case {
    std::string value, arrives;
  } cases[] = {
      {"&amp;event=X",
       "\x1F"
       "amp;event=X"},
      {"&#38;", "\x1F#38;"},
      {"&lt;card", "\x1Flt;card"},
      {"__Name;", "__Name;"},
      {"__Login;", "__Login;"},
      {"<card id=\"x\"/>",
       "\x1E"
       "card id=\"x\"/\x1D"},
      {"a\x80z", "a?z"},
      {"\xC3\xA9\xC2\x80", "\xC3\xA9\xC2\x80"},
      {std::string("a\0b", 3), "ab"},
      {std::string("_\0_Login;", 9), "__Login;"},
      {"x=y", "x=y"},
  };
  GuiApp* settings = start("settings");
  ASSERT_NE(settings, nullptr);
  for (const auto& c : cases) {
    seen.clear();
    std::string text = Request("event=TEST").add("v", c.value).str();
    ASSERT_EQ(GUI_PostRequest(settings, text.c_str(), nullptr, nullptr, nullptr), 0);
    run();
    ASSERT_EQ(seen.size(), 1u) << c.value;
    EXPECT_EQ(seen[0], (Params{{"event", "TEST"}, {"v", c.arrives}, {"href", "settings"}}))
        << c.value;
    // Re-posted by the application manager as data of another application.
    seen.clear();
    text = Request("event=APP_REQUEST&amp;target=other").add("v", c.value).str();
    GUI_PostRequest(nullptr, text.c_str(), nullptr, nullptr, nullptr);
    run();
    std::vector<Params> other;
    for (auto& p : seen) {
      if (p["href"] == "other") other.push_back(p);
    }
    ASSERT_EQ(other.size(), 1u) << c.value;
    EXPECT_EQ(other[0]["v"], c.arrives) << c.value;
    EXPECT_EQ(other[0].size(), 3u) << c.value;
  }
}

TEST_F(Requests, PostedEventReachesItsApplicationWithSavedParameters) {
  GuiApp* settings = start("settings");
  seen.clear();
  GUI_PostRequest(settings, "event=KEY_ACCEPT&amp;reason=offhook", nullptr, nullptr, nullptr);
  run();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0],
            (Params{{"event", "KEY_ACCEPT"}, {"reason", "offhook"}, {"href", "settings"}}));

  // The later pair wins; a saved parameter wins over both.
  seen.clear();
  GUI_PostRequest(settings, "event=E&amp;a=1&amp;a=2&amp;b=1&amp;b=2", "b", "saved", nullptr);
  run();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["a"], "2");
  EXPECT_EQ(seen[0]["b"], "saved");
  // An empty value removes the saved parameter again.
  seen.clear();
  GUI_PostRequest(settings, "event=E&amp;b=3", "b", "", nullptr);
  run();
  EXPECT_EQ(seen.at(0)["b"], "3");
}

TEST_F(Requests, StackSuspendResumeAndRelease) {
  GuiApp* volume = start("volume");
  GuiApp* settings = start("settings");
  ASSERT_EQ(GUI_CurrentApp(), settings);
  EXPECT_EQ(events("volume"), (std::vector<std::string>{"APP_INIT", "APP_SUSPEND"}));
  seen.clear();
  // "volume" is on the stack but not current.
  GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=volume", nullptr, nullptr, nullptr);
  run();
  EXPECT_EQ(GUI_CurrentApp(), volume);
  EXPECT_EQ(events("settings"), std::vector<std::string>{"APP_SUSPEND"});
  EXPECT_EQ(events("volume"), std::vector<std::string>{"APP_RESUME"});
  EXPECT_EQ(GUI_FindApp("settings"), settings);

  // Released from its own card timer: it ends and the front resumes.
  seen.clear();
  GUI_PostRequest(volume, "event=APP_RELEASE", nullptr, nullptr, nullptr);
  run();
  EXPECT_EQ(GUI_FindApp("volume"), nullptr);
  EXPECT_EQ(GUI_CurrentApp(), settings);
  EXPECT_EQ(events("settings"), std::vector<std::string>{"APP_RESUME"});
  // The record is gone: posts to it are refused.
  EXPECT_EQ(GUI_PostRequest(volume, "event=X", nullptr, nullptr, nullptr), -1);
}

TEST_F(Requests, TransferEndsTheCurrentApplication) {
  start("settings");
  seen.clear();
  GUI_PostRequest(nullptr, "event=APP_TRANSFER&amp;target=other&amp;action=go", nullptr, nullptr,
                  nullptr);
  run();
  EXPECT_EQ(GUI_FindApp("settings"), nullptr);
  ASSERT_NE(GUI_FindApp("other"), nullptr);
  std::vector<Params> other;
  for (auto& p : seen) {
    if (p["href"] == "other") other.push_back(p);
  }
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0]["event"], "APP_INIT");
  EXPECT_EQ(other[0]["action"], "go");
}

TEST_F(Requests, UnboundKeyPostsItsName) {
  start("settings");
  seen.clear();
  sendQueueWord(GUI_Queue(), GUIMSG_KEY_PRESS, 22);
  sendQueueWord(GUI_Queue(), GUIMSG_KEY_PRESS, 77);  // no name: ignored
  run();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["event"], "KEY_VOL_UP");
}

TEST_F(Requests, NavigationShowsCardsWithTheirParameters) {
  XML_SetHandler(19, windowText);
  start("basic");
  GUI_PostRequest(GUI_FindApp("basic"), Request("card=init").add("dis", "Hello <you>").c_str(),
                  nullptr, nullptr, nullptr);
  run();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "Hello \x1Eyou\x1D");

  // An inline card goes to the basic application's parameters.
  texts.clear();
  GUI_PostRequest(nullptr, "<card id=\"x\"><window>inline</window></card>", nullptr, nullptr,
                  nullptr);
  run();
  EXPECT_EQ(texts, std::vector<std::string>{"inline"});

  // An absent card with a non-URL href does nothing; "disconnect" has no card.
  texts.clear();
  GUI_PostRequest(GUI_FindApp("basic"), "card=nosuchcard", nullptr, nullptr, nullptr);
  Dict* eth = enginetest::makeDict({{"href", "ethernet"}, {"event", "APP_INIT"}});
  EXPECT_TRUE(Ethernet_HandleEvent(eth));
  EXPECT_EQ(GUI_WiredMode(), 1);
  Dict_Destroy(eth);
  run();
  EXPECT_TRUE(texts.empty());
}

TEST_F(Requests, BoundsOfRequests) {
  GuiApp* settings = start("settings");
  std::string big = "event=E&amp;v=" + std::string(32768, 'x');
  EXPECT_EQ(GUI_PostRequest(settings, big.c_str(), nullptr, nullptr, nullptr), -1);
  seen.clear();
  std::string longName(300, 'n');
  std::string text = "event=E&amp;" + longName + "=1";
  ASSERT_EQ(GUI_PostRequest(settings, text.c_str(), nullptr, nullptr, nullptr), 0);
  run();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0][std::string(254, 'n')], "1");
}

TEST_F(Requests, MessagesKeyWithACallUpStaysAsItIs) {
  GuiApp* settings = start("settings");
  task.callUp = 1;
  seen.clear();
  GUI_PostRequest(settings, "event=CALLVM", nullptr, nullptr, nullptr);
  run();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["event"], "CALLVM");
  // With a messages URL and no call the messages page opens instead.
  // No phone-services rows: the services mode counts as 1.
  task.callUp = 0;
  std::memset(GUI_ServicesSettingsCopy(), 0, sizeof(ServicesSettings));
  DxXml_CopyServicesSettings();
  ASSERT_EQ(DxXml_ServicesMode(), 1);
  std::strcpy(task.messagesUrl, "http://srv/msg");
  std::strcpy(task.deviceName, "HDV001122334455");
  seen.clear();
  GUI_PostRequest(settings, "event=CALLVM", nullptr, nullptr, nullptr);
  run();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["event"], "APP_REQUEST");
  EXPECT_EQ(seen[0]["target"], "dxxml://srv/msg?name=HDV001122334455");
}

// A services target tells the XML services client the kind its "xml" names,
// sets the services mode to 1 when there are no rows (before the mode picks
// the page), and marks whether it named the push-to-talk URL.
TEST_F(Requests, ServicesTargetsMarkTheServicesClient) {
  task.registered = 1;
  std::strcpy(task.pttUrl, "http://ptt.example/talk");
  const struct {
    const char* target;
    const char* xml;
    int kind, ptt;
  } rows[] = {{"dxxml://ptt.example/talk", "msg", 2, 1},
              {"dxxml://srv/dir", "dir", 1, 0},
              {"dxxml://srv/svc", "ser", 0, 0}};
  ASSERT_EQ(DxXml_ServicesMode(), 0);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.target);
    Dict* d =
        enginetest::makeDict({{"event", "APP_REQUEST"}, {"target", r.target}, {"xml", r.xml}});
    GUI_Navigate(d);
    Dict_Destroy(d);
    EXPECT_EQ(DxXml_ServicesKind(), r.kind);
    EXPECT_EQ(DxXml_ServicesMode(), 1);
    EXPECT_EQ(DxXml_PttTarget(), r.ptt);
    int type = 0;
    void* word = nullptr;
    ASSERT_NE(readQueueMsg(GUI_Queue(), &type, &word), 0);
    Dict* posted = static_cast<Dict*>(word);
    const char* url = static_cast<const char*>(Dict_Get(posted, "url"));
    EXPECT_EQ(std::string(url != nullptr ? url : ""), "http://" + std::string(r.target + 8))
        << "mode 1 opens the page, not the menu";
    Dict_Destroy(posted);
  }
}

TEST_F(Requests, CardTimerPostsWhenItRunsOut) {
  start("basic");
  GUI_PostRequest(GUI_FindApp("basic"), "card=reboot", nullptr, nullptr, nullptr);
  run();
  EXPECT_EQ(GUI_CardTimerSeconds(1), 4);
  EXPECT_TRUE(GUI_ViewStartMark());
  seen.clear();
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(seen.empty()) << i;
    sendQueueWord(GUI_Queue(), GUIMSG_TICK_SECOND, 0);
    run();
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["event"], "CANCEL_REBOOT");
  // "init" has a timer of 0: stopped.
  GUI_PostRequest(GUI_FindApp("basic"), "card=init", nullptr, nullptr, nullptr);
  run();
  EXPECT_EQ(GUI_CardTimerSeconds(1), 0);
}

// Only a card's `timer` restarts its countdown: a soft-key card shown over a
// timed screen leaves it running, the application's next screen (which has a
// timer element, empty) stops it, so the old request never comes due there.
TEST_F(Requests, NextScreenStopsTheLastScreensTimer) {
  GuiApp* settings = start("settings");
  auto show = [&](const char* request) {
    GUI_PostRequest(settings, request, nullptr, nullptr, nullptr);
    run();
  };
  show("card=NC_INVALID&amp;msg=x");
  ASSERT_EQ(GUI_CardTimerSeconds(1), 2);
  show("card=inputkeys");
  EXPECT_EQ(GUI_CardTimerSeconds(1), 2);
  show("card=SETTINGS_MENU");
  EXPECT_EQ(GUI_CardTimerSeconds(1), 0);
  seen.clear();
  for (int i = 0; i < 3; ++i) {
    sendQueueWord(GUI_Queue(), GUIMSG_TICK_SECOND, 0);
    run();
  }
  for (auto& p : seen) EXPECT_NE(p["event"], "BACK");
  // The services' refresh is timer 2 and is not touched by cards.
  GUI_SetCardTimer(2, 5, "event=T2", settings);
  show("card=NC_INVALID&amp;msg=x");
  show("card=SETTINGS_MENU");
  EXPECT_EQ(GUI_CardTimerSeconds(2), 5);
  GUI_SetCardTimer(3, 5, "event=T3", settings);  // no such timer
  EXPECT_EQ(GUI_CardTimerSeconds(3), 0);
}

TEST_F(Requests, ClearedDelayedRequestNeverComesDue) {
  start("basic");
  GUI_PostRequest(GUI_FindApp("basic"), "card=reboot", nullptr, nullptr, nullptr);
  run();
  ASSERT_EQ(GUI_CardTimerSeconds(1), 4);
  GUI_SetCardTimer(2, 3, "event=T2", GUI_FindApp("basic"));
  GUI_ClearDelayedRequest();
  EXPECT_EQ(GUI_CardTimerSeconds(1), 0);
  // A failed connect does not start it again; the services' timer runs on.
  EXPECT_EQ(GUI_CardTimerRetry(), 1);
  EXPECT_EQ(GUI_CardTimerSeconds(1), 0);
  seen.clear();
  for (int i = 0; i < 6; ++i) {
    sendQueueWord(GUI_Queue(), GUIMSG_TICK_SECOND, 0);
    run();
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["event"], "T2");
}

TEST_F(Requests, SuspendedSlotLeavesWithItsApplication) {
  GuiApp* settings = start("settings");
  start("basic");
  GUI_SetSuspendedResumed(1);
  GUI_SetSuspendedApp(settings);
  EXPECT_EQ(GUI_SuspendedApp(), settings);
  EXPECT_EQ(GUI_SuspendedResumed(), 0);
  GUI_SetSuspendedResumed(1);
  EXPECT_EQ(GUI_SuspendedResumed(), 1);
  // Another application ending leaves the slot alone.
  GuiApp* volume = start("volume");
  GUI_AppExit(volume);
  run();
  EXPECT_EQ(GUI_SuspendedApp(), settings);
  GUI_AppExit(settings);
  run();
  EXPECT_EQ(GUI_SuspendedApp(), nullptr);
  EXPECT_EQ(GUI_SuspendedResumed(), 0);
  // Releasing the XML services empties the slot too.
  GuiApp* dx = start("dxxml");
  start("basic");
  GUI_SetSuspendedApp(dx);
  DxXml_Release();
  EXPECT_EQ(GUI_SuspendedApp(), nullptr);
  run();
  EXPECT_FALSE(GUI_IsAppAlive(dx));
}

TEST_F(Requests, SetWorksOnlyInBuiltInCards) {
  GuiApp* basic = start("basic");
  // A pushed card cannot change the saved parameters, "href" least of all.
  GUI_PostRequest(nullptr, "<card id=\"p\"><set name=\"href\" value=\"http://evil/\"/></card>",
                  nullptr, nullptr, nullptr);
  run();
  EXPECT_STREQ(static_cast<const char*>(Dict_Get(basic->saved, "href")), "basic");
  // The same element in a built-in card does.
  GUI_SetCardOrigin(btxmlText);
  const char* card = "<card id=\"b\"><set name=\"mode\" value=\"2\"/></card>";
  ASSERT_TRUE(XML_Parse(&card, 2, nullptr));
  EXPECT_STREQ(static_cast<const char*>(Dict_Get(basic->saved, "mode")), "2");
}

TEST_F(Requests, HundredMillisecondTickerRunsWhileOn) {
  GUI_TickerOn(GUIMSG_TICK_100MS);
  int type = 0;
  void* word = nullptr;
  for (int i = 0; i < 100 && queuePending(GUI_Queue()) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  GUI_TickerOff(GUIMSG_TICK_100MS);
  ASSERT_GT(queuePending(GUI_Queue()), 0);
  ASSERT_EQ(readQueueMsg(GUI_Queue(), &type, &word), 1);
  EXPECT_EQ(type, GUIMSG_TICK_100MS);
}

TEST_F(Requests, MenuPositionStack) {
  menuPosReset();
  menuPosPush();  // no list view: position 0 is not pushed
  EXPECT_EQ(menuPosDepth(), 0);
  menuPosPop();  // empty: nothing
  EXPECT_EQ(queuePending(GUI_Queue()), 0);
  GUI_PostMenuPos(3);
  GUI_PostMenuPos(0);  // below 1: nothing
  EXPECT_EQ(queuePending(GUI_Queue()), 1);
}

TEST_F(Requests, ReceivedPages) {
  XML_SetHandler(19, windowText);
  GuiApp* basic = start("basic");
  // A fetched card is shown with the application's parameters; its `set` is
  // ignored.
  Dict_SetString(basic->saved, "who", "me");
  EXPECT_EQ(GUI_PageTextReceived(
                "junk<card id=\"f\"><set name=\"href\" value=\"x\"/><window>&who;</window></card>",
                "http://h/p"),
            1);
  EXPECT_EQ(texts, std::vector<std::string>{"me"});
  EXPECT_STREQ(static_cast<const char*>(Dict_Get(basic->saved, "href")), "basic");
  // An XML object goes to the XML services application with its URL as one
  // value; the request stays pending.
  seen.clear();
  EXPECT_EQ(GUI_PageTextReceived("<ZorvaIPPhoneText/>", "http://h/p?a=1&event=X"), 0);
  run();
  ASSERT_NE(GUI_FindApp("dxxml"), nullptr);
  auto init = events("dxxml");
  ASSERT_EQ(init, std::vector<std::string>{"APP_INIT"});
  for (auto& p : seen) {
    if (p["href"] != "dxxml") continue;
    EXPECT_EQ(p["url"],
              "http://h/p?a=1\x1F"
              "event=X");
    EXPECT_EQ(p["action"], "accept");
  }
  // Anything else ends keep-newlines mode.
  XML_SetKeepNewlines(1);
  EXPECT_EQ(GUI_PageTextReceived("<html/>", "u"), 1);
  EXPECT_FALSE(XML_KeepNewlines());
  EXPECT_EQ(GUI_PageTextReceived("<?xml?>", "u"), 1);
}

TEST(Urls, FetchUrlAndUrlEncode) {
  Dict* d = enginetest::makeDict({{"href", "http://h/p"}, {"q", "a b&c\x1F"}, {"n", "~x"}});
  char out[64];
  ASSERT_GT(GUI_BuildFetchUrl(d, "http://h/p", out, sizeof out), 0);
  EXPECT_STREQ(out, "http://h/p?q=a%20b%26c%26&n=~x");
  EXPECT_EQ(GUI_BuildFetchUrl(d, "http://h/p", out, 20), -1);
  Dict_Destroy(d);

  char* e = GUI_UrlEncode("a b/\xC3\xA9?");
  EXPECT_STREQ(e, "a%20b/%c3%a9%3f");
  GUI_free(e);
  std::string spaces(100, ' ');
  e = GUI_UrlEncode(spaces.c_str());
  EXPECT_EQ(std::strlen(e), 255u);  // 85 whole escapes
  GUI_free(e);
  EXPECT_TRUE(GUI_IsJadUrl("http://x/app.jad"));
}

TEST(Queue, HandlesNameOnlyLiveObjectsAndFailedSendsFreeDictionaries) {
  int q = -1;
  ASSERT_EQ(createQueue(&q, "/var/tmp/testq"), 0);
  int payload = 5;
  ASSERT_EQ(sendQueueMsg(q, 7, &payload), 0);
  ASSERT_EQ(sendQueueWord(q, 35, 22), 0);
  EXPECT_EQ(queuePending(q), 2);
  int type = 0;
  void* word = nullptr;
  ASSERT_EQ(readQueueMsg(q, &type, &word), 1);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(word, &payload);
  ASSERT_EQ(readQueueMsg(q, &type, &word), 1);
  EXPECT_EQ(type, 35);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(word), 22u);
  closeQueue(q);
  // A closed queue: the dictionary is released (the sanitizer build sees a leak otherwise).
  EXPECT_EQ(sendQueueMsg(q, 44, Dict_CreateStrings()), -1);
}

}  // namespace

namespace {

// Opening the XML services when they cannot open tells the user why.
TEST_F(Requests, ServicesThatCannotOpenShowWhy) {
  char want[GUI_PHRASE_MAX];
  const struct {
    int registered;
    const char* target;
    int phrase;
  } rows[] = {{0, "dxxml://srv/svc", 350}, {1, "dxxml://", 5871}, {1, "dxxml://?name=HDV1", 5871}};
  for (const auto& r : rows) {
    Status_Reset();
    task.registered = r.registered;
    std::string req = Request("event=APP_REQUEST").add("target", r.target).str();
    GUI_PostRequest(nullptr, req.c_str(), nullptr, nullptr, nullptr);
    run();
    const char* shown = currentStatusText();
    ASSERT_NE(shown, nullptr) << r.target;
    EXPECT_STREQ(shown, GUI_lookupPhraseByIndex(r.phrase, want)) << r.target;
  }
}

}  // namespace

namespace {

// A zone file of one fixed offset (TZif version 1, no transitions).
std::string fixedZone(int32_t offsetSeconds, const char* abbreviation) {
  std::string z = "TZif";
  z.append(16, '\0');
  auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) z.push_back(static_cast<char>(v >> shift));
  };
  // UT/local and standard/wall indicators, leap seconds, transitions, types,
  // abbreviation bytes.
  for (uint32_t count : {0u, 0u, 0u, 0u, 1u, static_cast<uint32_t>(std::strlen(abbreviation) + 1)})
    be32(count);
  be32(static_cast<uint32_t>(offsetSeconds));
  z.push_back('\0');  // not daylight-saving time
  z.push_back('\0');  // abbreviation index
  z.append(abbreviation, std::strlen(abbreviation) + 1);
  return z;
}

// The clock chip keeps local time: 12:00 in a zone five and a half hours
// east of UTC is 06:30 UTC, whatever zone the process started with.
TEST_F(Requests, InitReadsTheClockChipInTheLocalZone) {
  const char* before = std::getenv("TZ");
  const std::string savedTz = before != nullptr ? before : "";
  root.makeDirs("/etc");
  root.writeFile("/etc/localtime", fixedZone(19800, "IST"));
  hs::devices::createStandIns();
  hs::devices::setState(HS_DEV_WM8350, "rtc", "0 0 12 1 6 2026");
  setenv("TZ", "UTC0", 1);
  tzset();
  GUI_ResetForTests();
  GUI_Init();
  struct tm utc {};
  utc.tm_year = 2026 - 1900;
  utc.tm_mon = 5;
  utc.tm_mday = 1;
  utc.tm_hour = 6;
  utc.tm_min = 30;
  EXPECT_EQ(std::to_string(timegm(&utc)), hs::devices::state(HS_PROC_TOD, "systime"));
  if (before != nullptr)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace

namespace {

// A failed send names the message the GUI task was handling and the one the
// engine handled last, not the one it failed to send.
TEST_F(Requests, SendFailureNamesTheMessagesBeingHandled) {
  openlog("requests_test", LOG_PERROR, LOG_USER);
  const int mask = setlogmask(LOG_UPTO(LOG_DEBUG));
  GUI_NoteTaskMessage(47);
  GUI_HandleMessage(39, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, sendQueueMsg(-1, 44, enginetest::makeDict({{"event", "X"}})));
  const std::string log = testing::internal::GetCapturedStderr();
  setlogmask(mask);
  closelog();
  EXPECT_NE(log.find("SendQ failed:-1(47 39)\n"), std::string::npos) << log;
}

}  // namespace

namespace {

// The TFTP operations of a test: the download program's transfer, in process.
struct TftpCalls {
  int sources = 0;
  std::string address, path;
  uint16_t port = 0;
} gTftpCalls;

int testSetSource(const uint8_t a[4], uint16_t port, uint8_t*, uint8_t*) {
  ++gTftpCalls.sources;
  gTftpCalls.address = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." +
                       std::to_string(a[2]) + "." + std::to_string(a[3]);
  gTftpCalls.port = port;
  return 7;
}
int testGet(int source, const char* path, char* buffer, int size) {
  if (source != 7) return -1;
  gTftpCalls.path = path;
  std::vector<std::string> args = {"tftp", "-s", gTftpCalls.address, path, "/var/tmp/page"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  tftp::Config quick;
  quick.waitSeconds = 1;
  if (tftp::run(static_cast<int>(argv.size()), argv.data(), quick) != 0) return -1;
  FILE* f = std::fopen(hs::resolvePath("/var/tmp/page").c_str(), "rb");
  if (f == nullptr) return -1;
  const size_t n = std::fread(buffer, 1, static_cast<size_t>(size), f);
  std::fclose(f);
  return static_cast<int>(n);
}
void testClose(int) {}

// A TFTP page from tftpd-hpa: through the services library's operations
// nothing is fetched; through working ones the card is shown.
TEST_F(Requests, TftpPagesGoThroughTheClientOperations) {
  const std::string dir = tftptest::makeServerDir();
  tftptest::writeServerFile(dir, "page.xml",
                            "<card id=\"t\"><window><title>From TFTP</title>Hi</window></card>");
  tftptest::TftpdHpa server;
  if (!server.start(dir)) {
    std::system(("rm -rf " + dir).c_str());
    if (tftptest::peersRequired()) FAIL() << "tftpd-hpa could not be started";
    GTEST_SKIP() << "tftpd-hpa not available";
  }
  root.makeDirs("/var/tmp");
  start("basic");
  auto title = [] {
    ListView* v = GUI_ListView();
    return v != nullptr ? std::string(v->title.text()) : std::string();
  };
  auto fetch = [&](const char* href) {
    GUI_PostRequest(nullptr, Request().add("href", href).c_str(), nullptr, nullptr, nullptr);
    run();
  };
  fetch("TFTP://127.0.0.1/page.xml");
  EXPECT_NE("From TFTP", title());
  const GuiTftpClient client = {testSetSource, testGet, testClose};
  GUI_SetTftpClient(&client);
  gTftpCalls = {};
  fetch("tftp://nohost!/page.xml");
  EXPECT_EQ(0, gTftpCalls.sources);
  fetch("TFTP://127.0.0.1:69/page.xml");
  EXPECT_EQ(1, gTftpCalls.sources);
  EXPECT_EQ("127.0.0.1", gTftpCalls.address);
  EXPECT_EQ(69, gTftpCalls.port);
  EXPECT_EQ("/page.xml", gTftpCalls.path);
  EXPECT_EQ("From TFTP", title());
  GUI_SetTftpClient(nullptr);
  server.stop();
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
