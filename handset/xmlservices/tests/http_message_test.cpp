// Request texts, dates, host and port parsing and the cookie jar, without a
// network.
#include "xmlservices/http_message.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "xmlservices/http.h"

namespace {

HttpRequest request(const char* url, const char* originHost = "", uint16_t originPort = 80) {
  HttpRequest r{};
  std::snprintf(r.url, sizeof r.url, "%s", url);
  r.port = 80;
  int used = HTTP_ParseHostPort(r.url + 7, r.host, sizeof r.host, &r.port);
  const char* after = r.url + 7 + used;
  r.path = *after == '/' ? after + 1 : after;
  if (*originHost != '\0') {
    std::memcpy(r.originHost, r.host, sizeof r.host);
    r.originPort = r.port;
    std::snprintf(r.host, sizeof r.host, "%s", originHost);
    r.port = originPort;
  }
  return r;
}

std::string getText(const HttpRequest& r) {
  char out[4096];
  EXPECT_EQ(HTTP_FormatGet(&r, out, sizeof out), 0);
  return out;
}

TEST(HttpHostPort, HostsAndPortsThatDoNotFitAreRefused) {
  struct Case {
    const char* text;
    int used;
    const char* host;
    int port;
  } cases[] = {
      {"example.com/x", 11, "example.com", 80},
      {"10.0.0.1:8080/p?q=1", 13, "10.0.0.1", 8080},
      {"h_1-a.b:65535", 13, "h_1-a.b", 65535},
      {"h:0/", -1, "", 0},
      {"h:65536/", -1, "", 0},
      {"h:/", -1, "", 0},
      {"/path", -1, "", 0},
  };
  for (const Case& c : cases) {
    char host[64] = "";
    uint16_t port = 80;
    EXPECT_EQ(HTTP_ParseHostPort(c.text, host, sizeof host, &port), c.used) << c.text;
    if (c.used > 0) {
      EXPECT_STREQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
  std::string longHost(64, 'a');
  char host[64];
  uint16_t port = 80;
  EXPECT_EQ(HTTP_ParseHostPort(longHost.c_str(), host, sizeof host, &port), -1);
  EXPECT_EQ(HTTP_ParseHostPort(std::string(63, 'a').c_str(), host, sizeof host, &port), 63);
  EXPECT_EQ(HTTP_ParseHostPort("abcdef", host, 4, &port), -1) << "never cut to the buffer";
}

TEST(HttpRequestText, GetCarriesPathHostAndFixedHeaders) {
  std::string t = getText(request("http://10.1.2.3:8080/menu/a b.xml?x=\xe9"));
  EXPECT_EQ(t.rfind("GET /menu/a%20b.xml?x=%E9 HTTP/1.0\r\n", 0), 0u) << t;
  EXPECT_NE(t.find("\r\nHost:10.1.2.3:8080\r\n"), std::string::npos);
  EXPECT_NE(t.find("User-Agent: Allegro-Software-WebClient/3.12\r\n"), std::string::npos);
  EXPECT_NE(t.find("x-ZorvaIPPhoneModelName: HQ-5368T\r\n"), std::string::npos);
  EXPECT_NE(t.find("Accept-Language: en\r\nAccept-Charset: utf-8,iso-8859-1;q=0.8\r\n"),
            std::string::npos);
  EXPECT_NE(t.find("Connection: Close\r\n"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 4), "\r\n\r\n");
  EXPECT_EQ(t.find("Cookie:"), std::string::npos);
}

TEST(HttpRequestText, ThroughAProxyTheLineIsAbsoluteAndHostIsTheOrigin) {
  std::string t = getText(request("http://origin.test:81/p", "proxy.test", 3128));
  EXPECT_EQ(t.rfind("GET http://origin.test:81/p HTTP/1.0\r\n", 0), 0u) << t;
  EXPECT_NE(t.find("\r\nHost:origin.test:81\r\n"), std::string::npos);
  std::string p = getText(request("http://origin.test/", "proxy.test", 3128));
  EXPECT_EQ(p.rfind("GET http://origin.test/ HTTP/1.0\r\n", 0), 0u) << p;
}

TEST(HttpRequestText, PostHasLengthAndNoCookieOrConnection) {
  HttpRequest r = request("http://auth.test/check");
  std::snprintf(r.postBody, sizeof r.postBody, "UserID=u&Password=p");
  char out[4096];
  ASSERT_EQ(HTTP_FormatPostHead(&r, out, sizeof out), 0);
  std::string t = out;
  EXPECT_EQ(t.rfind("POST /check HTTP/1.0\r\n", 0), 0u);
  EXPECT_NE(t.find("Host: auth.test\r\n"), std::string::npos);
  EXPECT_NE(t.find("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 19\r\n"),
            std::string::npos);
  EXPECT_EQ(t.find("Connection:"), std::string::npos);
  EXPECT_EQ(t.find("Cookie:"), std::string::npos);
}

TEST(HttpDate, ParsesDatesAndRefusesUnknownMonths) {
  struct Case {
    const char* text;
    int32_t seconds;
  } cases[] = {
      {" Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {" Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {" Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {" Fri, 31 Dec 2099 23:59:59 GMT", INT_MAX},  // past the 32-bit range: no date
      {" Mon, 01 Foo 2001 00:00:00 GMT", INT_MAX},
      {" Mon, 01 Err 2001 00:00:00 GMT", INT_MAX},
      {" Mon, -1", INT_MAX},
      {" 0", 0},
      {" Wed, 01 Jan 1969 00:00:00 GMT", -1},
  };
  for (const Case& c : cases) {
    int32_t s = 12345;
    HTTP_ParseDate(&s, c.text);
    EXPECT_EQ(s, c.seconds) << c.text;
  }
}

TEST(HttpDate, TimeToSecondsAgreesWithTheCalendar) {
  for (int year = 70; year < 138; year += 3) {
    for (int mon = 0; mon < 12; mon += 5) {
      HttpTime t{7, 6, 5, 28, mon, year};
      std::tm tm{};
      tm.tm_sec = 7;
      tm.tm_min = 6;
      tm.tm_hour = 5;
      tm.tm_mday = 28;
      tm.tm_mon = mon;
      tm.tm_year = year;
      EXPECT_EQ(HTTP_TimeToSeconds(&t), static_cast<int32_t>(timegm(&tm))) << year << " " << mon;
    }
  }
  EXPECT_EQ(HTTP_MonthIndex("dec"), 11);
  EXPECT_EQ(HTTP_MonthIndex("Err"), -1);
}

class Cookies : public ::testing::Test {
 protected:
  void SetUp() override {
    Cookie_InitJar();
    Cookie_ClearAll();
  }
  void store(const char* text, const char* host = "a.test") {
    HttpCookie c{};
    ASSERT_EQ(Cookie_Parse(&c, text), 0) << text;
    std::snprintf(c.host, sizeof c.host, "%s", host);
    Cookie_Store(&c);
  }
  std::string header(const char* host, const char* path) {
    char out[COOKIE_HEADER_SIZE];
    Cookie_BuildHeader(host, path, out, sizeof out);
    return out;
  }
};

TEST_F(Cookies, ParseRejectsWhatIsNotACookie) {
  for (std::string bad : {std::string(""), std::string("   "), std::string("novalue"),
                          std::string("=v"), "n=v; path=/" + std::string(70, 'x')}) {
    HttpCookie c{};
    EXPECT_EQ(Cookie_Parse(&c, bad.c_str()), 1) << bad;
  }
  HttpCookie c{};
  ASSERT_EQ(Cookie_Parse(&c, " sid=abc; Path=/dir; HttpOnly"), 0);
  EXPECT_STREQ(c.name, "sid");
  EXPECT_STREQ(c.value, "abc");
  EXPECT_STREQ(c.path, "/dir");
  EXPECT_EQ(c.allPaths, 0);
}

TEST_F(Cookies, GoOnlyToTheirHostAndPath) {
  store("all=1; path=/");
  store("dir=2; path=/dir");
  EXPECT_EQ(header("a.test", "dir/x"), "Cookie: all=1; dir=2\r\n");
  EXPECT_EQ(header("a.test", "other"), "Cookie: all=1\r\n");
  EXPECT_EQ(header("b.test", "dir/x"), "") << "host-only";
}

TEST_F(Cookies, ReplaceByNameAndPathAndDropTheNinth) {
  store("k=old");
  store("k=new");
  EXPECT_EQ(header("a.test", ""), "Cookie: k=new\r\n");
  store("k=other; path=/p");
  for (int i = 0; i < 6; ++i) store(("c" + std::to_string(i) + "=v").c_str());
  HttpCookie ninth{};
  ASSERT_EQ(Cookie_Parse(&ninth, "ninth=v"), 0);
  std::snprintf(ninth.host, sizeof ninth.host, "a.test");
  EXPECT_EQ(Cookie_Store(&ninth), 1);
  EXPECT_EQ(header("a.test", "x").find("ninth"), std::string::npos);
}

TEST_F(Cookies, HeaderSkipsCookiesThatDoNotFit) {
  std::string big = "big=" + std::string(46, 'b');
  store(big.c_str());
  store(("big2=" + std::string(46, 'c')).c_str());
  store(("big3=" + std::string(46, 'd')).c_str());
  store("s=1");
  std::string h = header("a.test", "");
  EXPECT_LE(h.size(), 127u);
  EXPECT_NE(h.find("; s=1\r\n"), std::string::npos) << h;
  EXPECT_EQ(h.find("big3"), std::string::npos);
}

}  // namespace

namespace {

TEST(HttpSendBuffer, BatchesPiecesAndCountsInAMeasuringPass) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  HttpConnection c{};
  c.socket = static_cast<int16_t>(sv[0]);
  c.sendEnabled = 0;
  HTTP_Printf(&c, "%s", std::string(250, 'a').c_str());
  HTTP_Printf(&c, "%d", 12345);
  EXPECT_EQ(c.counted, 255u);
  EXPECT_EQ(c.used, 0u);
  c.sendEnabled = 1;
  HTTP_Printf(&c, "%s", std::string(250, 'a').c_str());
  EXPECT_EQ(c.used, 250u) << "held back";
  HTTP_Printf(&c, "%s", std::string(200, 'b').c_str());
  EXPECT_EQ(c.used, 200u) << "the first piece went out before the second would overflow";
  HTTP_Flush(&c);
  EXPECT_EQ(c.used, 0u);
  std::string got(450, '\0');
  size_t have = 0;
  while (have < got.size()) {
    ssize_t n = read(sv[1], got.data() + have, got.size() - have);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  EXPECT_EQ(got, std::string(250, 'a') + std::string(200, 'b'));
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
