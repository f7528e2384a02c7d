// A fresh directory record per test, without its background task: tests run
// the task's turns themselves with syncTurn().
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/temp_root.h"
#include "lib5347/perdir.h"
#include "lib5347/shrec.h"

namespace perdir_test {

namespace pd = l5347::perdir;

inline bool noTask(int, void*) {
  return false;
}

struct Contact {
  std::string first, last, nickname, company, uuid;
  std::string phones[4];
  std::string title, street, city, state, postalCode, country, email, im;
  int defaultPhone = 0;

  PerdirEntry entry() const {
    PerdirEntry e{};
    hs::ByteWriter w(e.bytes, sizeof e.bytes);
    auto put = [&](pd::Field f, const std::string& s) { w.fixedStringAt(f.offset, s, f.size); };
    put(pd::entry::first, first);
    put(pd::entry::last, last);
    put(pd::entry::nickname, nickname);
    put(pd::entry::company, company);
    put(pd::entry::uuid, uuid);
    put(pd::entry::title, title);
    put(pd::entry::street, street);
    put(pd::entry::city, city);
    put(pd::entry::state, state);
    put(pd::entry::postalCode, postalCode);
    put(pd::entry::country, country);
    put(pd::entry::email, email);
    put(pd::entry::im, im);
    for (int p = 0; p < 4; ++p) put(pd::entry::phone(p), phones[p]);
    w.u16leAt(pd::entry::defaultPhone.offset, uint16_t(defaultPhone));
    return e;
  }
};

inline std::string text(const PerdirEntry& e, pd::Field f) {
  return hs::ByteReader(e.bytes, sizeof e.bytes).fixedStringAt(f.offset, f.size);
}
inline uint32_t number(const PerdirEntry& e, pd::Field f) {
  hs::ByteReader r(e.bytes, sizeof e.bytes);
  return f.size == 1 ? r.u8At(f.offset) : f.size == 2 ? r.u16leAt(f.offset) : r.u32leAt(f.offset);
}

inline Contact named(const std::string& first, const std::string& last = "") {
  Contact c;
  c.first = first;
  c.last = last;
  return c;
}

inline int add(const Contact& c) {
  PerdirEntry e = c.entry();
  return perdir_add_entry(&e);
}

inline PerdirEntry byId(int id) {
  PerdirEntry e{};
  perdir_get_info_by_item_id(id, &e);
  return e;
}

class DirTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    root.makeDirs("/etc");
    root.makeDirs("/var/log");
    root.makeDirs("/var/tmp");
    pd::setSyncSleep(noTask, nullptr);
    rm_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
    ASSERT_EQ(gDir_initVarStruct(1), 1);
    while (pd::syncTasksRunning() != 0) std::this_thread::yield();
  }
  void TearDown() override {
    pd::setSyncSleep(nullptr, nullptr);
    rm_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
    RootTest::TearDown();
  }
  // Runs the task's turns until it is idle: the number of turns.
  int load() {
    int turns = 0;
    do {
      pd::syncTurn();
      ++turns;
    } while (gDir_get_status() != PERDIR_SYNC_IDLE && turns < 1000);
    return turns;
  }
  // Runs turns until nothing is left to write.
  void writeAll() {
    for (int i = 0; i < 2000; ++i) {
      pd::syncTurn();
      if (markedCount() == 0 && gDir_get_status() == PERDIR_SYNC_IDLE) return;
    }
  }
  template <typename F>
  void withRecord(F f) {
    void* p = nullptr;
    int semid = 0;
    ASSERT_EQ(gDir_getVarPointer(&p, &semid), 0);
    f(static_cast<uint8_t*>(p));
    gDir_releaseVarPointer(p, semid);
  }
  int markedCount() {
    int n = 0;
    withRecord([&](uint8_t* b) { n = hs::loadU16le(b + pd::rec::markedCount.offset); });
    return n;
  }
  std::string recordFile() { return root.readFile(PERDIR_FILE_PATH); }
};

}  // namespace perdir_test
