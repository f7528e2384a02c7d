// Messages from other processes on the GUI's named queue: the acceptance
// filter, then what it lets through served by the GUI task as on the device.
// The input is the message: its code (4 bytes, little-endian), then its words.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/fifo.h"
#include "ui/basic.h"
#include "ui/guiqueue.h"
#include "ui/runtime.h"
#include "ui/surface.h"

namespace {

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/named-queue-fuzz-XXXXXX";
  const char* root = mkdtemp(pattern);
  if (root == nullptr) abort();
  setenv("HANDSET_ROOT", root, 1);
  static const std::string made = root;
  std::atexit([] { std::filesystem::remove_all(made); });
  for (const char* d : {"/dev", "/var", "/var/tmp", "/var/log", "/etc"})
    mkdir(hs::resolvePath(d).c_str(), 0755);
  std::ofstream(hs::resolvePath("/dev/fb0"), std::ios::binary)
      << std::string(GUI_FRAME_BYTES, '\0');
  if (GUI_OpenDisplay() != 0) abort();
  GUI_InitSurfaces();
  Basic_Start();
}

bool pointerForm(int code) {
  static const int codes[] = {34, 35, 36, 37, 38, 44, 46, 47, 48, 50, 69};
  for (int c : codes)
    if (c == code) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 4 || size > 4 + 4 * FIFO_MAX_WORDS) return 0;
  const int32_t count = static_cast<int32_t>((size - 4) / 4);
  // As the FIFO reader hands it over: a terminating byte past the words.
  auto* m = static_cast<FifoMsg*>(calloc(1, 8 + 4 * static_cast<size_t>(count) + 1));
  if (m == nullptr) return 0;
  m->type = static_cast<int32_t>(hs::loadU32le(data));
  m->count = count;
  if (count > 0) std::memcpy(m->words, data + 4, 4 * static_cast<size_t>(count));
  if (!GUI_AcceptNamedMsg(m)) {
    evqMsgFree(m);
    return 0;
  }
  if (pointerForm(m->type & 0xFFFF)) __builtin_trap();
  if (sendQueueMsg(GUI_Queue(), GUI_NAMED_ENVELOPE, m) != 0) {
    evqMsgFree(m);
    return 0;
  }
  while (queuePending(GUI_Queue()) > 0) GUI_RunBatch(GUI_TaskHandle);
  return 0;
}
