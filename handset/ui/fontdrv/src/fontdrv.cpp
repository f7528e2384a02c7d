#include "ui/fontdrv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "hs/bytes.h"
#include "hs/fontengine.h"
#include "hs/path.h"
#include "lib5347/gui.h"
#include "lib5347/util.h"

namespace hs::fontdrv {
namespace {

constexpr size_t kGlyphBudget = 20000;
constexpr int32_t kAxisCoordinate = 0x10CCC;

// {normal first group, normal second group, large first, large second}.
constexpr uint16_t kSizes[4][FNT_INSTANCES] = {
    {0x0C0E, 0x1620, 0x0D0F, 0x0B0C, 0x0C0D, 0x1014, 0x0C0E},
    {0x0C0E, 0x1620, 0x0D0F, 0x0B0C, 0x0C0D, 0x1014, 0x0C0E},
    {0x0E11, 0x1620, 0x0F12, 0x0D0F, 0x0E10, 0x1216, 0x0C0E},
    {0x0D11, 0x1620, 0x0E12, 0x0C0F, 0x0D10, 0x1216, 0x0C0E},
};

struct Instance {
  const uint8_t* data = nullptr;
  size_t length = 0;
  uint16_t size = 0;
  uint16_t id = 0;
  std::unique_ptr<fe::Scaler> scaler;
};

struct Asterisk {
  FntAsterisk rec{};
  std::vector<uint8_t> bits;
};

struct Driver {
  std::unique_ptr<fe::Engine> engine;
  std::unique_ptr<fe::GlyphCache> cache;
  std::vector<uint8_t> file;    // the loaded file, header included
  std::vector<uint8_t> staged;  // a file that passed the checks, not yet installed
  Instance inst[FNT_INSTANCES];
  unsigned installCount = 0;
  int current = FNT_NONE;
  uint16_t currentSize = 0;
  uint16_t currentId = 0xFFFF;
  fe::Scaler* currentScaler = nullptr;
  Asterisk asterisk[3];
};

Driver& drv() {
  static Driver d;
  return d;
}

bool languageInSecondGroup(int language) {
  return language == 1 || language == 5 || language == 6 || language == 7;
}

int readFile(const char* path, std::vector<uint8_t>* out) {
  if (!path) return -1;
  std::string host = hs::resolvePath(path);
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // Size first: an oversized or short file never gets a buffer.
  if (st.st_size < FNT_HEADER_SIZE || static_cast<uint64_t>(st.st_size) > FNT_MAX_FILE) {
    ::close(fd);
    return -3;
  }
  std::vector<uint8_t> buf(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  buf.resize(got);
  int rc = FNT_CheckFontImage(buf.data(), buf.size());
  if (rc == 0) *out = std::move(buf);
  return rc;
}

void takeDown(Instance& in) {
  Driver& d = drv();
  if (in.scaler && d.currentScaler == in.scaler.get()) d.currentScaler = nullptr;
  in.scaler.reset();
}

fe::BorderColours bordered(int style) {
  // Style 1: dark glyph, light border; style 2 the other way round.
  if (style == 1) return {{0, 0, 0}, {255, 255, 255}};
  return {{255, 255, 255}, {0, 0, 0}};
}

const fe::Glyph* renderCurrent(unsigned character, int style) {
  Driver& d = drv();
  if (!d.currentScaler || !d.cache) return nullptr;
  if (style < 0 || style > 2) style = 0;
  if (const fe::Glyph* g = d.cache->find(d.currentId, character, style)) return g;
  fe::Glyph g;
  int rc = style == 0 ? d.currentScaler->render(character, &g)
                      : d.currentScaler->renderBordered(character, bordered(style), &g);
  if (rc != fe::kOk) {
    syslog(LOG_INFO, "Failed T2K_RenderGlyph() [%d]!\n", rc);
    return nullptr;
  }
  return d.cache->insert(d.currentId, character, style, std::move(g));
}

void buildAsterisks() {
  Driver& d = drv();
  for (int style = 0; style < 3; ++style) {
    Asterisk& a = d.asterisk[style];
    a = Asterisk{};
    const fe::Glyph* g = renderCurrent('*', style);
    if (!g) continue;
    a.bits = g->bits;
    a.rec.advance8 = static_cast<uint8_t>(g->advance);
    a.rec.width = g->width;
    a.rec.height = g->height;
    a.rec.left = g->left;
    a.rec.top = g->top - 3;  // sits 3 pixels lower than the letters
    a.rec.advance = g->advance;
    a.rec.rowBytes = g->rowBytes;
    a.rec.bits = a.bits.data();
  }
}

}  // namespace

uint16_t packedSize(int instance, int language, bool large) {
  if (instance < 0 || instance >= FNT_INSTANCES) return 0;
  int table = (large ? 2 : 0) + (languageInSecondGroup(language) ? 1 : 0);
  return kSizes[table][instance];
}

int loadFonts(const char* path, bool large, int language) {
  Driver& d = drv();
  syslog(LOG_INFO, "Init font: %s %d\n", path ? path : "(null)", large ? 1 : 0);
  if (!d.engine) T2K_Init();
  int rc = FNT_ReadFontFile(path, 0);
  if (rc != 0) {
    syslog(LOG_INFO, "Load %s fail:%d\n", path ? path : "(null)", rc);
    return -1;
  }
  // The new font replaces the old one only when the engine can scale it.
  const uint16_t size0 = packedSize(0, language, large);
  int err = 0;
  auto trial =
      d.engine->newScaler(d.staged.data() + FNT_HEADER_SIZE, d.staged.size() - FNT_HEADER_SIZE,
                          size0 >> 8, size0 & 0xFF, &err);
  if (!trial) {
    syslog(LOG_ERR, "Failed to recognise Font type\n");
    syslog(LOG_INFO, "Load %s fail:%d\n", path ? path : "(null)", -4);
    d.staged.clear();
    return -1;
  }
  trial.reset();
  for (int i = 0; i < FNT_INSTANCES; ++i) T2K_UninstallFont(i);
  d.file.swap(d.staged);
  d.staged.clear();
  d.staged.shrink_to_fit();
  d.cache->purge();
  d.current = FNT_NONE;
  d.currentScaler = nullptr;
  d.currentId = 0xFFFF;
  for (int i = 0; i < FNT_INSTANCES; ++i) {
    d.inst[i].data = d.file.data() + FNT_HEADER_SIZE;
    d.inst[i].length = d.file.size() - FNT_HEADER_SIZE;
    d.inst[i].size = packedSize(i, language, large);
    T2K_InstallFont(i);
  }
  FNT_SelectSize(FNT_ASTERISK_SIZE);
  buildAsterisks();
  T2K_UninstallFont(FNT_ASTERISK_SIZE);
  FNT_SelectSize(0);
  return 0;
}

uint16_t instanceSize(int instance) {
  return instance >= 0 && instance < FNT_INSTANCES ? drv().inst[instance].size : 0;
}
bool instanceHasScaler(int instance) {
  return instance >= 0 && instance < FNT_INSTANCES && drv().inst[instance].scaler != nullptr;
}
uint16_t instanceId(int instance) {
  return instance >= 0 && instance < FNT_INSTANCES ? drv().inst[instance].id : 0;
}

void resetForTest() {
  Driver& d = drv();
  for (auto& in : d.inst) in = Instance{};
  for (auto& a : d.asterisk) a = Asterisk{};
  d.currentScaler = nullptr;
  d.current = FNT_NONE;
  d.currentId = 0xFFFF;
  d.currentSize = 0;
  d.file.clear();
  d.staged.clear();
  if (d.cache) d.cache->purge();
}

}  // namespace hs::fontdrv

using namespace hs::fontdrv;

extern "C" {

void T2K_Init(void) {
  auto& d = drv();
  if (d.engine) return;
  d.engine = std::make_unique<hs::fe::Engine>();
  if (!d.engine->ok()) {
    syslog(LOG_ERR, "btfntdrv: assertion failed: errCode == 0");
    std::abort();
  }
  d.cache = std::make_unique<hs::fe::GlyphCache>(kGlyphBudget);
}

int FNT_CheckFontImage(const uint8_t* data, size_t size) {
  if (!data || size < FNT_HEADER_SIZE) return -3;
  const uint32_t length = hs::loadU32le(data + FNT_OFF_LENGTH);
  if (size - FNT_HEADER_SIZE != length) return -3;
  uint32_t sum = 0;
  const uint8_t* p = data + FNT_HEADER_SIZE;
  for (uint32_t i = 0; i + 4 <= length; i += 4) sum += hs::loadU32le(p + i);
  return sum == hs::loadU32le(data + FNT_OFF_SUM) ? 0 : -2;
}

int FNT_ReadFontFile(const char* path, int instance) {
  (void)instance;  // every instance shares the one payload
  std::vector<uint8_t> buf;
  int rc = readFile(path, &buf);
  if (rc == 0) drv().staged = std::move(buf);
  return rc;
}

void T2K_InstallFont(int instance) {
  auto& d = drv();
  if (instance < 0 || instance >= FNT_INSTANCES || !d.engine) return;
  Instance& in = d.inst[instance];
  takeDown(in);
  if (!d.engine->recognises(in.data, in.length)) {
    syslog(LOG_ERR, "Failed to recognise Font type\n");
  } else {
    int err = 0;
    in.scaler = d.engine->newScaler(in.data, in.length, in.size >> 8, in.size & 0xFF, &err);
    if (!in.scaler) syslog(LOG_ERR, "font instance %d not built: %d\n", instance, err);
  }
  in.id = static_cast<uint16_t>(d.installCount++ % FNT_INSTANCES);
}

void T2K_UninstallFont(int instance) {
  if (instance < 0 || instance >= FNT_INSTANCES) return;
  takeDown(drv().inst[instance]);
}

void FNT_SelectSize(int index) {
  auto& d = drv();
  if (index == d.current) return;
  if (index < 0 || index >= FNT_INSTANCES || !d.inst[index].scaler) return;
  Instance& in = d.inst[index];
  d.current = index;
  d.currentSize = in.size;
  d.currentId = in.id;
  d.currentScaler = in.scaler.get();
  if (in.scaler->axisCount() == 1) in.scaler->setCoordinate(0, kAxisCoordinate);
}

int FNT_CurrentSize(void) {
  auto& d = drv();
  for (int i = 0; i < FNT_INSTANCES; ++i)
    if (d.inst[i].id == d.currentId && d.inst[i].scaler) return i;
  return 0;
}

const uint8_t* FNT_RenderGlyph(unsigned int character, int* width, int* height, int* rowBytes,
                               int* left, int* top, int* advance, int borderStyle) {
  const hs::fe::Glyph* g = renderCurrent(character, borderStyle);
  if (!g) return nullptr;
  if (width) *width = g->width;
  if (height) *height = g->height;
  if (rowBytes) *rowBytes = g->rowBytes;
  if (left) *left = g->left;
  if (top) *top = g->top;
  if (advance) *advance = g->advance;
  static const uint8_t kEmpty = 0;
  return g->bits.empty() ? &kEmpty : g->bits.data();
}

int FNT_GlyphAdvance(unsigned int character, int borderStyle) {
  int advance = 0;
  if (!FNT_RenderGlyph(character, nullptr, nullptr, nullptr, nullptr, nullptr, &advance,
                       borderStyle))
    return 0;
  return advance;
}

void T2K_FreeMem(void) {
  if (drv().cache) drv().cache->purge();
}

const FntAsterisk* FNT_Asterisk(int borderStyle) {
  if (borderStyle < 0 || borderStyle > 2) borderStyle = 0;
  return &drv().asterisk[borderStyle].rec;
}

int FNT_LoadFonts(const char* path, int large) {
  return loadFonts(path, large != 0, GUI_getLanguage());
}

}  // extern "C"
