#include "lib5347/signalling.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/temp_root.h"
#include "lib5347/callstate.h"
#include "lib5347/fifo.h"
#include "lib5347/shrec.h"

namespace {

struct Sent {
  int32_t type = 0;
  std::vector<uint8_t> payload;  // the words as the device's bytes
};

class Signalling : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
    ASSERT_EQ(initGVRTQVarStruct(), 1);
    SIG3_setRegisterOk(1);
    queue_ = fifoCreate(SK_QUEUE_PATH, 0);
    evmgr_ = fifoCreate("/var/tmp/evmgrque", 0);
    ASSERT_GE(queue_, 0);
    ASSERT_GE(evmgr_, 0);
  }
  void TearDown() override {
    fifoClose(queue_);
    fifoClose(evmgr_);
    rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
    RootTest::TearDown();
  }
  // The next message on a FIFO; type 0 and no payload when none waits.
  static Sent next(int fd) {
    Sent s;
    FifoMsg* m = nullptr;
    if (fifoRead(fd, &m, FIFO_READ_POLL) != FIFO_READ_OK || !m) return s;
    s.type = m->type;
    hs::ByteWriter w;
    for (int i = 0; i < m->count; ++i) w.i32le(m->words[i]);
    s.payload = w.take();
    evqMsgFree(m);
    return s;
  }
  static std::string eventData(const Sent& s) {
    return hs::ByteReader(s.payload).fixedStringAt(4, SK_EVENT_DATA_SIZE);
  }
  int queue_ = -1;
  int evmgr_ = -1;
};

constexpr int32_t eventType(int argument, int code) { return argument << 24 | code << 16 | 9; }

TEST(GuiEventTable, Has123RowsAndNoRowHidesALaterOne) {
  int rows = 0;
  while (guiEventTable[rows].name[0]) ++rows;
  EXPECT_EQ(rows, 123);
  EXPECT_EQ(guiEventTable[rows].code, 0);
  // A row that is a prefix of a later row would make the later one unreachable.
  for (int i = 0; i < rows; ++i)
    for (int j = i + 1; j < rows; ++j) {
      size_t n = std::strlen(guiEventTable[i].name);
      if (strncasecmp(guiEventTable[j].name, guiEventTable[i].name, n) == 0) {
        EXPECT_EQ(std::string(guiEventTable[i].name), "DXSK_")
            << guiEventTable[i].name << " hides " << guiEventTable[j].name;
      }
    }
}

TEST_F(Signalling, GuiEventsAsTheyReachTheQueue) {
  struct Case {
    const char* name;
    const char* data;
    int32_t type;
    std::string eventData;
  } cases[] = {
      {"DXSK_Redial03", nullptr, eventType(3, 53), ""},
      {"DXSK_Park30", nullptr, eventType(0, 61), ""},
      {"DXSK_Extra02", nullptr, eventType(2, 123), "Extra"},
      {"DXSK_Redial", nullptr, eventType(0, 123), "Redi"},
      {"KEY_5", nullptr, eventType('5', 24), ""},
      {"KEY_STAR", nullptr, eventType('*', 24), ""},
      {"POUND", nullptr, eventType('#', 23), ""},
      {"DIGIT7", nullptr, eventType('7', 23), ""},
      {"LINE2", nullptr, eventType(2, 95), ""},
      {"LINEVIEW", nullptr, eventType(0, 90), ""},
      {"CID_MISSED_5", nullptr, eventType(5, 19), ""},
      {"CID_PLACED", nullptr, eventType(0, 20), ""},
      {"CID_RECVED:12", nullptr, eventType(12, 21), ""},
      {"dial", nullptr, eventType(0, 15), ""},
      {"DIALOUT_DIGIT", nullptr, eventType(0, 102), ""},
      {"DIAL_EDITDIAL", "5551234", eventType(0, 41), "5551234"},
      {"AUTODIAL", "1000", eventType(0, 103), "1000"},
      {"SPDIAL", nullptr, eventType(0, 18), ""},
      {"SPDIAL17", nullptr, eventType(17, 18), ""},
      {"SK_GUIBKGREFRESH", nullptr, eventType(0, 97), ""},
  };
  for (const Case& c : cases) {
    char name[64];
    std::strcpy(name, c.name);
    ASSERT_EQ(SK_handleEvent(name, c.data), 1) << c.name;
    EXPECT_STREQ(name, c.name) << "the caller's name is kept";
    Sent s = next(queue_);
    EXPECT_EQ(s.type, c.type) << c.name;
    ASSERT_EQ(s.payload.size(), 84u) << c.name;
    EXPECT_EQ(hs::ByteReader(s.payload).i32leAt(0), c.type) << c.name;
    EXPECT_EQ(eventData(s), c.eventData) << c.name;
  }
  EXPECT_EQ(SK_handleEvent("NO_SUCH_EVENT", nullptr), 0);
  EXPECT_EQ(next(queue_).type, 0) << "nothing sent";
}

TEST_F(Signalling, EventDataIsBoundedAt80Bytes) {
  std::string longText(200, 'x');
  ASSERT_EQ(SK_handleEvent("DIAL_PREDDIAL", longText.c_str()), 1);
  Sent s = next(queue_);
  ASSERT_EQ(s.payload.size(), 84u);
  EXPECT_EQ(std::string(s.payload.begin() + 4, s.payload.end()), std::string(80, 'x'));
}

// User data is a binary record: ids that start with zero bytes, then data.
// All 80 bytes reach the queue, zeros included; nothing is read past them
// (run under ASan with a record of exactly 80 bytes).
TEST_F(Signalling, UserDataTravelsAsAll80Bytes) {
  for (const char* name : {"SK_SENDUSERDATA", "SK_USERDATA_RESP"}) {
    auto record = std::make_unique<uint8_t[]>(SK_EVENT_DATA_SIZE);
    for (int i = 0; i < SK_EVENT_DATA_SIZE; ++i)
      record[i] = static_cast<uint8_t>(i % 7 == 0 ? 0 : i);
    ASSERT_EQ(SK_handleEvent(name, record.get()), 1) << name;
    Sent s = next(queue_);
    ASSERT_EQ(s.payload.size(), 84u) << name;
    EXPECT_EQ(std::vector<uint8_t>(s.payload.begin() + 4, s.payload.end()),
              std::vector<uint8_t>(record.get(), record.get() + SK_EVENT_DATA_SIZE))
        << name;
  }
}

TEST_F(Signalling, CallRequests) {
  ASSERT_EQ(SK_sendDial("5551234", 1, 3, 0), 1);
  Sent ev = next(evmgr_);
  EXPECT_EQ(ev.type, 1024) << "the dial event to the event manager";
  Sent s = next(queue_);
  EXPECT_EQ(s.type, SK_TYPE_DIAL);
  hs::ByteReader r(s.payload);
  EXPECT_EQ(r.i32leAt(0), SK_TYPE_DIAL);
  EXPECT_EQ(r.i32leAt(4), 1);
  EXPECT_EQ(r.i32leAt(8), 3);
  EXPECT_EQ(r.i32leAt(12), 0);
  EXPECT_EQ(r.fixedStringAt(20, 64), "5551234");

  ASSERT_EQ(SK_sendDial("1", 0, 0, 1), 1);
  EXPECT_EQ(next(evmgr_).type, 0) << "bit 0 of the flags skips the event";
  EXPECT_EQ(hs::ByteReader(next(queue_).payload).i32leAt(12), 1);

  std::string full(64, '7');
  ASSERT_EQ(SK_sendDtmf(full.c_str(), 2, 0), 1);
  s = next(queue_);
  EXPECT_EQ(s.type, SK_TYPE_DTMF);
  EXPECT_EQ(std::string(s.payload.begin() + 20, s.payload.end()), full) << "64 digits, no NUL";

  ASSERT_EQ(SK_sendCallCmd(2, 0, 5), 1);
  s = next(queue_);
  EXPECT_EQ(s.type, SK_TYPE_CALLCMD);
  EXPECT_EQ(hs::ByteReader(s.payload).i32leAt(12), 2);
  EXPECT_EQ(hs::ByteReader(s.payload).i32leAt(8), 5);

  EXPECT_EQ(SK_sendCallCmd(4, 0, 0), 0);
  EXPECT_EQ(SK_sendDial("", 0, 0, 0), 0);
  EXPECT_EQ(SK_sendDtmf(nullptr, 0, 0), 0);
  EXPECT_EQ(next(queue_).type, 0);
  EXPECT_EQ(next(evmgr_).type, 0) << "an empty number sends no event either";

  SIG3_setRegisterOk(0);
  EXPECT_EQ(SK_sendDial("5551234", 0, 0, 0), 0);
  EXPECT_EQ(SK_sendCallCmd(1, 0, 0), 0);
  EXPECT_EQ(next(queue_).type, 0);
}

TEST_F(Signalling, TspecAndLcdState) {
  ASSERT_EQ(PostTspecResponse(7, -1), 1);
  Sent s = next(queue_);
  EXPECT_EQ(s.type, SK_TYPE_TSPEC);
  ASSERT_EQ(s.payload.size(), 24u);
  hs::ByteReader r(s.payload);
  EXPECT_EQ(r.i32leAt(0), 21);
  EXPECT_EQ(r.i32leAt(4), 7);
  EXPECT_EQ(r.i32leAt(8), -1);
  ASSERT_EQ(SK_Notify_LCD_State_Change(3), 1);
  EXPECT_EQ(next(queue_).type, eventType(3, 110));
}

TEST_F(Signalling, AMessageThatCannotBeWrittenIsAFailure) {
  fifoClose(queue_);
  fifoDelete(SK_QUEUE_PATH);
  queue_ = -1;
  // Known but not written: neither "sent" nor "no such event".
  EXPECT_EQ(SK_handleEvent("KEY_1", nullptr), SK_EVENT_NOT_WRITTEN);
  EXPECT_EQ(SK_handleEvent("NO_SUCH_EVENT", nullptr), 0);
  EXPECT_EQ(SK_sendCallCmd(1, 0, 0), 0);
  EXPECT_EQ(PostTspecResponse(1, 2), 0);
}

}  // namespace
