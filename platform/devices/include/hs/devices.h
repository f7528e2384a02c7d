// Port to the handset's kernel devices: the power and audio chip, the frame
// buffer's control requests, the DSP driver timers, the boot cookie, the clock
// device and the flash lock device.
//
// A device path is resolved below the device root. When the resolved file is a
// genuine device (a character device or a procfs entry) requests go to the
// kernel; otherwise the file is a stand-in and requests are answered here. A
// stand-in keeps its state as "key value" lines in "<file>.state" beside it, so
// tests and the sandbox can set inputs and read back what was asked; the DSP
// timers are simulated in memory, per process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hs/device_paths.h"

namespace hs::devices {

// Opens a device; -1 with errno when the file is missing or cannot be opened.
int open(std::string_view devicePath, int flags);
// Issues a request whose argument is an address (the kernel's ioctl result).
int ioctl(int fd, unsigned long request, void* arg);
// Issues a request whose argument is a plain value.
int ioctlValue(int fd, unsigned long request, unsigned long value);
int close(int fd);
// True when fd is a stand-in opened through this port.
bool isStandIn(int fd);
// True when the device path names a genuine device below the root.
bool isRealDevice(std::string_view devicePath);

// Sets the system time: the real clock only when the clock device is genuine,
// otherwise the stand-in clock records it (no test ever moves the host clock).
int setSystemTime(int64_t seconds);
// The time of day as the handset sees it (the host's, plus the stand-in clock's
// offset when one was set).
void timeOfDay(int64_t* seconds, int64_t* microseconds);

// Stand-in state (for tests, the sandbox and the stand-ins themselves).
std::string state(std::string_view devicePath, std::string_view key);
void setState(std::string_view devicePath, std::string_view key, std::string_view value);
void clearState(std::string_view devicePath, std::string_view key);
// A request answered with -1 and this errno until cleared ("fail.<request>").
void failRequest(std::string_view devicePath, unsigned long request, int err);

// Creates the stand-in files below the current root: the device files, a
// zeroed 176 x 220 RGB565 frame buffer, /dev/mtdblock/0 (4096 zero bytes)
// and /dev/root -> rootTarget.
void createStandIns(std::string_view rootTarget = "mtdblock/6");

// The in-memory DSP driver-timer stand-in.
namespace dsp {
struct Timer {
  uint32_t id;
  uint32_t queue;
  uint32_t blockWord;     // the caller's control-block word
  uint32_t callbackWord;  // the caller's callback word
  uint32_t value1, value2;
  uint32_t argumentWord;
  uint32_t oneShot = 0, period = 0;
  bool enabled = false;
  uint32_t expiries = 0;
};
std::vector<Timer> timers();
std::vector<uint32_t> queues();
// Makes a timer expire now; false when there is no such timer.
bool fire(uint32_t timerId);
// Delivers an expiry record as the driver would, whatever it holds (for
// records that name another queue or unknown words).
void inject(uint32_t queue, uint32_t callbackWord, uint32_t argumentWord, uint32_t timerId,
            uint32_t blockWord, uint32_t event);
// Hangs the driver up: every waiter gets event 16.
void hangUp();
// Forgets all queues and timers (between test cases).
void reset();
}  // namespace dsp

}  // namespace hs::devices
