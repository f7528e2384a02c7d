// Driver event records on arbitrary bytes, then one drain as the supplicant thread does it, into
// a real started link that knows the access point, so the link's own readers see what passes.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "hs/bytes.h"
#include "ksSuppRecordLayout.h"
#include "supp_manager.h"

namespace {

KSSTK_HANDLE StartedLink(const std::array<uint8_t, 6>& bssid, const std::array<uint8_t, 6>& own) {
  KSSTK_HANDLE link = nullptr;
  KSSTK_LINK_CreateSynchronous(nullptr, &link);
  KSSTK_LINK_Start(link);
  uint8_t record[ksLayout::kNetSize] = {};
  hs::ByteWriter w(record, sizeof record);
  w.u32leAt(ksLayout::kNetLength, ksLayout::kNetSize);
  w.u32leAt(ksLayout::kNetMode, 2);
  w.u32leAt(ksLayout::kNetAuthMode, 4);  // RSN with 802.1X: the key manager takes the events
  w.u32leAt(ksLayout::kNetAuthType, 1);
  w.u32leAt(ksLayout::kNetKeyType, 2);
  w.u32leAt(ksLayout::kNetCipher, 3);
  w.bytesAt(ksLayout::kNetSupplicantAddress, own.data(), 6);
  w.bytesAt(ksLayout::kNetAuthenticatorAddress, bssid.data(), 6);
  KSSTK_LINK_SetNetworkInfo(link, record);
  KSSTK_LINK_PortUp(link);
  return link;
}

KSSTK_HANDLE g_link = nullptr;

void ReleaseLink() {
  KSSTK_LINK_Stop(g_link);
  KSSTK_Release(g_link);
}

}  // namespace

// The link lives for the whole run: made before the first input, released at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wsupd::SuppManager& m = wsupd::Manager();
  m.bssid = {2, 0, 0, 0, 0, 1};
  m.ownAddress = {2, 0, 0, 0, 0, 2};
  g_link = StartedLink(m.bssid, m.ownAddress);
  m.link = g_link;
  std::atexit(ReleaseLink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wsupd::SuppManager& m = wsupd::Manager();
  {
    std::lock_guard<std::mutex> l(m.lock);
    m.running = true;
    m.linkReady = true;
    m.bssid = {2, 0, 0, 0, 0, 1};
    m.ownAddress = {2, 0, 0, 0, 0, 2};
  }
  hs::ByteReader r(data, size);
  while (r.remaining() >= 2) {
    uint16_t n = r.u16le();
    size_t take = n < r.remaining() ? n : r.remaining();
    hs::ByteReader one = r.sub(take);
    // A copy of exactly the record's size, so reads past it are caught.
    std::vector<uint8_t> record(one.data(), one.data() + take);
    wsupd::DriverEvent(record.data(), static_cast<uint32_t>(record.size()));
  }
  wsupd::DrainEvents();
  return 0;
}
