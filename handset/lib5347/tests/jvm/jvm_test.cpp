#include "lib5347/jvm.h"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cfgstore/store_fixture.h"
#include "hs/path.h"
#include "hs/testing/fake_jvm.h"
#include "lib5347/fifo.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/shrec.h"
#include "lib5347/settings.h"

using hs::testing::FakeJvm;

namespace {

class Jvm : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
    ASSERT_EQ(init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0), 1);
    ASSERT_EQ(GUI_initGGuiVarStruct(), 0);
    mkdir(hs::resolvePath("/var/tmp").c_str(), 0755);
    evmgr_ = fifoCreate("/var/tmp/evmgrque", 0);
    gui_ = fifoCreate(GUI_QUEUE_PATH, 0);
    jvm_ = std::make_unique<FakeJvm>();
    ASSERT_TRUE(jvm_->listening());
  }
  void TearDown() override {
    jvm_.reset();
    fifoClose(evmgr_);
    fifoClose(gui_);
    rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
    StoreTest::TearDown();
  }
  std::vector<std::string> sent(size_t n) {
    jvm_->waitForCommands(n, 2000);
    auto c = jvm_->commands();
    jvm_->clear();
    return c;
  }
  // The GUI events (class 1024) posted to the event manager.
  std::vector<int32_t> guiEvents() {
    std::vector<int32_t> events;
    FifoMsg* m = nullptr;
    while (fifoRead(evmgr_, &m, FIFO_READ_POLL) == FIFO_READ_OK && m) {
      if (m->type == 1024 && m->count >= 1) events.push_back(m->words[0]);
      evqMsgFree(m);
    }
    return events;
  }
  void addSuite(ServicesSettings& s, int i, const char* id, const char* name, const char* version,
                const char* url) {
    using namespace l5347;
    set(s, services::category(i), services::kMidletCategory);
    set(s, services::suiteId(i), id);
    set(s, services::displayName(i), name);
    set(s, services::version(i), version);
    set(s, services::serviceUrl(i), url);
  }
  std::unique_ptr<FakeJvm> jvm_;
  int evmgr_ = -1, gui_ = -1;
};

TEST_F(Jvm, CommandsAsTheVmReadsThem) {
  ASSERT_EQ(JwcUpdateCallStateInfo(3, 0, 5, 0), 0);
  EXPECT_EQ(sent(1), std::vector<std::string>{"callState|3|5|0|"});
  EXPECT_EQ(JwcUpdateCallStateInfo(7, 0, 9, 0), 0);
  ASSERT_EQ(JwcGuiPauseMidlet(), 0);
  EXPECT_EQ(sent(1), std::vector<std::string>{"pause|"}) << "the invalid state sent nothing";
  EXPECT_EQ(guiEvents(), std::vector<int32_t>{3});
  ASSERT_EQ(JwcGuiResumeMidlet(), 0);
  EXPECT_EQ(sent(1), std::vector<std::string>{"resume|"});
  EXPECT_EQ(guiEvents(), std::vector<int32_t>{2});
  ASSERT_EQ(JwcGuiRequestInstallAndDisplayMidlet("http://srv/app.jad", 2), 0);
  ASSERT_EQ(jwcGuiPauseWithSuiteIDintParam(12), 0);
  ASSERT_EQ(JwcNotifyConfigChange(), 0);
  SK_Notify_Call_State(0x10001, 4, 0, 2, 1);
  SK_Notify_Call_State(2, 4, 0, 2, 1);
  EXPECT_EQ(sent(4), (std::vector<std::string>{"installAndLaunch|http://srv/app.jad|2", "pauseWID|12|",
                                               "config|", "callState|4|2|1|"}));

  EXPECT_EQ(jwcGuiDestroyWithSuiteID("12|destroy"), -1) << "a field holding the delimiter";
  EXPECT_EQ(JwcGuiRequestInstallAndDisplayMidlet("http://a|b", 1), -1);
  EXPECT_EQ(JwcGuiRequestInstallAndDisplayMidlet(std::string(300, 'u').c_str(), 1), -1);
  EXPECT_EQ(sent(1).size(), 0u);
}

TEST_F(Jvm, AVmThatIsNotListeningFailsEveryCommand) {
  jvm_.reset();
  EXPECT_EQ(JwcGuiMinimizeMidlet(), -1);
  EXPECT_EQ(JwcGuiSendKeyPressToJVM(nullptr, 1, 1), -1);
}

// The only case that reads the state table: see below.
TEST_F(Jvm, TheStateTableDecidesWhatIsOpen) {
  FakeJvm::Midlet system;
  system.state = 2;
  system.name = JWC_SYSTEM_SUITE;
  system.suite = 1;
  jvm_->setMidlet(0, system);
  EXPECT_EQ(anyMIDletOpen(), 0) << "the system suite never counts";
  EXPECT_STREQ(getJWCCardFromSuiteID("1"), "javakeysactive");
  EXPECT_STREQ(getJWCCardFromSuiteID("99"), "javakeys");

  FakeJvm::Midlet game;
  game.state = 3;
  game.name = "Game";
  game.suite = 12;
  jvm_->setMidlet(2, game);
  EXPECT_EQ(anyMIDletOpen(), 1);
  EXPECT_EQ(openedMidletSuiteID, 12);
  EXPECT_EQ(NtvMdltMgr_GetMdltStateBySuiteID(12), 3);
  EXPECT_STREQ(getJWCCardFromSuiteID("12"), "javakeyspaused");

  // A paused suite is resumed without reading the settings.
  ASSERT_EQ(JwcGuiRequestDisplayMidlet("12"), 0);
  EXPECT_EQ(sent(1), std::vector<std::string>{"resumeWID|12|"});

  FakeJvm::Midlet busy;
  busy.state = 2;
  busy.name = "Busy";
  busy.suite = 7;
  busy.resources[0] = busy.resources[1] = busy.resources[2] = 5;
  jvm_->setMidlet(3, busy);
  ASSERT_EQ(pauseMinimizedMidletsWithRes(), 0);
  EXPECT_EQ(sent(3), std::vector<std::string>(3, "pauseWID|7|"));

  ASSERT_EQ(jwcReset(), 0);
  EXPECT_EQ(anyMIDletOpen(), 0);
  EXPECT_EQ(NtvMdltMgr_GetMdltStateBySuiteID(12), 0);

  // Launching from the services group. The table is attached once per
  // process, so this runs on the same table.
  auto s = std::make_unique<ServicesSettings>();
  ASSERT_TRUE(getServicesSettings(s.get()));
  l5347::set(*s, l5347::services::count, 3);
  addSuite(*s, 0, "20", "Installed", "1.0", "http://srv/one.jad");
  addSuite(*s, 1, "21", "Missing", "", "http://srv/two.jad");
  addSuite(*s, 2, "12", "Open %s Game", "1.0", "http://srv/three.jad");
  ASSERT_TRUE(setServicesSettings(s.get()));

  ASSERT_EQ(JwcGuiRequestDisplayMidlet("20"), 0);
  EXPECT_EQ(sent(1), std::vector<std::string>{"launch|20|"});
  ASSERT_EQ(JwcGuiRequestDisplayMidlet("21"), 0);
  EXPECT_EQ(sent(1), std::vector<std::string>{"installAndLaunch|http://srv/two.jad|1"});

  game.state = 2;
  jvm_->setMidlet(1, game);
  EXPECT_EQ(JwcGuiRequestDisplayMidlet("20"), -2);
  EXPECT_EQ(sent(1).size(), 0u);
  // The message card names the open suite as text, never as a format.
  FifoMsg* m = nullptr;
  ASSERT_EQ(fifoRead(gui_, &m, FIFO_READ_POLL), FIFO_READ_OK);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, GUIMSG_CARD_FILE);
  std::ifstream f(hs::resolvePath(reinterpret_cast<const char*>(m->words)));
  evqMsgFree(m);
  std::string card((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(card.find("Open %s Game is currently open"), std::string::npos) << card;
}

TEST_F(Jvm, KeysAndTheSharedFrame) {
  JwcGuiIO io{-1, -1, nullptr, 0, -1};
  ASSERT_EQ(JwcGuiSendKeyPressToJVM(&io, 53, JWC_KEY_PRESSED), 8);
  ASSERT_EQ(JwcGuiSendKeyPressToJVM(&io, 53, JWC_KEY_RELEASED), 8);
  ASSERT_TRUE(jvm_->waitForKeys(2));
  EXPECT_EQ(jvm_->keys()[1].code, 53);
  EXPECT_EQ(jvm_->keys()[1].type, 2);

  jvm_->fillFrame(0xF800);
  ASSERT_EQ(JwcGuiInitializeJVMIO(&io), 0);
  EXPECT_EQ(io.ready, 1);
  std::vector<uint8_t> frame(JWC_FRAME_SIZE + 100, 0xAA);
  ASSERT_EQ(JwcGuiGetMidletDisplayContent(&io, frame.data(), static_cast<int>(frame.size())), 0);
  EXPECT_EQ(frame[0], 0x00);
  EXPECT_EQ(frame[1], 0xF8);
  EXPECT_EQ(frame[JWC_FRAME_SIZE - 1], 0xF8);
  EXPECT_EQ(frame[JWC_FRAME_SIZE], 0xAA) << "never more than the frame";
  EXPECT_EQ(JwcGuiGetMidletDisplayOffset(), 23 * 176);
  EXPECT_EQ(JwcGetSharedMemorySize(), 69344);
}

TEST_F(Jvm, JavaIsActiveWhenTheMarkIsThere) {
  EXPECT_EQ(JwcIsJavaActive(), 0);
  std::ofstream(hs::resolvePath(JWC_ACTIVE_MARK)) << "ok";
  EXPECT_EQ(JwcIsJavaActive(), 1);
}

}  // namespace
