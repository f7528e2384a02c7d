#include "lib5347/calllog.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/temp_root.h"
#include "lib5347/callstate.h"
#include "lib5347/fifo.h"
#include "lib5347/shrec.h"
#include "lib5347/signalling.h"

using namespace l5347::calllog;

namespace {

CidEntry makeEntry(const std::string& number, const std::string& who, int minuteOfDay = 0, int line = 1) {
  CidEntry e{};
  hs::ByteWriter w(e.bytes, sizeof e.bytes);
  w.u32leAt(l5347::calllog::line.offset, static_cast<uint32_t>(line));
  w.fixedStringAt(lineDirNumber.offset, "3001", lineDirNumber.size);
  w.fixedStringAt(phone.offset, number, phone.size);
  w.fixedStringAt(name.offset, who, name.size);
  w.u8At(month.offset, 12);
  w.u8At(day.offset, 26);
  w.u8At(hour.offset, static_cast<uint8_t>(minuteOfDay / 60));
  w.u8At(minute.offset, static_cast<uint8_t>(minuteOfDay % 60));
  return e;
}

std::string text(const CidEntry& e, Field f) {
  return hs::ByteReader(e.bytes, sizeof e.bytes).fixedStringAt(f.offset, f.size);
}
int32_t number(const CidEntry& e, Field f) {
  return hs::ByteReader(e.bytes, sizeof e.bytes).i32leAt(f.offset);
}

class CallLog : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    mkdir(hs::resolvePath("/etc").c_str(), 0755);
    mkdir(hs::resolvePath("/var").c_str(), 0755);
    mkdir(hs::resolvePath("/var/tmp").c_str(), 0755);
    queue_ = fifoCreate(SK_QUEUE_PATH, 0);
    restart();
  }
  void TearDown() override {
    fifoClose(queue_);
    rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
    RootTest::TearDown();
  }
  // A new record loads the logs from the files, as after a reboot.
  void restart() {
    rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
    ASSERT_EQ(initGVRTQVarStruct(), 1);
  }
  static std::string file(int list) {
    std::ifstream f(hs::resolvePath(std::string("/etc/") + SIG3GUI_FileName[list]), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
  static void writeFile(int list, const std::string& content) {
    std::ofstream(hs::resolvePath(std::string("/etc/") + SIG3GUI_FileName[list]), std::ios::binary)
        << content;
  }
  static std::string slotLineOf(const std::string& content, int slot) {
    return content.substr(CID_VERSION_LINE_SIZE + CID_SLOT_LINE_SIZE * slot, CID_SLOT_LINE_SIZE);
  }
  // Every field has its width, so the next-slot field sits at a fixed column.
  static constexpr size_t kNextColumn = 284;
  static std::string nextField(const std::string& content, int slot) {
    return slotLineOf(content, slot).substr(kNextColumn, 4);
  }
  // The used entries, newest first.
  static std::vector<CidEntry> entries(int list, int filter = 0) {
    std::vector<CidEntry> out;
    SIG3GUI_iterateCidList(
        [](void* ctx, int, const CidEntry* e, int) {
          static_cast<std::vector<CidEntry>*>(ctx)->push_back(*e);
          return 1;
        },
        &out, list, filter);
    return out;
  }
  int drainQueue() {
    int n = 0;
    FifoMsg* m = nullptr;
    while (fifoRead(queue_, &m, FIFO_READ_POLL) == FIFO_READ_OK && m) {
      lastType_ = m->type;
      evqMsgFree(m);
      ++n;
    }
    return n;
  }
  int queue_ = -1;
  int lastType_ = 0;
};

TEST_F(CallLog, NewFilesHaveTheFixedLayout) {
  for (int list = 0; list < CID_LISTS; ++list) {
    std::string f = file(list);
    ASSERT_EQ(f.size(), 33191u) << SIG3GUI_FileName[list];
    EXPECT_EQ(f.substr(0, 26), "vers:    6,   1,  -1,   0\n");
  }
  std::string line = slotLineOf(file(0), 98);
  EXPECT_EQ(line, "  98,  -1," + std::string(32, ' ') + "," + std::string(32, ' ') + "," +
                      std::string(39, ' ') + ", 0, 0, 0, 0," + std::string(32, ' ') + "," +
                      std::string(39, ' ') + "," + std::string(32, ' ') + "," + std::string(39, ' ') +
                      ",   0,   0,  -1,  -1,  -1, 0," + std::string(32, ' ') + "\n");
  EXPECT_EQ(SIG3GUI_getCountFromCidList(0), 0);
}

TEST_F(CallLog, EntriesSurviveARestartWithTheirEscapes) {
  CidEntry a = makeEntry("5551001", "Smith, John", 600);
  CidEntry b = makeEntry("5551002", "back\\slash\\", 601);
  hs::ByteWriter(b.bytes, sizeof b.bytes).fixedStringAt(sPhone.offset, "+1 555 1002", sPhone.size);
  hs::ByteWriter(b.bytes, sizeof b.bytes).fixedStringAt(aName.offset, "line\nfeed", aName.size);
  int sa = SIG3GUI_addToCidList(2, &a);
  int sb = SIG3GUI_addToCidList(2, &b);
  ASSERT_EQ(sa, 0);
  ASSERT_EQ(sb, 1);
  std::string f = file(2);
  ASSERT_EQ(f.size(), 33191u);
  EXPECT_EQ(f.substr(0, 26), "vers:    6,   1,   1,   2\n");
  EXPECT_NE(slotLineOf(f, 0).find("Smith\\, John,"), std::string::npos) << slotLineOf(f, 0);
  EXPECT_NE(slotLineOf(f, 1).find("back\\\\slash\\\\,"), std::string::npos);

  restart();
  std::vector<CidEntry> got = entries(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(text(got[0], name), "back\\slash\\") << "a field ending in the escape character";
  EXPECT_EQ(text(got[0], phone), "5551002");
  EXPECT_EQ(text(got[0], sPhone), "+1 555 1002");
  EXPECT_EQ(text(got[0], aName), "linefeed");
  EXPECT_EQ(text(got[1], name), "Smith, John");
  EXPECT_EQ(text(got[1], lineDirNumber), "3001");
  EXPECT_EQ(got[1].bytes[hour.offset], 10);
  EXPECT_EQ(SIG3GUI_getCountFromCidList(2), 2) << "the count is the used slots";
}

TEST_F(CallLog, TheHundredthEntryReusesTheOldestSlot) {
  for (int i = 0; i < 99; ++i) {
    CidEntry e = makeEntry("100" + std::to_string(i), "n" + std::to_string(i), i);
    ASSERT_EQ(SIG3GUI_addToCidList(1, &e), i);
  }
  EXPECT_EQ(SIG3GUI_getCountFromCidList(1), 98) << "the count stops at its limit";
  CidEntry e = makeEntry("2000", "latest", 200);
  EXPECT_EQ(SIG3GUI_addToCidList(1, &e), 0) << "slot of the oldest entry";
  std::vector<CidEntry> got = entries(1);
  ASSERT_EQ(got.size(), 99u);
  EXPECT_EQ(text(got.front(), name), "latest");
  EXPECT_EQ(text(got.back(), name), "n1");
  // The entry before the dropped one now ends the chain, on disk too.
  EXPECT_EQ(slotLineOf(file(1), 1).substr(0, 4), "   1");
  EXPECT_EQ(nextField(file(1), 1), "  -1") << slotLineOf(file(1), 1);
  restart();
  EXPECT_EQ(entries(1).size(), 99u);
}

TEST_F(CallLog, RemovingKeepsTheChainInOrder) {
  for (int i = 0; i < 3; ++i) {
    CidEntry e = makeEntry("55" + std::to_string(i), "c" + std::to_string(i), i);
    SIG3GUI_addToCidList(0, &e);
  }
  CidEntry out;
  // The newest (slot 2) takes the second entry's content; slot 1 is freed.
  EXPECT_EQ(SIG3GUI_removeFromCidList(0, &out, CID_NEWEST), 1);
  EXPECT_EQ(text(out, name), "c2");
  std::vector<CidEntry> got = entries(0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(text(got[0], name), "c1");
  EXPECT_EQ(number(got[0], ownSlot), 2);
  // Removing the oldest rewrites the line of the one before it.
  EXPECT_EQ(SIG3GUI_removeFromCidList(0, nullptr, 0), 0);
  EXPECT_EQ(nextField(file(0), 2), "  -1");
  EXPECT_EQ(SIG3GUI_getCountFromCidList(0), 1);
  restart();
  ASSERT_EQ(entries(0).size(), 1u);
  EXPECT_EQ(text(entries(0)[0], name), "c1");

  EXPECT_EQ(SIG3GUI_removeFromCidList(0, nullptr, 50), -1) << "a free slot";
  EXPECT_EQ(SIG3GUI_removeFromCidList(0, nullptr, 99), -1);
  SIG3GUI_clearCidList(0);
  EXPECT_EQ(SIG3GUI_removeFromCidList(0, nullptr, CID_NEWEST), -1) << "an empty list";
  EXPECT_EQ(SIG3GUI_clearCidList(4), -1);
  EXPECT_EQ(SIG3GUI_addToCidList(4, &out), 0);
}

// The list primitives of a caller that holds the record: a free slot is no
// entry, and removing it must leave both chains and the count as they were.
TEST_F(CallLog, ThePrimitiveRemoveRefusesAFreeSlot) {
  void* record = nullptr;
  int handle = 0;
  ASSERT_EQ(getGVRTQVarPointer(&record, &handle), 0);
  void* list = static_cast<uint8_t*>(record) + l5347::callstate::callList(0).offset;
  CidEntry e = makeEntry("5551", "one");
  ASSERT_EQ(SIG3GUI_addCidEntry(0, list, &e), 0);
  CidEntry out;
  EXPECT_EQ(SIG3GUI_removeCidEntry(0, list, &out, 1), -1) << "slot 1 is free";
  EXPECT_EQ(SIG3GUI_removeCidEntry(0, list, &out, 1), -1);
  // The free chain is intact: the next 98 entries take 98 distinct slots.
  std::set<int> slots{0};
  for (int i = 1; i < CID_SLOTS; ++i) {
    CidEntry n = makeEntry("6" + std::to_string(i), "n", i);
    slots.insert(SIG3GUI_addCidEntry(0, list, &n));
  }
  EXPECT_EQ(slots.size(), static_cast<size_t>(CID_SLOTS));
  EXPECT_EQ(SIG3GUI_removeCidEntry(0, list, &out, 0), 0) << "a used slot is removed";
  releaseGVRTQVarPointer(record, handle);
  EXPECT_EQ(SIG3GUI_getCountFromCidList(0), CID_COUNT_LIMIT - 1);
}

TEST_F(CallLog, AnOlderVersionIsReadAndRewritten) {
  CidEntry e = makeEntry("777", "kept", 5);
  SIG3GUI_addToCidList(1, &e);
  std::string f = file(1);
  f.replace(0, 26, "vers:    6,   0,   0,   1\n");
  writeFile(1, f);
  restart();
  EXPECT_EQ(file(1).substr(0, 26), "vers:    6,   1,   0,   1\n");
  ASSERT_EQ(entries(1).size(), 1u);
  EXPECT_EQ(text(entries(1)[0], name), "kept");
}

TEST_F(CallLog, DamagedFilesAreRepairedNotFollowed) {
  for (int i = 0; i < 4; ++i) {
    CidEntry e = makeEntry("9" + std::to_string(i), "d" + std::to_string(i), 10 + i);
    SIG3GUI_addToCidList(0, &e);
  }
  const std::string good = file(0);
  auto withNext = [&](int slot, const char* next) {
    std::string f = good;
    f.replace(CID_VERSION_LINE_SIZE + CID_SLOT_LINE_SIZE * slot + kNextColumn, 4, next);
    return f;
  };
  struct Case {
    const char* what;
    std::string content;
    size_t expected;
  } cases[] = {
      {"cycle", withNext(1, "   3"), 4},
      {"link to a free slot", withNext(2, "  40"), 4},
      {"link out of range", withNext(2, " 120"), 4},
      {"slot number out of range", [&] {
         std::string f = good;
         f.replace(CID_VERSION_LINE_SIZE + CID_SLOT_LINE_SIZE * 3, 4, " 200");
         return f;
       }(), 3},
      {"cut short", good.substr(0, CID_VERSION_LINE_SIZE + CID_SLOT_LINE_SIZE * 50), 4},
      {"wrong major version", "vers:    5,   1,   3,   4\n" + good.substr(26), 0},
  };
  for (const Case& c : cases) {
    writeFile(0, c.content);
    restart();
    std::vector<CidEntry> got = entries(0);
    EXPECT_EQ(got.size(), c.expected) << c.what;
    std::set<int> slots;
    for (const CidEntry& e : got) slots.insert(number(e, ownSlot));
    EXPECT_EQ(slots.size(), got.size()) << c.what << ": no slot twice";
    EXPECT_EQ(SIG3GUI_getCountFromCidList(0), static_cast<int>(c.expected)) << c.what;
    if (c.expected == 4) {
      EXPECT_EQ(text(got[0], name), "d3") << c.what;
    }
    // The repaired file is sound: loading it again changes nothing.
    std::string repaired = file(0);
    EXPECT_EQ(repaired.size(), 33191u) << c.what;
    restart();
    EXPECT_EQ(file(0), repaired) << c.what;
    // The free chain still gives out every other slot.
    CidEntry e = makeEntry("1", "new");
    EXPECT_GE(SIG3GUI_addToCidList(0, &e), 0) << c.what;
    writeFile(0, good);
    restart();
  }
}

TEST_F(CallLog, TransactionIdsAndTheUniqueFilter) {
  CidEntry a1 = makeEntry("5550001", "A", 1), b = makeEntry("5550002", "B", 2),
           a2 = makeEntry("5550001", "A", 3);
  SIG3GUI_addToCidList(1, &a1);
  SIG3GUI_addToCidList(1, &b);
  SIG3GUI_addToCidList(1, &a2);
  std::vector<CidEntry> all = entries(1);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(number(all[0], transId), number(all[2], transId)) << "same number, same id";
  EXPECT_NE(number(all[0], transId), number(all[1], transId));
  for (const CidEntry& e : all) EXPECT_EQ(number(e, transId) & 0xF, 1) << "list in the low bits";
  std::vector<CidEntry> unique = entries(1, CID_FILTER_UNIQUE);
  ASSERT_EQ(unique.size(), 2u);
  EXPECT_EQ(number(unique[0], ownSlot), 2) << "each number at its newest call";
  EXPECT_EQ(entries(1, 2).size(), 0u) << "no entry on line 2";
  EXPECT_EQ(entries(1, 1).size(), 3u);

  // Another process adding to the same record never reuses an id.
  int32_t highest = std::max(number(all[0], transId), number(all[1], transId));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CidEntry c = makeEntry("5550003", "C", 4);
    _exit(SIG3GUI_addToCidList(1, &c) >= 0 ? 0 : 1);
  }
  int st = 0;
  waitpid(child, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  CidEntry d = makeEntry("5550004", "D", 5);
  SIG3GUI_addToCidList(1, &d);
  all = entries(1);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(text(all[1], name), "C");
  EXPECT_GT(number(all[1], transId), highest);
  EXPECT_GT(number(all[0], transId), number(all[1], transId));
}

TEST_F(CallLog, NewEntriesAreAnnouncedToTheSignallingProcess) {
  drainQueue();
  CidEntry e = makeEntry("42", "x");
  SIG3GUI_addToCidList(2, &e);
  EXPECT_EQ(drainQueue(), 1);
  EXPECT_EQ(lastType_, 2 * 65536 + 23);
  // A stale entry of the same number (copied from the older one) is not.
  SIG3GUI_resetBlfStale(2, 1);
  SIG3GUI_addToCidList(2, &e);
  EXPECT_EQ(drainQueue(), 0);
}

TEST_F(CallLog, DurationsReachTheFileAtTheNextFlush) {
  CidEntry e = makeEntry("3003", "call", 90);
  hs::ByteWriter(e.bytes, sizeof e.bytes).fixedStringAt(matchText.offset, "call-id-1", matchText.size);
  SIG3GUI_addToCidList(1, &e);
  hs::ByteWriter(e.bytes, sizeof e.bytes).u32leAt(duration.offset, 125);
  EXPECT_EQ(SIG3GUI_updateDurationCidList(1, &e), 0);
  EXPECT_EQ(number(entries(1)[0], duration), 125);
  SIG3GUI_updateCidListToFlash();
  restart();
  EXPECT_EQ(number(entries(1)[0], duration), 125);
}

TEST_F(CallLog, AFailedWriteIsRetriedByTheNextFlush) {
  std::string path = hs::resolvePath(std::string("/etc/") + SIG3GUI_FileName[0]);
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);  // nothing can write the file now
  CidEntry e = makeEntry("1234", "pending");
  ASSERT_GE(SIG3GUI_addToCidList(0, &e), 0);
  ASSERT_EQ(rmdir(path.c_str()), 0);
  SIG3GUI_updateCidListToFlash();
  restart();
  ASSERT_EQ(entries(0).size(), 1u);
  EXPECT_EQ(text(entries(0)[0], name), "pending");
}

TEST_F(CallLog, CallbacksMayUseTheRecord) {
  CidEntry e = makeEntry("1", "a", 1, 2);
  SIG3GUI_addToCidList(0, &e);
  SIG3GUI_addToCidList(0, &e);
  int n = SIG3GUI_iterateCidList(
      [](void*, int list, const CidEntry*, int) {
        return SIG3GUI_getCountFromCidList(list) == 2 && getCurrentCallState() == 2 ? 1 : 0;
      },
      nullptr, 0, 0);
  EXPECT_EQ(n, 2);
  // Stops at the first 0.
  EXPECT_EQ(SIG3GUI_iterateCidList([](void*, int, const CidEntry*, int) { return 0; }, nullptr, 0, 0), 0);
  EXPECT_EQ(SIG3GUI_clearCidLineList(0, 2), 1);
  EXPECT_EQ(entries(0).size(), 0u);
}

TEST_F(CallLog, ReplaceLastKeepsThePlaceInTheChain) {
  CidEntry a = makeEntry("1", "a", 1), b = makeEntry("2", "b", 2), c = makeEntry("3", "c", 3);
  EXPECT_EQ(SIG3GUI_replaceLastInCidList(3, &a, 0), 0) << "an empty list is added to";
  SIG3GUI_addToCidList(3, &b);
  EXPECT_EQ(SIG3GUI_replaceLastInCidList(3, &c, 0), 1);
  std::vector<CidEntry> got = entries(3);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(text(got[0], name), "c");
  EXPECT_EQ(text(got[1], name), "a");
  EXPECT_EQ(SIG3GUI_replaceLastInCidList(4, &c, 0), -1);
  CidEntry out;
  EXPECT_EQ(SIG3GUI_getCidFromCidList(3, &out, CID_NEWEST), 1);
  EXPECT_EQ(text(out, name), "c");
  EXPECT_EQ(SIG3GUI_getCidFromCidList(3, &out, 99), 0);
}

}  // namespace
