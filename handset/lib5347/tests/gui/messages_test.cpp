#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "gui/gui_fixture.h"
#include "lib5347/fifo.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"

using guitest::GuiRecordTest;

namespace {

struct Msg {
  int type = -1;
  int count = -1;
  std::string bytes;  // the payload words as bytes
  std::string text() const { return std::string(bytes.c_str()); }
};

class GuiQueue : public GuiRecordTest {
 protected:
  void SetUp() override {
    GuiRecordTest::SetUp();
    root.makeDirs("/var/tmp");
    GUI_LoadBuiltinPhrases();
    fd_ = fifoCreate(GUI_QUEUE_PATH, 0);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    fifoClose(fd_);
    GuiRecordTest::TearDown();
  }
  // The next message, waiting at most two seconds.
  Msg next() {
    Msg m;
    FifoMsg* raw = nullptr;
    struct timeval tv = {2, 0};
    if (fifoTimedRead(fd_, &raw, 2, &tv) != 0 || raw == nullptr) return m;
    m.type = raw->type;
    m.count = raw->count;
    m.bytes.assign(reinterpret_cast<const char*>(raw->words), 4 * raw->count);
    evqMsgFree(raw);
    return m;
  }
  bool empty() {
    FifoMsg* raw = nullptr;
    int r = fifoRead(fd_, &raw, 0);
    evqMsgFree(raw);
    return r == FIFO_READ_TIMEOUT;
  }
  int fd_ = -1;
};

}  // namespace

TEST_F(GuiQueue, TextsGoInlineInWholeWords) {
  ASSERT_EQ(SendMsgToGuiNamedQ(GUI_QUEUE_PATH, 0x10034, "hello"), 0);
  Msg m = next();
  EXPECT_EQ(m.type, 0x34);  // the code travels as 16 bits
  EXPECT_EQ(m.count, 2);
  EXPECT_EQ(m.bytes, std::string("hello\0\0\0", 8));
  ASSERT_EQ(SendMsgToGuiNamedQ(GUI_QUEUE_PATH, 7, nullptr), 0);
  m = next();
  EXPECT_EQ(m.count, 0);
  EXPECT_EQ(SendMsgToGuiNamedQ("/var/tmp/nobody", 7, "x"), -1);
  doIdle();
  EXPECT_EQ(next().text(), "card=idle");
  doInitCard();
  m = next();
  EXPECT_EQ(m.type, 52);
  EXPECT_EQ(m.text(), "card=init&amp;hlogin=1");
}

TEST_F(GuiQueue, DynamicCardsAreStoredThenPosted) {
  std::string big(20000, 'c');
  postDynamicCard(big.c_str(), 53);
  Msg m = next();
  EXPECT_EQ(m.type, 53);
  EXPECT_EQ(m.count, 0);
  postDynamicCard("<card id=\"k\"/>", 54);
  EXPECT_EQ(next().type, 54);
  withRecord([](uint8_t* rec) {
    hs::ByteReader r(rec, GUI_SHM_SIZE);
    EXPECT_EQ(r.fixedStringAt(GUIVAR_DYNAMIC_CARD, GUIVAR_DYNAMIC_CARD_SIZE),
              std::string(16383, 'c'));
    EXPECT_EQ(r.fixedStringAt(GUIVAR_DYNAMIC_KEYCARD, 64), "<card id=\"k\"/>");
  });
  rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
  postDynamicCard("x", 53);  // nowhere to store it: nothing is posted
  EXPECT_TRUE(empty());
}

TEST_F(GuiQueue, StatusPromptRecord) {
  SendStatusPromptMsgToGui(5, 0x70002, 1, 300, 9, "Hello");
  Msg m = next();
  ASSERT_EQ(m.type, 63);
  ASSERT_EQ(m.count, 28);
  hs::ByteReader r(m.bytes);
  EXPECT_EQ(r.u8(), 5);
  EXPECT_EQ(r.u8(), 9);
  EXPECT_EQ(r.u16le(), 255);  // durations above 255 are sent as 255
  EXPECT_EQ(r.u32le(), 0x70002u);
  EXPECT_EQ(r.u32le(), 0xFFFFFFFFu);
  EXPECT_EQ(r.fixedString(96), "Hello");
  EXPECT_EQ(r.u32le(), 0u);
  EXPECT_TRUE(r.ok());

  auto rec = hs::gui::buildStatusPrompt(5, 0x20000, false, 4, 0, std::string(120, 't').c_str());
  hs::ByteReader r2(rec);
  EXPECT_EQ(r2.u32leAt(8), 0xFFFF0000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data()) + 12, 96), std::string(96, 't'));
  EXPECT_EQ(r2.u32leAt(108), 0u);
}

TEST_F(GuiQueue, PromptsByPhraseId) {
  struct {
    int duration;
    int sent;
  } cases[] = {{0, 3}, {-1, 0}, {7, 7}};
  for (const auto& c : cases) {
    SendStatusPromptIdToGui(5, 0x60001, 0, c.duration, 0, PH_FLASH);
    Msg m = next();
    ASSERT_EQ(m.type, 63);
    hs::ByteReader r(m.bytes);
    EXPECT_EQ(r.u16leAt(2), c.sent) << c.duration;
    EXPECT_EQ(r.fixedStringAt(12, 96), "Flash");
  }
  SendStatusPromptIdToGui(5, 0x60001, 0, 0, 0, 5);  // no such phrase
  EXPECT_TRUE(empty());

  SendStatusPromptIdToGui2(5, 0x90001, 0, 0, 0, PH_TFTP_NOT_AUTHORIZED_S, "10.0.0.1");
  Msg m = next();
  hs::ByteReader r(m.bytes);
  EXPECT_EQ(r.u16leAt(2), 3);
  EXPECT_EQ(r.fixedStringAt(12, 96), "TFTP Not Authorized: 10.0.0.1");
  // A translation that asks for other arguments is sent as it stands.
  root.writeFile(hs::gui::kDictionaryPath, guitest::phraseRecord(713, "TFTP %d %s %n") +
                                               guitest::phraseRecord(6388, "Gefunden: %d"));
  GUI_LoadDictionary("");
  SendStatusPromptIdToGui2(5, 0x90001, 0, 2, 0, PH_TFTP_NOT_AUTHORIZED_S, "10.0.0.1");
  EXPECT_EQ(hs::ByteReader(next().bytes).fixedStringAt(12, 96), "TFTP %d %s %n");
  SendStatusPromptIdToGui2(5, 0x60001, 0, 2, 0, PH_DEVICES_FOUND_N, 4);
  EXPECT_EQ(hs::ByteReader(next().bytes).fixedStringAt(12, 96), "Gefunden: 4");
  // Formatted into at most 94 characters.
  root.writeFile(hs::gui::kDictionaryPath, guitest::phraseRecord(713, "%s"));
  GUI_LoadDictionary("");
  SendStatusPromptIdToGui2(5, 0x90001, 0, 2, 0, PH_TFTP_NOT_AUTHORIZED_S,
                           std::string(200, 'a').c_str());
  EXPECT_EQ(hs::ByteReader(next().bytes).fixedStringAt(12, 96), std::string(94, 'a'));
}

TEST_F(GuiQueue, CardFiles) {
  GUI_doExtPostCard("<card/>");
  Msg m = next();
  EXPECT_EQ(m.type, 66);
  std::string first = m.text();
  ASSERT_EQ(first.rfind("/var/tmp/xmlfile.", 0), 0u);
  EXPECT_EQ(root.readFile(first), "<card/>");

  GUI_DisplayMessage("A<B", "x & y");
  std::string second = next().text();
  EXPECT_NE(second, first);
  std::string card = root.readFile(second);
  EXPECT_NE(card.find("<Title>A&lt;B</Title>"), std::string::npos) << card;
  EXPECT_NE(card.find("<Text> \n\nx &amp; y</Text>"), std::string::npos) << card;
  EXPECT_NE(card.find("<Name>__Exit;</Name><URL>Softkey:Back</URL>"), std::string::npos);

  // Long input is cut on whole escapes.
  GUI_DisplayMessage(std::string(300, '&').c_str(), "t");
  std::string third = next().text();
  card = root.readFile(third);
  size_t b = card.find("<Title>") + 7, e = card.find("</Title>");
  std::string title = card.substr(b, e - b);
  EXPECT_LE(title.size(), 255u);
  EXPECT_EQ(title.size() % 5, 0u);

  // A card file that cannot be created is not posted.
  int n = std::stoi(third.substr(third.rfind('.') + 1));
  char blocked[64];
  std::snprintf(blocked, sizeof blocked, "/var/tmp/xmlfile.%02d", n + 1);
  root.makeDirs(blocked);
  GUI_doExtPostCard("<card/>");
  EXPECT_TRUE(empty());
}

TEST(Escapes, ValidEscapeSequences) {
  struct {
    const char* text;
    int invalid;
  } cases[] = {
      {"&amp;", 0},  {"&quot;x", 0}, {"&gt;", 0}, {"&lt;", 0},    {"&nbsp;", 0},
      {"&apos;", 0}, {"&#169;", 0},  {"&#x;", 0}, {"&#169&;", 1}, {"&#169", 1},
      {"&copy;", 1}, {"&", 1},       {"&am", 1},  {"&AMP;", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInvalidEscapeSeq(c.text), c.invalid) << c.text;
  char out[64];
  EXPECT_STREQ(GUI_EscapeSpecialChar("a<b&c", out), "a&lt;b&amp;c");
  EXPECT_STREQ(GUI_EscapeSpecialChar(">", out), "&gt;");
  EXPECT_STREQ(GUI_EscapeSpecialChar("", out), "");
}

TEST(GuiMemory, ZeroFilledAndKeptOnResize) {
  auto* p = static_cast<unsigned char*>(GUI_malloc(16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  for (int i = 0; i < 16; ++i) p[i] = static_cast<unsigned char>(i + 1);
  p = static_cast<unsigned char*>(GUI_realloc(p, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], i + 1);
  GUI_free(p);
  GUI_free(nullptr);
}

namespace {
std::mutex gScanMutex;
std::string gScanned;
std::atomic<int> gScanCalls{0};
void onScan(const char* code) {
  std::lock_guard<std::mutex> lock(gScanMutex);
  gScanned = code;
  ++gScanCalls;
}
}  // namespace

TEST_F(GuiQueue, BarcodeScanPollsItsFile) {
  root.writeFile(hs::gui::kScanResultPath, "stale");
  GUI_StartScan(onScan);
  EXPECT_EQ(next().type, 87);
  EXPECT_FALSE(root.exists(hs::gui::kScanResultPath));  // removed at start
  root.writeFile(hs::gui::kScanResultPath, "4006381333931\r\njunk");
  for (int i = 0; i < 100 && gScanCalls.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(gScanCalls.load(), 1);
  {
    std::lock_guard<std::mutex> lock(gScanMutex);
    EXPECT_EQ(gScanned, "4006381333931");
  }
  // A stopped scan ends without calling back.
  std::remove(root.path(hs::gui::kScanResultPath).c_str());
  GUI_StartScan(onScan);
  EXPECT_EQ(next().type, 87);
  GUI_StopScan();
  EXPECT_EQ(next().type, 88);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  root.writeFile(hs::gui::kScanResultPath, "late");
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(gScanCalls.load(), 1);
}
