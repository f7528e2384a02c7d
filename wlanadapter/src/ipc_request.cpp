// Driver requests: the 32-byte interface request, built byte by byte, carried
// to the driver by the driver port.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "hs/bytes.h"
#include "wlanadapter/ipc.h"
#include "wlanadapter_internal.h"
#include "wlandrv/port.h"

namespace {

constexpr uint32_t kMaxSetGet = 0xFFFE;

// One request socket per process, shared by every open channel: it stays
// open while any channel is open, so closing one adapter's channel does not
// cut the others off.
std::mutex g_socketMutex;
int g_socket = -1;
int g_openChannels = 0;

int finishRequest(int r, uint32_t flags, uint32_t code, const uint8_t* frame,
                  const std::vector<uint8_t>& setget, uint32_t length, void* output,
                  uint32_t outputSize, uint32_t* returned);

int requestSocket() {
  std::lock_guard<std::mutex> lock(g_socketMutex);
  return g_socket;
}

}  // namespace

int IPC_OpenRequestSocket() {
  for (int family : {AF_INET, AF_IPX, AF_AX25, AF_APPLETALK}) {
    int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) return fd;
  }
  return -1;
}

void IPC_ChannelInit(IPC_CHANNEL* cell) {
  if (!cell) return;
  cell->interfaceName = nullptr;
  ipc_Initialize();
}

const char* IPC_ChannelOpen(IPC_CHANNEL* cell, const char* interfaceName) {
  if (!cell) return nullptr;
  std::lock_guard<std::mutex> lock(g_socketMutex);
  if (cell->interfaceName) {
    cell->interfaceName = (interfaceName && *interfaceName) ? interfaceName : cell->interfaceName;
    return cell->interfaceName;
  }
  if (g_socket < 0) {
    g_socket = IPC_OpenRequestSocket();
    if (g_socket < 0) {
      std::perror("socket");
      cell->interfaceName = nullptr;
      return nullptr;
    }
  }
  if (!interfaceName || !*interfaceName) {
    if (g_openChannels == 0) {
      ::close(g_socket);
      g_socket = -1;
    }
    cell->interfaceName = nullptr;
    return nullptr;
  }
  ++g_openChannels;
  cell->interfaceName = interfaceName;
  return interfaceName;
}

int IPC_ChannelClose(IPC_CHANNEL* cell) {
  if (!cell) return 0;
  std::lock_guard<std::mutex> lock(g_socketMutex);
  if (cell->interfaceName && --g_openChannels == 0 && g_socket >= 0) {
    ::close(g_socket);
    g_socket = -1;
  }
  cell->interfaceName = nullptr;
  return 0;
}

void ipc_Terminate() {}

int IPC_ChannelRequest(IPC_CHANNEL* cell, uint32_t code, const void* input, uint32_t inputSize,
                       void* output, uint32_t outputSize, uint32_t* returned) {
  if (!cell || !cell->interfaceName) return IPC_ERR_CHANNEL_CLOSED;
  return IPC_DeviceIoControl(cell->interfaceName, code, input, inputSize, output, outputSize,
                             returned);
}

int IPC_DeviceIoControl(const char* interfaceName, uint32_t code, const void* input,
                        uint32_t inputSize, void* output, uint32_t outputSize, uint32_t* returned) {
  const uint32_t flags = (input ? wlandrv::kFlagInput : 0u) | (output ? wlandrv::kFlagOutput : 0u);
  int fd = requestSocket();
  if (fd < 0) {
    std::fprintf(stderr, "**Socket error**\n");
    return IPC_ERR_NO_SOCKET;
  }

  std::vector<uint8_t> setget;
  void* data;
  uint32_t length;
  unsigned long number;
  if (flags == (wlandrv::kFlagInput | wlandrv::kFlagOutput)) {
    length = std::max({inputSize, outputSize, 8u});
    if (length > kMaxSetGet) {
      std::fprintf(stderr, "Max. size for SET_GET ioctl - %u bytes (sizeIn=%u, sizeOut=%u)\n",
                   0xFFFFu, inputSize, outputSize);
      return IPC_ERR_NO_MEMORY;
    }
    try {
      setget.assign(length, 0);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "IPC_DeviceIoControl: setget_buf is NULL\n");
      return IPC_ERR_NO_MEMORY;
    }
    std::memcpy(setget.data(), input, inputSize);
    data = setget.data();
    number = wlandrv::kIoctlSetGet;
  } else if (flags == wlandrv::kFlagOutput) {
    data = output;
    length = outputSize;
    number = wlandrv::kIoctlGet;
  } else {
    // The driver only reads the data of a request without output.
    data = const_cast<void*>(input);
    length = inputSize;
    number = wlandrv::kIoctlSetGet;
  }

  uint8_t frame[wlandrv::kFrameSize];
  std::memset(frame, 0xFE, sizeof frame);
  hs::ByteWriter w(frame, sizeof frame);
  size_t nameLength = interfaceName ? strnlen(interfaceName, wlandrv::kFrameNameSize) : 0;
  w.bytesAt(wlandrv::kFrameName, interfaceName, nameLength);
  for (size_t i = nameLength; i < wlandrv::kFrameNameSize; ++i) w.u8At(i, 0);
  w.u32leAt(wlandrv::kFrameCode, code);
  w.u32leAt(wlandrv::kFrameFlags, flags);
  w.u32leAt(wlandrv::kFrameLength, length);
  void* byAddress = nullptr;
  if (length > 4) {
    byAddress = data;  // the port puts the buffer's address into the data word
    w.u32leAt(wlandrv::kFrameData, 0);
  } else if ((flags & wlandrv::kFlagInput) && data) {
    w.bytesAt(wlandrv::kFrameData, data, length);
  } else {
    w.u32leAt(wlandrv::kFrameData, 0);
  }

  int r = wlandrv::activePort().request(fd, number, frame, byAddress, byAddress ? length : 0);
  r = finishRequest(r, flags, code, frame, setget, length, output, outputSize, returned);
  if (!setget.empty()) wladapter::secureZero(setget.data(), setget.size());
  return r;
}

namespace {

int finishRequest(int r, uint32_t flags, uint32_t, const uint8_t* frame,
                  const std::vector<uint8_t>& setget, uint32_t length, void* output,
                  uint32_t outputSize, uint32_t* returned) {
  if (r != 0) return r;

  uint32_t answered = length;
  if (flags & wlandrv::kFlagOutput) {
    hs::ByteReader answer(frame, wlandrv::kFrameSize);
    answered = answer.u32leAt(wlandrv::kFrameLength);
    // A driver may report the size it would have needed: the caller gets as
    // much as its buffer holds, and the reported length tells it the rest.
    if (flags & wlandrv::kFlagInput) {
      std::memcpy(output, setget.data(), std::min({answered, outputSize, length}));
    } else if (answered <= 4 || length <= 4) {
      // Short answers come back inline in the data word, and so does the
      // start of a longer one to a buffer small enough to travel inline.
      std::memcpy(output, frame + wlandrv::kFrameData, std::min({answered, outputSize, 4u}));
    }
    // Otherwise the driver wrote into the output buffer itself, within its size.
  }
  if (returned) *returned = answered;
  return 0;
}

}  // namespace

void IPC_EncodeRegistration(const IPC_EVENT_REGISTRATION& record, uint8_t out[IPC_REG_SIZE]) {
  hs::ByteWriter w(out, IPC_REG_SIZE);
  w.u32le(record.eventType);
  w.u32le(record.registrationId);
  w.u32le(record.processId);
  w.u32le(record.reserved);
  w.u32le(record.userWord);
  w.u32le(record.callbackHandle);
}

int IPC_RegisterEvent(const char* interfaceName, IPC_EVENT_REGISTRATION* record) {
  if (!record) return -1;
  record->reserved = 0;
  record->processId = static_cast<uint32_t>(::getpid());
  record->callbackHandle = record->callback ? wladapter::addCallback(record->callback) : 0;
  // The driver knows no such event; the library keeps the registration itself and hands it
  // the unbound events the driver sends without one.
  if (record->eventType == IPC_EVENT_UNBOUND) {
    if (record->callbackHandle) wladapter::addUnboundHandle(record->callbackHandle);
    return 0;
  }
  uint8_t wire[IPC_REG_SIZE], answer[IPC_REG_SIZE];
  IPC_EncodeRegistration(*record, wire);
  std::memcpy(answer, wire, sizeof answer);
  int r = IPC_DeviceIoControl(interfaceName, IPC_CODE_REGISTER_EVENT, wire, sizeof wire, answer,
                              sizeof answer, nullptr);
  record->registrationId = hs::loadU32le(answer + IPC_REG_ID);
  if (r != 0 && record->callbackHandle) {
    wladapter::removeCallback(record->callbackHandle);
    record->callbackHandle = 0;
  }
  return r;
}

int IPC_UnregisterEvent(const char* interfaceName, IPC_EVENT_REGISTRATION* record) {
  if (!record) return -1;
  // Never sent to the driver, so there is nothing to take back from it.
  if (record->eventType == IPC_EVENT_UNBOUND) {
    if (record->callbackHandle) {
      wladapter::removeUnboundHandle(record->callbackHandle);
      wladapter::removeCallback(record->callbackHandle);
      record->callbackHandle = 0;
    }
    return 0;
  }
  uint8_t id[4];
  hs::storeU32le(id, record->registrationId);
  int r = IPC_DeviceIoControl(interfaceName, IPC_CODE_UNREGISTER_EVENT, id, sizeof id, nullptr, 0,
                              nullptr);
  if (r == 0 && record->callbackHandle) {
    wladapter::removeCallback(record->callbackHandle);
    record->callbackHandle = 0;
  }
  return r;
}
