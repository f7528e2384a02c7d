#include "wlanadapter/adapter.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "wlanadapter/oal.h"
#include "wlanadapter/supplicant_ipc.h"

namespace {

constexpr uint32_t kSupplicantCodes[] = {
    WL_CFG_SSID,        WL_CFG_NETWORK_MODE, WL_CFG_AUTH_MODE,      WL_CFG_WEP_KEY,
    WL_CFG_ENCRYPTION,  WL_CFG_PASSPHRASE,   WL_CFG_EAP_TYPE,       WL_CFG_USER_NAME,
    WL_CFG_PASSWORD,    WL_CFG_CERT_HASH,    WL_CFG_KEY_MANAGEMENT, WL_CFG_PQX_OPTION1,
    WL_CFG_PQX_OPTION2, WL_CFG_CERT_PATH,    WL_CFG_PQX_OPTION3,    WL_CFG_CERT_SELECTOR,
};

}  // namespace

bool WL_IsSupplicantConfigCode(uint32_t code) {
  for (uint32_t c : kSupplicantCodes)
    if (c == code) return true;
  return false;
}

CWL_WLAN_AdapterAPI::OalUser::OalUser() : oal(WL_OAL::GetInstance()) {}
CWL_WLAN_AdapterAPI::OalUser::~OalUser() {
  WL_OAL::ReleaseInstance();
}

CWL_WLAN_AdapterAPI::CWL_WLAN_AdapterAPI(const char* interfaceName) {
  options_ = std::make_unique<uint32_t>(0);
  channel_ = std::make_unique<IPC_CHANNEL>();
  IPC_ChannelInit(channel_.get());
  forwarding_ = 0;
  if (interfaceName) {
    size_t n = std::strlen(interfaceName);
    name_.reset(new (std::nothrow) char[n + 1]);
    if (name_) {
      std::memcpy(name_.get(), interfaceName, n + 1);
      IPC_ChannelOpen(channel_.get(), name_.get());
    }
  }
}

CWL_WLAN_AdapterAPI::~CWL_WLAN_AdapterAPI() {
  if (channel_) IPC_ChannelClose(channel_.get());
  channel_.reset();
  options_.reset();
  name_.reset();
  supplicant_.reset();
}

bool CWL_WLAN_AdapterAPI::CheckBuffer(const void* pointer, size_t size) const {
  return pointer && size != 0 && oal_ && oal_->CheckMemory(pointer, size) == 0;
}

int32_t CWL_WLAN_AdapterAPI::Dispatch(uint32_t code, const void* input, uint32_t inputSize,
                                      void* output, uint32_t outputSize, uint32_t* returned) {
  if (forwarding_ && WL_IsSupplicantConfigCode(code)) {
    if (!supplicant_) return -1;
    return supplicant_->Send(code, input, inputSize);
  }
  return IPC_ChannelRequest(channel_.get(), code, input, inputSize, output, outputSize, returned);
}

int32_t CWL_WLAN_AdapterAPI::StartSupplicantForwarding() {
  forwarding_ = 1;
  if (supplicant_) return -1;
  supplicant_ = std::make_unique<WL_IPC_Supplicant>(name_.get());
  // A start message that could not be sent is reported; forwarding stays on
  // and every later message reports its own result.
  return supplicant_->StartResult();
}

int32_t CWL_WLAN_AdapterAPI::StopSupplicantForwarding() {
  if (!forwarding_) return -1;
  if (!supplicant_) return -1;
  supplicant_.reset();
  forwarding_ = 0;
  return 0;
}

int32_t CWL_WLAN_AdapterAPI::ProbeDriverChannel() {
  int r = IPC_ChannelOpen(channel_.get(), name_.get()) ? 0 : -1;
  IPC_ChannelClose(channel_.get());
  return r;
}

int32_t CWL_WLAN_AdapterAPI::RegisterEvent(IPC_EVENT_REGISTRATION* record) {
  if (!channel_->interfaceName) return IPC_ERR_CHANNEL_CLOSED;
  if (!record) return -1;
  return IPC_RegisterEvent(channel_->interfaceName, record);
}

int32_t CWL_WLAN_AdapterAPI::UnregisterEvent(IPC_EVENT_REGISTRATION* record) {
  if (!channel_->interfaceName) return IPC_ERR_CHANNEL_CLOSED;
  if (!record) return -1;
  return IPC_UnregisterEvent(channel_->interfaceName, record);
}

int WL_IsValidHandle(const void* pointer) {
  if (!pointer) return 0;
  WL_OAL* oal = WL_OAL::GetInstance();
  int ok = oal->CheckMemory(pointer, sizeof(CWL_WLAN_AdapterAPI)) == 0;
  WL_OAL::ReleaseInstance();
  return ok ? 1 : 0;
}
