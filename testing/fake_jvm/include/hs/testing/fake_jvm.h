// A stand-in for the Java VM: listens for commands on TCP 127.0.0.1:13322 and
// for key datagrams on "/var/log/KEYBOARD", records what arrives, and owns the
// shared frame buffer, its semaphore and the MIDlet state table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hs::testing {

class FakeJvm {
 public:
  struct Key {
    int32_t code, type;
  };
  struct Midlet {
    int state = 0;
    std::string name;
    int suite = 0;
    int32_t resources[3] = {-1, -1, -1};
  };

  FakeJvm();
  ~FakeJvm();
  FakeJvm(const FakeJvm&) = delete;
  FakeJvm& operator=(const FakeJvm&) = delete;

  bool listening() const { return listen_ >= 0; }
  // The command texts (up to the first NUL of each 256-byte command).
  std::vector<std::string> commands();
  std::vector<Key> keys();
  void clear();
  bool waitForCommands(size_t n, int timeoutMs = 2000);
  bool waitForKeys(size_t n, int timeoutMs = 2000);
  // Writes entry i of the state table as the VM does.
  void setMidlet(int i, const Midlet& m);
  // Fills the frame buffer with one 16-bit pixel value.
  void fillFrame(uint16_t pixel);

 private:
  void run();
  int listen_ = -1, keys_ = -1;
  int frameId_ = -1, semId_ = -1, tableId_ = -1;
  uint8_t* frame_ = nullptr;
  uint8_t* table_ = nullptr;
  std::string keyPath_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> commands_;
  std::vector<Key> received_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace hs::testing
