// The WLAN driver port: how one private driver request reaches the driver.
//
// The adapter library fills the 32-byte interface request itself, byte by
// byte; the port only carries it. The real port hands it to the kernel with a
// socket ioctl; the simulated driver answers it from a model of the driver.
#pragma once

#include <cstddef>
#include <cstdint>

// The driver's event types, the one list the driver, the adapter library and
// the daemon use.
enum : uint32_t {
  IPC_EVENT_ASSOCIATED = 0,
  IPC_EVENT_DISASSOCIATED = 1,
  IPC_EVENT_TKRM_START = 6,
  IPC_EVENT_MEDIA_SPECIFIC = 7,
  IPC_EVENT_EAPOL = 8,
  IPC_EVENT_TYPE_9 = 9,  // registered by the daemon, never handled
  IPC_EVENT_UNBOUND = 10,
  IPC_EVENT_PREAUTH_EAPOL = 11,
};

namespace wlandrv {

// Ioctl numbers of the driver's private requests.
constexpr unsigned long kIoctlSetGet = 0x89F0;  // input present, or nothing at all
constexpr unsigned long kIoctlGet = 0x89F1;     // output only

// The interface request: name (16), code, flags, length, data word.
constexpr size_t kFrameSize = 32;
constexpr size_t kFrameName = 0;
constexpr size_t kFrameNameSize = 16;
constexpr size_t kFrameCode = 16;
constexpr size_t kFrameFlags = 20;
constexpr size_t kFrameLength = 24;
constexpr size_t kFrameData = 28;

constexpr uint32_t kFlagOutput = 1u << 0;
constexpr uint32_t kFlagInput = 1u << 1;

// Request codes the driver itself interprets for event delivery.
constexpr uint32_t kCodeRegisterEvent = 0x22382C;
constexpr uint32_t kCodeUnregisterEvent = 0x223830;

// The registration record the driver keeps and echoes in every event
// (type, registration id, process id, zero, caller word, callback handle).
constexpr size_t kRegistrationSize = 24;
// Netlink event: 16-byte header, registration record, data length, data.
constexpr size_t kNetlinkHeaderSize = 16;
constexpr size_t kEventDataLengthOffset = kRegistrationSize;  // within the payload
constexpr size_t kEventHeaderSize = kRegistrationSize + 4;

class DriverPort {
 public:
  virtual ~DriverPort() = default;
  // Issues one request on the request socket `fd`. `frame` holds the 32 bytes
  // as the library wrote them. When `data` is not null the request's data
  // lies in that buffer (`size` bytes) and the port makes the frame's data
  // word name it; otherwise the data word is inline. The driver writes its
  // answer's length into the frame and its answer inline or into `data`.
  // Returns 0, or a negative value on failure.
  virtual int request(int fd, unsigned long number, uint8_t* frame, void* data, size_t size) = 0;
};

// The port of this process: the one set by setActivePort, else the simulated
// driver's link when $HANDSET_WLAN_DRIVER is "sim", else the kernel.
DriverPort& activePort();
// Puts a port in place for this process (null: back to the default).
void setActivePort(DriverPort* port);

// The device path of the simulated driver's socket.
constexpr const char* kSimSocketPath = "/dev/wlandrv";

}  // namespace wlandrv
