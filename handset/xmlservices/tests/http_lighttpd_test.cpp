// The HTTP client against lighttpd on loopback: headers, cookies, redirects,
// slow, truncated and large answers, and the authentication POST.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "hs/testing/eap/process.h"
#include "hs/testing/lighttpd.h"
#include "support/http_fixture.h"
#include "ui/appmgr.h"
#include "ui/guiqueue.h"
#include "ui/image.h"
#include "xmlservices/http.h"

namespace hs::xml::testing {
namespace {

class Lighttpd : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    if (!server.start(root.path("/srv"), {{"^/old$", "http://127.0.0.1:PORT/new.txt"}})) {
      if (hs::testing::eap::missingPeerIsFailure()) FAIL() << server.why();
      GTEST_SKIP() << server.why();
    }
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
  }
  Ended run(const std::string& path, uint32_t capacity = 4096) {
    uint32_t h = get(url(path), capacity);
    EXPECT_TRUE(wait(h, 8000)) << path;
    return ended(h);
  }
  hs::testing::Lighttpd server;
};

TEST_F(Lighttpd, GetCarriesTheDeviceHeadersAndReadsTheAnswersHeaders) {
  Ended e = run("/cgi/echo.py?a=1&b=two%20words");
  ASSERT_EQ(e.state, HTTP_DONE);
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(e.contentType, HTTP_TYPE_XML | HTTP_TYPE_UTF8);
  EXPECT_EQ(e.expired, 1);
  EXPECT_NE(e.body.find("REQUEST_METHOD=GET\n"), std::string::npos) << e.body;
  EXPECT_NE(e.body.find("QUERY_STRING=a=1&b=two%20words\n"), std::string::npos);
  EXPECT_NE(e.body.find("HTTP_HOST=127.0.0.1:" + std::to_string(server.port())), std::string::npos);
  EXPECT_NE(e.body.find("HTTP_X_ZORVAIPPHONEMODELNAME=HQ-5368T"), std::string::npos);
  EXPECT_NE(e.body.find("HTTP_ACCEPT_LANGUAGE=en\n"), std::string::npos);
}

TEST_F(Lighttpd, CookiesComeBackToTheirServer) {
  EXPECT_EQ(fetch(url("/cgi/cookies.py")), "cookie=");
  EXPECT_EQ(fetch(url("/cgi/cookies.py")), "cookie=sid=abc123");
  EXPECT_EQ(fetch("http://localhost:" + std::to_string(server.port()) + "/cgi/cookies.py"),
            "cookie=")
      << "another host name gets none";
}

TEST_F(Lighttpd, RedirectSlowTruncatedAndLargeAnswers) {
  Ended moved = run("/old");
  EXPECT_TRUE(moved.status == 301 || moved.status == 302) << moved.status;
  EXPECT_EQ(moved.url, url("/new.txt"));

  EXPECT_EQ(run("/cgi/slow.py?s=1.5").body, "slow body");
  Ended cut = run("/cgi/truncated.py");
  EXPECT_EQ(cut.state, HTTP_FAILED) << "an answer shorter than announced is no page";

  Ended fits = run("/cgi/large.py?n=16000", 16384);
  EXPECT_EQ(fits.state, HTTP_DONE);
  EXPECT_EQ(fits.body.size(), 16000u);
  EXPECT_EQ(run("/cgi/large.py?n=100000", 16384).state, HTTP_FAILED);
  EXPECT_EQ(run("/missing.xml").status, 404);
}

TEST_F(Lighttpd, AuthenticationPostGivesItsVerdict) {
  struct Case {
    const char* query;
    const char* form;
    int verdict;
  } cases[] = {
      {"user=u%201&pass=p%26w", "UserID=u%201&Password=p%26w&devicename=hs", HTTP_VERDICT_ACCEPTED},
      {"user=u&pass=p", "UserID=u&Password=wrong&devicename=hs", HTTP_VERDICT_REFUSED},
      {"user=u&pass=p&newline=1", "UserID=u&Password=p&devicename=hs", HTTP_VERDICT_REFUSED},
  };
  for (const Case& c : cases) {
    uint32_t h = post(url(std::string("/cgi/auth.py?") + c.query), c.form);
    ASSERT_TRUE(wait(h, 8000)) << c.query;
    EXPECT_EQ(ended(h).verdict, c.verdict) << c.query;
  }
  auto p = posted();
  bool empty = false;
  for (const std::string& s : p) empty = empty || s.find("event=DISPLAYEMPTY") != std::string::npos;
  EXPECT_TRUE(empty);
}

TEST_F(Lighttpd, PicturesAreDecodedInTheGuiTaskAndLeaveTheRequestsWhenDone) {
  // 8 x 2, the left half black and the right half white.
  ASSERT_TRUE(server.put("pic.bmp", greyBmp(8, 2, [](int c, int) { return c < 4 ? 0 : 255; })));
  const std::string name = url("/pic.bmp");
  GuiApp app{};
  ReqSet_Create(&app.pending);
  GUI_SetCurrentApp(&app);
  const uint8_t id = IMG_FetchByURL(name.c_str(), 0, 0);
  EXPECT_EQ(ReqSet_Count(app.pending), 1) << "the download joins the current application";
  EXPECT_TRUE(runGuiTask([&] { return ReqSet_Count(app.pending) == 0; }, [] {}));
  ImageEntry* e = IMG_FindById(id);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->decoder, nullptr) << "decoded to the end";
  ASSERT_NE(e->map, nullptr);
  ASSERT_EQ(e->map->width, 8);
  const uint8_t* row = e->map->pixels;
  EXPECT_EQ(row[0], 0xF0) << "black and white stay apart";
  GUI_SetCurrentApp(nullptr);
  ReqSet_Destroy(&app.pending);
}

TEST_F(Lighttpd, DeckFetchesReachTheGuiTaskAndAreReleasedThere) {
  ASSERT_TRUE(server.put("page.txt", "plain text"));
  GuiApp app{};
  ReqSet_Create(&app.pending);
  GUI_SetCurrentApp(&app);
  GUI_FetchHttp(nullptr, url("/page.txt").c_str(), nullptr);
  EXPECT_EQ(ReqSet_Count(app.pending), 1);
  bool handled = false;
  for (int i = 0; i < 500 && !handled; ++i) {
    while (queuePending(GUI_Queue()) > 0) {
      int type = 0;
      void* word = nullptr;
      if (!readQueueMsg(GUI_Queue(), &type, &word)) break;
      if (type == GUIMSG_PAGE) {
        GUI_HandleMessage(type, word);
        handled = true;
      }
    }
    usleep(10000);
  }
  EXPECT_TRUE(handled) << "message 46 with the request's handle";
  EXPECT_EQ(ReqSet_Count(app.pending), 0) << "released by the GUI task";
  GUI_SetCurrentApp(nullptr);
  ReqSet_Destroy(&app.pending);
}

}  // namespace
}  // namespace hs::xml::testing
