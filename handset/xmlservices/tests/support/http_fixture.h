// Runs the HTTP client's two threads for a test and records how each request
// ended; reads what the client posted to the GUI task.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hs/testing/temp_root.h"
#include "xmlservices/http.h"

namespace hs::xml::testing {

struct Ended {
  int state = -1;
  int status = 0;
  std::string body;  // buffered or streamed
  std::string url;
  int refresh = 0;
  int expired = 0;
  int contentType = 0;
  int verdict = 0;
  int calls = 0;
};

// An uncompressed BMP file of grey levels (level(column, row), row 0 at the
// top), with the grey palette of 256 entries.
std::string greyBmp(int width, int height, const std::function<int(int, int)>& level, int bits = 8,
                    const char* magic = "BM");

// Starts the connect loop and the receive thread once per process.
void startHttpThreads();

class HttpTest : public hs::testing::RootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens a buffered GET (or, with capacity 0, a streamed one) that the
  // fixture records; returns its handle.
  uint32_t get(const std::string& url, uint32_t capacity = 4096);
  uint32_t post(const std::string& url, const std::string& form);
  // Waits until the request ended; false on time-out.
  bool wait(uint32_t handle, int timeoutMs = 5000);
  Ended ended(uint32_t handle);
  // The request strings posted to the GUI task since the last call, as
  // "name=value&..." with the names sorted.
  std::vector<std::string> posted();
  // Key presses (message 35) and releases (34) read by the last posted():
  // "down 5", "up 5".
  std::vector<std::string> keys_;
  std::string fetch(const std::string& url, uint32_t capacity = 4096);
  // Plays the GUI task for picture downloads: hands their messages to the
  // engine and calls draw after each round, until done() (true) or the
  // time-out (false). Other messages are dropped.
  bool runGuiTask(const std::function<bool()>& done, const std::function<void()>& draw,
                  int timeoutMs = 8000);

  std::vector<uint32_t> opened_;
};

}  // namespace hs::xml::testing
