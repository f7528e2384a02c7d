// The simulated driver's status events: authentication events, the TKRM start and the loss of
// the adapter's binding.
#include <set>

#include "hs/bytes.h"
#include "wlandrv/sim_driver.h"

namespace wlandrv {
namespace {

constexpr uint32_t kGetBssid = 0x222004, kGetState = 0x223864;
constexpr uint32_t kStatusAuthentication = 0, kAuthenticationRecord = 16;
constexpr uint32_t kStateIdle = 0;

}  // namespace

bool SimDriver::sendAuthenticationEvent(uint32_t flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (joined_ < 0) return false;
  hs::ByteWriter w;
  w.u32le(kStatusAuthentication);
  w.u32le(kAuthenticationRecord);
  w.bytes(aps_[joined_].ap.bssid.data(), 6);
  w.u16le(0);
  w.u32le(flags);
  emitLocked(IPC_EVENT_MEDIA_SPECIFIC, w.take());
  return true;
}

bool SimDriver::sendTkrmStart(const std::array<uint8_t, 8>& timestamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (joined_ < 0) return false;
  hs::ByteWriter w;
  w.bytes(timestamp.data(), timestamp.size());
  w.bytes(aps_[joined_].ap.bssid.data(), 6);
  emitLocked(IPC_EVENT_TKRM_START, w.take());
  return true;
}

int SimDriver::unbind() {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[kGetState] = std::vector<uint8_t>(4);
  hs::storeU32le(values_[kGetState].data(), kStateIdle);
  values_.erase(kGetBssid);
  joined_ = -1;
  requestElements_.clear();
  std::set<uint32_t> pids;
  for (const auto& reg : registrations_) pids.insert(reg.pid);
  int sent = 0;
  for (uint32_t pid : pids) {
    SimRegistration none;
    hs::storeU32le(none.record.data(), IPC_EVENT_UNBOUND);
    hs::storeU32le(none.record.data() + 8, pid);
    if (sendLocked(pid, eventMessage(none, {}))) ++sent;
  }
  return sent;
}

}  // namespace wlandrv
