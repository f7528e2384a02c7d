// Pushed requests through the relay of the services library to ExeThread,
// authenticated by lighttpd's authentication CGI.
#include "xmlservices/push.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hs/device_paths.h"
#include "hs/path.h"
#include "hs/testing/eap/process.h"
#include "hs/testing/fake_cfgmgr.h"
#include "hs/testing/lighttpd.h"
#include "lib5347/cfgstore.h"
#include "lib5347/fifo.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "support/http_fixture.h"
#include "ui/appmgr.h"
#include "ui/listview.h"
#include "ui/services.h"
#include "ui/surface.h"

namespace hs::xml::testing {
namespace {

class Push : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    if (init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0) != 1) {
      rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
      ASSERT_EQ(init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0), 1);
    }
    ASSERT_EQ(GUI_initGGuiVarStruct(), 0);
    ASSERT_TRUE(cfg.createStore());
    ASSERT_TRUE(cfg.serve());
    if (!server.start(root.path("/srv"),
                      {{"^/moved$", "http://127.0.0.1:PORT/cgi/auth.py?user=u&pass=p"},
                       {"^/away$", "http://localhost:PORT/cgi/auth.py?user=u&pass=p"}})) {
      if (hs::testing::eap::missingPeerIsFailure()) FAIL() << server.why();
      GTEST_SKIP() << server.why();
    }
    static bool started = [] {
      std::thread([] { ExeThread(nullptr); }).detach();
      return true;
    }();
    (void)started;
    // ExeThread makes its queue at start; a case waits until it is there.
    for (int i = 0; i < 200 && access(hs::resolvePath(GUI_POST_QUEUE_PATH).c_str(), F_OK) != 0; ++i)
      usleep(10000);
    clearCache();
    gui = std::thread([this] {
      while (!stop) {
        GUI_RunPendingMessages();
        usleep(5000);
      }
    });
  }
  void TearDown() override {
    stop = true;
    if (gui.joinable()) gui.join();
    Push_SetVerdictWait(8000);
    l5347::cfgstore::resetClient();
    rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
    HttpTest::TearDown();
  }
  void setAuthUrl(const std::string& url) {
    auto rec = l5347::cfgstore::inStore<URLSettings>(cfg.store());
    ASSERT_TRUE(l5347::set(rec, l5347::url::authentication, url));
  }
  std::string cgi(const std::string& query) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/cgi/auth.py?" + query;
  }
  void clearCache() {
    SendMsgToGuiNamedQ(GUI_POST_QUEUE_PATH, PUSH_KIND_CLEAR_AUTH, "x");
    usleep(50000);
  }
  int push(const std::string& body, const char* user = "u", const char* password = "p") {
    reply.assign(GUI_POST_REPLY_SIZE, '\0');
    return GUI_Handle_HTTP_Post(body.c_str(), user, password, reply.data());
  }
  std::string replyText() const { return reply.c_str(); }

  hs::testing::FakeCfgmgr cfg;
  hs::testing::Lighttpd server;
  std::string reply;
  std::thread gui;
  std::atomic<bool> stop{false};
};

const char kRefused[] = "020\r\n<ZorvaIPPhoneError Number=\"4\" />";

TEST_F(Push, AcceptedOnceThenFromTheCacheUntilItIsCleared) {
  setAuthUrl(cgi("user=u&pass=p"));
  EXPECT_EQ(push("Change?NetworkProfiles=01"), PUSH_STATUS_OK);
  server.stop();
  EXPECT_EQ(push("Change?NetworkProfiles=01"), PUSH_STATUS_OK) << "from the cache";
  EXPECT_EQ(push("Change?NetworkProfiles=01", "u", "other"), PUSH_STATUS_REFUSED);
  clearCache();
  EXPECT_EQ(push("XML=<ZorvaIPPhoneText/>"), PUSH_STATUS_REFUSED) << "asks the server again";
  EXPECT_EQ(replyText(), kRefused);
}

TEST_F(Push, RefusedVerdictsRunNothing) {
  struct Case {
    const char* name;
    std::string url;
    int waitMs;
  } cases[] = {
      {"wrong password", cgi("user=u&pass=q"), 8000},
      {"word and newline", cgi("user=u&pass=p&newline=1"), 8000},
      {"late verdict", cgi("user=u&pass=p&delay=2"), 500},
      {"redirect to another server", "http://127.0.0.1:" + std::to_string(server.port()) + "/away",
       8000},
      {"no authentication URL", "", 8000},
  };
  for (const Case& c : cases) {
    setAuthUrl(c.url);
    Push_SetVerdictWait(c.waitMs);
    postConnectStatusEmpty();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(push("XML=<ZorvaIPPhoneText/>"), PUSH_STATUS_REFUSED) << c.name;
    EXPECT_EQ(replyText(), kRefused) << c.name;
    if (std::string(c.name) == "wrong password") {
      char phrase[GUI_PHRASE_MAX];
      EXPECT_STREQ(currentStatusText(), GUI_lookupPhraseByIndex(PH_AUTHORIZATION_REQUIRED, phrase))
          << "the user sees why nothing came";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9)) << c.name;
  }
  setAuthUrl("http://127.0.0.1:" + std::to_string(server.port()) + "/moved");
  Push_SetVerdictWait(8000);
  EXPECT_EQ(push("Change?NetworkProfiles=1"), PUSH_STATUS_OK) << "redirect on the same server";
}

TEST_F(Push, ClearingTheCacheEndsTheMinimisedMidletState) {
  GUI_SetMidletMinimised(1);
  clearCache();
  EXPECT_EQ(GUI_MidletMinimised(), 0);
}

TEST_F(Push, ObjectsReachTheGuiTaskAndOversizedOnesAreRefused) {
  setAuthUrl(cgi("user=u&pass=p"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(push("XML=<ZorvaIPPhoneText><Text>hi</Text></ZorvaIPPhoneText>"), PUSH_STATUS_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "answered once the GUI task ran it";
  std::string big = "XML=<ZorvaIPPhoneText><Text>" + std::string(PUSH_OBJECT_MAX, 'x') +
                    "</Text></ZorvaIPPhoneText>";
  EXPECT_EQ(push(big), PUSH_STATUS_OK);
  EXPECT_NE(replyText().find("<ZorvaIPPhoneError Number=\"1\">"), std::string::npos);
}

// A raw POST to the web server's push CGI with Basic credentials.
std::string pushOverHttp(int port, const std::string& form, const std::string& userPass) {
  unsigned char coded[128];
  EVP_EncodeBlock(coded, reinterpret_cast<const unsigned char*>(userPass.data()),
                  static_cast<int>(userPass.size()));
  std::string request = "POST /push HTTP/1.0\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                        std::string(reinterpret_cast<char*>(coded)) +
                        "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(form.size()) + "\r\n\r\n" + form;
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(s, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    ssize_t n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
  }
  close(s);
  return answer;
}

TEST_F(Push, ThroughTheWebServerWithBasicCredentials) {
  setAuthUrl(cgi("user=u%20x&pass=p%26w"));
  std::string ok = pushOverHttp(server.port(), "XML=%3CZorvaIPPhoneText%2F%3E", "u x:p&w");
  EXPECT_NE(ok.find("X-Push-Status: 0"), std::string::npos) << ok;
  std::string refused = pushOverHttp(server.port(), "XML=%3CZorvaIPPhoneText%2F%3E", "u x:bad");
  EXPECT_NE(refused.find("X-Push-Status: 5"), std::string::npos) << refused;
  EXPECT_NE(refused.find("<ZorvaIPPhoneError Number=\"4\" />"), std::string::npos);
}

TEST_F(Push, ScreenshotIsTheFrame) {
  setAuthUrl(cgi("user=u&pass=p"));
  EXPECT_EQ(push("Screenshot"), PUSH_STATUS_FAILED) << "no display yet";

  const std::string fb = hs::resolvePath(HS_DEV_FB);
  mkdir(hs::resolvePath("/dev").c_str(), 0755);
  int fd = open(fb.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> frame(GUI_FRAME_BYTES);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  close(fd);
  ASSERT_EQ(GUI_OpenDisplay(), 0);
  EXPECT_EQ(push("Screenshot"), PUSH_STATUS_OK);
  GUI_CloseDisplay();
  ASSERT_EQ(reply.substr(0, 2), "BM");
  // The first stored pixel is the bottom row's first, blue green red.
  const uint16_t v = frame[219 * GUI_ROW_BYTES] | (frame[219 * GUI_ROW_BYTES + 1] << 8);
  EXPECT_EQ(static_cast<uint8_t>(reply[54]), static_cast<uint8_t>((v & 0x1F) << 3));
  EXPECT_EQ(static_cast<uint8_t>(reply[55]), static_cast<uint8_t>(((v >> 5) & 0x3F) << 2));
  EXPECT_EQ(static_cast<uint8_t>(reply[56]), static_cast<uint8_t>((v >> 11) << 3));
  EXPECT_NE(access(hs::resolvePath("/var/tmp/screen.bmp.tmp").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace hs::xml::testing
