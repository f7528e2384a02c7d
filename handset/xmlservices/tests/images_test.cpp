// Pictures: pixel data, bands in the view, the object's ten slots; downloads
// of pictures, ring tones and backgrounds from lighttpd, with the files they
// leave (and do not leave) behind.
#include "xmlservices/images.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hs/path.h"
#include "hs/testing/fake_cfgmgr.h"
#include "hs/testing/lighttpd.h"
#include "hs/testing/png_write.h"
#include "lib5347/callstate.h"
#include "lib5347/cfgstore_fields.h"
#include "lib5347/gui_msg.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "support/http_fixture.h"
#include "ui/appmgr.h"
#include "ui/basic.h"
#include "ui/dict.h"
#include "ui/engine_state.h"
#include "ui/guiqueue.h"
#include "ui/image.h"
#include "ui/listview.h"
#include "ui/markup.h"
#include "ui/xml_device.h"
#include "xmlservices/client_state.h"
#include "xmlservices/dxxml.h"

namespace hs::xml::testing {
namespace {

std::vector<uint16_t> pixels(const char* data, int w, int h, int depth) {
  PixelMap* map = DxXml_DecodePixels(data, w, h, depth, 1);
  if (map == nullptr) return {};
  const auto* px = reinterpret_cast<const uint16_t*>(map->pixels);
  std::vector<uint16_t> out(px, px + w * h);
  GUI_free(map);
  return out;
}

TEST(Pixels, DepthsGreysAndWhatIsSkipped) {
  EXPECT_EQ(pixels("1B", 4, 1, 2), (std::vector<uint16_t>{0x0000, 0x5ACB, 0xB576, 0xFFFF}));
  EXPECT_EQ(pixels("01", 8, 1, 1), (std::vector<uint16_t>{0xFFFF, 0x0000, 0xFFFF, 0xFFFF, 0xFFFF,
                                                          0xFFFF, 0xFFFF, 0xFFFF}));
  // Rows follow each other; a lone last digit is a byte without its second.
  EXPECT_EQ(pixels("ff f", 2, 3, 2), (std::vector<uint16_t>{0, 0, 0, 0, 0xFFFF, 0xFFFF}));
  // Data past width x height is ignored, missing data stays black.
  EXPECT_EQ(pixels("000000", 2, 1, 1), (std::vector<uint16_t>{0xFFFF, 0xFFFF}));
  EXPECT_EQ(pixels("", 2, 1, 1), (std::vector<uint16_t>{0, 0}));
  EXPECT_EQ(pixels("00", 2, 1, 3), (std::vector<uint16_t>{0, 0})) << "other depths decode nothing";
  EXPECT_TRUE(pixels("00", 176, 1, 1).empty()) << "a width of 176 skips the data";
  EXPECT_TRUE(pixels("00", 4, 1, 0).empty()) << "so does depth 0";
}

TEST(Pixels, BandsAreClippedToTheLines) {
  int first = 0;
  EXPECT_EQ(DxXml_ImageBands(60, 20, 8, 100, &first), 4) << "60 pixels on 20-pixel lines";
  EXPECT_EQ(first, 2);
  // Taller than the view: the first line would be -2; the bands that fall
  // outside the 10 lines of a graphic menu are not written.
  EXPECT_EQ(DxXml_ImageBands(250, 20, 8, 10, &first), 10);
  EXPECT_EQ(first, -2);
  EXPECT_EQ(DxXml_ImageBands(0, 0, 8, 10, &first), 0);
}

class Images : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    ASSERT_TRUE(cfg.createStore());
    ASSERT_TRUE(cfg.serve());
    for (const char* d : {"/var/tmp", "/audio", "/usr/share/graphics"}) root.makeDirs(d);
    GUI_ResetForTests();
    GUI_SetTaskState(nullptr);
    DxXml_ResetStateForTests();
    DxXml_RegisterHooks();
    GUI_Init();
    XML_InitBuffers();
    DxXml_InstallCommandHandlers();
    ListView* v = GUI_ListView();
    ASSERT_NE(v, nullptr);
    v->lines = static_cast<GuiLine*>(GUI_malloc(100 * LINE_BYTES));
    std::memset(v->lines, 0, 100 * LINE_BYTES);
    v->lineCapacity = 100;
    v->lineCount = 0;
  }
  void TearDown() override {
    DxXml_ReleaseImages();
    GUI_ResetForTests();
    l5347::cfgstore::resetClient();
    HttpTest::TearDown();
  }
  static std::string line(int i) { return GUI_ListView()->lines[i]; }
  // Handles the GUI queue until a download was handled (or the time is up);
  // returns the requests posted meanwhile.
  std::vector<std::string> pump(int downloads = 1, int timeoutMs = 8000) {
    std::vector<std::string> requests;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (downloads > 0 && std::chrono::steady_clock::now() < end) {
      if (queuePending(GUI_Queue()) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      int type = 0;
      void* payload = nullptr;
      if (!readQueueMsg(GUI_Queue(), &type, &payload)) break;
      if (type == GUIMSG_IMAGE_DOWNLOADED) {
        GUI_HandleMessage(type, payload);
        downloads--;
      } else if (type == GUIMSG_PARAMS) {
        requests.push_back(flatten(static_cast<Dict*>(payload)));
      }
    }
    EXPECT_EQ(downloads, 0) << "downloads not finished";
    // What handling the download posted.
    while (queuePending(GUI_Queue()) > 0) {
      int type = 0;
      void* payload = nullptr;
      if (!readQueueMsg(GUI_Queue(), &type, &payload)) break;
      if (type == GUIMSG_PARAMS) requests.push_back(flatten(static_cast<Dict*>(payload)));
    }
    return requests;
  }
  static std::string flatten(Dict* d) {
    std::set<std::string> pairs;
    DictIter* it = Dict_IterBegin(d);
    for (; !Dict_IterDone(it); Dict_IterNext(it)) {
      pairs.insert(std::string(static_cast<const char*>(Dict_IterKey(it))) + "=" +
                   static_cast<const char*>(Dict_IterValue(it)));
    }
    Dict_IterEnd(it);
    Dict_Destroy(d);
    std::string s;
    for (const std::string& p : pairs) s += (s.empty() ? "" : "&") + p;
    return s;
  }
  void parse(const std::string& object) {
    const char* pos = object.c_str();
    XML_Parse(&pos, 2, nullptr);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
  }
  std::string png(uint32_t rgb) {
    std::string host = root.path("/png.tmp");
    EXPECT_TRUE(hs::testing::writeFlatPng(host, 4, 3, rgb));
    std::ifstream in(host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    unlink(host.c_str());
    return s.str();
  }
  // Files named like a temporary one, anywhere a download writes.
  std::vector<std::string> temporaries() {
    std::vector<std::string> out;
    for (const char* d : {"/var/tmp", "/audio", "/usr/share/graphics"}) {
      DIR* dir = opendir(root.path(d).c_str());
      if (dir == nullptr) continue;
      while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) out.push_back(n);
      }
      closedir(dir);
    }
    return out;
  }
  bool startServer() {
    if (server.start(root.path("/srv"))) return true;
    if (hs::testing::eap::missingPeerIsFailure()) ADD_FAILURE() << server.why();
    return false;
  }
  hs::testing::FakeCfgmgr cfg;
  hs::testing::Lighttpd server;
};

TEST_F(Images, TheObjectHoldsTenPictures) {
  for (int i = 0; i < DXIMG_SLOTS; i++) EXPECT_NE(DxXml_ImageData("ff", 4, 2, 2, 0, 0), 0) << i;
  EXPECT_EQ(DxXml_ImageData("ff", 4, 2, 2, 0, 0), 0) << "the eleventh is ignored";
  EXPECT_EQ(DxXml_ImageSlotCount(), DXIMG_SLOTS);
  DxXml_ReleaseImages();
  EXPECT_EQ(DxXml_ImageSlotCount(), 0);

  // 60 pixels on the 7 rows of 20: rows 2 to 5.
  uint8_t id = DxXml_ImageData("00", 8, 60, 1, 0, 0);
  ASSERT_NE(id, 0);
  EXPECT_EQ(line(1), "");
  EXPECT_EQ(line(2), std::string({'\x80', '\x87', static_cast<char>(id), static_cast<char>(128)}));
  EXPECT_EQ(line(5),
            std::string({'\x80', '\x87', static_cast<char>(id), static_cast<char>(3 + 128)}));
  EXPECT_EQ(line(6), "");
  EXPECT_NE(IMG_GetById(id), nullptr);
  // An icon of an icon menu is registered, not placed.
  DxXml_ReleaseImages();
  std::memset(GUI_ListView()->lines, 0, 100 * LINE_BYTES);
  EXPECT_NE(DxXml_ImageData("00", 8, 8, 1, DXIMG_OBJ_ICON_MENU, 0), 0);
  for (int i = 0; i < 7; i++) EXPECT_EQ(line(i), "") << i;
}

TEST_F(Images, RingTonesAreStoredWholeOrNotAtAll) {
  if (!startServer()) GTEST_SKIP() << server.why();
  const std::string tone(5000, 'r');
  ASSERT_TRUE(server.put("a_HDV0123456789AB_tone_Bells", tone));
  ASSERT_TRUE(server.put("big.raw", std::string(DXIMG_RING_CAPACITY + 1, 'x')));

  // Line 0 of the services library is the settings' line 1, with slot 1.
  rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
  ASSERT_EQ(initGVRTQVarStruct(), 1);
  ASSERT_EQ(setMultiLineButtonDef(0, 9), 0);
  parse("<setRingTone><ringTone>" + url("/a_HDV0123456789AB_tone_Bells") +
        "</ringTone></setRingTone>");
  pump();
  EXPECT_EQ(root.readFile("/audio/customring.raw"), tone);
  EXPECT_EQ(root.readFile("/audio/customring.name"), "Bells\n");
  GlobalModeSettings g;
  ASSERT_EQ(getGlobalModeSettings(&g), 1);
  EXPECT_EQ(l5347::get(g, l5347::gmode::ringFile(1)), "customring.raw");
  EXPECT_NE(l5347::get(g, l5347::gmode::ringFile(0)), "customring.raw") << "slot 0 is no line's";
  rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);

  parse("<setRingTone><ringTone>" + url("/big.raw") + "</ringTone></setRingTone>");
  pump();
  EXPECT_EQ(root.readFile("/audio/customring.raw"), tone) << "an oversize tone replaces nothing";
  parse("<setRingTonePreview><ringTone>" + url("/missing.raw") +
        "</ringTone></setRingTonePreview>");
  pump();
  EXPECT_FALSE(root.exists("/var/tmp/ringpreview.raw")) << "a 404 is no ring tone";
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(Images, ABackgroundReplacesTheOldOneOnlyWhenItLoads) {
  if (!startServer()) GTEST_SKIP() << server.why();
  root.writeFile("/usr/share/graphics/customback.png", "OLD");
  const std::string good = png(0x336699);
  root.writeFile("/usr/share/graphics/custombackicon.png", good);
  {
    auto callControl = l5347::cfgstore::inStore<VRTQSettings>(cfg.store());
    ASSERT_TRUE(l5347::set(callControl, l5347::vrtq::customRingWord, 1));
  }
  std::string broken = good.substr(0, 20);  // the signature, then nothing usable
  ASSERT_TRUE(server.put("good.png", good));
  ASSERT_TRUE(server.put("broken.png", broken));
  ASSERT_TRUE(server.put("text.png", "<html>not a picture</html>"));
  auto background = [&](const char* path) {
    parse("<setBackground><background><image>" + url(path) +
          "</image></background></setBackground>");
    return pump();
  };

  EXPECT_EQ(background("/text.png"), (std::vector<std::string>{"card=error"}));
  EXPECT_EQ(root.readFile("/usr/share/graphics/customback.png"), "OLD");
  EXPECT_TRUE(background("/broken.png").empty());
  EXPECT_EQ(root.readFile("/usr/share/graphics/customback.png"), "OLD");
  EXPECT_EQ(GUI_CustomBackgroundOn(), 0) << "the idle screen keeps its picture";
  EXPECT_TRUE(temporaries().empty());

  background("/good.png");
  EXPECT_EQ(root.readFile("/usr/share/graphics/customback.png"), good);
  // What the idle screen reads to show it.
  EXPECT_EQ(GUI_CustomBackgroundOn(), 1);
  GlobalModeSettings g;
  ASSERT_EQ(getGlobalModeSettings(&g), 1);
  EXPECT_EQ(l5347::get(g, l5347::gmode::ringOutput), 0) << "the ring output is left alone";

  parse("<setBackgroundPreview><image>" + url("/good.png") + "</image></setBackgroundPreview>");
  EXPECT_EQ(pump(), (std::vector<std::string>{"card=backpreview&img=/var/tmp/backpreview.png"}));
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(Images, APictureFileBecomesTheViewsImage) {
  if (!startServer()) GTEST_SKIP() << server.why();
  const std::string good = png(0xFF0000);
  ASSERT_TRUE(server.put("pic.png", good));
  DxXml_ImageUrl(url("/pic.png").c_str(), 0x20, 0);
  pump();
  EXPECT_EQ(root.readFile("/var/tmp/imagefile.png"), good);
  EXPECT_STREQ(GUI_ListView()->background.text(), "/var/tmp/imagefile.png");

  // An icon file menu's icons land in their slot's file and map.
  uint8_t id =
      DxXml_ImageUrl(url("/pic.png").c_str(), DXIMG_OBJ_ICON_FILE | DXIMG_OBJ_ICON_MENU, 0);
  ASSERT_NE(id, 0);
  pump();
  EXPECT_EQ(root.readFile("/var/tmp/iconfile0.png"), good) << "the first slot's file";
  PixelMap* map = IMG_GetById(id);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->width, 4);
  EXPECT_TRUE(temporaries().empty());
}

}  // namespace
}  // namespace hs::xml::testing
