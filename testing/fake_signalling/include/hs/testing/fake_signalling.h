// A stand-in for the call-signalling process: reads "/var/tmp/skcpque",
// attaches the call-state record, and keeps the call logs as the real process
// does: a dial adds a placed call, a hang-up ends it with its duration.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hs::testing {

class FakeSignalling {
 public:
  struct Message {
    int32_t type = 0;
    std::vector<int32_t> words;
    int code() const { return (type >> 16) & 0xFF; }     // GUI events
    int argument() const { return (type >> 24) & 0xFF; }
    std::string text(size_t offset) const;  // NUL-terminated text at a payload offset
  };

  // registered: the handset starts registered with a call server.
  explicit FakeSignalling(bool registered = true);
  ~FakeSignalling();
  FakeSignalling(const FakeSignalling&) = delete;
  FakeSignalling& operator=(const FakeSignalling&) = delete;

  bool ready() const { return fd_ >= 0; }
  std::vector<Message> messages();
  bool waitFor(size_t n, int timeoutMs = 2000);
  // Adds a received (list 2) or missed (list 0) call as the process does when
  // one comes in; returns its slot.
  int incomingCall(int list, const std::string& number, const std::string& name);

 private:
  void run();
  void handle(const Message& m);
  int fd_ = -1;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
  std::string dialled_;
  std::string keyed_;  // typed on the idle screen, not yet called
  long callStart_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace hs::testing
