// The kernel path: the interface request goes to the driver with a private
// socket ioctl. The driver is a 32-bit one, so its data word holds a 32-bit
// address; a buffer beyond that range cannot be named to it.
#include <net/if.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hs/bytes.h"
#include "wlandrv/port.h"

namespace wlandrv {
namespace {

constexpr size_t kRequestBytes = sizeof(struct ifreq) > kFrameSize ? sizeof(struct ifreq)
                                                                   : kFrameSize;

class RealPort : public DriverPort {
 public:
  int request(int fd, unsigned long number, uint8_t* frame, void* data, size_t) override {
    alignas(8) uint8_t req[kRequestBytes] = {};
    std::memcpy(req, frame, kFrameSize);
    if (data) {
      uintptr_t address = reinterpret_cast<uintptr_t>(data);
      if (address > 0xFFFFFFFFu) {
        std::fprintf(stderr,
                     "driver request: buffer address does not fit the driver's data word\n");
        return -EFAULT;
      }
      hs::storeU32le(req + kFrameData, static_cast<uint32_t>(address));
    }
    int r = ::ioctl(fd, number, req);
    std::memcpy(frame, req, kFrameSize);
    return r;
  }
};

}  // namespace

DriverPort& realPort() {
  static RealPort port;
  return port;
}

}  // namespace wlandrv
