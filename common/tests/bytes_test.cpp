#include "hs/bytes.h"

#include <gtest/gtest.h>

using hs::ByteReader;
using hs::ByteWriter;

TEST(ByteReader, ReadsLittleAndBigEndianFields) {
  const uint8_t data[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAB, 0xCD, 'h', 'i', 0, 'x'};
  ByteReader r(data, sizeof data);
  EXPECT_EQ(r.u8(), 0x01);
  EXPECT_EQ(r.u16le(), 0x1234);
  EXPECT_EQ(r.u32le(), 0x12345678u);
  EXPECT_EQ(r.u16be(), 0xABCD);
  EXPECT_EQ(r.fixedString(4), "hi");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, FailsStickilyPastTheEnd) {
  const uint8_t data[] = {1, 2, 3};
  ByteReader r(data, sizeof data);
  EXPECT_EQ(r.u32le(), 0u);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0);  // nothing more is read once failed
  EXPECT_EQ(r.pos(), 0u);
  EXPECT_EQ(r.remaining(), 0u);

  ByteReader s(data, sizeof data);
  uint8_t out[8];
  EXPECT_FALSE(s.bytes(out, 4));
  EXPECT_TRUE(s.bytes(nullptr, 0) == false);  // already failed
  ByteReader t(data, sizeof data);
  EXPECT_FALSE(t.skip(SIZE_MAX));
  EXPECT_FALSE(t.has(2, SIZE_MAX));
  EXPECT_EQ(t.u32leAt(1), 0u);
}

TEST(ByteWriter, FixedBufferNeverWritesPastItsEnd) {
  uint8_t buf[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ByteWriter w(buf, 5);
  EXPECT_TRUE(w.u32le(0x11223344));
  EXPECT_FALSE(w.u16le(0x5566));
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(buf[4], 0xEE);
  EXPECT_EQ(buf[5], 0xEE);
  EXPECT_EQ(buf[0], 0x44);
}

TEST(ByteWriter, GrowingWriterAndFixedStrings) {
  ByteWriter w;
  w.u16be(0x0102);
  w.fixedString("abcdef", 4);  // truncated to 3 and NUL
  w.u32leAt(8, 0xA1B2C3D4);    // grows with zeros
  ASSERT_TRUE(w.ok());
  std::vector<uint8_t> want = {1, 2, 'a', 'b', 'c', 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(w.buffer(), want);
}
