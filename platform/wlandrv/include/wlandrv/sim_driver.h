// A simulated WLAN driver: answers the private requests from a model of the
// driver's state and sends driver events over real netlink sockets to the
// processes that registered for them, as the driver on "wlan0" does.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "wlandrv/port.h"

namespace wlandrv {

// One request as the driver saw it.
struct SimRequest {
  unsigned long number = 0;
  std::array<uint8_t, kFrameSize> frame{};  // as received (data word as sent)
  uint32_t code = 0;
  uint32_t flags = 0;
  uint32_t length = 0;
  std::vector<uint8_t> input;  // the input bytes (inline or from the buffer)
  int result = 0;
};

struct SimRegistration {
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t pid = 0;
  std::array<uint8_t, kRegistrationSize> record{};  // as the driver holds it
};

class SimDriver : public DriverPort {
 public:
  SimDriver();
  ~SimDriver() override;
  SimDriver(const SimDriver&) = delete;
  SimDriver& operator=(const SimDriver&) = delete;

  int request(int fd, unsigned long number, uint8_t* frame, void* data, size_t size) override;

  // The answer to requests with this code (gets and exchanges).
  void setAnswer(uint32_t code, std::vector<uint8_t> bytes);
  // Queues one answer for this code, used (once) before the standing one.
  void pushAnswer(uint32_t code, std::vector<uint8_t> bytes);
  // Makes every request with this code fail with `result` (0 clears).
  void setFailure(uint32_t code, int result);
  // Reports `length` as the answer's length for this code, whatever was
  // written (a driver that misreports).
  void setReportedLength(uint32_t code, uint32_t length);
  // When on, setting an SSID associates and sends an associated event.
  void setAutoAssociate(bool on);

  std::vector<SimRequest> requests() const;
  void clearRequests();
  // The last input stored by a request with this code (empty when none).
  std::vector<uint8_t> lastInput(uint32_t code) const;
  std::vector<std::vector<uint8_t>> transmittedFrames() const;
  std::vector<SimRegistration> registrations() const;

  void associate(const std::array<uint8_t, 6>& bssid, const std::vector<uint8_t>& ssid,
                 uint32_t channel);
  void disassociate();

  // Sends one event of `type` with `data` to every registration of that type;
  // returns how many were sent.
  int emitEvent(uint32_t type, const std::vector<uint8_t>& data);
  // Sends raw bytes as one netlink datagram to port id `pid`; false on failure.
  bool sendNetlink(uint32_t pid, const std::vector<uint8_t>& datagram);
  // The whole netlink message of an event for one registration.
  static std::vector<uint8_t> eventMessage(const SimRegistration& reg,
                                           const std::vector<uint8_t>& data);

 private:
  std::vector<uint8_t> answerFor(uint32_t code, const std::vector<uint8_t>& input, bool exchange,
                                 size_t capacity);
  int emitLocked(uint32_t type, const std::vector<uint8_t>& data);
  bool sendLocked(uint32_t pid, const std::vector<uint8_t>& datagram);

  mutable std::mutex mutex_;
  std::map<uint32_t, std::vector<uint8_t>> values_;
  std::map<uint32_t, std::deque<std::vector<uint8_t>>> queued_;
  std::map<uint32_t, int> failures_;
  std::map<uint32_t, uint32_t> reportedLengths_;
  std::vector<SimRequest> requests_;
  std::vector<std::vector<uint8_t>> transmitted_;
  std::vector<SimRegistration> registrations_;
  uint32_t nextRegistration_ = 1;
  bool autoAssociate_ = false;
  int netlink_ = -1;
};

}  // namespace wlandrv
