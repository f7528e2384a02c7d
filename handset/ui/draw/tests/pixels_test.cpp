// Planes, the frame buffer, blits, colours and PNG decoding.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/png_write.h"
#include "hs/testing/temp_root.h"
#include "lib5347/gui_msg.h"
#include "ui/color.h"
#include "ui/image.h"
#include "ui/surface.h"
#include "ui/text.h"

namespace {

uint16_t px(GuiSurface* s, int x, int y) {
  return hs::loadU16le(GUI_PlanePixels(s->plane) + y * GUI_ROW_BYTES + 2 * x);
}
void clearPlane(GuiSurface* s) {
  std::memset(GUI_PlanePixels(s->plane), 0, GUI_FRAME_BYTES);
}

using hs::testing::writePng;

class PixelsTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    GUI_InitSurfaces();
    s4 = GUI_GetSurface(4);
    clearPlane(s4);
    root.makeDirs("/usr/share/graphics");
  }
  GuiSurface* s4 = nullptr;
};

TEST_F(PixelsTest, SurfacesAsSetUp) {
  struct {
    int n, left, top, right, bottom;
  } expect[] = {{0, 0, 0, 176, 220},    {1, 0, 0, 176, 200},  {2, 0, 43, 0, 183},
                {3, 0, 200, 176, 220},  {4, 0, 0, 176, 220},  {5, 93, 200, 176, 200},
                {6, 176, 43, 176, 183}, {7, 176, 23, 176, 43}};
  for (auto& e : expect) {
    GuiSurface* s = GUI_GetSurface(e.n);
    EXPECT_EQ(s->left, e.left) << e.n;
    EXPECT_EQ(s->top, e.top) << e.n;
    EXPECT_EQ(s->right, e.right) << e.n;
    EXPECT_EQ(s->bottom, e.bottom) << e.n;
    EXPECT_EQ(s->alignWidth, 176);
  }
  EXPECT_EQ(GUI_GetSurface(1)->plane, GUI_GetSurface(3)->plane);
  EXPECT_NE(GUI_GetSurface(1)->plane, GUI_GetSurface(2)->plane);
  EXPECT_EQ(GUI_GetSurface(8), nullptr);
}

TEST_F(PixelsTest, PlaneBufferReachesTheMappedFrameBuffer) {
  root.writeFile("/dev/fb0", std::string(GUI_FRAME_BYTES, '\0'));
  ASSERT_EQ(GUI_OpenDisplay(), 0);
  GUI_PutPixel(3, 2, 0xF800);
  GUI_PutPixel(176, 0, 0x1234);  // outside: dropped
  GUI_PutPixel(-1, 5, 0x1234);
  GUI_FlushPlane();
  std::string fb = root.readFile("/dev/fb0");
  ASSERT_EQ(fb.size(), GUI_FRAME_BYTES);
  EXPECT_EQ(hs::loadU16le(reinterpret_cast<const uint8_t*>(fb.data()) + 2 * 352 + 6), 0xF800);
  GUI_SetDisplayFrozen(1);
  GUI_FillScreen(0x07E0);
  EXPECT_EQ(root.readFile("/dev/fb0"), fb);
  GUI_SetDisplayFrozen(0);
  GUI_FillScreen(0x07E0);
  fb = root.readFile("/dev/fb0");
  EXPECT_EQ(hs::loadU16le(reinterpret_cast<const uint8_t*>(fb.data()) + GUI_FRAME_BYTES - 2),
            0x07E0);
  // A picture with alpha blends against the given background, /255.
  writePng(root.path("/usr/share/graphics/a.png"), 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8,
           {{255, 255, 255, 128}});
  GUI_DrawImage("a.png", 0, 0, 0x0000);
  fb = root.readFile("/dev/fb0");
  // red 31 x 128 / 255 = 15, green 63 x 128 / 255 = 31.
  EXPECT_EQ(hs::loadU16le(reinterpret_cast<const uint8_t*>(fb.data())),
            (15 << 11) | (31 << 5) | 15);
  GUI_CloseDisplay();
  EXPECT_EQ(GUI_FrameBuffer(), nullptr);
  uint8_t rgb[3] = {0x00, 0x0F, 0xFF};
  GUI_InvertRgb(rgb);
  EXPECT_EQ(rgb[0], 0xFF);
  EXPECT_EQ(rgb[1], 0xF0);
  EXPECT_EQ(rgb[2], 0x00);
}

TEST_F(PixelsTest, OpenDisplayFailures) {
  EXPECT_EQ(GUI_OpenDisplay(), 1);
}

TEST_F(PixelsTest, GlyphBlitsGreyRgbaAndBits) {
  // Grey 126 is full colour, 63 about half (a = 127).
  const uint8_t grey[2] = {126, 63};
  GUI_BlitGlyph(0, 0, 13, 1, grey, 2, 1, 2, s4, 0);
  EXPECT_EQ(px(s4, 0, 0), 0xF7DE);  // 31 x 255 / 256 = 30, 63 x 255 / 256 = 62
  EXPECT_EQ(px(s4, 1, 0), (15 << 11) | (31 << 5) | 15);
  // RGBA: (old x (255 - a)) / 256 + (src x a) / 256.
  const uint8_t rgba[4] = {255, 0, 0, 255};
  GUI_BlitGlyph(0, 1, 1, 1, rgba, 1, 1, 4, s4, 0);
  EXPECT_EQ(px(s4, 0, 1), 30 << 11);
  // One bit a pixel, most significant first.
  const uint8_t bits[1] = {0xA0};
  GUI_BlitGlyph(0, 2, 12, 1, bits, 3, 1, 1, s4, 0);
  EXPECT_EQ(px(s4, 0, 2), 0xF800);
  EXPECT_EQ(px(s4, 1, 2), 0);
  EXPECT_EQ(px(s4, 2, 2), 0xF800);
}

TEST_F(PixelsTest, BlitsAreClippedAtEveryEdge) {
  std::vector<uint8_t> g(10 * 3, 126);
  GUI_BlitGlyph(170, 0, 13, 1, g.data(), 10, 3, 10, s4, 0);
  EXPECT_NE(px(s4, 175, 0), 0);
  GUI_BlitGlyph(-5, -1, 13, 1, g.data(), 10, 3, 10, s4, 0);
  EXPECT_NE(px(s4, 4, 1), 0);
  EXPECT_EQ(px(s4, 5, 1), 0);
  GUI_BlitGlyph(0, 218, 13, 1, g.data(), 10, 3, 10, s4, 0);
  EXPECT_NE(px(s4, 0, 219), 0);
  // A block far larger than the plane, half off each edge, stays inside it.
  std::vector<uint8_t> big(400 * 500 * 3, 0xFF);
  GUI_BlitAlpha(-100, -120, big.data(), 500, 400, 400 * 3, s4, 1);
  GUI_BlitAlpha(100, 150, big.data(), 500, 400, 400 * 2, s4, 0);
  EXPECT_EQ(px(s4, 175, 219), 0xFFFF);
  std::vector<uint8_t> out(20 * 20 * 2, 0xAB);
  GUI_ReadBlock(-10, -10, out.data(), 20, 20, s4);
  EXPECT_EQ(out[0], 0xAB);                          // outside the plane: untouched
  EXPECT_EQ(out[(10 * 20 + 10) * 2], 0xFF);         // pixel (0, 0)
  GUI_ReadBlock(170, 210, out.data(), 20, 20, s4);  // no overrun of the plane
}

TEST_F(PixelsTest, AlphaBlockBlendsBy256) {
  const uint8_t src[9] = {0x00, 0xF8, 0, 0x00, 0xF8, 255, 0x00, 0xF8, 128};
  GUI_BlitAlpha(0, 0, src, 1, 3, 9, s4, 1);
  EXPECT_EQ(px(s4, 0, 0), 0);
  EXPECT_EQ(px(s4, 1, 0), 0xF800);
  EXPECT_EQ(px(s4, 2, 0), (31 * 128 / 256) << 11);
  // One-bit rows: leftmost pixel is bit (width - 1), words most significant byte first.
  const uint8_t word[4] = {0x00, 0x00, 0x00, 0x05};
  GUI_BlitBits(0, 1, 2, 1, word, 1, 3, 2, s4);
  EXPECT_EQ(px(s4, 0, 1), 0x001F);
  EXPECT_EQ(px(s4, 1, 1), 0);
  EXPECT_EQ(px(s4, 2, 1), 0x001F);
}

TEST(ColourTable, IndexAndValues) {
  EXPECT_EQ(GUI_ColorIndex(0, "REVERSEBLUE"), 20);
  EXPECT_EQ(GUI_ColorIndex(0, "Blue"), 13);
  EXPECT_EQ(GUI_ColorIndex(0x0000FF, nullptr), 2);
  EXPECT_EQ(GUI_ColorIndex(0x000000, nullptr), 0);
  EXPECT_EQ(GUI_ColorIndex(0x123456, nullptr), 13);
  const uint16_t expect[GUI_COLORS] = {0x0000, 0x0000, 0x001F, 0x6B4D, 0x8410, 0xD69A,
                                       0xAD55, 0x0400, 0xAFE5, 0xE73F, 0xAEDC, 0x5CF4,
                                       0xF800, 0xFFFF, 0xF7BE, 0xFFE0, 0x9E66, 0xA61B,
                                       0x226C, 0x2444, 0x33B5, 0xEF5D, 0xFFD9};
  for (int i = 0; i < GUI_COLORS; ++i) EXPECT_EQ(GUI_ColorRGB565(i), expect[i]) << i;
}

class PngTest : public hs::testing::RootTest {
 protected:
  std::string host(const char* name) { return root.path(std::string("/p/") + name); }
  void SetUp() override { root.makeDirs("/p"); }
};

TEST_F(PngTest, DecodesEachColourType) {
  writePng(host("grey1.png"), 8, 1, PNG_COLOR_TYPE_GRAY, 1, {{0xA5}});
  writePng(host("rgba.png"), 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {{255, 0, 0, 128}});
  writePng(host("pal.png"), 2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}}, {{0, 0, 255}, {255, 255, 0}},
           {0});
  writePng(host("rgb16.png"), 1, 1, PNG_COLOR_TYPE_RGB, 16, {{0, 0x10, 0xFF, 0xFF, 0x80, 0}});
  writePng(host("ga.png"), 1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{255, 7}});
  struct Case {
    const char* name;
    int alpha, w;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"grey1.png", 0, 8, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}},
      {"rgba.png", 1, 1, {0x00, 0xF8, 0x80}},
      {"pal.png", 0, 2, {0x1F, 0x00, 0xE0, 0xFF}},
      {"rgb16.png", 0, 1, {0xF0, 0x07}},  // red 0, green 0xFF, blue 0x80
      {"ga.png", 1, 1, {0xFF, 0xFF, 7}},
  };
  for (auto& c : cases) {
    int alpha = -1, w = 0, h = 0;
    uint8_t* p = PNG_LoadFile((std::string("/p/") + c.name).c_str(), &alpha, &w, &h);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(alpha, c.alpha) << c.name;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(std::vector<uint8_t>(p, p + c.bytes.size()), c.bytes) << c.name;
    GUI_free(p);
  }
}

TEST_F(PngTest, RefusesBadFiles) {
  root.writeFile("/p/seven", "\x89PNG\r\n\x1a");
  root.writeFile("/p/text", "not a png file at all");
  // A valid signature and an IHDR of 100000 x 100000: refused while reading
  // the header.
  writePng(host("big.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{0}});
  std::string big = root.readFile("/p/big.png");
  hs::storeU32be(reinterpret_cast<uint8_t*>(&big[16]), 100000);
  hs::storeU32be(reinterpret_cast<uint8_t*>(&big[20]), 100000);
  root.writeFile("/p/big.png", big);
  writePng(host("cut.png"), 64, 64, PNG_COLOR_TYPE_GRAY, 8,
           std::vector<std::vector<uint8_t>>(64, std::vector<uint8_t>(64, 9)));
  std::string cut = root.readFile("/p/cut.png");
  root.writeFile("/p/cut.png", cut.substr(0, cut.size() / 2));
  for (const char* n : {"/p/seven", "/p/text", "/p/big.png", "/p/cut.png", "/p/missing"}) {
    int a, w, h;
    EXPECT_EQ(PNG_LoadFile(n, &a, &w, &h), nullptr) << n;
  }
}

TEST_F(PngTest, ImageFileNamesAndWhiteFallback) {
  root.makeDirs("/usr/share/graphics");
  root.makeDirs("/var/tmp");
  writePng(root.path("/usr/share/graphics/x.png"), 2, 3, PNG_COLOR_TYPE_RGB, 8,
           {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}});
  writePng(root.path("/var/tmp/imagefile.png"), 1, 1, PNG_COLOR_TYPE_RGB, 8, {{0, 0, 0}});
  PixelMap* m = GUI_LoadImageFile("x.png");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->width, 2);
  EXPECT_EQ(m->height, 3);
  EXPECT_EQ(m->rowBytes, 4);
  EXPECT_EQ(m->alpha, 0u);
  EXPECT_EQ(m->pixels[0], 0);
  GUI_free(m);
  m = GUI_LoadImageFile("/var/tmp/imagefile.png");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->width, 1);
  GUI_free(m);
  symlink(root.path("/usr/share/graphics/x.png").c_str(), root.path("/var/tmp/link.png").c_str());
  EXPECT_EQ(hs::ui::imagePath("/var/tmp/link.png"), "");
  EXPECT_EQ(hs::ui::imagePath("/var/tmp/../etc/passwd"), "");
  EXPECT_EQ(hs::ui::imagePath("/var/tmp/sub/x.png"), "");
  EXPECT_EQ(hs::ui::imagePath("x/../../x.png"), "");
  EXPECT_EQ(hs::ui::imagePath(".."), "");
  EXPECT_EQ(hs::ui::imagePath("/etc/passwd"), "");
  EXPECT_EQ(hs::ui::imagePath("x.png"), "/usr/share/graphics/x.png");
  // A picture cut short: white, of the size its header gave.
  writePng(root.path("/usr/share/graphics/cut.png"), 40, 30, PNG_COLOR_TYPE_GRAY, 8,
           std::vector<std::vector<uint8_t>>(30, std::vector<uint8_t>(40, 0)));
  std::string cut = root.readFile("/usr/share/graphics/cut.png");
  root.writeFile("/usr/share/graphics/cut.png", cut.substr(0, 60));
  m = GUI_LoadImageFile("cut.png");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->width, 40);
  EXPECT_EQ(m->height, 30);
  EXPECT_EQ(m->pixels[0], 0xFF);
  GUI_free(m);
  m = GUI_LoadImageFile("missing.png");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->width, 0);
  GUI_free(m);
}

TEST(CodePage, LookupAndEncode) {
  char out[2];
  GUI_SetCodePageTable(nullptr, 0, 0, 0);
  EXPECT_EQ(GUI_EncodeChar(0x416, out), 1);
  // N = 8 slots, steps 2 and 1: 0x416 % 5 = 1, so it probes 1, 3, 5.
  std::vector<uint8_t> t(8 * 4, 0);
  auto put = [&](int slot, uint16_t native, uint16_t uni) {
    hs::storeU16le(&t[4 * slot], native);
    hs::storeU16le(&t[4 * slot + 2], uni);
  };
  put(1, 0x11, 0x100);
  put(3, 0x22, 0x101);
  put(5, 0x8140, 0x416);
  put(0, 0xC0, 0x41A);  // 0x41A % 5 = 0
  GUI_SetCodePageTable(t.data(), 8, 2, 1);
  EXPECT_EQ(GUI_CodePageLookup(0x416), 0x8140u);
  EXPECT_EQ(GUI_CodePageLookup(0x41A), 0xC0u);
  EXPECT_EQ(GUI_CodePageLookup(0x999), 0x20u);
  EXPECT_EQ(GUI_EncodeChar(0x416, out), 2);
  EXPECT_EQ(static_cast<uint8_t>(out[0]), 0x81);
  EXPECT_EQ(static_cast<uint8_t>(out[1]), 0x40);
  EXPECT_EQ(GUI_EncodeChar(0x41A, out), 1);
  EXPECT_EQ(GUI_EncodeChar('A', out), 1);
  GUI_SetCodePageTable(nullptr, 0, 0, 0);
}

TEST(KeyNames, Index) {
  EXPECT_EQ(GUI_KeyNameToIndex("KEY_STAR"), 11);
  EXPECT_EQ(GUI_KeyNameToIndex("KEY_star"), -1);
  EXPECT_EQ(GUI_KeyNameToIndex("STAR"), -1);
  EXPECT_EQ(GUI_KeyNameToIndex("KEY_0"), 0);
  EXPECT_EQ(GUI_KeyNameToIndex("KEY_SERVICES"), 27);
}

int gPosts = 0;
int gDrawn[5];
TEST(Redraw, MarksAndRun) {
  GUI_SetRedrawPoster([] { ++gPosts; });
  for (int l = 0; l < 5; ++l) GUI_SetLayerDraw(l, nullptr);
  GUI_SetLayerDraw(0, [] { ++gDrawn[0]; });
  GUI_SetLayerDraw(2, [] { ++gDrawn[2]; });
  GUI_SetLayerDraw(3, [] { ++gDrawn[3]; });
  GUI_RequestRedraw(2);
  EXPECT_TRUE(GUI_RedrawMarked(0));
  EXPECT_TRUE(GUI_RedrawMarked(2));
  EXPECT_FALSE(GUI_RedrawMarked(3));
  GUI_RequestRedraw(7);
  EXPECT_EQ(gPosts, 2);
  GUI_RunRedraw();
  EXPECT_EQ(gDrawn[0], 1);
  EXPECT_EQ(gDrawn[2], 1);
  EXPECT_EQ(gDrawn[3], 0);
  EXPECT_FALSE(GUI_RedrawMarked(0));
  GUI_RunRedraw();  // nothing pending
  EXPECT_EQ(gDrawn[0], 1);
  GUI_SetRedrawPoster(nullptr);
}

}  // namespace
