// A fresh root with a fake cfgmgr serving a default store, for the tests of
// the store and of the modules built on it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/fake_cfgmgr.h"
#include "hs/testing/temp_root.h"
#include "lib5347/cfgstore.h"
#include "lib5347/cfgstore_fields.h"

class StoreTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.createStore());
    ASSERT_TRUE(fake.serve());
  }
  void TearDown() override { l5347::cfgstore::resetClient(); }

  // The store's bytes of a group as they stand.
  std::vector<uint8_t> stored(int type, int index = 0) const {
    auto b = l5347::cfgstore::blockOf(type, index);
    return std::vector<uint8_t>(fake.store() + b.offset, fake.store() + b.offset + b.size);
  }
  // Sets a field of a record in the store (entry `index` of a profile group).
  template <class Rec, l5347::FieldKind K>
  void put(l5347::Field<Rec, K> f, typename l5347::FieldValue<K>::arg v, int index = 0) {
    ASSERT_TRUE(l5347::set(l5347::cfgstore::inStore<Rec>(fake.store(), index), f, v));
  }
  // The next change event, waiting for it; {-1,-1,-1,-1} when none came.
  std::vector<int32_t> nextMessage() {
    size_t want = seen_ + 1;
    if (!fake.waitForMessages(want)) return {-1, -1, -1, -1};
    auto m = fake.messages()[seen_++];
    return {m.type, m.event(), m.argCount(), m.argument()};
  }
  // No message arrived since the last one looked at: a marker sent now is
  // the next one (one connection keeps the order).
  void expectNoEvent() {
    ASSERT_EQ(l5347::cfgstore::send_event_cfgmgr(1, 999), 0);
    auto m = nextMessage();
    EXPECT_EQ(m[1], 999) << "unexpected event " << m[1];
  }

  hs::testing::FakeCfgmgr fake;

 private:
  size_t seen_ = 0;
};
