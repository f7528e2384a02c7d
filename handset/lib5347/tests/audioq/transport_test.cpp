#include "lib5347/audio_transport.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/fake_audio.h"
#include "hs/testing/temp_root.h"
#include "lib5347/fifo.h"

using hs::testing::FakeAudio;

namespace {

// Queues are per process and live as long as it: one root for the whole run.
class AudioTransport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static hs::testing::TempRoot root;
    mkdir(hs::resolvePath("/var").c_str(), 0755);
    mkdir(hs::resolvePath("/var/tmp").c_str(), 0755);
  }
  void SetUp() override { audio_.clear(); }
  FakeAudio audio_;
};

TEST(AudioClients, NamesSelectTheClientId) {
  struct Case {
    const char* name;
    int id;
  } cases[] = {{"none", 0}, {"audiosvr", 4}, {"vrtq", 1}, {"gui", 2}, {"handsetui", 2},
               {"java", 3}, {"dspx", 5}, {"guiwatch", 6}, {"", 6}, {nullptr, 6}};
  for (const Case& c : cases) EXPECT_EQ(l5347::audio::clientIdOf(c.name), c.id) << (c.name ? c.name : "null");
  EXPECT_STRNE(l5347::audio::processName(), "");
}

TEST_F(AudioTransport, NamedCommandsCarryTheirCodeAndThreeIntegers) {
  ASSERT_EQ(AUD_handleEvent("AUD_MUTE", 1, -2, 3), 0);
  ASSERT_TRUE(audio_.waitFor(1));
  FakeAudio::Command c = audio_.commands()[0];
  EXPECT_EQ(c.code, 22);
  EXPECT_EQ(c.client, 6) << "a test program is not in the client table";
  ASSERT_EQ(c.data.size(), 20u);
  EXPECT_EQ(c.word(0), 1);
  EXPECT_EQ(c.word(1), -2);
  EXPECT_EQ(c.word(2), 3);
  EXPECT_EQ(c.word(3), 0);
  EXPECT_FALSE(c.tone);

  EXPECT_EQ(AUD_handleEvent("AUD_Mute", 0, 0, 0), 255) << "names match exactly";
  EXPECT_EQ(AUD_handleEvent("AUD_CheckBTHeadset", 0, 0, 0), 255);
  EXPECT_EQ(AUD_handleEventWithRsp("nope", 0, 0, 0, 4, nullptr), 255);
}

TEST_F(AudioTransport, DataIsCutAt1992Bytes) {
  std::vector<uint8_t> big(2500, 0xAB);
  ASSERT_EQ(sendAudioEventMsgQueue(91, static_cast<int>(big.size()), big.data()), 0);
  ASSERT_EQ(sendAudioEventToneMsgQueue(47, 36, big.data()), 0);
  ASSERT_TRUE(audio_.waitFor(2));
  std::vector<FakeAudio::Command> got = audio_.commands();
  EXPECT_EQ(got[0].data.size(), 1992u);
  EXPECT_EQ(got[1].code, 47);
  EXPECT_TRUE(got[1].tone);
  EXPECT_EQ(got[1].data.size(), 36u);
}

TEST_F(AudioTransport, AnswersComeBackToTheAsker) {
  audio_.setAnswer(97, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  uint8_t answer[4] = {};
  ASSERT_EQ(AUD_handleEventWithRsp("AUD_RTPGetPortNumber", 7, 8, 9, 4, answer), 0);
  EXPECT_EQ(std::vector<uint8_t>(answer, answer + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  FakeAudio::Command c = audio_.commands().back();
  ASSERT_EQ(c.data.size(), 20u);
  EXPECT_EQ(c.word(0), 4) << "answer length";
  EXPECT_GT(c.word(1), -1) << "reply queue";
  EXPECT_EQ(c.word(2), 7);
  EXPECT_EQ(c.word(4), 9);
}

TEST_F(AudioTransport, ALateAnswerIsNeverTakenByTheNextRequest) {
  audio_.setAnswer(30, {1, 1, 1, 1});
  uint8_t answer[4] = {};
  ASSERT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 0, 0, 0, 4, answer), 0);
  int reply = audio_.commands().back().word(1);
  // An answer that arrives after its request gave up waits on the queue.
  std::vector<long> stale(2, 0);
  stale[0] = 1;
  std::memset(stale.data() + 1, 0xEE, 4);
  ASSERT_EQ(msgsnd(reply, stale.data(), 4, 0), 0);
  audio_.setAnswer(30, {2, 2, 2, 2});
  ASSERT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 0, 0, 0, 4, answer), 0);
  EXPECT_EQ(answer[0], 2);
}

TEST_F(AudioTransport, NoAnswerIsAFailureAfterTheTimeLimit) {
  uint8_t answer[4] = {9, 9, 9, 9};
  EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetStreamStats", 1, 0, 0, 4, answer), -1);
}

TEST_F(AudioTransport, TheLegacyFifoCarriesPackedIntegers) {
  int fd = fifoCreate(AUD_LEGACY_FIFO_PATH, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(AUD_handleEvent_old("AUD_SetState", 5, 0x12345, 7), 1);
  FifoMsg* m = nullptr;
  ASSERT_EQ(fifoRead(fd, &m, FIFO_READ_POLL), FIFO_READ_OK);
  EXPECT_EQ(m->type, 83 * 65536 + 20);
  ASSERT_EQ(m->count, 21);
  EXPECT_EQ(m->words[0], m->type);
  EXPECT_EQ(m->words[1], 5);
  EXPECT_EQ(m->words[2], 0x2345 + 7 * 65536);
  evqMsgFree(m);
  EXPECT_EQ(AUD_handleEvent_old("nothing", 0, 0, 0), 0);
  fifoClose(fd);
}

}  // namespace
