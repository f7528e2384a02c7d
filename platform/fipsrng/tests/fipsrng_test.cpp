#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fipsrng/dcfFipsRngSha1.h"

namespace {

std::vector<uint8_t> Hex(std::string s) {
  std::vector<uint8_t> v;
  std::string digits;
  for (char c : s)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    v.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return v;
}

std::vector<uint8_t> Draw(dcfFipsRngSha1& g, size_t n) {
  std::vector<uint8_t> v(n);
  g.Generate(v.data(), n);
  return v;
}

}  // namespace

// RFC 4186: the keys expanded from the master key of its worked example.
TEST(FipsRngSha1, ExpandsTheEapSimWorkedExample) {
  auto mk = Hex("e576d5ca 332e9930 018bf1ba ee2763c7 95b3c712");
  dcfFipsRngSha1 g;
  g.SetKey(mk.data(), mk.size());
  EXPECT_EQ(Draw(g, 16), Hex("536e5ebc 4465582a a6a8ec99 86ebb620"));
  EXPECT_EQ(Draw(g, 16), Hex("25af1942 efcbf4bc 72b39434 21f2a974"));
  EXPECT_EQ(Draw(g, 64), Hex("39d45aea f4e30601 983e972b 6cfd46d1 c3637733 65690d09 cd44976b "
                             "525f47d3 a60a985e 955c53b0 90b2e4b7 3719196a 40254296 8fd14a88 "
                             "8f46b9a7 886e4488"));
}

TEST(FipsRngSha1, ChunkingDoesNotChangeTheStreamAndAddedKeyMaterialDoes) {
  auto mk = Hex("e576d5ca 332e9930 018bf1ba ee2763c7 95b3c712");
  dcfFipsRngSha1 whole, pieces, mixed;
  whole.SetKey(mk.data(), mk.size());
  pieces.SetKey(mk.data(), mk.size());
  mixed.SetKey(mk.data(), mk.size());
  auto all = Draw(whole, 45);
  std::vector<uint8_t> parts;
  for (size_t n : {1u, 19u, 3u, 22u}) {
    auto p = Draw(pieces, n);
    parts.insert(parts.end(), p.begin(), p.end());
  }
  EXPECT_EQ(all, parts);

  uint8_t one = 1;
  mixed.AddToKey(&one, 1);
  EXPECT_NE(Draw(mixed, 20), std::vector<uint8_t>(all.begin(), all.begin() + 20));
}

TEST(FipsRngSha1, ModulusReducesEveryBlock) {
  auto key = Hex("ffffffff ffffffff ffffffff ffffffff ffffffff");
  auto q = Hex("00000000 00000000 00000000 00000000 00000007");
  dcfFipsRngSha1 g;
  g.SetKey(key.data(), key.size(), q.data());
  for (int i = 0; i < 4; ++i) {
    auto block = Draw(g, 20);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 19), std::vector<uint8_t>(19));
    EXPECT_LT(block[19], 7);
  }
}

TEST(FipsRngSha1DeathTest, KeyLongerThanTheStateStops) {
  std::vector<uint8_t> key(65);
  dcfFipsRngSha1 g;
  EXPECT_DEATH(g.SetKey(key.data(), key.size()), "a key of 65 bytes, more than the state's 64");
}
