// A TFTP server driven by a script, for the answers a real server never gives.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tftptest {

struct Datagram {
  std::vector<uint8_t> bytes;
  sockaddr_in from{};
};

// A UDP socket on a loopback address (port 0: any free port).
class Udp {
 public:
  explicit Udp(uint16_t port = 0, uint32_t hostOrderAddress = INADDR_LOOPBACK);
  ~Udp();
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;
  bool ok() const { return fd_ >= 0; }
  void sendTo(const std::vector<uint8_t>& bytes, const sockaddr_in& to) const;
  // Waits up to timeoutMs; false when nothing came.
  bool receive(Datagram* out, int timeoutMs) const;

 private:
  int fd_ = -1;
};

std::vector<uint8_t> dataPacket(uint16_t block, const std::string& payload);

// Listens on 127.0.0.1:69 and runs the script, on its own thread, for every
// read request (the request carries the client's address).
class ScriptedServer {
 public:
  using Script = std::function<void(const Datagram& rrq)>;
  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  bool listening() const { return listener_.ok(); }
  // Number of read requests seen.
  int requests() const { return requests_; }

 private:
  Udp listener_;
  Script script_;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tftptest
