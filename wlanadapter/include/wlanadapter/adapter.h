// The WLAN adapter: one object per WLAN interface through which a program
// queries and configures the driver. Every operation ends in Dispatch, which
// sends the request to the driver, or, while supplicant forwarding is on and
// the code is one of the supplicant's settings, to the supplicant daemon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "wlanadapter/ipc.h"
#include "wlanadapter/operations.h"

class WL_OAL;
class WL_IPC_Supplicant;

class WL_WLAN_AdapterAPI {
 public:
  virtual ~WL_WLAN_AdapterAPI() = default;
#define WL_DECLARE_PURE(slot, name, shape, code, a, b) virtual int32_t name(WL_PARAMS_##shape) = 0;
  WL_ADAPTER_OPERATIONS(WL_DECLARE_PURE)
#undef WL_DECLARE_PURE
};

// The operations' API version.
constexpr uint32_t WL_API_VERSION = 0x00400002;

// The 16 codes that go to the supplicant daemon while forwarding is on.
bool WL_IsSupplicantConfigCode(uint32_t code);

class CWL_WLAN_AdapterAPI : public WL_WLAN_AdapterAPI {
 public:
  explicit CWL_WLAN_AdapterAPI(const char* interfaceName = nullptr);
  ~CWL_WLAN_AdapterAPI() override;
  CWL_WLAN_AdapterAPI(const CWL_WLAN_AdapterAPI&) = delete;
  CWL_WLAN_AdapterAPI& operator=(const CWL_WLAN_AdapterAPI&) = delete;

#define WL_DECLARE_OVERRIDE(slot, name, shape, code, a, b) int32_t name(WL_PARAMS_##shape) override;
  WL_ADAPTER_OPERATIONS(WL_DECLARE_OVERRIDE)
#undef WL_DECLARE_OVERRIDE

  // True when the caller's buffer may be used: not null, size not 0, and
  // accepted by the OS layer's memory check.
  bool CheckBuffer(const void* pointer, size_t size) const;
  int32_t Dispatch(uint32_t code, const void* input, uint32_t inputSize, void* output,
                   uint32_t outputSize, uint32_t* returned);

  const char* InterfaceName() const {
    return name_.get();
  }
  bool ChannelOpen() const {
    return channel_ && channel_->interfaceName;
  }
  bool Forwarding() const {
    return forwarding_ != 0;
  }

 private:
  // Encodings shared by the generated operations.
  int32_t setBytes(uint32_t code, const void* data, uint32_t size);
  int32_t setValue(uint32_t code, uint32_t value);
  int32_t get(uint32_t code, void* buffer, uint32_t size);
  int32_t exchange(uint32_t code, void* buffer, uint32_t size);
  int32_t queryBuffer(uint32_t code, uint32_t size, WL_BUFFER* result);
  int32_t subCodeRequest(void* data, uint32_t length, uint32_t subCode);
  int32_t sendText(uint32_t code, const char* text, bool* sent);

  // Taken first and given back last, also when construction fails half-way.
  struct OalUser {
    OalUser();
    ~OalUser();
    WL_OAL* oal;
  } oalUser_;
  std::unique_ptr<char[]> name_;
  std::unique_ptr<IPC_CHANNEL> channel_;
  std::unique_ptr<WL_IPC_Supplicant> supplicant_;
  std::unique_ptr<uint32_t> options_;
  WL_OAL* oal_ = oalUser_.oal;
  uint32_t forwarding_ = 0;
};

// Shared adapters are counted per interface name; a private one belongs to
// its caller alone.
CWL_WLAN_AdapterAPI* WL_AdapterAcquire(const char* interfaceName, int privateAdapter);
int WL_AdapterRelease(CWL_WLAN_AdapterAPI* adapter, int privateAdapter);
int WL_IsValidHandle(const void* pointer);
// Users of the shared adapter for a name (0 when there is none).
int32_t WL_AdapterUserCount(const char* interfaceName);
