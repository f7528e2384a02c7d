// Driver event records on arbitrary bytes, then one drain as the supplicant thread does it.
#include <cstdint>
#include <mutex>
#include <vector>

#include "hs/bytes.h"
#include "supp_manager.h"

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
