#include "ui/fontdrv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/temp_root.h"

namespace {

using hs::testing::binaryDir;

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string wrap(const std::string& payload, int sumDelta = 0) {
  std::string out(28, '\0');
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= payload.size(); i += 4)
    sum += hs::loadU32le(reinterpret_cast<const uint8_t*>(payload.data()) + i);
  hs::storeU32le(reinterpret_cast<uint8_t*>(&out[20]), static_cast<uint32_t>(payload.size()));
  hs::storeU32le(reinterpret_cast<uint8_t*>(&out[24]), sum + static_cast<uint32_t>(sumDelta));
  return out + payload;
}

class FontDriverTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    T2K_Init();
    hs::fontdrv::resetForTest();
    dejavu = readAll(binaryDir() + "/share/graphics/default.font");
    ASSERT_GT(dejavu.size(), 100000u) << "default.font was not generated";
  }
  std::string dejavu;
};

TEST_F(FontDriverTest, FileCheckResults) {
  root.writeFile("/f/empty", std::string(28, '\0'));
  root.writeFile("/f/long", std::string(29, '\0'));
  root.writeFile("/f/sum", wrap("abcdefgh", 1));
  root.writeFile("/f/short", std::string(27, '\0'));
  EXPECT_EQ(FNT_ReadFontFile("/f/empty", 0), 0);
  EXPECT_EQ(FNT_ReadFontFile("/f/long", 0), -3);
  EXPECT_EQ(FNT_ReadFontFile("/f/sum", 0), -2);
  EXPECT_EQ(FNT_ReadFontFile("/f/short", 0), -3);
  EXPECT_EQ(FNT_ReadFontFile("/f/missing", 0), -1);
  const std::string good = wrap("abcdefgh");
  EXPECT_EQ(FNT_CheckFontImage(reinterpret_cast<const uint8_t*>(good.data()), good.size()), 0);
}

TEST_F(FontDriverTest, GeneratedFontsPassTheCheck) {
  for (const char* name : {"/share/graphics/default.font", "/share/graphics/cjk.font"}) {
    std::string f = readAll(binaryDir() + name);
    if (f.empty()) continue;  // cjk.font only where its package is installed
    EXPECT_EQ(FNT_CheckFontImage(reinterpret_cast<const uint8_t*>(f.data()), f.size()), 0) << name;
    EXPECT_EQ(f.compare(0, 6, "HSFONT"), 0);
  }
}

TEST_F(FontDriverTest, LoadSelectsInstanceZeroAndKeepsFiveForTheAsterisk) {
  root.writeFile("/usr/share/graphics/default.font", dejavu);
  ASSERT_EQ(FNT_LoadFonts(FNT_DEFAULT_FONT, 0), 0);
  EXPECT_EQ(FNT_CurrentSize(), 0);
  EXPECT_FALSE(hs::fontdrv::instanceHasScaler(5));
  for (int i : {0, 1, 2, 3, 4, 6}) EXPECT_TRUE(hs::fontdrv::instanceHasScaler(i)) << i;
  FNT_SelectSize(3);
  EXPECT_EQ(FNT_CurrentSize(), 3);
  FNT_SelectSize(5);  // no scaler: stays
  EXPECT_EQ(FNT_CurrentSize(), 3);
  FNT_SelectSize(9);
  EXPECT_EQ(FNT_CurrentSize(), 3);
  for (int style = 0; style < 3; ++style) {
    const FntAsterisk* a = FNT_Asterisk(style);
    ASSERT_NE(a->bits, nullptr);
    EXPECT_GT(a->width, 0);
    EXPECT_EQ(a->rowBytes, style == 0 ? a->width : 4 * a->width);
  }
}

TEST_F(FontDriverTest, SizeTablesByLanguageGroupAndFlag) {
  root.writeFile("/font", dejavu);
  struct Case {
    int language;
    bool large;
    uint16_t size0, size3;
  } cases[] = {
      {0, false, 0x0C0E, 0x0B0C}, {5, false, 0x0C0E, 0x0B0C}, {2, true, 0x0E11, 0x0D0F},
      {1, true, 0x0D11, 0x0C0F},  {7, true, 0x0D11, 0x0C0F},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(hs::fontdrv::loadFonts("/font", c.large, c.language), 0);
    EXPECT_EQ(hs::fontdrv::instanceSize(0), c.size0) << c.language << c.large;
    EXPECT_EQ(hs::fontdrv::instanceSize(3), c.size3) << c.language << c.large;
    EXPECT_EQ(hs::fontdrv::instanceSize(1), 0x1620);
  }
  // Large, second group: instance 0 renders 13 x 17 glyphs (a capital is
  // taller in the larger instance 2 than in 0).
  int w = 0, h0 = 0, h2 = 0;
  ASSERT_NE(FNT_RenderGlyph('H', &w, &h0, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
  FNT_SelectSize(1);
  ASSERT_NE(FNT_RenderGlyph('H', &w, &h2, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
  EXPECT_GT(h2, h0);
}

TEST_F(FontDriverTest, GlyphsGreyAndBordered) {
  root.writeFile("/font", dejavu);
  ASSERT_EQ(hs::fontdrv::loadFonts("/font", false, 0), 0);
  int w, h, rb, l, t, adv;
  const uint8_t* g = FNT_RenderGlyph('A', &w, &h, &rb, &l, &t, &adv, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(rb, w);
  int maxLevel = 0;
  for (int i = 0; i < w * h; ++i) maxLevel = std::max<int>(maxLevel, g[i]);
  EXPECT_EQ(maxLevel, 126);
  EXPECT_GT(adv, 4);
  int bw, bh, brb, bl, bt, badv;
  const uint8_t* b = FNT_RenderGlyph('A', &bw, &bh, &brb, &bl, &bt, &badv, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(brb, 4 * bw);
  EXPECT_GE(bw, w + 1);
  EXPECT_EQ(badv, adv);
  // Style 1: some opaque black glyph pixels and some white border pixels.
  bool black = false, white = false;
  for (int i = 0; i < bw * bh; ++i) {
    const uint8_t* p = b + 4 * i;
    if (p[3] == 255 && p[0] == 0) black = true;
    if (p[3] == 255 && p[0] == 255) white = true;
  }
  EXPECT_TRUE(black);
  EXPECT_TRUE(white);
  // A character the font lacks is not rendered and advances 0.
  EXPECT_EQ(FNT_RenderGlyph(0x4E2D, &w, &h, &rb, &l, &t, &adv, 0), nullptr);
  EXPECT_EQ(FNT_GlyphAdvance(0x4E2D, 0), 0);
}

TEST_F(FontDriverTest, BadFileKeepsTheInstalledFont) {
  root.writeFile("/font", dejavu);
  root.writeFile("/garbage", wrap(std::string(4000, 'x')));
  root.writeFile("/badsum", wrap("abcd", 3));
  ASSERT_EQ(hs::fontdrv::loadFonts("/font", false, 0), 0);
  FNT_SelectSize(2);
  EXPECT_EQ(FNT_LoadFonts("/garbage", 0), -1);
  EXPECT_EQ(FNT_LoadFonts("/badsum", 0), -1);
  EXPECT_EQ(FNT_LoadFonts("/missing", 0), -1);
  EXPECT_EQ(FNT_CurrentSize(), 2);
  EXPECT_GT(FNT_GlyphAdvance('W', 0), 0);
}

TEST_F(FontDriverTest, CjkFontRendersWhatDejaVuLacks) {
  const std::string cjk = readAll(binaryDir() + "/share/graphics/cjk.font");
  if (cjk.empty()) GTEST_SKIP() << "cjk.font not generated (fonts-wqy-microhei missing)";
  root.writeFile("/etc/5347-font.dat", cjk);
  ASSERT_EQ(hs::fontdrv::loadFonts(FNT_INSTALLED_FONT, false, 5), 0);
  EXPECT_GT(FNT_GlyphAdvance(0x4E2D, 0), 0);  // a Chinese character
  EXPECT_GT(FNT_GlyphAdvance(0xD55C, 0), 0);  // a Hangul syllable
}

TEST_F(FontDriverTest, NothingRendersWithoutAFont) {
  EXPECT_EQ(FNT_RenderGlyph('A', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(FNT_GlyphAdvance('A', 0), 0);
}

}  // namespace
