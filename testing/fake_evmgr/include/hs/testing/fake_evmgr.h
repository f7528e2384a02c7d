// A fake event manager: accepts subscribers on "/var/tmp/evmgrsoc" (answering
// "EVMGR_REG" with the acknowledgement event), reads posted events from the
// FIFO "/var/tmp/evmgrque" and relays each one to every subscriber as
// {class, count, words} without the poster's flag word.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hs::testing {

class FakeEvmgr {
 public:
  struct Options {
    bool relay = true;
    // Registrations answered with a plain event before the acknowledgement.
    int nonAcksFirst = 0;
  };
  struct Event {
    int32_t type;
    std::vector<int32_t> words;  // as posted, flag word included
  };

  FakeEvmgr() : FakeEvmgr(Options{}) {}
  explicit FakeEvmgr(Options options);
  ~FakeEvmgr();
  FakeEvmgr(const FakeEvmgr&) = delete;
  FakeEvmgr& operator=(const FakeEvmgr&) = delete;

  std::vector<Event> posted() const;
  bool waitPosted(size_t n, int timeoutMs = 5000) const;
  size_t clients() const;
  bool waitClients(size_t n, int timeoutMs = 5000) const;
  int registrations() const;
  // Sends an event to every subscriber.
  void broadcast(int32_t eventClass, const std::vector<int32_t>& words);
  void broadcastRaw(const std::vector<uint8_t>& bytes);
  // Closes every subscriber's connection.
  void dropClients();
  // Called on the fake's thread for every posted event (for the program's log).
  void onPosted(std::function<void(const Event&)> fn);

 private:
  void run();
  void wake();
  void acceptClient();
  void readClient(int fd);
  void readQueue();
  void sendTo(int fd, const std::vector<uint8_t>& bytes);

  Options options_;
  std::string socketPath_, queuePath_;
  int listenFd_ = -1, queueFd_ = -1, wakeFd_[2] = {-1, -1};
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<int> clients_;
  std::vector<Event> posted_;
  std::vector<std::vector<uint8_t>> outbox_;
  std::vector<uint8_t> queueBuf_;
  std::function<void(const Event&)> onPosted_;
  int registrations_ = 0;
  bool dropRequested_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace hs::testing
