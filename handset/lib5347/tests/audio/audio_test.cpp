#include "lib5347/audio.h"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/fake_audio.h"
#include "hs/testing/temp_root.h"
#include "lib5347/audio_transport.h"
#include "lib5347/shrec.h"

using hs::testing::FakeAudio;

namespace {

class Audio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static hs::testing::TempRoot root;  // the queues live as long as the process
    mkdir(hs::resolvePath("/var").c_str(), 0755);
    mkdir(hs::resolvePath("/var/tmp").c_str(), 0755);
  }
  void SetUp() override {
    rm_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0);
    ASSERT_EQ(init_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0), 1);
    audio_.clear();
  }
  void TearDown() override { rm_shstruct(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0); }
  // The commands that one call sent.
  std::vector<FakeAudio::Command> sentBy(const std::function<void()>& f, size_t expect) {
    audio_.clear();
    f();
    // Nothing expected: a short look is enough, the server reads at once.
    audio_.waitFor(expect ? expect : 1, expect ? 1000 : 50);
    return audio_.commands();
  }
  int32_t recordWord(int offset) {
    int32_t v = 0;
    getGAudioVarVal(SHREC_MODE_U32, offset, &v);
    return v;
  }
  FakeAudio audio_;
};

TEST(AudioCommands, EveryOperationNamesATableCommand) {
#define CHECK_NAME(fn, cmd) EXPECT_GE(l5347::audio::commandCode(cmd), 0) << #fn;
  AUD_COMMANDS_0(CHECK_NAME)
  AUD_COMMANDS_1(CHECK_NAME)
  AUD_COMMANDS_2(CHECK_NAME)
  AUD_COMMANDS_3(CHECK_NAME)
#undef CHECK_NAME
  int rows = 0;
  while (audEventTable[rows].name[0]) ++rows;
  EXPECT_EQ(rows, 110);
}

TEST_F(Audio, OperationsReachTheServerWithTheirCodeAndIntegers) {
  struct Case {
    const char* what;
    std::function<void()> call;
    int code;
    std::vector<int32_t> words;
  } cases[] = {
      {"mute", [] { AUD_MT_Mute(1); }, 22, {1, 0, 0, 0, 0}},
      {"ports", [] { AUD_MT_SetLocalIPPorts(5004, 5005); }, 75, {5004, 5005, 0, 0, 0}},
      {"pcm", [] { AUD_MT_PlayPcm(1, 2, 3); }, 98, {1, 2, 3, 0, 0}},
      {"dtmf key", [] { AUD_DTMFTone_Start(0x135); }, 23, {1, 0x35, 150, 0, 0}},
      {"keypad", [] { AUD_KeyPadTone_Start(0x31, 80); }, 23, {0, 0x31, 80, 0, 0}},
      {"rfc2833", [] { AUD_MT_SendRFC2833Packet(1, 2, 3, 9000); }, 100, {1, 2, 3 * (1 << 24) + 808 * 8, 0, 0}},
      {"init", [] { AUD_MT_Init(); }, 95, {0, 0, 0, 0, 0}},
      {"qvr", [] { AUD_enableQVRNotification(1); }, 118, {1, 0, 0, 0, 0}},
      {"led", [] { LED_Set_Status_Color(1, 2, 3, 4); }, 255, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<FakeAudio::Command> got = sentBy(c.call, 1);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].code, c.code) << c.what;
    ASSERT_EQ(got[0].data.size(), 4 * c.words.size()) << c.what;
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(got[0].word(i), c.words[i]) << c.what << " " << i;
  }
  std::vector<FakeAudio::Command> got = sentBy([] { AUD_Ring_Stop(); }, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, 255) << "the LED goes first";
  EXPECT_EQ(got[0].word(2), 2);
  EXPECT_EQ(got[1].code, 18);
  EXPECT_EQ(LD_getRingState(), 0);
  EXPECT_EQ(sentBy([] { AUD_MT_CheckBTHeadset(); }, 1).size(), 0u) << "no such command";
}

TEST_F(Audio, PathsAndVolumes) {
  std::vector<FakeAudio::Command> path = sentBy([] { ASSERT_EQ(AUD_setAudioPath(2), 0); }, 1);
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].code, 1);
  EXPECT_EQ(AUD_getAudioPath(), 2);
  EXPECT_EQ(recordWord(4), 2);
  EXPECT_EQ(sentBy([] { AUD_setAudioPath(3); }, 1).size(), 0u);
  EXPECT_EQ(AUD_getAudioPath(), 2) << "3 is refused";
  EXPECT_EQ(sentBy([] { AUD_setAudioPath(5); }, 1).size(), 0u);
  EXPECT_EQ(AUD_getAudioPath(), 5) << "stored without a command";
  EXPECT_STREQ(AUD_getAudioPathStr(6), "Dock Speaker");
  EXPECT_STREQ(AUD_getAudioPathStr(5), "Unknown");

  struct Case {
    int type, level, offset, code;
  } cases[] = {{0, 3, 12, 7}, {11, 4, 12, 7}, {1, 2, 20, 8}, {3, 5, 16, 5}, {2, 6, 8, 6},
               {15, 1, 8, 6}, {5, 9, 36, 9}, {6, 8, 32, 10}, {7, 3, 28, -1}, {18, 4, 28, -1}, {14, 6, 24, -1}};
  for (const Case& c : cases) {
    std::vector<FakeAudio::Command> got = sentBy([&] { AUD_setVolume(c.type, c.level); }, c.code < 0 ? 0 : 1);
    EXPECT_EQ(recordWord(c.offset), c.level) << c.type;
    EXPECT_EQ(AUD_getVolume(c.type), c.level) << c.type;
    if (c.code < 0) {
      EXPECT_TRUE(got.empty()) << c.type;
    } else {
      ASSERT_EQ(got.size(), 1u) << c.type;
      EXPECT_EQ(got[0].code, c.code);
      EXPECT_EQ(got[0].word(0), c.level);
    }
  }
  AUD_setVolume(13, 4);
  EXPECT_EQ(recordWord(16), 4);
  EXPECT_EQ(recordWord(24), 2) << "the headset ringer follows";
  EXPECT_EQ(AUD_getVolume(42), -1);
  EXPECT_EQ(AUD_setVolume(42, 1), -1);

  // Percentages on the current path.
  AUD_setAudioPath(0);
  GUI_AdjustVolume(50);
  EXPECT_EQ(recordWord(12), 3);
  AUD_setAudioPath(6);
  GUI_AdjustVolume(55);
  EXPECT_EQ(recordWord(32), 5);
  AUD_setAudioPath(7);
  GUI_AdjustVolume(99);
  EXPECT_EQ(recordWord(8), 5) << "any other path sets the speaker";
}

TEST_F(Audio, CommandsWithTheirOwnData) {
  std::vector<FakeAudio::Command> got = sentBy([] { AUD_Ring_Start(3, "/audio/ring.raw"); }, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].code, 17);
  EXPECT_EQ(std::string(got[1].data.begin(), got[1].data.end()), std::string("\x03/audio/ring.raw\0\0", 18));
  EXPECT_EQ(LD_getRingState(), 1);

  got = sentBy([] { AUD_LowBattery_Start(); }, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 91);
  EXPECT_EQ(std::string(got[0].data.begin(), got[0].data.end()), std::string("\x06/audio/LowBattery.raw\0\0", 24));

  std::string longPath(60, 'p');
  got = sentBy([&] { AUD_Play_Tone_File(longPath.c_str(), 1); }, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data.size(), 1u + 37 + 2) << "the path is cut at 37 characters";

  uint8_t tone[AUD_TONE_BLOCK_SIZE] = {1, 2, 3};
  got = sentBy([&] { AUD_MT_StartCustomTone(tone); AUD_MT_StartJavaToneDsp(tone); }, 2);
  ASSERT_EQ(got.size(), 2u);
  // Two queues: their order is the server's; each command came on its own.
  for (const FakeAudio::Command& c : got) EXPECT_EQ(c.tone, c.code == 47) << c.code;

  EXPECT_EQ(AUD_StreamAudio(1, 18, 0, "/x.raw"), -1);
  EXPECT_EQ(AUD_StreamAudio(1, 16, 0, nullptr), -1);
  EXPECT_EQ(AUD_StreamAudio(1, 16, 0, std::string(65, 'a').c_str()), -1);
  got = sentBy([] { EXPECT_EQ(AUD_StreamAudio(1, 17, 2, "/s.raw"), 0); }, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 111);
  EXPECT_EQ(got[0].word(2), 1);
  EXPECT_EQ(got[0].word(3), 17 + 2 * 65536);
  EXPECT_EQ(got[0].data.size(), 16u + 8) << "header, mode, codec, path padded to words";
}

TEST_F(Audio, ChannelLayouts) {
  audio_.setAnswer(34, {0x34, 0x12});
  uint16_t value = 0x0BCD;
  const uint8_t b1[20] = {'a', 'b', 'c'};
  std::vector<FakeAudio::Command> got = sentBy(
      [&] { EXPECT_EQ(AUD_MT_OpenEgressChannel(1, 2, 3, 4, 5, &value, 7, 8, 3, 40, b1, b1, 13, 14, 15), 0); }, 1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].data.size(), 88u);
  hs::ByteReader r(got[0].data.data() + 8, 80);
  EXPECT_EQ(r.i32leAt(16), 5);
  EXPECT_EQ(r.u16leAt(20), 0x0BCD);
  EXPECT_EQ(r.i32leAt(28), 8);
  EXPECT_EQ(r.u16leAt(32), 3);
  EXPECT_EQ(r.u16leAt(34), 16) << "clamped to 16";
  EXPECT_EQ(r.u8At(36), 'a');
  EXPECT_EQ(r.i32leAt(68), 13);
  EXPECT_EQ(r.i32leAt(76), 15);
  EXPECT_EQ(value, 0x1234) << "the answer replaces the value";
  uint16_t stored = 0;
  getGAudioVarVal(SHREC_MODE_U16, AUDIO_EGRESS_VALUE_OFFSET, &stored);
  EXPECT_EQ(stored, 0x0BCD);

  got = sentBy([&] { AUD_MT_OpenIngressChannel(1, 2, 3, 4, 0x15555, 6, 7, 8, 9, 10, 2, 0, b1, nullptr, 15, 16, 17); }, 1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].data.size(), 88u);
  hs::ByteReader in(got[0].data);
  EXPECT_EQ(in.u16leAt(16), 0x5555);
  EXPECT_EQ(in.i32leAt(36), 10);
  EXPECT_EQ(in.u16leAt(40), 2);
  EXPECT_EQ(in.u8At(45), 'b');
  EXPECT_EQ(in.i32leAt(84), 17);

  got = sentBy([] { AUD_MT_OpenHootNHollerIngressChannel(1, 2, 3, 4, 5, 6, 7); }, 1);
  ASSERT_EQ(got.size(), 1u);
  hs::ByteReader h(got[0].data);
  EXPECT_EQ(h.i32leAt(12), 5);
  EXPECT_EQ(h.u16leAt(16), 6);
  EXPECT_EQ(h.i32leAt(20), 3);
  EXPECT_EQ(h.i32leAt(28), 7);
}

TEST(AudioFormat, FloatValues) {
  char buf[32];
  EXPECT_STREQ(formatFloatValue(buf, sizeof buf, 7, 2), "3.5000");
  EXPECT_STREQ(formatFloatValue(buf, sizeof buf, 1, 3), "0.3333");
  EXPECT_STREQ(formatFloatValue(buf, sizeof buf, 5, 0), "0");
}

}  // namespace
