// A stand-in for cfgmgr: creates the configuration store as cfgmgr does (keys
// from the resolved "/tmp", 17 semaphores at 1), fills every group with its
// defaults, serves "/var/cfgmgr.sd", records each message and answers the
// reset, import and export requests with a type-7 reply.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hs::testing {

struct CfgmgrMessage {
  int32_t type = 0;
  std::vector<uint8_t> payload;
  // Words of a change event (types 1 and 2) or a reset (type 5).
  int32_t word(size_t i) const;
  int32_t event() const { return word(0); }
  int32_t argCount() const { return word(1); }
  int32_t argument() const { return word(2); }
  // The two 128-byte texts of an export or import request.
  std::string text(size_t i) const;
  // One line: "type event argc argument" for events, "5 kind" for a reset,
  // "type first|second" for the transfer requests.
  std::string line() const;
};

class FakeCfgmgr {
 public:
  FakeCfgmgr() = default;
  ~FakeCfgmgr();
  FakeCfgmgr(const FakeCfgmgr&) = delete;
  FakeCfgmgr& operator=(const FakeCfgmgr&) = delete;

  // Creates the store below the current device root (an old one is removed)
  // and fills it with the defaults. False when a System V step fails.
  bool createStore();
  // Removes the store's segment and semaphore set.
  void removeStore();
  uint8_t* store() const { return store_; }
  int semId() const { return semid_; }

  // Serves the socket on a thread of its own until stop().
  bool serve();
  void stop();
  // Closes every client connection (a cfgmgr restart as the clients see it).
  void dropClients();

  std::vector<CfgmgrMessage> messages() const;
  void clearMessages();
  // Waits until at least n messages arrived (CLOCK_MONOTONIC, bounded).
  bool waitForMessages(size_t n, int timeoutMs = 5000) const;
  // The result word of the type-7 replies (0 = success).
  void setReplyResult(int32_t result) { result_ = result; }
  // Appends each message's line() to this file (for a fake in another process).
  void setMessageLog(const std::string& hostPath) { logPath_ = hostPath; }
  // Passes each change event on to the event manager's queue
  // ("/var/tmp/evmgrque") as a configuration event (class 64) whose first word
  // is the event number, as cfgmgr does; skipped while the queue has no reader.
  void setEvmgrRelay(bool on) { relay_ = on; }

  // Defaults of every group (manufacturing blocks included) into a whole
  // store image, or of one group type (entries 0 to 3 for types 0 to 2).
  static void fillDefaults(uint8_t* store);
  static void fillGroupDefaults(uint8_t* store, int type);

 private:
  void run();
  void handle(const CfgmgrMessage& m, int fd);
  void resetGroups(int kind);
  void lockAll(bool take);

  uint8_t* store_ = nullptr;
  int shmid_ = -1;
  int semid_ = -1;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::string socketPath_;
  std::string logPath_;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<CfgmgrMessage> messages_;
  std::vector<int> clients_;
  bool dropRequested_ = false;
  std::atomic<int32_t> result_{0};
  std::atomic<bool> relay_{false};
};

}  // namespace hs::testing
