// The image cache and the progressive BMP decoder.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/png_write.h"
#include "hs/testing/temp_root.h"
#include "lib5347/gui_msg.h"
#include "ui/image.h"
#include "ui/surface.h"

namespace {

void writeGreyPng(const std::string& hostPath, int w, int h, uint8_t level) {
  ASSERT_TRUE(
      hs::testing::writePng(hostPath, w, h, PNG_COLOR_TYPE_GRAY, 8,
                            std::vector<std::vector<uint8_t>>(h, std::vector<uint8_t>(w, level))));
}

// An 8-bit BMP: grey palette, pixels from a function of (column, row from top).
std::vector<uint8_t> makeBmp(int w, int h, int (*level)(int, int), uint16_t bits = 8,
                             uint32_t colours = 256, const char* magic = "BM") {
  hs::ByteWriter b;
  const uint32_t rowBytes = (w + 3) & ~3;
  b.bytes(magic, 2);
  b.u32le(54 + colours * 4 + rowBytes * (h < 0 ? -h : h));
  b.u32le(0);
  b.u32le(54 + colours * 4);
  b.u32le(40);
  b.i32le(w);
  b.i32le(h);
  b.u16le(1);
  b.u16le(bits);
  b.u32le(0);
  b.u32le(0);
  b.u32le(2835);
  b.u32le(2835);
  b.u32le(colours);
  b.u32le(0);
  for (uint32_t i = 0; i < colours; ++i) {
    uint8_t g = static_cast<uint8_t>(i);
    b.u8(g), b.u8(g), b.u8(g), b.u8(0);
  }
  for (int r = h - 1; r >= 0; --r) {
    for (uint32_t c = 0; c < rowBytes; ++c) b.u8(c < static_cast<uint32_t>(w) ? level(c, r) : 0xEE);
  }
  return b.take();
}

bool dark(const PixelMap* m, int x, int y) {
  return m->pixels[y * m->rowBytes + (x >> 3)] & (0x80 >> (x & 7));
}

class ImageCacheTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    IMG_ReleaseAll();
    root.makeDirs("/usr/share/graphics");
    root.makeDirs("/var/tmp");
  }
  void TearDown() override { IMG_ReleaseAll(); }
};

TEST_F(ImageCacheTest, OneLoadOneIdPerName) {
  writeGreyPng(root.path("/usr/share/graphics/icon.png"), 3, 2, 0);
  uint8_t a = IMG_FetchByURL("icon.png", 0, 0);
  std::remove(root.path("/usr/share/graphics/icon.png").c_str());
  uint8_t b = IMG_FetchByURL("icon.png", 0, 0);
  EXPECT_NE(a, 0);
  EXPECT_EQ(a, b);
  PixelMap* m = IMG_GetById(a);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->width, 3);  // still the first load
  EXPECT_EQ(BMP_GetImageMapByURL("icon.png"), m);
  EXPECT_EQ(BMP_GetImageMapByURL(""), nullptr);
  // A missing file is a white 0 x 0 map, and stays in the cache.
  PixelMap* missing = BMP_GetImageMapByURL("nothing.png");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->width, 0);
  IMG_RemoveByName("icon.png");
  EXPECT_EQ(IMG_GetById(a), nullptr);
}

TEST_F(ImageCacheTest, BackPreviewIsReadEveryTime) {
  writeGreyPng(root.path(IMG_BACKPREVIEW), 2, 2, 0);
  PixelMap* first = BMP_GetImageMapByURL(IMG_BACKPREVIEW);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 2);
  writeGreyPng(root.path(IMG_BACKPREVIEW), 5, 2, 0);
  PixelMap* second = BMP_GetImageMapByURL(IMG_BACKPREVIEW);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->width, 5);
}

TEST_F(ImageCacheTest, IdsAreNeverZeroAndRunOut) {
  std::vector<ImageEntry*> made;
  for (int i = 0; i < 255; ++i) {
    auto* e = static_cast<ImageEntry*>(GUI_malloc(sizeof(ImageEntry)));
    e->id = IMG_AllocId();
    ASSERT_NE(e->id, 0);
    e->hash = e->id;
    IMG_LinkFront(e);
    made.push_back(e);
  }
  uint8_t extra = IMG_AllocId();  // every id in use: logs and gives one anyway
  EXPECT_NE(extra, 0);
  IMG_Unlink(made[10]);
  EXPECT_EQ(IMG_AllocId(), made[10]->id);
  GUI_free(made[10]);
}

TEST_F(ImageCacheTest, NamesWithOneHashAreTwoEntries) {
  // "a\x80" and another text with the same hash: the hash is a rotate-xor, so
  // swapping bytes 7 rotations apart at equal bit positions collides. Build
  // one by brute force over two-byte names instead.
  const uint32_t target = GUI_HashText("ab");
  std::string twin;
  for (int x = 1; x < 256 && twin.empty(); ++x)
    for (int y = 1; y < 256 && twin.empty(); ++y) {
      char t[3] = {static_cast<char>(x), static_cast<char>(y), 0};
      if (std::strcmp(t, "ab") && GUI_HashText(t) == target) twin = t;
    }
  if (twin.empty()) GTEST_SKIP() << "no two-byte twin";
  uint8_t a = IMG_FetchByURL("ab", 0, 0);
  uint8_t b = IMG_FetchByURL(twin.c_str(), 0, 0);
  EXPECT_NE(a, b);
}

TEST_F(ImageCacheTest, HttpPicturesSizesAndTakeOver) {
  uint8_t id = 0;
  EXPECT_EQ(IMG_NewRemote("HTTP://h/a.bmp", 300, 250, &id), 1);
  PixelMap* m = IMG_GetById(id);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->width, 192);
  EXPECT_EQ(m->height, 180);
  EXPECT_EQ(IMG_NewRemote("http://h/b.bmp", 10, 30, &id), 1);
  EXPECT_EQ(IMG_GetById(id)->height, 40);
  EXPECT_EQ(IMG_NewRemote("http://h/b.bmp", 10, 30, &id), 0);
  EXPECT_EQ(IMG_NewRemote("http://h/c.bmp", 10, 30, &id), 1);
  EXPECT_EQ(IMG_NewRemote("http://h/d.bmp", 10, 30, &id), 1);
  // The least recent HTTP picture (a) was taken over.
  EXPECT_EQ(IMG_NewRemote("http://h/a.bmp", 1, 1, &id), 1);
  EXPECT_EQ(IMG_NewRemote("http://h/d.bmp", 1, 1, &id), 0);
}

TEST_F(ImageCacheTest, BmpDecodesInAnyPieces) {
  auto level = [](int c, int r) { return ((c / 2 + r / 2) % 2) ? 255 : 0; };
  std::vector<uint8_t> bmp = makeBmp(352, 360, level);
  for (size_t piece : {size_t(1), size_t(7), bmp.size()}) {
    IMG_ReleaseAll();
    uint8_t id = 0;
    ASSERT_EQ(IMG_NewRemote("http://h/p.bmp", 176, 180, &id), 1);
    ImageEntry* e = IMG_FindById(id);
    uint32_t left = 1;
    for (size_t off = 0; off < bmp.size() && left; off += piece)
      left = IMG_Decode(e, std::min(piece, bmp.size() - off), bmp.data() + off);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(e->decoder, nullptr);
    // 2 x 2 source blocks average into one target pixel: a checkerboard.
    for (int y : {0, 1, 90, 179})
      for (int x : {0, 1, 100, 175})
        EXPECT_EQ(dark(e->map, x, y), (x + y) % 2 == 0) << x << "," << y;
  }
}

TEST_F(ImageCacheTest, BmpRefusals) {
  auto flat = [](int, int) { return 0; };
  struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"24-bit", makeBmp(4, 4, flat, 24, 0)},
      {"BX", makeBmp(4, 4, flat, 8, 256, "BX")},
      {"width 0", makeBmp(0, 4, flat)},
      {"top-down", makeBmp(4, -4, flat)},
      {"300 colours", makeBmp(4, 4, flat, 8, 300)},
  };
  for (auto& c : cases) {
    IMG_ReleaseAll();
    uint8_t id = 0;
    ASSERT_EQ(IMG_NewRemote("http://h/x.bmp", 8, 20, &id), 1);
    ImageEntry* e = IMG_FindById(id);
    EXPECT_EQ(IMG_Decode(e, c.file.size(), c.file.data()), 0u) << c.what;
    for (int y = 0; y < e->map->height; ++y) EXPECT_FALSE(dark(e->map, 0, y)) << c.what;
  }
  // Width and height 0 take the picture's size; an unreached column is light.
  IMG_ReleaseAll();
  uint8_t id = 0;
  ASSERT_EQ(IMG_NewRemote("http://h/y.bmp", 0, 0, &id), 1);
  std::vector<uint8_t> small = makeBmp(6, 3, flat);
  ImageEntry* e = IMG_FindById(id);
  EXPECT_EQ(IMG_Decode(e, small.size(), small.data()), 0u);
  EXPECT_EQ(e->map->width, 6);
  EXPECT_EQ(e->map->height, 3);
  EXPECT_TRUE(dark(e->map, 5, 2));
}

TEST_F(ImageCacheTest, TruncatedBmpsStopCleanly) {
  auto level = [](int c, int r) { return (c * 7 + r * 3) % 256; };
  const std::vector<uint8_t> bmp = makeBmp(37, 23, level);
  for (size_t cut = 0; cut < bmp.size(); cut += 13) {
    IMG_ReleaseAll();
    uint8_t id = 0;
    ASSERT_EQ(IMG_NewRemote("http://h/t.bmp", 0, 0, &id), 1);
    ImageEntry* e = IMG_FindById(id);
    const uint32_t left = IMG_Decode(e, cut, bmp.data());
    if (cut > 0 && cut < bmp.size()) {
      EXPECT_GT(left, 0u) << cut;
    }
  }
}

TEST_F(ImageCacheTest, ScreenCapture) {
  GUI_InitSurfaces();
  GuiSurface* s = GUI_GetSurface(0);
  hs::storeU16le(GUI_PlanePixels(s->plane), 0xF81F);  // top-left: red and blue
  uint8_t* bmp = BMP_CaptureScreen();
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(hs::loadU32le(bmp + 2), 116214u);
  EXPECT_EQ(hs::loadU32le(bmp + 18), 176u);
  // The top row is stored last.
  const uint8_t* p = bmp + 54 + 219 * 528;
  EXPECT_EQ(p[0], 0xF8);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 0xF8);
  GUI_free(bmp);
}

}  // namespace

std::vector<std::string> gStarted;

// The download of an http:// picture goes to the registered downloader, and
// what it hands back fills the picture; without one the picture stays blank.
TEST_F(ImageCacheTest, HttpPicturesGoThroughTheRegisteredDownloader) {
  IMG_SetDownloader(nullptr);
  const uint8_t blank = IMG_FetchByURL("http://h/none.bmp", 2, 2);
  ASSERT_NE(blank, 0);
  ASSERT_NE(IMG_GetById(blank), nullptr);

  gStarted.clear();
  IMG_SetDownloader([](const char* url) { gStarted.emplace_back(url); });
  const uint8_t id = IMG_FetchByURL("http://h/p.bmp", 0, 0);
  IMG_SetDownloader(nullptr);
  ASSERT_EQ(gStarted, std::vector<std::string>{"http://h/p.bmp"});
  const std::vector<uint8_t> bmp = makeBmp(2, 2, [](int c, int) { return c == 0 ? 0 : 255; });
  EXPECT_GT(IMG_DownloadPiece("http://h/p.bmp", 10, bmp.data()), 0u) << "the header is still due";
  EXPECT_EQ(IMG_DownloadPiece("http://h/p.bmp", bmp.size() - 10, bmp.data() + 10), 0u)
      << "complete: the download can end";
  ImageEntry* e = IMG_FindById(id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->decoder, nullptr);
  EXPECT_TRUE(dark(e->map, 0, 0));
  EXPECT_FALSE(dark(e->map, 1, 0));
  EXPECT_EQ(IMG_DownloadPiece("http://h/p.bmp", bmp.size(), bmp.data()), 0u) << "nothing more";
  // A piece for a name the cache does not hold is dropped, and loads nothing.
  EXPECT_EQ(IMG_DownloadPiece("http://h/other.bmp", bmp.size(), bmp.data()), 0u);
  uint8_t other = 0;
  EXPECT_EQ(IMG_NewRemote("http://h/other.bmp", 0, 0, &other), 1) << "no entry was made for it";
  // Files that fail the header check end their downloads at once.
  const std::vector<uint8_t> bad[] = {
      makeBmp(
          2, 2, [](int, int) { return 0; }, 24, 0),
      makeBmp(
          2, 2, [](int, int) { return 0; }, 8, 256, "BX"),
  };
  for (const std::vector<uint8_t>& file : bad) {
    IMG_SetDownloader([](const char*) {});
    IMG_ReleaseAll();
    IMG_FetchByURL("http://h/bad.bmp", 0, 0);
    IMG_SetDownloader(nullptr);
    EXPECT_EQ(IMG_DownloadPiece("http://h/bad.bmp", 60, file.data()), 0u);
  }
}
