// A stand-in for the barcode server: makes "/tmp/bc_cmd" and "/tmp/bc_rep"
// (owner-only FIFOs under the root), answers each command frame with a
// scripted status, data and delay, writes events to the clients' event pipes
// and records every frame it receives.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hs::testing {

class FakeBcServer {
 public:
  struct Answer {
    int status = 0;
    std::vector<uint8_t> data;
    int delayMs = 0;
    // When set, these bytes are written instead of a reply frame.
    bool raw = false;
    std::vector<uint8_t> rawBytes;
  };
  struct Frame {
    int code = 0;
    std::vector<uint8_t> data;
  };

  FakeBcServer();
  ~FakeBcServer();
  FakeBcServer(const FakeBcServer&) = delete;
  FakeBcServer& operator=(const FakeBcServer&) = delete;

  // Makes the pipes and serves until stop(). False when the pipes cannot be made.
  bool start();
  void stop();

  // The answer to every later command with this code (replaces the default).
  void script(int code, const Answer& answer);
  // The barcode sent as an event (type 96) after a start-trigger command.
  void setBarcode(const std::string& text);
  // Appends each received frame as "code hex\n" to this host file.
  void recordTo(const std::string& hostPath);

  std::vector<Frame> frames();
  void clearFrames();
  // Registered client process ids (command 49, removed by 50).
  std::vector<int> clients();
  // Writes one event frame to a client's pipe (all registered clients for pid 0).
  // length overrides the header's length when not negative.
  bool sendEvent(int pid, int type, const std::vector<uint8_t>& data, int length = -1);
  // Handles one control line: "event <pid|all> <type> <hex>", "event <pid|all>
  // <type> fill <n>", "scan <text>".
  bool control(const std::string& line);

 private:
  void serve();
  void handle(int code, const std::vector<uint8_t>& data);
  void reply(int status, const std::vector<uint8_t>& data);
  void sendBarcode(const std::string& text);

  std::mutex mutex_;
  std::map<int, Answer> answers_;
  std::vector<Frame> frames_;
  std::vector<int> clients_;
  int focus_ = 0;
  std::string barcode_ = "4006381333931";
  std::string record_;
  int command_ = -1;
  int reply_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace hs::testing
