// libFuzzer entry: a pushed request through the relay, and the push handler's
// reply datagram as the relay reads it. The first byte picks the body (0 an
// XML object, 1 a screenshot, 2 a change, otherwise the input's text is the
// body itself); then the reply's type (4 bytes, little-endian) and its text.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/fifo.h"
#include "lib5347/gui_msg.h"

namespace {

std::mutex g_replyMutex;
int32_t g_replyType = 0;
std::vector<int32_t> g_replyWords;

// The push handler: answers each relayed request with the current reply.
void pushHandler(int fd) {
  for (;;) {
    FifoMsg* m = nullptr;
    if (fifoRead(fd, &m, FIFO_READ_BLOCK) != FIFO_READ_OK || m == nullptr) continue;
    evqMsgFree(m);
    std::lock_guard<std::mutex> lock(g_replyMutex);
    fifoNameSend(GUI_REPLY_QUEUE_PATH, g_replyType, static_cast<int>(g_replyWords.size()),
                 g_replyWords.data(), 0);
  }
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/relay-fuzz-XXXXXX";
  const char* root = mkdtemp(pattern);
  if (root == nullptr) abort();
  setenv("HANDSET_ROOT", root, 1);
  static const std::string made = root;
  std::atexit([] { std::filesystem::remove_all(made); });
  for (const char* d : {"/var", "/var/tmp", "/var/log", "/etc"})
    mkdir(hs::resolvePath(d).c_str(), 0755);
  const int fd = fifoCreate(GUI_POST_QUEUE_PATH, 0);
  if (fd < 0) abort();
  std::thread(pushHandler, fd).detach();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 5) return 0;
  std::string body;
  const uint8_t pick = data[0];
  const uint8_t* rest = data + 5;
  const size_t restSize = size - 5;
  std::vector<int32_t> words((std::min<size_t>(restSize, 4 * FIFO_MAX_WORDS) + 3) / 4, 0);
  if (!words.empty()) std::memcpy(words.data(), rest, std::min(restSize, 4 * words.size()));
  switch (pick) {
    case 0:
      body = "XML=<Object/>";
      break;
    case 1:
      body = "Screenshot";
      break;
    case 2:
      body = "Change?key=value";
      break;
    default:
      body.assign(reinterpret_cast<const char*>(rest),
                  strnlen(reinterpret_cast<const char*>(rest), restSize));
      break;
  }
  {
    std::lock_guard<std::mutex> lock(g_replyMutex);
    g_replyType = static_cast<int32_t>(hs::loadU32le(data + 1));
    g_replyWords = words;
  }
  // A screenshot reply may name the one file the relay reads.
  if (pick == 1 && restSize > 0 && rest[0] == 'S') {
    const std::string shot = hs::resolvePath(hs::gui::kScreenshotPath);
    FILE* f = fopen(shot.c_str(), "wb");
    if (f != nullptr) {
      fwrite(rest, 1, restSize, f);
      fclose(f);
    }
  }
  static std::vector<char> reply(GUI_POST_REPLY_SIZE);
  hs::gui::relayHttpPost(body.c_str(), "user", "secret", reply.data(),
                         std::chrono::milliseconds(500));
  return 0;
}
