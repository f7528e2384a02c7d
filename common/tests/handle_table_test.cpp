#include "hs/handle_table.h"

#include <gtest/gtest.h>

TEST(HandleTable, UnknownAndTakenHandlesFindNothing) {
  hs::HandleTable<int> table;
  int a = 1, b = 2;
  uint32_t ha = table.add(&a), hb = table.add(&b);
  EXPECT_NE(ha, 0u);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(table.find(ha), &a);
  EXPECT_EQ(table.find(0), nullptr);
  EXPECT_EQ(table.find(0xDEADBEEF), nullptr);
  EXPECT_EQ(table.take(ha), &a);
  EXPECT_EQ(table.take(ha), nullptr);
  EXPECT_EQ(table.find(hb), &b);
}
