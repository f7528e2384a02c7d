// The code page of the user locale: the table that turns a character into
// the call server's native code, built in for the single-byte pages and read
// from a file of exactly 131072 bytes for the double-byte ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "hs/path.h"
#include "lib5347/codepage.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "ui/basic.h"
#include "ui/text.h"

namespace hs::ui::cptables {
extern const uint8_t kIso8859_2[1024];
extern const uint8_t kWin1251[1024];
extern const uint8_t kWin1253[1024];
}  // namespace hs::ui::cptables

namespace {
uint8_t* gTableBuffer = nullptr;
}  // namespace

extern "C" {

const char* GUI_CodePageFile(int language) {
  switch (language) {
    case GUI_LANG_SHIFT_JIS:
      return "/usr/share/graphics/shiftJIShash.tbl";
    case GUI_LANG_GB2312:
      return "/usr/share/graphics/gb2312hash.tbl";
    case GUI_LANG_KSC5601:
      return "/usr/share/graphics/ksc5601hash.tbl";
    case GUI_LANG_BIG5:
      return "/usr/share/graphics/big5hash.tbl";
    default:
      return nullptr;
  }
}

int GUI_LoadCodePageFile(const char* devicePath) {
  if (!devicePath) return -1;
  const std::string path = hs::resolvePath(devicePath);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  // Anything but a regular file of the table's size counts as missing.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != GUI_CODEPAGE_FILE_BYTES) {
    close(fd);
    return -1;
  }
  if (!gTableBuffer) gTableBuffer = static_cast<uint8_t*>(GUI_malloc(GUI_CODEPAGE_FILE_BYTES));
  if (!gTableBuffer) {
    close(fd);
    return -1;
  }
  size_t have = 0;
  while (have < GUI_CODEPAGE_FILE_BYTES) {
    const ssize_t r = read(fd, gTableBuffer + have, GUI_CODEPAGE_FILE_BYTES - have);
    if (r <= 0) break;
    have += static_cast<size_t>(r);
  }
  close(fd);
  if (have != GUI_CODEPAGE_FILE_BYTES) return -1;
  GUI_SetCodePageTable(gTableBuffer, 32768, 6144, 1023);
  return 0;
}

int GUI_SelectCodePage(const char* charset) {
  const int language = GUI_LanguageFromCharset(charset ? charset : "");
  const uint8_t* builtin = nullptr;
  switch (language) {
    case GUI_LANG_8859_2:
      builtin = hs::ui::cptables::kIso8859_2;
      break;
    case GUI_LANG_WIN1251:
      builtin = hs::ui::cptables::kWin1251;
      break;
    case GUI_LANG_WIN1253:
      builtin = hs::ui::cptables::kWin1253;
      break;
    default:
      break;
  }
  if (builtin) {
    GUI_SetCodePageTable(builtin, 256, 64, 1);
  } else if (const char* file = GUI_CodePageFile(language)) {
    if (GUI_LoadCodePageFile(file) != 0) syslog(LOG_WARNING, "Fail to open %s\n", file);
  } else {
    GUI_SetCodePageTable(nullptr, 0, 0, 0);
  }
  return language;
}

}  // extern "C"
