// A fake of the network daemon: creates its twelve System V queues (keys
// ftok("/tmp", 'a' + i) below the root, owner-only) and records every message
// that arrives on queue 4, the inetd queue.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hs::testing {

class FakeNetd {
 public:
  static constexpr int kQueues = 12;
  static constexpr int kInetdQueue = 4;
  struct Command {
    long type;
    std::vector<uint8_t> body;  // the bytes after the type, as received
  };

  // With read false nobody takes messages off the queues (they fill up).
  explicit FakeNetd(bool read = true);
  ~FakeNetd();
  FakeNetd(const FakeNetd&) = delete;
  FakeNetd& operator=(const FakeNetd&) = delete;

  bool ok() const;
  int queueId(int index) const { return index >= 0 && index < kQueues ? queues_[index] : -1; }
  std::vector<Command> commands() const;
  bool waitCommands(size_t n, int timeoutMs = 5000) const;
  void onCommand(std::function<void(const Command&)> fn);
  // Removes one queue, as a daemon that is not running leaves it.
  void removeQueue(int index);

 private:
  void run();

  int queues_[kQueues];
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<Command> commands_;
  std::function<void(const Command&)> onCommand_;
  std::thread thread_;
};

}  // namespace hs::testing
