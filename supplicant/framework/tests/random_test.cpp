#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "crypto/dcfMD5.h"
#include "dcf/dcfMonotonicClockAndRandom.h"
#include "dcfMD5Stream.h"

namespace {

// MD5 of the 56-byte state after adding one to it as a big-endian number.
std::vector<byte> NextBlock(byte* state) {
  for (int i = 55; i >= 0; --i) {
    if (++state[i] != 0) break;
  }
  std::vector<byte> out(16);
  dcfMD5::Digest(out.data(), state, 56);
  return out;
}

TEST(DcfMD5Stream, BlocksFollowTheSeededCounter) {
  byte seed[16];
  for (int i = 0; i < 16; ++i) seed[i] = static_cast<byte>(0xF0 + i);
  dcfMD5Stream stream;
  stream.Seed(seed, sizeof(seed));

  byte model[56] = {};
  memcpy(model, seed, 16);
  std::vector<byte> expected;
  for (int b = 0; b < 3; ++b) {
    std::vector<byte> block = NextBlock(model);
    expected.insert(expected.end(), block.begin(), block.end());
  }
  // The first block hashes the digest, 39 zero bytes and one byte 01.
  EXPECT_EQ(stream.State()[55], 0);
  byte first[40];
  stream.Read(first, 40);
  EXPECT_EQ(stream.State()[55], 3);
  EXPECT_EQ(std::vector<byte>(first, first + 40),
            std::vector<byte>(expected.begin(), expected.begin() + 40));
  byte more[8];
  stream.Read(more, 8);
  EXPECT_EQ(std::vector<byte>(more, more + 8),
            std::vector<byte>(expected.begin() + 40, expected.end()));
}

TEST(DcfMD5Stream, CounterCarriesAcrossBytes) {
  byte seed[56];
  memset(seed, 0, sizeof(seed));
  seed[53] = 0x07;
  seed[54] = 0xFF;
  seed[55] = 0xFF;
  dcfMD5Stream stream;
  stream.Seed(seed, sizeof(seed) + 10);  // only 56 bytes are taken
  byte one;
  stream.Read(&one, 1);
  EXPECT_EQ(stream.State()[53], 0x08);
  EXPECT_EQ(stream.State()[54], 0x00);
  EXPECT_EQ(stream.State()[55], 0x00);
}

TEST(DcfMonotonicClock, BackwardStepsAreAbsorbed) {
  dcfMonotonicClock clock;
  EXPECT_EQ(clock.Advance(50000), 50000u);
  uint32_t before = clock.Advance(60000);
  uint32_t after = clock.Advance(50000);  // set back by 10 s
  EXPECT_GE(after, before);
  EXPECT_EQ(clock.GetOffset(), 10000u);
  EXPECT_EQ(clock.Advance(55000), 65000u);  // forward steps pass through
  // A wrap of the 32-bit millisecond count is a forward step, not a backward one.
  dcfMonotonicClock wrap;
  wrap.Advance(0xFFFFFF00u);
  EXPECT_EQ(wrap.Advance(0x10u), 0x10u);
  EXPECT_EQ(wrap.GetOffset(), 0u);
}

TEST(DcfMonotonicClock, NowDoesNotGoBackwards) {
  uint32_t last = dcfMonotonicClock::Now();
  for (int i = 0; i < 1000; ++i) {
    uint32_t now = dcfMonotonicClock::Now();
    EXPECT_GE(now - last, 0u);
    EXPECT_LT(now - last, 10000u);
    last = now;
  }
}

TEST(DcfRandom, ThreadsDrawDisjointParts) {
  std::vector<std::vector<byte>> draws(4, std::vector<byte>(4096));
  std::vector<std::thread> threads;
  for (auto& d : draws) threads.emplace_back([&d] { dcfRandom::Generate(d.data(), d.size()); });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < draws.size(); ++i) {
    for (size_t j = i + 1; j < draws.size(); ++j) EXPECT_NE(draws[i], draws[j]);
  }
  // Not a statistical test; catches an all-zero or constant generator.
  int ones = 0;
  for (byte b : draws[0]) ones += __builtin_popcount(b);
  EXPECT_GT(ones, 4096 * 8 * 4 / 10);
  EXPECT_LT(ones, 4096 * 8 * 6 / 10);
}

}  // namespace
