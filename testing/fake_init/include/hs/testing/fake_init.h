// A fake init process: creates init's System V queue (key
// ftok("/tmp/initmsgq", 0), the file made if missing) and records every
// command sent to it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hs::testing {

class FakeInit {
 public:
  struct Command {
    long type;
    int32_t event;
    int32_t length;
    std::vector<uint8_t> data;  // all 32 bytes
    size_t size;                // bytes received after the type
  };

  FakeInit();
  ~FakeInit();
  FakeInit(const FakeInit&) = delete;
  FakeInit& operator=(const FakeInit&) = delete;

  int queueId() const { return queue_; }
  std::vector<Command> commands() const;
  bool waitCommands(size_t n, int timeoutMs = 5000) const;
  void onCommand(std::function<void(const Command&)> fn);

 private:
  void run();

  int queue_ = -1;
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<Command> commands_;
  std::function<void(const Command&)> onCommand_;
  std::thread thread_;
};

}  // namespace hs::testing
