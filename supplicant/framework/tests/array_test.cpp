#include <gtest/gtest.h>

#include <vector>

#include "dcf/dcfPrimitiveArray.h"

namespace {

typedef dcfPrimitiveArrayBase<byte> View;

TEST(DcfPrimitiveArray, CapacityDoublesFromThePreviousCapacity) {
  dcfPrimitiveArray<byte> a;
  a.Reserve(5);
  EXPECT_EQ(a.GetCapacity(), 5u);
  a.Reserve(6);
  EXPECT_EQ(a.GetCapacity(), 10u);
  a.Reserve(21);
  EXPECT_EQ(a.GetCapacity(), 40u);
  a.Reserve(3);
  EXPECT_EQ(a.GetCapacity(), 40u);
}

TEST(DcfPrimitiveArray, ResizingWithinTheBlockKeepsIt) {
  dcfPrimitiveArray<byte> a;
  const byte data[] = {1, 2, 3, 4, 5, 6, 7, 8};
  a.Assign(data, 8);
  byte* block = a.GetData();
  a.SetLength(2);
  EXPECT_EQ(a.GetData(), block);
  a.SetLengthFill(6, 0xEE);
  EXPECT_EQ(a.GetData(), block);
  const byte expected[] = {1, 2, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_TRUE(a == View(expected, 6));
  a.Clear();
  EXPECT_EQ(a.GetLength(), 0u);
  EXPECT_EQ(a.GetCapacity(), 8u);
}

TEST(DcfPrimitiveArray, AppendAssignCopyAndTakeOver) {
  dcfPrimitiveArray<byte> a;
  for (int i = 0; i < 100; ++i) a.AppendByte(static_cast<byte>(i));
  ASSERT_EQ(a.GetLength(), 100u);
  EXPECT_EQ(*a.GetAt(99), 99);
  // Appending part of itself survives the reallocation.
  a.Append(a.GetData(), 100);
  ASSERT_EQ(a.GetLength(), 200u);
  EXPECT_EQ(a[150], 50);
  // Assigning a part of itself keeps the bytes.
  a.Assign(a.GetData() + 10, 5);
  const byte tail[] = {10, 11, 12, 13, 14};
  EXPECT_TRUE(a == View(tail, 5));

  dcfPrimitiveArray<byte> b;
  b.Copy(a);
  EXPECT_TRUE(a == b);
  dcfPrimitiveArray<byte> c;
  c.TakeOver(b);
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetLength(), 0u);
  EXPECT_TRUE(c == a);

  dcfPrimitiveArray<int> types;
  types.Add(13);
  types.Add(25);
  EXPECT_TRUE(types.Contains(25));
  EXPECT_FALSE(types.Contains(4));
}

TEST(DcfPrimitiveArray, AttachedViewIsCopiedOnGrowthAndNeverFreed) {
  byte outside[4] = {9, 8, 7, 6};
  dcfPrimitiveArray<byte> a;
  a.Attach(outside, 4);
  EXPECT_EQ(a.GetData(), outside);
  a.AppendByte(5);
  EXPECT_NE(a.GetData(), outside);
  EXPECT_EQ(a[4], 5);
  EXPECT_EQ(outside[0], 9);
  dcfPrimitiveArray<byte> b;
  b.Attach(outside, 4);
  b.Detach();
  EXPECT_EQ(b.GetData(), nullptr);
}

TEST(DcfPrimitiveArray, OrderIsLexicographicWithPrefixFirst) {
  const byte b01[] = {1}, b0100[] = {1, 0}, b02[] = {2}, b00[] = {0}, b0102[] = {1, 2};
  View v01(b01, 1), v0100(b0100, 2), v02(b02, 1), v00(b00, 1), empty, v0102(b0102, 2);
  EXPECT_TRUE(v01 < v0100);
  EXPECT_TRUE(v0100 < v02);
  EXPECT_FALSE(v02 < v01);
  EXPECT_TRUE(empty < v00);
  EXPECT_FALSE(empty < empty);
  EXPECT_TRUE(empty == View());
  EXPECT_TRUE(v0102 == View(b0102, 2));
  EXPECT_FALSE(v0102 < View(b0102, 2));
  const byte high[] = {0x80}, low[] = {0x7F};
  EXPECT_TRUE(View(low, 1) < View(high, 1));  // unsigned
  EXPECT_EQ(dcfBBTCompare<View>::Compare(v01, v02), -1);
  EXPECT_EQ(dcfBBTCompare<View>::Compare(v02, v01), 1);
  EXPECT_EQ(dcfBBTCompare<View>::Compare(v01, View(b01, 1)), 0);
}

// Keeps the freed blocks of secure arrays readable so that the test can see they were zeroed.
class SecureArrayTest : public testing::Test {};

TEST_F(SecureArrayTest, ShrinkingZeroesTheDroppedBytes) {
  dcfSecurePrimitiveArray s;
  std::vector<byte> key(16, 0xA5);
  s.Assign(key.data(), 16);
  byte* block = s.GetData();
  s.SetLength(4);
  EXPECT_EQ(s.GetData(), block);
  for (int i = 4; i < 16; ++i) EXPECT_EQ(block[i], 0) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(block[i], 0xA5) << i;
  s.Clear();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(block[i], 0) << i;
}

// A cleanser that records what it was given, to see every place that gives bytes up.
struct RecordingCleanser {
  static std::vector<std::vector<byte>>& Log() {
    static std::vector<std::vector<byte>> log;
    return log;
  }
  template <class T>
  static void Cleanse(T* p, uint32_t n) {
    if (n > 0) Log().emplace_back(p, p + n);
    dcfZeroReleased::Cleanse(p, n);
  }
};

TEST_F(SecureArrayTest, ReallocationAndDestructionCleanseTheOldBlock) {
  RecordingCleanser::Log().clear();
  {
    dcfPrimitiveArrayImp<byte, RecordingCleanser> s;
    const byte k[] = {1, 2, 3};
    s.Assign(k, 3);
    s.Reserve(100);  // reallocation gives up the old block
    ASSERT_EQ(RecordingCleanser::Log().size(), 1u);
    EXPECT_EQ(RecordingCleanser::Log()[0], std::vector<byte>({1, 2, 3}));
    EXPECT_EQ(s[2], 3);
  }
  ASSERT_EQ(RecordingCleanser::Log().size(), 2u);
  EXPECT_EQ(RecordingCleanser::Log()[1], std::vector<byte>({1, 2, 3}));
}

}  // namespace
