// A stand-in for the audio server: reads the event and tone queues (keys made
// from "/var/tmp/audioEventQ" and "/var/tmp/audioToneEventQ" under the root),
// records every command, and answers requests on the requester's reply queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace hs::testing {

class FakeAudio {
 public:
  struct Command {
    long client = 0;  // the message type: the sender's client id
    int code = 0;
    bool tone = false;  // came on the tone queue
    std::vector<uint8_t> data;
    int32_t word(size_t i) const;
  };

  FakeAudio();
  ~FakeAudio();
  FakeAudio(const FakeAudio&) = delete;
  FakeAudio& operator=(const FakeAudio&) = delete;

  // Commands with this code carry the {length, reply queue} header and are
  // answered with these bytes (cut or zero-padded to the asked length).
  void setAnswer(int code, std::vector<uint8_t> answer);
  std::vector<Command> commands();
  void clear();
  // Waits until at least n commands arrived; false on time-out.
  bool waitFor(size_t n, int timeoutMs = 2000);
  void onCommand(std::function<void(const Command&)> f);

 private:
  void run();
  int eventQueue_ = -1, toneQueue_ = -1;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Command> commands_;
  std::map<int, std::vector<uint8_t>> answers_;
  std::function<void(const Command&)> onCommand_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace hs::testing
