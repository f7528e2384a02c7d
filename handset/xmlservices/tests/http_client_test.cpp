// The HTTP client against a scripted server: what real servers seldom send
// (split and bare-LF heads, silence, early close, chunked bodies), refused
// connects, the proxy's request lines and the DNS cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "hs/testing/fake_cfgmgr.h"
#include "hs/testing/lighttpd.h"
#include "hs/testing/scripted_http.h"
#include "lib5347/cfgstore.h"
#include "lib5347/settings.h"
#include "support/http_fixture.h"
#include "ui/appmgr.h"
#include "ui/image.h"
#include "ui/surface.h"
#include "ui/text.h"
#include "xmlservices/http.h"

namespace hs::xml::testing {
namespace {

using hs::testing::ScriptedHttpServer;
using Script = ScriptedHttpServer::Script;

const char kHead[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n";

class Client : public HttpTest {
 protected:
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
  Ended run(Script script, const std::string& path = "/", uint32_t capacity = 4096) {
    server.setScript(std::move(script));
    uint32_t h = get(base() + path, capacity);
    EXPECT_TRUE(wait(h, 8000)) << path;
    return ended(h);
  }
  ScriptedHttpServer server;
};

bool anyPosted(const std::vector<std::string>& posted, const std::string& part) {
  for (const std::string& p : posted)
    if (p.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(Client, HeadsSplitOrEndedByBareLineFeedsAreParsedWhole) {
  struct Case {
    const char* name;
    Script script;
    int status;
    std::string body;
    int type;
  };
  Case cases[] = {
      {"split",
       {{{"HTTP/1.0 302 Fou", 0},
         {"nd\r\nLocation: http://b.test/n\r\nContent-Ty", 50},
         {"pe: text/xml; charset=UTF-8\r\n\r\nbo", 50},
         {"dy", 50}}},
       302,
       "body",
       0x14},
      {"bare LF",
       {{{"HTTP/1.0 200 OK\nContent-Type: text/html\n\nline\r\n", 0}}},
       200,
       "line\r\n",
       8},
      {"chunked stays as sent",
       {{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", 0}}},
       200,
       "4\r\nabcd\r\n0\r\n\r\n",
       0},
  };
  for (Case& c : cases) {
    Ended e = run(c.script);
    EXPECT_EQ(e.state, HTTP_DONE) << c.name;
    EXPECT_EQ(e.status, c.status) << c.name;
    EXPECT_EQ(e.body, c.body) << c.name;
    EXPECT_EQ(e.contentType, c.type) << c.name;
  }
  EXPECT_EQ(run(cases[0].script).url, "http://b.test/n") << "302 takes the Location";
}

TEST_F(Client, HeaderFieldsSetRefreshExpiryAndIgnoreStrayLocations) {
  Ended e = run(
      {{{std::string(kHead) + "Location: http://elsewhere.test/\r\nRefresh: 5; URL=next.test/p\r\n"
                              "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nExpires: 0\r\n\r\nx",
         0}}});
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(e.url, "http://next.test/p");
  EXPECT_EQ(e.refresh, 5);
  EXPECT_EQ(e.expired, 1);
  Ended plain = run({{{std::string(kHead) + "Refresh: 30\r\n\r\nx", 0}}}, "/keep");
  EXPECT_EQ(plain.refresh, 30);
  EXPECT_EQ(plain.url, base() + "/keep");
  EXPECT_EQ(plain.expired, 0);
}

TEST_F(Client, ContentLengthEndsTheAnswerAndAnOverlongOneFails) {
  Script five{{{std::string(kHead) + "Content-Length: 5\r\n\r\n12345", 0}}, true};
  Ended e = run(five);
  EXPECT_EQ(e.state, HTTP_DONE);
  EXPECT_EQ(e.body, "12345");
  Script zero{{{std::string(kHead) + "Content-Length: 0\r\n\r\n", 0}}, true};
  EXPECT_EQ(run(zero).state, HTTP_DONE);

  Ended big = run({{{std::string(kHead) + "\r\n" + std::string(100, 'x'), 0}}}, "/", 16);
  EXPECT_EQ(big.state, HTTP_FAILED) << "a body past its buffer is no page";
  Script announced{{{std::string(kHead) + "Content-Length: 100\r\n\r\nabc", 0}}, true};
  EXPECT_EQ(run(announced, "/", 16).state, HTTP_FAILED);
  std::string head = "HTTP/1.0 200 OK\r\n";
  while (head.size() < HTTP_HEADER_MAX) head += "X-Filler: " + std::string(60, 'f') + "\r\n";
  EXPECT_EQ(run({{{head + "\r\nbody", 0}}}).state, HTTP_FAILED) << "a head past 8 KiB";
}

TEST_F(Client, StreamedAnswerArrivesInPieces) {
  Ended e = run({{{std::string(kHead) + "\r\nfirst ", 0}, {"second", 100}}}, "/", 0);
  EXPECT_EQ(e.state, HTTP_DONE);
  EXPECT_EQ(e.body, "first second");
}

TEST_F(Client, EarlyCloseSilenceAndRefusedConnectsTellTheUser) {
  Ended closed = run({{}});
  EXPECT_EQ(closed.state, HTTP_DONE);
  EXPECT_EQ(closed.status, 404);
  EXPECT_TRUE(anyPosted(posted(), "card=error"));

  HTTP_SetIdleLimit(5);
  Ended silent = run(Script{{}, true});
  EXPECT_EQ(silent.state, HTTP_DONE);
  EXPECT_TRUE(anyPosted(posted(), "card=httpfail"));

  uint32_t h = get("http://127.0.0.1:" + std::to_string(hs::testing::freeTcpPort()) + "/");
  ASSERT_TRUE(wait(h));
  EXPECT_EQ(ended(h).state, HTTP_FAILED);
  // The request fails first, then the connection-failed event is posted.
  bool told = false;
  for (int i = 0; i < 200 && !told; ++i) {
    told = anyPosted(posted(), "event=CONNECTFAIL");
    if (!told) usleep(10000);
  }
  EXPECT_TRUE(told);
}

TEST_F(Client, UrlsThatCannotBeSentAreNeverQueued) {
  char url[] = "ftp://a\x1d\x1e\x1f";
  HttpRequest* r = OpenURL(url, nullptr, 0, nullptr, HTTP_GET, 0);
  opened_.push_back(HTTP_RequestHandle(r));
  EXPECT_STREQ(url, "ftp://a><&");
  EXPECT_EQ(r->state, HTTP_IDLE);
  for (std::string bad : {"http://" + std::string(64, 'h') + "/", std::string("http://h:70000/"),
                          "http://h/" + std::string(700, 'p')}) {
    HttpRequest* b = OpenURL(bad.data(), nullptr, 0, nullptr, HTTP_GET, 0);
    opened_.push_back(HTTP_RequestHandle(b));
    EXPECT_EQ(b->state, HTTP_FAILED) << bad.substr(0, 80);
    EXPECT_EQ(HTTP_IsListed(b), 0);
  }
  std::string form(300, 'f');
  std::string u = base() + "/";
  HttpRequest* p = OpenURL(u.data(), form.data(), 301, nullptr, HTTP_POST, 0);
  opened_.push_back(HTTP_RequestHandle(p));
  EXPECT_EQ(p->state, HTTP_FAILED) << "a form body past 255 bytes";
  // A buffered download that is never sent does not keep its buffer (the
  // sanitizer build reports one left behind).
  for (std::string bad : {std::string("file:///etc/passwd"), std::string("http://h:0/")}) {
    HttpRequest* d = OpenURLBuffered(bad.data(), 200000, nullptr, 2);
    ASSERT_NE(d, nullptr) << bad;
    EXPECT_EQ(d->body, nullptr) << bad;
    EXPECT_EQ(d->ownsBody, 0) << bad;
    HTTP_ReleaseRequest(d);
  }
}

TEST_F(Client, CancelAllClosesTheNewestAtOnceAndFailsTheRest) {
  server.setScript(Script{{}, true});
  uint32_t older = get(base() + "/a");
  uint32_t newer = get(base() + "/b");
  ASSERT_TRUE(server.waitForRequests(2, 5000));
  HTTP_CancelAll();
  EXPECT_EQ(HTTP_FindRequest(newer), nullptr);
  ASSERT_TRUE(wait(older));
  EXPECT_EQ(ended(older).state, HTTP_FAILED);
  EXPECT_EQ(ended(newer).calls, 0);
}

std::atomic<int> gResolves{0};
uint32_t countingResolver(const char*) {
  ++gResolves;
  return 0x7F000001;
}

TEST_F(Client, NamesAreCachedTenAtATime) {
  HTTP_SetResolver(countingResolver);
  gResolves = 0;
  server.setScript({{{std::string(kHead) + "\r\nok", 0}}});
  auto url = [&](const std::string& host) {
    return "http://" + host + ":" + std::to_string(server.port()) + "/";
  };
  EXPECT_EQ(fetch(url("n0.test")), "ok");
  EXPECT_EQ(fetch(url("n0.test")), "ok");
  EXPECT_EQ(gResolves, 1);
  for (int i = 1; i < 10; ++i) fetch(url("n" + std::to_string(i) + ".test"));
  EXPECT_EQ(gResolves, 10);
  fetch(url("n0.test"));
  EXPECT_EQ(gResolves, 10) << "all ten held";
  fetch(url("n10.test"));  // replaces n1, used longest ago
  fetch(url("n0.test"));
  EXPECT_EQ(gResolves, 11);
  fetch(url("n1.test"));
  EXPECT_EQ(gResolves, 12);
  std::string longName = std::string(27, 'l') + ".test";  // 32 characters
  fetch(url(longName));
  fetch(url(longName));
  EXPECT_EQ(gResolves, 14) << "names of 32 characters are not cached";
  fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  EXPECT_EQ(gResolves, 14) << "a dotted address is not looked up";
}

class Proxied : public Client {
 protected:
  void SetUp() override {
    Client::SetUp();
    ASSERT_TRUE(cfg.createStore());
    ASSERT_TRUE(cfg.serve());
  }
  void TearDown() override {
    setProxy("");
    l5347::cfgstore::resetClient();
    Client::TearDown();
  }
  void setProxy(const std::string& proxy) {
    auto rec = l5347::cfgstore::inStore<URLSettings>(cfg.store());
    ASSERT_TRUE(l5347::set(rec, l5347::url::proxy, proxy));
  }
  hs::testing::FakeCfgmgr cfg;
};

TEST_F(Proxied, RequestsGoToTheProxyWithTheAbsoluteUrl) {
  server.setScript({{{std::string(kHead) + "\r\nvia proxy", 0}}});
  const std::string port = std::to_string(server.port());
  for (std::string proxy : {"127.0.0.1:" + port, "http://127.0.0.1:" + port}) {
    setProxy(proxy);
    EXPECT_EQ(fetch("http://origin.test:81/p?q=1"), "via proxy") << proxy;
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& r : requests) {
    EXPECT_EQ(r.rfind("GET http://origin.test:81/p?q=1 HTTP/1.0\r\n", 0), 0u) << r;
    EXPECT_NE(r.find("\r\nHost:origin.test:81\r\n"), std::string::npos) << r;
  }
  setProxy(std::string(64, 'p') + ":3128");
  std::string url = "http://origin.test/";
  HttpRequest* r = OpenURL(url.data(), nullptr, 0, nullptr, HTTP_GET, 0);
  opened_.push_back(HTTP_RequestHandle(r));
  EXPECT_EQ(r->state, HTTP_FAILED) << "a proxy that does not fit is refused";
}

TEST_F(Proxied, SettingsInHeaderLinesLoseTheirControls) {
  server.setScript({{{std::string(kHead) + "\r\nok", 0}}});
  auto ui = l5347::cfgstore::inStore<UISettings>(cfg.store());
  ASSERT_TRUE(l5347::set(ui, l5347::ui::userLocale, "fr_CA\r\nX-Evil: 1"));
  ASSERT_TRUE(l5347::set(ui, l5347::ui::userLocaleCharset, "utf-8\n\n"));
  EXPECT_EQ(fetch(base() + "/"), "ok");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\r\nAccept-Language: fr-CAX-Evil: 1\r\n"), std::string::npos)
      << requests[0];
  EXPECT_EQ(requests[0].find("\r\nX-Evil"), std::string::npos);
  EXPECT_NE(requests[0].find("\r\nAccept-Charset: utf-8,utf-8;q=0.8\r\n"), std::string::npos);
}

// Pictures fetched for the screen: the GUI task decodes what arrives and
// draws the same map meanwhile; the download ends once the decoder expects
// nothing more, so the rest of the file is never read.
class Pictures : public Client {
 protected:
  void SetUp() override {
    Client::SetUp();
    GUI_InitSurfaces();
    IMG_ReleaseAll();
    ReqSet_Create(&app_.pending);
    GUI_SetCurrentApp(&app_);
  }
  void TearDown() override {
    GUI_SetCurrentApp(nullptr);
    ReqSet_Destroy(&app_.pending);
    IMG_ReleaseAll();
    Client::TearDown();
  }
  // Serves head, file and trailer in pieces a few milliseconds apart, long
  // enough that a client reading to the end takes about a second.
  std::string serve(const std::string& file, size_t trailer) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: image/bmp\r\n\r\n";
    Script script;
    script.steps.push_back({head, 0});
    for (size_t at = 0; at < file.size(); at += 512)
      script.steps.push_back({file.substr(at, 512), 3});
    for (size_t at = 0; at < trailer; at += 1024)
      script.steps.push_back({std::string(1024, 'x'), 2});
    server.setScript(std::move(script));
    total_ = head.size() + file.size() + trailer;
    return base() + "/pic.bmp";
  }
  // Runs the GUI task until the download left the application's set.
  bool runToEnd(const std::function<void()>& draw) {
    return runGuiTask([&] { return ReqSet_Count(app_.pending) == 0; }, draw);
  }
  GuiApp app_{};
  size_t total_ = 0;
};

int darkRows(const PixelMap* m) {
  int rows = 0;
  for (int y = 0; y < m->height; ++y) rows += (m->pixels[y * m->rowBytes] & 0x80) != 0;
  return rows;
}

TEST_F(Pictures, APictureIsDrawnWhileItArrivesAndItsDownloadEndsWithItsLastRow) {
  const std::string file = greyBmp(64, 64, [](int, int) { return 0; });
  const std::string url = serve(file, 400 * 1024);
  const uint8_t id = IMG_FetchByURL(url.c_str(), 0, 0);
  ASSERT_EQ(ReqSet_Count(app_.pending), 1);
  bool sawPart = false;
  ASSERT_TRUE(runToEnd([&] {
    ImageEntry* e = IMG_FindById(id);
    ASSERT_NE(e, nullptr);
    const PixelMap* m = e->map;
    if (m == nullptr || m->width == 0) return;
    // As the image element's slices draw it.
    GUI_BlitAlpha(0, 0, m->pixels, m->height, m->width, m->rowBytes, GUI_GetSurface(0), 0);
    const int rows = darkRows(m);
    sawPart = sawPart || (rows > 0 && rows < m->height);
  }));
  EXPECT_TRUE(sawPart) << "drawn part way";
  ImageEntry* e = IMG_FindById(id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->decoder, nullptr);
  EXPECT_EQ(darkRows(e->map), 64) << "every row arrived";
  ASSERT_TRUE(server.waitForServed(1, 8000));
  const auto served = server.served()[0];
  EXPECT_TRUE(served.closedEarly) << "the connection ended with the picture";
  EXPECT_LT(served.sent, total_ - 300 * 1024) << "the bytes after the picture were not read";
}

TEST_F(Pictures, AFileThatFailsTheHeaderCheckEndsItsDownloadAtOnce) {
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"24-bit", greyBmp(
                     64, 64, [](int, int) { return 0; }, 24)},
      {"BX", greyBmp(
                 64, 64, [](int, int) { return 0; }, 8, "BX")},
      {"not a BMP", std::string(8000, '<')},
  };
  for (Case& c : cases) {
    IMG_ReleaseAll();
    const size_t before = server.served().size();
    const std::string url = serve(c.file, 400 * 1024);
    const uint8_t id = IMG_FetchByURL(url.c_str(), 16, 16);
    ASSERT_TRUE(runToEnd([] {})) << c.name;
    ImageEntry* e = IMG_FindById(id);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->decoder, nullptr) << c.name;
    EXPECT_EQ(darkRows(e->map), 0) << c.name << ": the picture stays blank";
    ASSERT_TRUE(server.waitForServed(before + 1, 8000)) << c.name;
    const auto served = server.served()[before];
    EXPECT_TRUE(served.closedEarly) << c.name;
    EXPECT_LT(served.sent, total_ - 300 * 1024) << c.name;
  }
}

}  // namespace
}  // namespace hs::xml::testing
