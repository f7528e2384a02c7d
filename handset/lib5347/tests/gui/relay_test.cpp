#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/gui_fixture.h"
#include "lib5347/fifo.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"

using guitest::GuiRecordTest;

namespace {

struct Request {
  int kind;
  std::string text;
  std::string user;
  std::string password;
};

// Stands in for the push handler: serves the request queue on its own thread
// and answers each request with what respond returns {status, text}; a
// negative status sends no answer.
class PushHandler {
 public:
  using Respond = std::function<std::pair<int, std::string>(const Request&)>;
  explicit PushHandler(Respond respond) : respond_(std::move(respond)) {
    fd_ = fifoCreate(GUI_POST_QUEUE_PATH, 0);
    thread_ = std::thread([this] { run(); });
  }
  ~PushHandler() {
    stop_ = true;
    thread_.join();
    fifoClose(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void run() {
    while (!stop_) {
      FifoMsg* m = nullptr;
      struct timeval tv = {0, 20000};
      if (fifoTimedRead(fd_, &m, 0, &tv) != 0 || m == nullptr) continue;
      Request r{m->type, std::string(reinterpret_cast<const char*>(m->words)), "", ""};
      evqMsgFree(m);
      char user[GUIVAR_PUSH_CRED_SIZE] = "", password[GUIVAR_PUSH_CRED_SIZE] = "";
      getGGuiVarVal(0, GUIVAR_PUSH_USER, user);
      getGGuiVarVal(0, GUIVAR_PUSH_PASSWORD, password);
      r.user = user;
      r.password = password;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(r);
      }
      auto [status, text] = respond_(r);
      if (status >= 0) SendMsgToGuiNamedQ(GUI_REPLY_QUEUE_PATH, status, text.c_str());
    }
  }
  Respond respond_;
  std::mutex mutex_;
  std::vector<Request> seen_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Relay : public GuiRecordTest {
 protected:
  void SetUp() override {
    GuiRecordTest::SetUp();
    root.makeDirs("/var/tmp");
    reply.assign(GUI_POST_REPLY_SIZE, '\0');
  }
  std::vector<char> reply;
};

}  // namespace

TEST_F(Relay, XmlPushIsAnsweredWithItsCredentials) {
  PushHandler handler([](const Request& r) { return std::make_pair(0, "reply to " + r.text); });
  ASSERT_TRUE(handler.ok());
  std::string longUser(40, 'u');
  EXPECT_EQ(
      GUI_Handle_HTTP_Post("xml=<ZorvaIPPhoneText/>", longUser.c_str(), "secret", reply.data()), 0);
  EXPECT_STREQ(reply.data(), "reply to <ZorvaIPPhoneText/>");
  ASSERT_EQ(handler.requests().size(), 1u);
  EXPECT_EQ(handler.requests()[0].kind, 0);
  EXPECT_EQ(handler.requests()[0].user, std::string(31, 'u'));
  EXPECT_EQ(handler.requests()[0].password, "secret");
  EXPECT_FALSE(root.exists(GUI_REPLY_QUEUE_PATH));
  // The password does not outlive the relay.
  withRecord([](uint8_t* rec) {
    for (int i = 0; i < GUIVAR_PUSH_CRED_SIZE; ++i) ASSERT_EQ(rec[GUIVAR_PUSH_PASSWORD + i], 0);
  });
}

TEST_F(Relay, ScreenshotFileIsReadAndRemoved) {
  std::string image(GUI_POST_REPLY_SIZE, 'B');
  image[0] = 'B';
  image[1] = 'M';
  PushHandler handler([&](const Request&) {
    root.writeFile(hs::gui::kScreenshotPath, image);
    return std::make_pair(0, std::string(hs::gui::kScreenshotPath));
  });
  EXPECT_EQ(GUI_Handle_HTTP_Post("Screenshot", "u", "p", reply.data()), 0);
  EXPECT_EQ(std::string(reply.data(), reply.size()), image);
  EXPECT_FALSE(root.exists(hs::gui::kScreenshotPath));
  ASSERT_EQ(handler.requests().size(), 1u);
  EXPECT_EQ(handler.requests()[0].kind, 1);
  EXPECT_EQ(handler.requests()[0].text, "Screenshot");
}

TEST_F(Relay, ReplyNamingAnotherFileTouchesNothing) {
  root.writeFile("/etc/keep", "precious");
  PushHandler handler([](const Request& r) {
    return std::make_pair(0, std::string(r.kind == 1 ? "/etc/keep" : "ok"));
  });
  std::strcpy(reply.data(), "untouched");
  EXPECT_EQ(GUI_Handle_HTTP_Post("Screenshot", "u", "p", reply.data()), 0);
  EXPECT_STREQ(reply.data(), "untouched");
  EXPECT_EQ(root.readFile("/etc/keep"), "precious");
  EXPECT_EQ(GUI_Handle_HTTP_Post("CHANGE?wlan=2", "u", "p", reply.data()), 0);
  EXPECT_STREQ(reply.data(), "untouched");
  ASSERT_EQ(handler.requests().size(), 2u);
  EXPECT_EQ(handler.requests()[1].kind, 2);
  EXPECT_EQ(handler.requests()[1].text, "wlan=2");
}

TEST_F(Relay, StatusIsPassedBackAndUnknownBodiesRefused) {
  PushHandler handler([](const Request&) { return std::make_pair(5, std::string("020")); });
  EXPECT_EQ(GUI_Handle_HTTP_Post("XML=<x/>", "u", "bad", reply.data()), 5);
  EXPECT_EQ(GUI_Handle_HTTP_Post("screenshot", "u", "p", reply.data()), GUI_POST_UNKNOWN);
  EXPECT_EQ(GUI_Handle_HTTP_Post("GET /", "u", "p", reply.data()), GUI_POST_UNKNOWN);
  EXPECT_EQ(GUI_Handle_HTTP_Post(nullptr, "u", "p", reply.data()), GUI_POST_UNKNOWN);
  EXPECT_EQ(handler.requests().size(), 1u);
}

TEST_F(Relay, NoAnswerTimesOutAndRemovesTheReplyQueue) {
  PushHandler handler([](const Request&) { return std::make_pair(-1, std::string()); });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(
      hs::gui::relayHttpPost("XML=<x/>", "u", "p", reply.data(), std::chrono::milliseconds(300)),
      GUI_POST_FAILED);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  EXPECT_FALSE(root.exists(GUI_REPLY_QUEUE_PATH));
  EXPECT_EQ(handler.requests().size(), 1u);
}

TEST_F(Relay, NoPushHandlerFails) {
  EXPECT_EQ(GUI_Handle_HTTP_Post("XML=<x/>", "u", "p", reply.data()), GUI_POST_FAILED);
  EXPECT_FALSE(root.exists(GUI_REPLY_QUEUE_PATH));
}

TEST_F(Relay, ConcurrentRelaysEachGetTheirOwnAnswer) {
  PushHandler handler([](const Request& r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return std::make_pair(0, "answer " + r.text);
  });
  std::vector<std::thread> relays;
  std::vector<std::string> answers(4);
  std::vector<int> results(4, -1);
  for (int i = 0; i < 4; ++i) {
    relays.emplace_back([&, i] {
      std::vector<char> own(GUI_POST_REPLY_SIZE, '\0');
      results[i] = GUI_Handle_HTTP_Post(("XML=" + std::to_string(i)).c_str(), "u", "p", own.data());
      answers[i] = own.data();
    });
  }
  for (auto& t : relays) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(results[i], 0) << i;
    EXPECT_EQ(answers[i], "answer " + std::to_string(i));
  }
  EXPECT_EQ(handler.requests().size(), 4u);
}
