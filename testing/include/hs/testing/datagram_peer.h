// A Unix datagram socket standing in for another process in a test: it binds
// at a device path below the test's root, answers through a script and
// records everything it received. A socket that cannot be set up fails the
// running test.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hs::testing {

class DatagramPeer {
 public:
  using Datagram = std::vector<uint8_t>;
  // Given one received datagram, the datagrams to send back to its sender.
  using Script = std::function<std::vector<Datagram>(const Datagram&)>;

  // Binds at the device path (an old file there is removed first).
  explicit DatagramPeer(std::string_view devicePath);
  ~DatagramPeer();
  DatagramPeer(const DatagramPeer&) = delete;
  DatagramPeer& operator=(const DatagramPeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& hostPath() const { return hostPath_; }

  // From now on a thread of the peer answers every datagram with the script.
  // An answer that cannot be delivered (the sender has gone) is only counted.
  void answer(Script script);

  // The requester's side: sends go to the socket at this device path.
  bool connectTo(std::string_view devicePath);
  bool send(const void* data, size_t size);
  bool send(const Datagram& d) { return send(d.data(), d.size()); }

  // Waits up to ms for the next datagram (only while no script answers).
  bool receive(Datagram* out, int ms);
  // The datagrams waiting now, without waiting for more.
  std::vector<Datagram> drain();

  // Everything received so far, in order, and the host path of the last sender.
  std::vector<Datagram> received() const;
  std::string lastSender() const;
  int undelivered() const;

 private:
  bool receiveOne(Datagram* out);
  void serve();

  std::string hostPath_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  Script script_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Datagram> received_;
  std::string lastSender_;
  int undelivered_ = 0;
};

}  // namespace hs::testing
