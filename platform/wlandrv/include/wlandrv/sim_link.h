// The simulated driver across processes: a program serves a SimDriver on a
// Unix sequenced-packet socket, and SimLinkPort carries each request to it.
//
// Request: u32 ioctl number, 32-byte frame, u32 has-buffer, u32 buffer size,
// buffer bytes. Answer: i32 result, 32-byte frame, u32 buffer size, buffer
// bytes. All little-endian.
#pragma once

#include <mutex>
#include <string>

#include "wlandrv/port.h"

namespace wlandrv {

class SimDriver;

class SimLinkPort : public DriverPort {
 public:
  SimLinkPort() = default;
  ~SimLinkPort() override;
  int request(int fd, unsigned long number, uint8_t* frame, void* data, size_t size) override;

 private:
  bool connectLocked();
  std::mutex mutex_;
  int fd_ = -1;
};

// Serves `driver` on the socket at `devicePath` until `stop` becomes true
// (checked between requests). Returns false when the socket cannot be set up.
bool serveSimDriver(SimDriver& driver, const std::string& devicePath, const volatile bool& stop);

}  // namespace wlandrv
