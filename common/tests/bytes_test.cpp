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

TEST(ByteReader, LengthPrefixedChildren) {
  // u8 "ab", u16be {1,2,3}, u24be {}, u16le "x", then a trailing byte.
  const uint8_t data[] = {2, 'a', 'b', 0, 3, 1, 2, 3, 0, 0, 0, 1, 0, 'x', 9};
  ByteReader r(data, sizeof data);
  ByteReader a = r.u8Prefixed();
  EXPECT_EQ(a.view(2), "ab");
  EXPECT_EQ(a.remaining(), 0u);
  ByteReader b = r.u16bePrefixed();
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(b.u8(), 1);
  EXPECT_EQ(b.u16be(), 0x0203);
  EXPECT_EQ(b.u8(), 0);  // the child ends with its body
  EXPECT_FALSE(b.ok());
  ByteReader c = r.u24bePrefixed();
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(r.u16lePrefixed().view(1), "x");
  EXPECT_TRUE(r.ok());  // a child's failure stays in the child
  EXPECT_EQ(r.u8(), 9);

  // A body longer than what is left, or a cut length field, fails both.
  struct Case {
    std::vector<uint8_t> bytes;
    hs::LengthPrefix prefix;
  } bad[] = {{{3, 'a', 'b'}, hs::LengthPrefix::u8},
             {{0, 5, 1, 2, 3, 4}, hs::LengthPrefix::u16be},
             {{0, 0}, hs::LengthPrefix::u24be},
             {{}, hs::LengthPrefix::u8}};
  for (const Case& k : bad) {
    ByteReader p(k.bytes);
    ByteReader child = p.prefixed(k.prefix);
    EXPECT_FALSE(p.ok());
    EXPECT_FALSE(child.ok());
    EXPECT_EQ(child.remaining(), 0u);
  }
  ByteReader s(data, 2);
  EXPECT_FALSE(s.sub(3).ok());
  EXPECT_FALSE(s.ok());
}

TEST(ByteWriter, LengthPrefixedChildrenFillTheirLengthOnClose) {
  ByteWriter w;
  w.u8(0xAA);
  {
    auto ext = w.u16bePrefixed();  // a TLS extensions block
    ext.u16be(35);
    auto data = ext.u16bePrefixed();
    data.bytes("pac");
    data.close();
    auto empty = ext.u24bePrefixed();
  }  // closed in reverse order by their destructors
  auto le = w.u16lePrefixed();
  le.u8(7);
  EXPECT_TRUE(le.close());
  EXPECT_TRUE(le.close() == false);  // only once
  ASSERT_TRUE(w.ok());
  const std::vector<uint8_t> want = {0xAA, 0, 10, 0, 35, 0, 3, 'p', 'a', 'c', 0, 0, 0, 1, 0, 7};
  EXPECT_EQ(w.buffer(), want);

  // A body too long for its prefix fails the parent and writes nothing.
  ByteWriter big;
  {
    auto c = big.u8Prefixed();
    c.zeros(256);
  }
  EXPECT_FALSE(big.ok());
  EXPECT_TRUE(big.buffer().empty());
  // A failed child fails the parent; a fixed parent bounds the whole child.
  uint8_t buf[4];
  ByteWriter fixed(buf, sizeof buf);
  {
    auto c = fixed.u16bePrefixed();
    c.bytes("abc");
  }
  EXPECT_FALSE(fixed.ok());
  ByteWriter fits(buf, sizeof buf);
  {
    auto c = fits.u8Prefixed();
    c.bytes("abc");
  }
  EXPECT_TRUE(fits.ok());
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[3], 'c');
}
