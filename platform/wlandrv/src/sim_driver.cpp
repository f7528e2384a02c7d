#include "wlandrv/sim_driver.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hs/bytes.h"

namespace wlandrv {
namespace {

// Driver codes the model gives a meaning to.
constexpr uint32_t kSetSsid = 0x222014, kGetSsid = 0x222010;
constexpr uint32_t kGetBssid = 0x222004;
constexpr uint32_t kGetChannel = 0x222C0C;
constexpr uint32_t kGetMac = 0x223838;
constexpr uint32_t kGetState = 0x223864;
constexpr uint32_t kSendEapol = 0x223444;
constexpr uint32_t kGetBssList = 0x22200C, kGetAssociationInfo = 0x222020;
constexpr uint32_t kGetApList = 0x224010, kGetCurrentAp = 0x224014;

// Settings whose value a later query reads back: set code -> query code.
const std::map<uint32_t, uint32_t> kReadBack = {
    {0x222014, 0x222010}, {0x222034, 0x222030}, {0x222040, 0x22203C}, {0x223410, 0x22340C},
    {0x22348C, 0x223490}, {0x223494, 0x223498}, {0x2234AC, 0x2234A8},
};

constexpr size_t kKeptRequests = 4096;
constexpr uint8_t kStateAssociated = 4, kStateIdle = 0;

std::vector<uint8_t> u32Bytes(uint32_t v) {
  std::vector<uint8_t> b(4);
  hs::storeU32le(b.data(), v);
  return b;
}

}  // namespace

SimDriver::SimDriver() {
  values_[kGetMac] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  values_[kGetState] = u32Bytes(kStateIdle);
}

SimDriver::~SimDriver() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  jobsChanged_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (netlink_ >= 0) ::close(netlink_);
}

int SimDriver::request(int, unsigned long number, uint8_t* frame, void* data, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  hs::ByteReader in(frame, kFrameSize);
  SimRequest rec;
  rec.number = number;
  std::copy(frame, frame + kFrameSize, rec.frame.begin());
  rec.code = in.u32leAt(kFrameCode);
  rec.flags = in.u32leAt(kFrameFlags);
  rec.length = in.u32leAt(kFrameLength);
  auto* buffer = static_cast<uint8_t*>(data);
  bool wantsInput = rec.flags & kFlagInput, wantsOutput = rec.flags & kFlagOutput;

  auto finish = [&](int result) {
    rec.result = result;
    // A long-running sandbox keeps only the recent past.
    if (requests_.size() >= kKeptRequests) requests_.erase(requests_.begin());
    requests_.push_back(rec);
    return result;
  };
  // The ioctl number must match the direction, as the driver's dispatch does.
  unsigned long expected = (wantsOutput && !wantsInput) ? kIoctlGet : kIoctlSetGet;
  if (number != expected) return finish(-1);
  if (rec.length > 4 && (!buffer || size < rec.length)) return finish(-1);
  if (wantsInput) {
    if (rec.length > 4)
      rec.input.assign(buffer, buffer + rec.length);
    else
      rec.input.assign(frame + kFrameData, frame + kFrameData + rec.length);
  }
  if (auto f = failures_.find(rec.code); f != failures_.end()) return finish(f->second);

  std::vector<uint8_t> answer;
  switch (rec.code) {
    case kCodeRegisterEvent: {
      if (rec.input.size() < kRegistrationSize) return finish(-1);
      SimRegistration reg;
      reg.id = nextRegistration_++;
      std::copy_n(rec.input.begin(), kRegistrationSize, reg.record.begin());
      hs::storeU32le(reg.record.data() + 4, reg.id);
      reg.type = hs::loadU32le(reg.record.data());
      reg.pid = hs::loadU32le(reg.record.data() + 8);
      registrations_.push_back(reg);
      answer.assign(reg.record.begin(), reg.record.end());
      break;
    }
    case kCodeUnregisterEvent: {
      if (rec.input.size() < 4) return finish(-1);
      uint32_t id = hs::loadU32le(rec.input.data());
      auto it = std::find_if(registrations_.begin(), registrations_.end(),
                             [&](const SimRegistration& r) { return r.id == id; });
      if (it == registrations_.end()) return finish(-1);
      registrations_.erase(it);
      break;
    }
    case kSendEapol:
      if (transmitted_.size() >= kKeptRequests) transmitted_.erase(transmitted_.begin());
      transmitted_.push_back(rec.input);
      transmitLocked(rec.input);
      break;
    default:
      if (wantsOutput) {
        answer = answerFor(rec.code, rec.input, wantsInput, rec.length);
      } else if (wantsInput) {
        values_[rec.code] = rec.input;
        if (auto rb = kReadBack.find(rec.code); rb != kReadBack.end())
          values_[rb->second] = rec.input;
        decodeLocked(rec.code, rec.input);
      } else {
        values_[rec.code].clear();
      }
      break;
  }

  if (rec.code == kSetSsid) onSsidLocked(rec.input);

  if (wantsOutput) {
    size_t n = std::min<size_t>(answer.size(), rec.length);
    if (n <= 4 && !wantsInput)
      std::copy_n(answer.begin(), n, frame + kFrameData);
    else
      std::copy_n(answer.begin(), n, buffer);
    uint32_t reported = static_cast<uint32_t>(n);
    if (auto r = reportedLengths_.find(rec.code); r != reportedLengths_.end()) reported = r->second;
    hs::storeU32le(frame + kFrameLength, reported);
  }
  return finish(0);
}

std::vector<uint8_t> SimDriver::answerFor(uint32_t code, const std::vector<uint8_t>& input,
                                          bool exchange, size_t capacity) {
  if (auto q = queued_.find(code); q != queued_.end() && !q->second.empty()) {
    std::vector<uint8_t> next = std::move(q->second.front());
    q->second.pop_front();
    return next;
  }
  if (auto v = values_.find(code); v != values_.end() && !v->second.empty()) return v->second;
  if (code == kGetBssList && !aps_.empty()) return bssListLocked();
  if (code == kGetAssociationInfo && joined_ >= 0) return associationInfoLocked();
  if (code == kGetApList) return apListLocked(false);
  if (code == kGetCurrentAp) return apListLocked(true);
  if (exchange) return input;
  return std::vector<uint8_t>(capacity, 0);
}

void SimDriver::setAnswer(uint32_t code, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[code] = std::move(bytes);
}

void SimDriver::pushAnswer(uint32_t code, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_[code].push_back(std::move(bytes));
}

void SimDriver::setFailure(uint32_t code, int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (result == 0)
    failures_.erase(code);
  else
    failures_[code] = result;
}

void SimDriver::setReportedLength(uint32_t code, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  reportedLengths_[code] = length;
}

void SimDriver::setAutoAssociate(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  autoAssociate_ = on;
}

std::vector<SimRequest> SimDriver::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void SimDriver::clearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

std::vector<uint8_t> SimDriver::lastInput(uint32_t code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
    if (it->code == code) return it->input;
  return {};
}

std::vector<std::vector<uint8_t>> SimDriver::transmittedFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transmitted_;
}

std::vector<SimRegistration> SimDriver::registrations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registrations_;
}

void SimDriver::associate(const std::array<uint8_t, 6>& bssid, const std::vector<uint8_t>& ssid,
                          uint32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[kGetBssid].assign(bssid.begin(), bssid.end());
  std::vector<uint8_t> rec(36, 0);
  size_t n = std::min<size_t>(ssid.size(), 32);
  hs::storeU32le(rec.data(), static_cast<uint32_t>(n));
  std::copy_n(ssid.begin(), n, rec.begin() + 4);
  values_[kGetSsid] = rec;
  values_[kGetChannel] = u32Bytes(channel);
  values_[kGetState] = u32Bytes(kStateAssociated);
  joined_ = -1;
  emitLocked(IPC_EVENT_ASSOCIATED, {});
}

void SimDriver::disassociate() {
  std::lock_guard<std::mutex> lock(mutex_);
  leaveLocked();
}

int SimDriver::emitEvent(uint32_t type, const std::vector<uint8_t>& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  return emitLocked(type, data);
}

int SimDriver::emitLocked(uint32_t type, const std::vector<uint8_t>& data) {
  int sent = 0;
  for (const auto& reg : registrations_)
    if (reg.type == type && sendLocked(reg.pid, eventMessage(reg, data))) ++sent;
  return sent;
}

std::vector<uint8_t> SimDriver::eventMessage(const SimRegistration& reg,
                                             const std::vector<uint8_t>& data) {
  hs::ByteWriter w;
  w.u32le(static_cast<uint32_t>(kNetlinkHeaderSize + kEventHeaderSize + data.size()));
  w.u16le(NLMSG_MIN_TYPE);
  w.u16le(0);  // flags
  w.u32le(0);  // sequence
  w.u32le(0);  // sender port id
  w.bytes(reg.record.data(), reg.record.size());
  w.u32le(static_cast<uint32_t>(data.size()));
  w.bytes(data);
  return w.take();
}

bool SimDriver::sendNetlink(uint32_t pid, const std::vector<uint8_t>& datagram) {
  std::lock_guard<std::mutex> lock(mutex_);
  return sendLocked(pid, datagram);
}

bool SimDriver::sendLocked(uint32_t pid, const std::vector<uint8_t>& datagram) {
  // Opened on first use, after the receiving process has bound its own id.
  if (netlink_ < 0) {
    netlink_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
    if (netlink_ < 0) return false;
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    if (::bind(netlink_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
      ::close(netlink_);
      netlink_ = -1;
      return false;
    }
  }
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  to.nl_pid = pid;
  return ::sendto(netlink_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(datagram.size());
}

}  // namespace wlandrv
